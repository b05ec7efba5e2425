// The game server's script functions beside the element classes: camera fades, GTA IV
// sessions, element listing and counting, and the game's part of the server namespace
// (local entity sync, pickup stream distances).
#pragma once

class CGTAServer;

namespace Corvane3D {
class CScripting;
}

// Once, after the element manager registered the `gta` namespace and its classes.
void RegisterGameScriptFunctions(CGTAServer* pServer, Corvane3D::CScripting* pScripting);
