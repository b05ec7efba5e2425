// string.find, match, gmatch and gsub with a matcher the call deadline reaches.
//
// The library's matcher backtracks inside C, where no hook runs: ("a*"):rep(40) .. "b" against
// forty a's tries every way to split them and never returns. This matcher follows the
// library's pattern language step for step, but counts its steps and looks at the deadline
// every few thousand, so an overrunning match ends like any other overrunning script. Plain
// searches use the C library's linear memmem instead of a quadratic scan.
//
// Everything here may raise a Lua error (longjmp): no C++ object with a destructor lives in
// these frames.
#include "LuaInternal.h"

#include <cctype>
#include <cstring>

namespace Corvane3D {

namespace {

constexpr int MAX_CAPTURES = 32;
constexpr int MAX_MATCH_DEPTH = 200;
constexpr ptrdiff_t CAPTURE_UNFINISHED = -1;
constexpr ptrdiff_t CAPTURE_POSITION = -2;
constexpr char ESCAPE = '%';
constexpr const char* SPECIALS = "^$*+?.([%-";
// Steps between two looks at the deadline: cheap enough, and far below a millisecond.
constexpr unsigned DEADLINE_STEPS = 4096;

struct tMatchState
{
    const char* m_pSourceStart;
    const char* m_pSourceEnd;
    const char* m_pPatternEnd;
    lua_State* L;
    int m_iDepthLeft;
    int m_iLevel;
    unsigned m_uSteps;
    struct
    {
        const char* m_pStart;
        ptrdiff_t m_Length;
    } m_Captures[MAX_CAPTURES];
};

inline int Byte(char c)
{
    return static_cast<unsigned char>(c);
}

void Step(tMatchState* pState)
{
    if (++pState->m_uSteps % DEADLINE_STEPS == 0)
        RethrowIfExpired(pState->L);
}

const char* Match(tMatchState* pState, const char* s, const char* p);

int CheckCapture(tMatchState* pState, int l)
{
    l -= '1';
    if (l < 0 || l >= pState->m_iLevel || pState->m_Captures[l].m_Length == CAPTURE_UNFINISHED)
        return luaL_error(pState->L, "invalid capture index %%%d", l + 1);
    return l;
}

int CaptureToClose(tMatchState* pState)
{
    for (int level = pState->m_iLevel - 1; level >= 0; --level)
    {
        if (pState->m_Captures[level].m_Length == CAPTURE_UNFINISHED)
            return level;
    }
    return luaL_error(pState->L, "invalid pattern capture");
}

const char* ClassEnd(tMatchState* pState, const char* p)
{
    switch (*p++)
    {
    case ESCAPE:
        if (p == pState->m_pPatternEnd)
            luaL_error(pState->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^')
            p++;
        do
        {
            if (p == pState->m_pPatternEnd)
                luaL_error(pState->L, "malformed pattern (missing ']')");
            if (*(p++) == ESCAPE && p < pState->m_pPatternEnd)
                p++;
        } while (*p != ']');
        return p + 1;
    default:
        return p;
    }
}

bool MatchClass(int c, int cl)
{
    int result;
    switch (tolower(cl))
    {
    case 'a': result = isalpha(c); break;
    case 'c': result = iscntrl(c); break;
    case 'd': result = isdigit(c); break;
    case 'g': result = isgraph(c); break;
    case 'l': result = islower(c); break;
    case 'p': result = ispunct(c); break;
    case 's': result = isspace(c); break;
    case 'u': result = isupper(c); break;
    case 'w': result = isalnum(c); break;
    case 'x': result = isxdigit(c); break;
    case 'z': result = (c == 0); break;
    default: return cl == c;
    }
    return islower(cl) ? result != 0 : result == 0;
}

bool MatchBracketClass(int c, const char* p, const char* pClassEnd)
{
    bool bSign = true;
    if (*(p + 1) == '^')
    {
        bSign = false;
        p++;
    }
    while (++p < pClassEnd)
    {
        if (*p == ESCAPE)
        {
            p++;
            if (MatchClass(c, Byte(*p)))
                return bSign;
        }
        else if (*(p + 1) == '-' && p + 2 < pClassEnd)
        {
            p += 2;
            if (Byte(*(p - 2)) <= c && c <= Byte(*p))
                return bSign;
        }
        else if (Byte(*p) == c)
            return bSign;
    }
    return !bSign;
}

bool SingleMatch(tMatchState* pState, const char* s, const char* p, const char* ep)
{
    if (s >= pState->m_pSourceEnd)
        return false;
    int c = Byte(*s);
    switch (*p)
    {
    case '.': return true;
    case ESCAPE: return MatchClass(c, Byte(*(p + 1)));
    case '[': return MatchBracketClass(c, p, ep - 1);
    default: return Byte(*p) == c;
    }
}

const char* MatchBalance(tMatchState* pState, const char* s, const char* p)
{
    if (p >= pState->m_pPatternEnd - 1)
        luaL_error(pState->L, "malformed pattern (missing arguments to '%%b')");
    if (s >= pState->m_pSourceEnd || *s != *p)
        return nullptr;
    char open = *p;
    char close = *(p + 1);
    int iOpen = 1;
    while (++s < pState->m_pSourceEnd)
    {
        Step(pState);
        if (*s == close)
        {
            if (--iOpen == 0)
                return s + 1;
        }
        else if (*s == open)
            iOpen++;
    }
    return nullptr;
}

const char* MaxExpand(tMatchState* pState, const char* s, const char* p, const char* ep)
{
    ptrdiff_t i = 0;
    while (SingleMatch(pState, s + i, p, ep))
    {
        Step(pState);
        i++;
    }
    for (; i >= 0; --i)
    {
        if (const char* pResult = Match(pState, s + i, ep + 1))
            return pResult;
    }
    return nullptr;
}

const char* MinExpand(tMatchState* pState, const char* s, const char* p, const char* ep)
{
    for (;;)
    {
        if (const char* pResult = Match(pState, s, ep + 1))
            return pResult;
        if (!SingleMatch(pState, s, p, ep))
            return nullptr;
        s++;
    }
}

const char* StartCapture(tMatchState* pState, const char* s, const char* p, ptrdiff_t what)
{
    int level = pState->m_iLevel;
    if (level >= MAX_CAPTURES)
        luaL_error(pState->L, "too many captures");
    pState->m_Captures[level].m_pStart = s;
    pState->m_Captures[level].m_Length = what;
    pState->m_iLevel = level + 1;
    const char* pResult = Match(pState, s, p);
    if (!pResult)
        pState->m_iLevel--;
    return pResult;
}

const char* EndCapture(tMatchState* pState, const char* s, const char* p)
{
    int l = CaptureToClose(pState);
    pState->m_Captures[l].m_Length = s - pState->m_Captures[l].m_pStart;
    const char* pResult = Match(pState, s, p);
    if (!pResult)
        pState->m_Captures[l].m_Length = CAPTURE_UNFINISHED;
    return pResult;
}

const char* MatchCapture(tMatchState* pState, const char* s, int l)
{
    l = CheckCapture(pState, l);
    size_t length = size_t(pState->m_Captures[l].m_Length);
    if (size_t(pState->m_pSourceEnd - s) >= length && memcmp(pState->m_Captures[l].m_pStart, s, length) == 0)
        return s + length;
    return nullptr;
}

// A pattern item with its optional suffix (*, +, -, ?); the tail calls become jumps.
const char* Match(tMatchState* pState, const char* s, const char* p)
{
    if (pState->m_iDepthLeft-- == 0)
        luaL_error(pState->L, "pattern too complex");
    Step(pState);
    while (s && p != pState->m_pPatternEnd)
    {
        Step(pState);
        if (*p == '(')
        {
            s = *(p + 1) == ')' ? StartCapture(pState, s, p + 2, CAPTURE_POSITION)
                                : StartCapture(pState, s, p + 1, CAPTURE_UNFINISHED);
            break;
        }
        if (*p == ')')
        {
            s = EndCapture(pState, s, p + 1);
            break;
        }
        if (*p == '$' && p + 1 == pState->m_pPatternEnd)
        {
            s = s == pState->m_pSourceEnd ? s : nullptr;
            break;
        }
        if (*p == ESCAPE && *(p + 1) == 'b')
        {
            s = MatchBalance(pState, s, p + 2);
            p += 4;
            continue;
        }
        if (*p == ESCAPE && *(p + 1) == 'f')
        {
            p += 2;
            if (*p != '[')
                luaL_error(pState->L, "missing '[' after '%%f' in pattern");
            const char* ep = ClassEnd(pState, p);
            char previous = s == pState->m_pSourceStart ? '\0' : *(s - 1);
            char current = s < pState->m_pSourceEnd ? *s : '\0';
            if (!MatchBracketClass(Byte(previous), p, ep - 1) && MatchBracketClass(Byte(current), p, ep - 1))
            {
                p = ep;
                continue;
            }
            s = nullptr;
            break;
        }
        if (*p == ESCAPE && isdigit(Byte(*(p + 1))))
        {
            s = MatchCapture(pState, s, Byte(*(p + 1)));
            p += 2;
            continue;
        }
        const char* ep = ClassEnd(pState, p);
        if (!SingleMatch(pState, s, p, ep))
        {
            if (*ep == '*' || *ep == '?' || *ep == '-')
            {
                p = ep + 1;
                continue;
            }
            s = nullptr;
            break;
        }
        if (*ep == '?')
        {
            if (const char* pResult = Match(pState, s + 1, ep + 1))
            {
                s = pResult;
                break;
            }
            p = ep + 1;
            continue;
        }
        if (*ep == '+' || *ep == '*')
        {
            s = MaxExpand(pState, *ep == '+' ? s + 1 : s, p, ep);
            break;
        }
        if (*ep == '-')
        {
            s = MinExpand(pState, s, p, ep);
            break;
        }
        s++;
        p = ep;
    }
    pState->m_iDepthLeft++;
    return s;
}

void PrepareState(tMatchState* pState, lua_State* L, const char* s, size_t ls, const char* p, size_t lp)
{
    pState->L = L;
    pState->m_iDepthLeft = MAX_MATCH_DEPTH;
    pState->m_pSourceStart = s;
    pState->m_pSourceEnd = s + ls;
    pState->m_pPatternEnd = p + lp;
    pState->m_uSteps = 0;
}

void ResetState(tMatchState* pState)
{
    pState->m_iLevel = 0;
}

void PushOneCapture(tMatchState* pState, int i, const char* s, const char* e)
{
    if (i >= pState->m_iLevel)
    {
        if (i != 0)
            luaL_error(pState->L, "invalid capture index %%%d", i + 1);
        lua_pushlstring(pState->L, s, size_t(e - s));
        return;
    }
    ptrdiff_t length = pState->m_Captures[i].m_Length;
    if (length == CAPTURE_UNFINISHED)
        luaL_error(pState->L, "unfinished capture");
    if (length == CAPTURE_POSITION)
        lua_pushinteger(pState->L, (pState->m_Captures[i].m_pStart - pState->m_pSourceStart) + 1);
    else
        lua_pushlstring(pState->L, pState->m_Captures[i].m_pStart, size_t(length));
}

int PushCaptures(tMatchState* pState, const char* s, const char* e)
{
    int iCount = (pState->m_iLevel == 0 && s) ? 1 : pState->m_iLevel;
    luaL_checkstack(pState->L, iCount, "too many captures");
    for (int i = 0; i < iCount; ++i)
        PushOneCapture(pState, i, s, e);
    return iCount;
}

bool HasNoSpecials(const char* p, size_t lp)
{
    size_t upto = 0;
    do
    {
        if (strpbrk(p + upto, SPECIALS))
            return false;
        upto += strlen(p + upto) + 1;
    } while (upto <= lp);
    return true;
}

lua_Integer RelativePosition(lua_Integer iPosition, size_t length)
{
    if (iPosition >= 0)
        return iPosition;
    if (0u - size_t(iPosition) > length)
        return 0;
    return lua_Integer(length) + iPosition + 1;
}

int FindOrMatch(lua_State* L, bool bFind)
{
    size_t ls, lp;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    lua_Integer iInit = RelativePosition(luaL_optinteger(L, 3, 1), ls);
    if (iInit < 1)
        iInit = 1;
    else if (iInit > lua_Integer(ls) + 1)
    {
        lua_pushnil(L);
        return 1;
    }
    if (bFind && (lua_toboolean(L, 4) || HasNoSpecials(p, lp)))
    {
        const void* pFound = memmem(s + iInit - 1, ls - size_t(iInit) + 1, p, lp);
        if (pFound)
        {
            const char* pAt = static_cast<const char*>(pFound);
            lua_pushinteger(L, (pAt - s) + 1);
            lua_pushinteger(L, lua_Integer(pAt - s) + lua_Integer(lp));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }
    tMatchState state;
    const char* s1 = s + iInit - 1;
    bool bAnchor = *p == '^';
    if (bAnchor)
    {
        p++;
        lp--;
    }
    PrepareState(&state, L, s, ls, p, lp);
    do
    {
        ResetState(&state);
        if (const char* pEnd = Match(&state, s1, p))
        {
            if (!bFind)
                return PushCaptures(&state, s1, pEnd);
            lua_pushinteger(L, (s1 - s) + 1);
            lua_pushinteger(L, pEnd - s);
            return PushCaptures(&state, nullptr, nullptr) + 2;
        }
    } while (s1++ < state.m_pSourceEnd && !bAnchor);
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L)
{
    return FindOrMatch(L, true);
}

int MatchFunction(lua_State* L)
{
    return FindOrMatch(L, false);
}

struct tGlobalMatch
{
    const char* m_pSource;
    const char* m_pPattern;
    const char* m_pLastMatch;
    tMatchState m_State;
};

int GlobalMatchNext(lua_State* L)
{
    tGlobalMatch* pMatch = static_cast<tGlobalMatch*>(lua_touserdata(L, lua_upvalueindex(3)));
    pMatch->m_State.L = L;
    for (const char* pSource = pMatch->m_pSource; pSource <= pMatch->m_State.m_pSourceEnd; pSource++)
    {
        ResetState(&pMatch->m_State);
        const char* pEnd = Match(&pMatch->m_State, pSource, pMatch->m_pPattern);
        if (pEnd && pEnd != pMatch->m_pLastMatch)
        {
            pMatch->m_pSource = pMatch->m_pLastMatch = pEnd;
            return PushCaptures(&pMatch->m_State, pSource, pEnd);
        }
    }
    return 0;
}

int GlobalMatch(lua_State* L)
{
    size_t ls, lp;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    lua_settop(L, 2); // the closure keeps both strings alive
    tGlobalMatch* pMatch = static_cast<tGlobalMatch*>(lua_newuserdata(L, sizeof(tGlobalMatch)));
    PrepareState(&pMatch->m_State, L, s, ls, p, lp);
    pMatch->m_pSource = s;
    pMatch->m_pPattern = p;
    pMatch->m_pLastMatch = nullptr;
    lua_pushcclosure(L, GlobalMatchNext, 3);
    return 1;
}

void AddReplacementText(tMatchState* pState, luaL_Buffer* pBuffer, const char* s, const char* e)
{
    lua_State* L = pState->L;
    size_t length;
    const char* szText = lua_tolstring(L, 3, &length);
    for (size_t i = 0; i < length; ++i)
    {
        if (szText[i] != ESCAPE)
        {
            luaL_addchar(pBuffer, szText[i]);
            continue;
        }
        i++;
        if (!isdigit(Byte(szText[i])))
        {
            if (szText[i] != ESCAPE)
                luaL_error(L, "invalid use of '%c' in replacement string", ESCAPE);
            luaL_addchar(pBuffer, szText[i]);
        }
        else if (szText[i] == '0')
            luaL_addlstring(pBuffer, s, size_t(e - s));
        else
        {
            PushOneCapture(pState, szText[i] - '1', s, e);
            luaL_tolstring(L, -1, nullptr);
            lua_remove(L, -2);
            luaL_addvalue(pBuffer);
        }
    }
}

void AddReplacement(tMatchState* pState, luaL_Buffer* pBuffer, const char* s, const char* e, int iType)
{
    lua_State* L = pState->L;
    if (iType == LUA_TFUNCTION)
    {
        lua_pushvalue(L, 3);
        int iCount = PushCaptures(pState, s, e);
        lua_call(L, iCount, 1);
    }
    else if (iType == LUA_TTABLE)
    {
        PushOneCapture(pState, 0, s, e);
        lua_gettable(L, 3);
    }
    else
    {
        AddReplacementText(pState, pBuffer, s, e);
        return;
    }
    if (!lua_toboolean(L, -1))
    {
        lua_pop(L, 1);
        lua_pushlstring(L, s, size_t(e - s));
    }
    else if (!lua_isstring(L, -1))
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(pBuffer);
}

int Substitute(lua_State* L)
{
    size_t ls, lp;
    const char* pSource = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const char* pLastMatch = nullptr;
    int iType = lua_type(L, 3);
    lua_Integer iMaximum = luaL_optinteger(L, 4, lua_Integer(ls) + 1);
    bool bAnchor = *p == '^';
    lua_Integer iCount = 0;
    luaL_argcheck(L, iType == LUA_TNUMBER || iType == LUA_TSTRING || iType == LUA_TFUNCTION || iType == LUA_TTABLE,
        3, "string/function/table expected");
    tMatchState state;
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    if (bAnchor)
    {
        p++;
        lp--;
    }
    PrepareState(&state, L, pSource, ls, p, lp);
    while (iCount < iMaximum)
    {
        ResetState(&state);
        const char* pEnd = Match(&state, pSource, p);
        if (pEnd && pEnd != pLastMatch)
        {
            iCount++;
            AddReplacement(&state, &buffer, pSource, pEnd, iType);
            pSource = pLastMatch = pEnd;
        }
        else if (pSource < state.m_pSourceEnd)
            luaL_addchar(&buffer, *pSource++);
        else
            break;
        if (bAnchor)
            break;
    }
    luaL_addlstring(&buffer, pSource, size_t(state.m_pSourceEnd - pSource));
    luaL_pushresult(&buffer);
    lua_pushinteger(L, iCount);
    return 2;
}

} // namespace

void InstallGuardedPatterns(lua_State* L)
{
    lua_getglobal(L, "string");
    const luaL_Reg functions[] = {{"find", Find}, {"match", MatchFunction}, {"gmatch", GlobalMatch},
        {"gsub", Substitute}, {nullptr, nullptr}};
    luaL_setfuncs(L, functions, 0);
    lua_pop(L, 1);
}

} // namespace Corvane3D
