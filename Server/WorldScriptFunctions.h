// What scripts reach of the world: the gta namespace's weather and lift-bridge access and the
// clock in gta.time.
#pragma once

class CWorld;

namespace Corvane3D {
class CScripting;
}

void RegisterWorldScriptFunctions(CWorld* pWorld, Corvane3D::CScripting* pScripting);
