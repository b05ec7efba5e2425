// Start-up step of server.xml: the native modules of the modules element, loaded before the
// engines define their classes and before any resource starts.
#pragma once

#include <string>

namespace Corvane3D {
class CNativeModules;
}
class CServerConfiguration;

// A module path is relative to the server folder and stays inside it: no absolute path and no
// ".." segment, so the configuration can only load the native code placed in the server folder.
bool IsAllowedModulePath(const char* szSource);

// Loads every entry with its messages and the summary line; does nothing without a modules
// element. szServerFolder ends with '/' (or is empty for the working directory).
void LoadConfiguredModules(const CServerConfiguration& config, Corvane3D::CNativeModules& modules,
    const std::string& serverFolder);
