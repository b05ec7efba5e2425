// What scripts reach of the server itself: chat lines to players, and the server namespace
// with its name, game mode, rules, bans, shutdown, its configuration (read-only but for the
// stream distances), console variables and the join password.
#pragma once

class CBaseServer;

namespace Corvane3D {
class CScripting;
}

void RegisterServerScriptFunctions(CBaseServer* pServer, Corvane3D::CScripting* pScripting);
