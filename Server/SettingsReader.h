// The game-neutral layer of server.xml: fills the settings, the resources to start, console
// variables and rules, in the order the file's settings are documented. The game server reads
// its own layer after this one succeeded.
#pragma once

#include <string>
#include <vector>

#include "ServerSettings.h"

namespace Corvane3D {
class CVarSystem;
}
class CRuleList;
class CServerResourceMgr;
class CServerConfiguration;

class CSettingsReader
{
public:
    CSettingsReader(tServerSettings& settings, Corvane3D::CVarSystem& cvars, CRuleList& rules,
        std::vector<std::string>& startupResources)
        : m_Settings(settings), m_CVars(cvars), m_Rules(rules), m_StartupResources(startupResources)
    {
    }

    // Logs its own reason and returns false when start-up must stop.
    bool Read(const CServerConfiguration& config);
    // With a resource manager, every engine defines its classes and the resources are
    // scanned before the resource list is read (so privileged entries find their resource).
    void SetResourceManager(CServerResourceMgr* pResources) { m_pResources = pResources; }

private:
    void ReadLog(const CServerConfiguration& config);
    bool ReadIdentity(const CServerConfiguration& config);
    bool ReadNetworkSettings(const CServerConfiguration& config);
    void ReadSyncSettings(const CServerConfiguration& config);
    bool ReadPasswords(const CServerConfiguration& config);
    void ReadScriptTimeout(const CServerConfiguration& config);
    void LoadModules(const CServerConfiguration& config);
    bool PrepareResources();
    void ReadResourceList(const CServerConfiguration& config);
    void ReadCVarsAndRules(const CServerConfiguration& config);
    void ReadGame(const CServerConfiguration& config);
    void ReadFloodLimits(const CServerConfiguration& config);

    tServerSettings& m_Settings;
    Corvane3D::CVarSystem& m_CVars;
    CRuleList& m_Rules;
    std::vector<std::string>& m_StartupResources;
    CServerResourceMgr* m_pResources = nullptr;
};
