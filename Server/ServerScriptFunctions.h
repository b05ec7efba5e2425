// What scripts reach of the server itself: chat lines to players, and the server namespace
// with its name, game mode, rules, bans and shutdown.
#pragma once

class CBaseServer;

namespace Corvane3D {
class CScripting;
}

void RegisterServerScriptFunctions(CBaseServer* pServer, Corvane3D::CScripting* pScripting);
