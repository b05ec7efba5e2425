// The JavaScript engine bridge. This header is all the rest of the server sees of it: the
// engine's own headers stay inside src/JSScripting.
#pragma once

#include <functional>

namespace Corvane3D {

class CScripting;
class CScriptEnvironment;
class CScriptingVM;

struct tJSScriptingOptions
{
    // A start-up step to fail on purpose, so the path that leaves the server without
    // JavaScript can be exercised.
    enum eFailure
    {
        FAIL_NONE,
        FAIL_LIBRARY,
        FAIL_CONTEXT,
        FAIL_SELF_HOSTED,
        FAIL_GLOBAL,
    };
    eFailure m_InjectedFailure = FAIL_NONE;
    // Runs a full collection at every allocation-heavy step (wrapper creation, value
    // conversion, calls into script) so a value held without a root is collected at once and
    // fails a test instead of crashing rarely in production. Tests only: slow.
    bool m_bCollectAtEveryStep = false;
    // Called on the main thread when a resource used up the heap the JavaScript resources
    // share; its environment no longer runs anything and the resource should be stopped once
    // no script is on the stack. May be empty.
    std::function<void(CScriptEnvironment*)> m_ResourceStopRequest;
};

// Creates and initialises the engine ("SpiderMonkey"); null, having logged why, when it cannot
// be initialised. The caller registers it with AddVM. Main thread only; one engine per thread.
CScriptingVM* CreateJSScripting(CScripting* pScripting);
CScriptingVM* CreateJSScripting(CScripting* pScripting, const tJSScriptingOptions& options);

} // namespace Corvane3D
