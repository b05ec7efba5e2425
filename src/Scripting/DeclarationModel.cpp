#include "DeclarationModel.h"

#include <algorithm>
#include <iterator>

#include "Engine/Scripting.h"

namespace Corvane3D {

namespace Declarations {

namespace {

// Reserved words of each language; JavaScript's include the strict-mode ones and the names
// strict code may not declare, since declarations must hold in modules too.
const char* const JAVASCRIPT_RESERVED[] = {"arguments", "await", "break", "case", "catch", "class", "const",
    "continue", "debugger", "default", "delete", "do", "else", "enum", "eval", "export", "extends", "false",
    "finally", "for", "function", "if", "implements", "import", "in", "instanceof", "interface", "let", "new",
    "null", "package", "private", "protected", "public", "return", "static", "super", "switch", "this", "throw",
    "true", "try", "typeof", "var", "void", "while", "with", "yield"};
const char* const LUA_RESERVED[] = {"and", "break", "do", "else", "elseif", "end", "false", "for", "function",
    "goto", "if", "in", "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while"};

template <size_t N>
bool Contains(const char* const (&rgWords)[N], const std::string& name)
{
    return std::any_of(std::begin(rgWords), std::end(rgWords), [&](const char* szWord) { return name == szWord; });
}

bool IsLetter(char c, eLanguage language)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c == '$' && language == eLanguage::JAVASCRIPT);
}

// One published name: what it is and which registry item it came from.
struct tEntry
{
    const void* m_pItem;
    bool m_bAlias;
};

// The last entry of each name is the one scripts see.
class CWinners
{
public:
    void Add(const char* szName, const void* pItem, bool bAlias = false) { m_Last[szName] = {pItem, bAlias}; }
    bool Wins(const char* szName, const void* pItem, bool bAlias = false) const
    {
        auto it = m_Last.find(szName);
        return it != m_Last.end() && it->second.m_pItem == pItem && it->second.m_bAlias == bAlias;
    }

private:
    std::unordered_map<std::string, tEntry> m_Last;
};

} // namespace

std::vector<tParameter> ReadMask(const char* szMask)
{
    std::vector<tParameter> parameters;
    bool bOptional = false;
    for (const char* p = szMask ? szMask : ""; *p; ++p)
    {
        if (*p == 't')
            continue;
        if (*p == '|')
        {
            bOptional = true;
            continue;
        }
        if (*p == '*')
        {
            parameters.push_back({'.', true, true});
            break;
        }
        parameters.push_back({*p, bOptional, false});
    }
    return parameters;
}

std::vector<tParameter> ReadParameters(const ScriptFunction& function)
{
    std::vector<tParameter> parameters = ReadMask(function.GetMask());
    if (function.TakesRest() && (parameters.empty() || !parameters.back().m_bRest))
        parameters.push_back({'.', true, true});
    return parameters;
}

bool IsIdentifier(const std::string& name, eLanguage language)
{
    if (name.empty() || !IsLetter(name[0], language))
        return false;
    for (char c : name)
    {
        if (!IsLetter(c, language) && !(c >= '0' && c <= '9'))
            return false;
    }
    return language == eLanguage::JAVASCRIPT ? !Contains(JAVASCRIPT_RESERVED, name) : !Contains(LUA_RESERVED, name);
}

std::string CommentText(const std::string& text, eLanguage language)
{
    std::string line;
    for (char c : text)
    {
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
        // "*/" would end a block comment early; Lua line comments need only the line breaks gone.
        if (language == eLanguage::JAVASCRIPT && c == '/' && !line.empty() && line.back() == '*')
            line += ' ';
        line += c;
    }
    return line;
}

std::string Quoted(const std::string& text)
{
    static const char HEX[] = "0123456789abcdef";
    std::string literal = "\"";
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
        {
            literal += '\\';
            literal += char(c);
        }
        else if (c < 0x20 || c == 0x7F)
        {
            // \x escapes mean the same in both languages.
            literal += "\\x";
            literal += HEX[c >> 4];
            literal += HEX[c & 15];
        }
        else
            literal += char(c);
    }
    return literal + "\"";
}

CPublishedTree::CPublishedTree(const tDocumentationSources& sources, eLanguage language, bool bBareNamesOnly,
    const std::vector<std::string>& rootNames)
    : m_Language(language), m_bBareNamesOnly(bBareNamesOnly), m_RootNames(rootNames)
{
    static const ReflectedNamespace s_Empty("global");
    Build(m_Root, sources.m_pScripting ? &sources.m_pScripting->m_Global : &s_Empty, "", &sources);
}

bool CPublishedTree::Declarable(const char* szName) const
{
    return !m_bBareNamesOnly || IsIdentifier(szName, m_Language);
}

