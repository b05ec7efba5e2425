// The native modules the server loaded at start-up, kept in load order by the resource
// manager. A module is a shared library with RegisterModule (and optionally MODULE_NAME and
// UnregisterModule); it registers functions and classes through the module interface.
// Main thread only. Modules are native code and fully trusted: nothing here sandboxes them.
#pragma once

#include <string>
#include <vector>

namespace Corvane3D {

class CScripting;
class ReflectedNamespace;

class CNativeModules
{
public:
    explicit CNativeModules(CScripting* pScripting) : m_pScripting(pScripting) {}
    // Closes every library in load order; Unregister must have run while scripts still existed.
    ~CNativeModules();
    CNativeModules(const CNativeModules&) = delete;
    CNativeModules& operator=(const CNativeModules&) = delete;

    // Loads szLibrary and registers it; szSource (as written in the configuration) names it in
    // the messages. Logs why it failed and returns false; the server goes on without it.
    bool Load(const char* szSource, const char* szLibrary);
    // Calls each UnregisterModule in load order, once; after every resource stopped.
    void Unregister();

    size_t GetCount() const { return m_Modules.size(); }

    // The part of a path after its last '/' or '\'.
    static const char* GetShortName(const char* szSource);

private:
    struct tModule
    {
        ReflectedNamespace* m_pNamespace = nullptr;
        void* m_pHandle = nullptr;
        void* m_pRegistration = nullptr;
    };

    bool IsLoaded(void* pHandle) const;
    bool Register(void* pHandle, const char* szShortName);

    CScripting* m_pScripting;
    std::vector<tModule> m_Modules;
    // Libraries whose registration failed stay mapped until shutdown: what they registered
    // before failing must not point into unmapped code.
    std::vector<void*> m_FailedHandles;
    bool m_bUnregistered = false;
};

} // namespace Corvane3D
