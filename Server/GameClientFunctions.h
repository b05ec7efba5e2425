// What scripts reach of the game's side of a client: its camera interior.
#pragma once

namespace Corvane3D {
class CNetObjectMgr;
}

// Adds the game's members to the manager's Client class; the class must exist.
void RegisterGameClientFunctions(Corvane3D::CNetObjectMgr* pManager);
