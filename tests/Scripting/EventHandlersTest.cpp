// Events: case-insensitive names, handler order, cancellation, binding to a source, removal
// with the resource, and handlers that change the list while it is dispatched.
#include "ResourceFixture.h"

using namespace Corvane3D;
using namespace FakeEngine;

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class EventsTest : public ResourceFixture
{
protected:
    // A handler that records its tag and the arguments after the event object.
    Strong<CFakeFunction> Recorder(const std::string& tag, std::function<void(CArgumentArray*)> also = nullptr)
    {
        return m_pLua->MakeFunction([this, tag, also](CArgumentArray* pArguments, CReturnValue*) {
            std::string entry = tag;
            for (size_t i = 1; i < pArguments->GetCount(); ++i)
            {
                CArgument* pArgument = pArguments->Get(i);
                entry += " ";
                entry += pArgument->IsString() ? pArgument->ToString() : CArgument::GetTypeName(pArgument->GetType());
            }
            m_Seen.push_back(entry);
            if (also)
                also(pArguments);
            return true;
        });
    }

    CEventHandlers* Events() { return m_pManager->GetEventHandlers(); }

    std::vector<std::string> m_Seen;
};

} // namespace

TEST_F(EventsTest, HandlersRunInOrderAndEveryOneSeesAPreventedDefault)
{
    tNativeResult triggered;
    std::vector<bool> prevented;
    StartWith("game", [&] {
        EXPECT_TRUE(m_pLua->Call("addEvent", {Str("OnRaceFinish"), Int(2)}).Boolean());
        EXPECT_TRUE(m_pLua->Call("addEvent", {Str("onracefinish")}).Boolean()); // exists: unchanged
        auto pFirst = Recorder("first", [&](CArgumentArray* pArguments) {
            m_pLua->Call("preventDefault", {}, pArguments->Get(0)->ToObject());
        });
        auto pSecond = Recorder("second", [&](CArgumentArray* pArguments) {
            prevented.push_back(m_pLua->Call("isDefaultPrevented", {}, pArguments->Get(0)->ToObject()).Boolean());
        });
        EXPECT_TRUE(m_pLua->Call("addEventHandler", {Str("onRACEfinish"), Fn(pFirst.Get())}).Boolean());
        EXPECT_TRUE(m_pLua->Call("addEventHandler", {Str("OnRaceFinish"), Fn(pSecond.Get())}).Boolean());
        triggered = m_pLua->Call("triggerEvent", {Str("ONRACEFINISH"), Nil(), Str("anna"), Int(3)});
    });
    EXPECT_TRUE(triggered.m_bOk);
    EXPECT_TRUE(triggered.Boolean());
    EXPECT_EQ(m_Seen, (std::vector<std::string>{"first anna integer", "second anna integer"}));
    EXPECT_EQ(prevented, std::vector<bool>{true});
    EXPECT_STREQ(Events()->GetEventType("onracefinish")->GetName(), "OnRaceFinish");
}

TEST_F(EventsTest, ScriptMistakesAreReportedInTheEventsWords)
{
    std::vector<tNativeResult> results;
    StartWith("game", [&] {
        auto pHandler = Recorder("h");
        results.push_back(m_pLua->Call("addEventHandler", {Str("OnNothing"), Fn(pHandler.Get())}));
        results.push_back(m_pLua->Call("triggerEvent", {Str("OnNothing")}));
        results.push_back(m_pLua->Call("triggerEvent", {Str("OnResourceStart"), Int(5)}));
        m_pLua->Call("addEvent", {Str("OnCustom")});
        CBaseObject* pSelf = GetProperty(m_pLua, "thisResource")->ToObject();
        results.push_back(m_pLua->Call("bindEventHandler", {Str("OnCustom"), Obj(pSelf), Fn(pHandler.Get())}));
        results.push_back(m_pLua->Call("bindEventHandler", {Str("OnGone"), Obj(pSelf), Fn(pHandler.Get())}));
        results.push_back(m_pLua->Call("removeEventHandler", {Str("OnGone")}));
    });
    ASSERT_EQ(results.size(), 6u);
    EXPECT_TRUE(results[0].m_bOk);
    EXPECT_FALSE(results[0].Boolean());
    EXPECT_EQ(results[1].m_Error, "Event 'OnNothing' doesn't exist");
    EXPECT_EQ(results[2].m_Error, "Expected Instance for argument 2");
    EXPECT_EQ(results[3].m_Error, "Event 'OnCustom' is not bindable");
    EXPECT_EQ(results[4].m_Error, "Event 'OnGone' doesn't exist");
    EXPECT_FALSE(results[5].Boolean());
    std::string log = Output();
    EXPECT_TRUE(Contains(log, "AddEventHandler: Event 'OnNothing' doesn't exist"));

    // Natives: too few arguments warn and still run; a non-cancellable event warns when asked.
    CEventType* pJoined = Events()->CreateEventType("OnPlayerJoined", "Called when the player has joined the game", 1, false);
    ASSERT_NE(pJoined, nullptr);
    EXPECT_EQ(Events()->CreateEventType("onplayerjoined", "", 1, false), nullptr);
    bool bPrevented = true;
    EXPECT_FALSE(pJoined->Trigger(nullptr, bPrevented));
    EXPECT_FALSE(bPrevented);
    log = Output();
    EXPECT_TRUE(Contains(log, "Trigger: Event 'OnPlayerJoined' used with 'preventDefault' but not registered that way"));
    EXPECT_TRUE(Contains(log, "TriggerWithEvent: Event 'OnPlayerJoined' triggered with 0 arguments but requires 1 arguments"));
}

