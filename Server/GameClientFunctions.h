// What scripts reach of the game's side of a client: its camera interior.
#pragma once

class CGameClient;

namespace Corvane3D {
class CNativeState;
class CNetMachine;
class CNetObjectMgr;
}

// The game's side of a client a native was given, or null after an error on the frame. Every
// client the game server makes is one; the check keeps a plain machine from being taken for it.
CGameClient* GetGameClient(Corvane3D::CNativeState& state, Corvane3D::CNetMachine* pClient);

// Adds the game's members to the manager's Client class; the class must exist.
void RegisterGameClientFunctions(Corvane3D::CNetObjectMgr* pManager);
