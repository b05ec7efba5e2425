// Command handlers added by scripts: names without case, ownership rules for replacing and
// removing, trusted console lines from privileged resources, and handlers that remove
// themselves while they run.
#include "ResourceFixture.h"

using namespace Corvane3D;
using namespace FakeEngine;

namespace {

// Reports whether part occurs anywhere in text; an empty part always matches.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Adds a recorder whose calls are collected in m_Seen, so tests can compare each handler
// invocation as one line of text.
class ScriptCommandsTest : public ResourceFixture
{
protected:
    // Each call joins its arguments with single spaces, writing strings as their text and any
    // other argument as its type name; arguments "heal", "5" and a non-string null give "heal 5
    // null".
    Strong<CFakeFunction> Recorder()
    {
        return m_pLua->MakeFunction([this](CArgumentArray* pArguments, CReturnValue*) {
            std::string entry;
            for (size_t i = 0; i < pArguments->GetCount(); ++i)
            {
                CArgument* pArgument = pArguments->Get(i);
                entry += i ? " " : "";
                entry += pArgument->IsString() ? pArgument->ToString() : CArgument::GetTypeName(pArgument->GetType());
            }
            m_Seen.push_back(entry);
            // Returning true reports the call as handled.
            return true;
        });
    }

    std::vector<std::string> m_Seen;
};

} // namespace

TEST_F(ScriptCommandsTest, AScriptHandlerRunsForItsNameInAnyCase)
{
    m_Commands.m_bPassClient = true;
    StartWith("medic", [&] { EXPECT_TRUE(m_pLua->Call("addCommandHandler", {Str("Heal"), Fn(Recorder().Get())}).Boolean()); });
    // The trailing line ending does not reach the handler, since the recorded entry below ends at
    // the arguments.
    EXPECT_TRUE(m_Commands.ConsoleCommand("/heal 5\r\n", false));
    EXPECT_TRUE(m_Commands.ConsoleCommand("/HEAL", false));
    // The name passed to the handler keeps the case the user typed, while the stored handler keeps
    // the case it was registered with.
    EXPECT_EQ(m_Seen, (std::vector<std::string>{"heal 5 null", "HEAL null null"}));
    EXPECT_EQ(m_Commands.FindCommandHandler("heal")->m_Name, "Heal");
}

// A handler may be replaced or removed only by the resource that added it; built-in handlers such
// as start belong to no script.
TEST_F(ScriptCommandsTest, OnlyTheOwnerReplacesOrRemovesAHandler)
{
    std::vector<tNativeResult> results;
    // The first resource owns vote, so the second resource's attempts on it fail.
    StartWith("first", [&] { m_pLua->Call("addCommandHandler", {Str("vote"), Fn(Recorder().Get())}); });
    StartWith("second", [&] {
        results.push_back(m_pLua->Call("addCommandHandler", {Str("VOTE"), Fn(Recorder().Get()), Bool(true)}));
        results.push_back(m_pLua->Call("removeCommandHandler", {Str("vote")}));
        results.push_back(m_pLua->Call("addCommandHandler", {Str("start"), Fn(Recorder().Get()), Bool(true)}));
        results.push_back(m_pLua->Call("removeCommandHandler", {Str("start")}));
        results.push_back(m_pLua->Call("hasCommandHandler", {Str("Start")}));
        results.push_back(m_pLua->Call("addCommandHandler", {Str("mine"), Fn(Recorder().Get())}));
        results.push_back(m_pLua->Call("addCommandHandler", {Str("mine"), Fn(Recorder().Get())}));
        results.push_back(m_pLua->Call("addCommandHandler", {Str("mine"), Fn(Recorder().Get()), Bool(true)}));
        results.push_back(m_pLua->Call("removeCommandHandler", {Str("MINE")}));
        results.push_back(m_pLua->Call("hasCommandHandler", {Str("mine")}));
    });
    std::vector<bool> values;
    for (const auto& result : results)
        values.push_back(result.Boolean());
    // The second resource fails to replace VOTE or remove vote; it fails to replace or remove the
    // built-in start, which hasCommandHandler still finds under "Start". It adds mine, fails to
    // add it again without the replace flag, then replaces and removes it.
    EXPECT_EQ(values, (std::vector<bool>{false, false, false, false, true, true, false, true, true, false}));

    // Stopping a resource drops the handlers it owns but leaves the built-in ones.
    ASSERT_TRUE(Find("first")->Stop(false));
    EXPECT_EQ(m_Commands.FindCommandHandler("vote"), nullptr);
    EXPECT_NE(m_Commands.FindCommandHandler("start"), nullptr);
}

TEST_F(ScriptCommandsTest, ConsoleCommandIsTrustedOnlyForPrivilegedResources)
{
    WriteResource("victim", "<meta/>");
    tNativeResult plain;
    StartWith("plain", [] {});
    StartWith("admin", [] {});
    ASSERT_TRUE(Find("victim")->Start());
    // Privilege is granted after the resource started, so it is checked when consoleCommand runs
    // rather than at start.
    Find("admin")->m_bPrivileged = true;

    {
        // The scope makes the call run as this resource, which decides whether its console line is
        // trusted.
        CEnvironmentScope scope(Find("plain")->GetEnvironment("Lua"));
        plain = m_pLua->Call("consoleCommand", {Str("/stop victim")});
    }
    EXPECT_FALSE(plain.Boolean());
    EXPECT_TRUE(Find("victim")->IsStarted());
    {
        CEnvironmentScope scope(Find("admin")->GetEnvironment("Lua"));
        EXPECT_TRUE(m_pLua->Call("consoleCommand", {Str("/stop victim")}).Boolean());
    }
    EXPECT_FALSE(Find("victim")->IsStarted());
    std::string log = Output();
    EXPECT_FALSE(Contains(log, "'stop' is not recognized")); // the unhandled handler is console only
    EXPECT_TRUE(Contains(log, "Stopped resource victim"));
}

TEST_F(ScriptCommandsTest, AHandlerMayRemoveItselfWhileItRuns)
{
    int iRuns = 0;
    StartWith("once", [&] {
        auto pOnce = m_pLua->MakeFunction([&](CArgumentArray*, CReturnValue*) {
            ++iRuns;
            // Removing the running handler succeeds, and the handler keeps running to the end.
            EXPECT_TRUE(m_pLua->Call("removeCommandHandler", {Str("once")}).Boolean());
            // The function and its frame outlive the handler object that held them.
            EXPECT_TRUE(m_pLua->Call("hasCommandHandler", {Str("start")}).Boolean());
            return true;
        });
        m_pLua->Call("addCommandHandler", {Str("once"), Fn(pOnce.Get())});
    });
    EXPECT_TRUE(m_Commands.ConsoleCommand("/once", false));
    // The handler is gone, so the same command is no longer handled.
    EXPECT_FALSE(m_Commands.ConsoleCommand("/once", false));
    EXPECT_EQ(iRuns, 1);
}

TEST_F(ScriptCommandsTest, UnknownCommandsAndChatLinesTakeTheirUsualWays)
{
    StartWith("talk", [&] { m_pLua->Call("addCommandHandler", {Str("say"), Fn(Recorder().Get())}); });
    // A line without a leading slash goes to the say handler as chat.
    EXPECT_TRUE(Console("hello there"));
    // An unknown command fails and prints the unrecognized-command message checked below.
    EXPECT_FALSE(Console("/frobnicate now"));
    EXPECT_EQ(m_Seen, (std::vector<std::string>{"say hello there"}));
    EXPECT_TRUE(Contains(Output(),
        "'frobnicate' is not recognized as an internal or external command, operable program or batch file."));
}