TEST_F(EventsTest, BoundHandlersRunOnlyForTheirSource)
{
    CResource* pWatcher = StartWith("watcher", [&] {
        auto pUnbound = Recorder("any");
        m_pLua->Call("addEventHandler", {Str("OnResourceStart"), Fn(pUnbound.Get())});
    });
    WriteResource("b", "<meta/>");
    m_Seen.clear();
    WriteResource("a", "<meta/>");
    m_pManager->RefreshResources(false);
    {
        CEnvironmentScope scope(pWatcher->GetEnvironment("Lua"));
        auto pBound = Recorder("bound");
        EXPECT_TRUE(m_pLua->Call("bindEventHandler", {Str("OnResourceStart"), Obj(Find("a")), Fn(pBound.Get())}).Boolean());
    }
    ASSERT_TRUE(Find("a")->Start());
    ASSERT_TRUE(Find("b")->Start());
    EXPECT_EQ(m_Seen, (std::vector<std::string>{"any instance", "bound instance", "any instance"}));

    {
        CEnvironmentScope scope(pWatcher->GetEnvironment("Lua"));
        EXPECT_TRUE(m_pLua->Call("unbindEventHandler", {Str("OnResourceStart"), Obj(Find("a"))}).Boolean());
        EXPECT_FALSE(m_pLua->Call("unbindEventHandler", {Str("OnResourceStart"), Obj(Find("a"))}).Boolean());
    }
}

TEST_F(EventsTest, StoppingAResourceRemovesItsHandlersFromEveryEvent)
{
    CResource* pOwner = StartWith("owner", [&] { m_pLua->Call("addEvent", {Str("OnShared")}); });
    CResource* pListener = StartWith("listener", [&] {
        auto pHandler = Recorder("listener");
        m_pLua->Call("addEventHandler", {Str("OnShared"), Fn(pHandler.Get())});
        m_pLua->Call("addEventHandler", {Str("OnResourceStop"), Fn(pHandler.Get())});
    });
    CEventType* pShared = Events()->GetEventType("OnShared");
    ASSERT_EQ(pShared->GetHandlerCount(), 1u);
    ASSERT_TRUE(pListener->Stop(false));
    EXPECT_EQ(pShared->GetHandlerCount(), 0u);
    EXPECT_EQ(m_pManager->GetResourceStopEvent()->GetHandlerCount(), 0u);
    // The listener saw its own stop before its handlers went.
    EXPECT_EQ(m_Seen, (std::vector<std::string>{"listener instance boolean"}));
    EXPECT_TRUE(pOwner->IsStarted());
}

TEST_F(EventsTest, HandlersThatChangeTheListDuringADispatchAreSafe)
{
    CEventType* pType = Events()->CreateEventType("OnTick", "", -1, false);
    CResource* pGame = StartWith("game", [&] {
        auto pAdder = Recorder("adder", [&](CArgumentArray*) {
            m_pLua->Call("addEventHandler", {Str("OnTick"), Fn(Recorder("late").Get())});
        });
        auto pRemover = Recorder("remover", [&](CArgumentArray*) { m_pLua->Call("removeEventHandler", {Str("OnTick")}); });
        auto pNested = Recorder("nested", [&](CArgumentArray*) { m_pLua->Call("triggerEvent", {Str("OnTick")}); });
        m_pLua->Call("addEventHandler", {Str("OnTick"), Fn(pAdder.Get())});
        m_pLua->Call("addEventHandler", {Str("OnTick"), Fn(pRemover.Get())});
        m_pLua->Call("addEventHandler", {Str("OnTick"), Fn(pNested.Get())});
    });
    ASSERT_NE(pGame, nullptr);
    // The remover takes every handler of the resource out, itself and the nested one included:
    // those already removed do not run, the one added during the dispatch waits.
    EXPECT_TRUE(pType->Trigger(nullptr));
    EXPECT_EQ(m_Seen, (std::vector<std::string>{"adder", "remover"}));
    EXPECT_EQ(pType->GetHandlerCount(), 0u);
}

TEST_F(EventsTest, AHandlerThatFailsDoesNotStopTheOthers)
{
    CEventType* pType = Events()->CreateEventType("OnTick", "", -1, false);
    StartWith("game", [&] {
        auto pFailing = m_pLua->MakeFunction([&](CArgumentArray*, CReturnValue*) {
            m_Seen.push_back("failing");
            return false;
        });
        m_pLua->Call("addEventHandler", {Str("OnTick"), Fn(pFailing.Get())});
        m_pLua->Call("addEventHandler", {Str("OnTick"), Fn(Recorder("after").Get())});
    });
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddNumber(0.5);
    EXPECT_TRUE(pType->Trigger(pArguments.Get()));
    EXPECT_EQ(m_Seen, (std::vector<std::string>{"failing", "after number"}));
}
