/*
 * Exercises CCommandHandlers: case-insensitive registration, splitting console lines into a
 * command and its arguments, and the chat fallback for lines without a slash. It also checks the
 * trust rule for console-only handlers, unknown commands reported through the logger, and handlers
 * that remove themselves while they run. Recording handlers append each call to the fixture's
 * m_Calls, and the capturing logger keeps each logged line, so every check reads those vectors
 * after a call returns. SetUp registers "Heal" open to untrusted callers and "say" with its
 * default console-only setting. It then installs the unhandled-command handler and the logger.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Scripting/CommandHandlers.h"

using namespace Corvane3D;

namespace {

struct tCall
{
    std::string m_Command;
    std::string m_Arguments;
};

class CRecordingHandler : public CCommandHandler
{
public:
    explicit CRecordingHandler(std::vector<tCall>* pCalls) : m_pCalls(pCalls) {}
    void Execute(const char* szCommand, const char* szArguments, CBaseObject*) override
    {
        // Copies both C strings at once so the record does not depend on the caller's buffers.
        m_pCalls->push_back({szCommand, szArguments});
    }

private:
    std::vector<tCall>* m_pCalls;
};

class CCapturingLogger : public Logger
{
public:
    // Keeps only the text; the log type is ignored.
    void Log(eLogType type, const char* szText) override { m_Lines.push_back(szText); }
    std::vector<std::string> m_Lines;
};

class CommandHandlersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* pHeal = new CRecordingHandler(&m_Calls);
        // Opens Heal to untrusted callers, which the first test relies on when it passes false as
        // the trust flag.
        pHeal->m_bConsoleOnly = false;
        ASSERT_TRUE(m_Handlers.AddCommandHandler(pHeal, "Heal"));
        ASSERT_TRUE(m_Handlers.AddCommandHandler(new CRecordingHandler(&m_Calls), "say"));
        m_Handlers.SetUnhandledCommandHandler(new CUnhandledCommandHandler());
        m_Handlers.SetLogger(&m_Logger);
    }

    CCommandHandlers m_Handlers;
    std::vector<tCall> m_Calls;
    CCapturingLogger m_Logger;
};

TEST_F(CommandHandlersTest, NamesIgnoreCaseAndHandlerSeesNameAsTyped)
{
    EXPECT_TRUE(m_Handlers.ConsoleCommand("/heal 5", false));
    ASSERT_EQ(m_Calls.size(), 1u);
    // The handler receives the name as typed, in lowercase, not as registered.
    EXPECT_EQ(m_Calls[0].m_Command, "heal");
    EXPECT_EQ(m_Calls[0].m_Arguments, "5");
    CRecordingHandler duplicate(&m_Calls);
    // "HEAL" collides with "Heal" when case is ignored. A stack object is enough here because the
    // add is rejected.
    EXPECT_FALSE(m_Handlers.AddCommandHandler(&duplicate, "HEAL"));
}

TEST_F(CommandHandlersTest, LineRules)
{
    struct tCase
    {
        std::string m_Line;
        bool m_bResult;
        size_t m_Calls;
    };
    // A lone slash, an empty line and a 256-character line are rejected. A line without a slash
    // goes to "say" with the whole line as its arguments, and a trailing CR LF is stripped,
    // leaving "5".
    const tCase cases[] = {
        {"/", false, 0},
        {"", false, 0},
        {"/" + std::string(255, 'a'), false, 0}, // 256 characters
        {"hello world", true, 1},                // said as chat
        {"/heal 5\r\n", true, 1},
    };
    for (const tCase& test : cases)
    {
        m_Calls.clear();
        EXPECT_EQ(m_Handlers.ConsoleCommand(test.m_Line.c_str(), true), test.m_bResult) << test.m_Line;
        EXPECT_EQ(m_Calls.size(), test.m_Calls) << test.m_Line;
    }
    m_Calls.clear();
    m_Handlers.ConsoleCommand("hello world", true);
    EXPECT_EQ(m_Calls[0].m_Command, "say");
    EXPECT_EQ(m_Calls[0].m_Arguments, "hello world");
    m_Calls.clear();
    m_Handlers.ConsoleCommand("/heal 5\r\n", true);
    EXPECT_EQ(m_Calls[0].m_Arguments, "5");
}

TEST_F(CommandHandlersTest, ConsoleOnlyHandlersNeedTrustAndUnknownCommandsAreReported)
{
    EXPECT_FALSE(m_Handlers.Trigger("say", "x", nullptr, false));
    EXPECT_TRUE(m_Handlers.Trigger("say", "x", nullptr, true));
    // Arguments of 256 characters are refused even for a trusted caller.
    EXPECT_FALSE(m_Handlers.Trigger("say", std::string(256, 'y').c_str(), nullptr, true));

    EXPECT_FALSE(m_Handlers.ConsoleCommand("/nothing here", true));
    // The unhandled handler logs a single line that names only the first word, "nothing".
    ASSERT_EQ(m_Logger.m_Lines.size(), 1u);
    EXPECT_EQ(m_Logger.m_Lines[0],
        "'nothing' is not recognized as an internal or external command, operable program or batch file.");
    // Untrusted callers never reach the console-only unhandled handler.
    EXPECT_FALSE(m_Handlers.ConsoleCommand("/nothing", false));
    EXPECT_EQ(m_Logger.m_Lines.size(), 1u);
}

// A handler that removes its resource's handlers (itself included) while it runs, as a script
// stopping its own resource does, then still uses its own state and replies.
class CSelfRemovingHandler : public CCommandHandler
{
public:
    void Execute(const char* szCommand, const char*, CBaseObject*) override
    {
        CCommandHandlers* pOwner = m_pOwner;
        if (m_bByName)
            pOwner->RemoveCommandHandler(szCommand);
        else
            pOwner->RemoveHandlers(m_pResource);
        // Reading "gone" shows the name is already unregistered while Execute is still running and
        // still reading its own m_Name.
        bool bFound = pOwner->FindCommandHandler(szCommand) != nullptr;
        // The reply goes through the handlers' logger; m_Name holds the name as registered,
        // "Leave", not the typed "leave".
        Reply(LOGTYPE_INFO, "%s removed, %s", m_Name.c_str(), bFound ? "still there" : "gone");
    }
    bool m_bByName = true;
};

TEST_F(CommandHandlersTest, HandlersRemovedWhileRunningAreFreedAfterwardsAndReplyThroughTheLogger)
{
    // Both handlers carry this pointer, so RemoveHandlers can match them as one resource.
    auto* pResource = reinterpret_cast<CResource*>(0x10);
    // Runs once removing by name and once removing by resource. "Leave" can be registered again in
    // the second pass because the first pass removed it.
    for (bool bByName : {true, false})
    {
        auto* pHandler = new CSelfRemovingHandler();
        pHandler->m_bByName = bByName;
        pHandler->m_pResource = pResource;
        ASSERT_TRUE(m_Handlers.AddCommandHandler(pHandler, "Leave"));
        auto* pSibling = new CRecordingHandler(&m_Calls);
        pSibling->m_pResource = pResource;
        ASSERT_TRUE(m_Handlers.AddCommandHandler(pSibling, "sibling"));

        m_Logger.m_Lines.clear();
        EXPECT_TRUE(m_Handlers.ConsoleCommand("/leave", true));
        ASSERT_EQ(m_Logger.m_Lines.size(), 1u);
        EXPECT_EQ(m_Logger.m_Lines[0], "Leave removed, gone");
        EXPECT_EQ(m_Handlers.FindCommandHandler("leave"), nullptr);
        // The name is free at once; the sibling went only when the whole resource did.
        EXPECT_EQ(m_Handlers.FindCommandHandler("sibling") == nullptr, !bByName);
        // Clears the sibling for the next pass; after removal by resource it is already gone and
        // this call finds nothing.
        m_Handlers.RemoveCommandHandler("sibling");
    }
    // Heal has no resource set, so removing the resource's handlers left it registered.
    EXPECT_NE(m_Handlers.FindCommandHandler("heal"), nullptr);
}

} // namespace