// The order in which each engine publishes a namespace decides which member keeps a shared
// name: the JavaScript bridge defines classes, functions, properties, then child namespaces;
// the Lua bridge sets functions, classes and child namespaces as fields, and its properties are
// only asked for when no field has the name.
void CPublishedTree::Build(tNamespaceView& view, const ReflectedNamespace* pNamespace, const std::string& path,
    const tDocumentationSources* pRootSources)
{
    view.m_pNamespace = pNamespace;
    CWinners winners;
    auto addClasses = [&] {
        for (const ReflectedClass* pClass : pNamespace->m_Classes)
            winners.Add(pClass->GetName(), pClass);
    };
    auto addFunctions = [&] {
        for (const ReflectedFunction* pFunction : pNamespace->m_Functions)
            winners.Add(pFunction->m_Function.GetName(), pFunction);
    };
    auto addProperties = [&] {
        for (const ReflectedProperty* pProperty : pNamespace->m_Properties)
            winners.Add(pProperty->GetName(), pProperty);
    };
    auto addRootNames = [&] {
        if (!pRootSources)
            return;
        for (const std::string& name : m_RootNames)
            winners.Add(name.c_str(), &name);
        if (pRootSources->m_pDefines)
        {
            for (const CDefineHandlers::tDefine& define : *pRootSources->m_pDefines)
                winners.Add(define.m_Name.c_str(), &define);
        }
    };
    if (m_Language == eLanguage::JAVASCRIPT)
    {
        addRootNames();
        addClasses();
        addFunctions();
        addProperties();
    }
    else
    {
        addProperties();
        addRootNames();
        addFunctions();
        addClasses();
    }
    for (const ReflectedNamespace* pChild : pNamespace->m_Namespaces)
    {
        winners.Add(pChild->GetName(), pChild);
        if (pChild->GetAlias())
            winners.Add(pChild->GetAlias(), pChild, true);
    }

    auto keep = [&](const char* szName, const void* pItem) {
        if (!winners.Wins(szName, pItem))
            return false;
        if (Declarable(szName))
            return true;
        view.m_Skipped.push_back(szName);
        return false;
    };
    for (const ReflectedClass* pClass : pNamespace->m_Classes)
    {
        if (!keep(pClass->GetName(), pClass))
            continue;
        view.m_Classes.push_back(pClass);
        m_ClassPaths[pClass] = path.empty() ? pClass->GetName() : path + "." + pClass->GetName();
    }
    for (const ReflectedFunction* pFunction : pNamespace->m_Functions)
    {
        if (keep(pFunction->m_Function.GetName(), pFunction))
            view.m_Functions.push_back(pFunction);
    }
    for (const ReflectedProperty* pProperty : pNamespace->m_Properties)
    {
        if (keep(pProperty->GetName(), pProperty))
            view.m_Properties.push_back(pProperty);
    }
    if (pRootSources)
    {
        for (const std::string& name : m_RootNames)
        {
            if (winners.Wins(name.c_str(), &name))
                m_KeptRootNames.push_back(name);
        }
        if (pRootSources->m_pDefines)
        {
            for (const CDefineHandlers::tDefine& define : *pRootSources->m_pDefines)
            {
                if (keep(define.m_Name.c_str(), &define))
                    m_Constants.push_back(&define);
            }
        }
    }
    for (const ReflectedNamespace* pChild : pNamespace->m_Namespaces)
    {
        if (!keep(pChild->GetName(), pChild))
            continue;
        tNamespaceView child;
        child.m_Name = pChild->GetName();
        if (pChild->GetAlias() && winners.Wins(pChild->GetAlias(), pChild, true))
        {
            if (Declarable(pChild->GetAlias()))
                child.m_Alias = pChild->GetAlias();
            else
                view.m_Skipped.push_back(pChild->GetAlias());
        }
        Build(child, pChild, path.empty() ? child.m_Name : path + "." + child.m_Name, nullptr);
        view.m_Namespaces.push_back(std::move(child));
    }
}

bool CPublishedTree::KeepsRootName(const std::string& name) const
{
    return std::find(m_KeptRootNames.begin(), m_KeptRootNames.end(), name) != m_KeptRootNames.end();
}

const std::string* CPublishedTree::FindClassPath(const ReflectedClass* pClass) const
{
    auto it = m_ClassPaths.find(pClass);
    return it == m_ClassPaths.end() ? nullptr : &it->second;
}

// Both bridges look a member up among the properties before the methods, so a property hides
// a method of its name; the parent's members are inherited, not repeated.
void CPublishedTree::GetMembers(const ReflectedClass* pClass, std::vector<const ReflectedFunction*>& functions,
    std::vector<const ReflectedProperty*>& properties) const
{
    CWinners winners;
    for (const ReflectedFunction* pFunction : pClass->m_Functions)
        winners.Add(pFunction->m_Function.GetName(), pFunction);
    for (const ReflectedProperty* pProperty : pClass->m_Properties)
        winners.Add(pProperty->GetName(), pProperty);
    for (const ReflectedFunction* pFunction : pClass->m_Functions)
    {
        if (winners.Wins(pFunction->m_Function.GetName(), pFunction))
            functions.push_back(pFunction);
    }
    for (const ReflectedProperty* pProperty : pClass->m_Properties)
    {
        if (winners.Wins(pProperty->GetName(), pProperty))
            properties.push_back(pProperty);
    }
}

} // namespace Declarations

} // namespace Corvane3D
