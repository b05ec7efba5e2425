// The Squirrel engine bridge, as the server and the resources see it.
#pragma once

#include "Engine/Scripting.h"

namespace Corvane3D {

// Creates and initialises the Squirrel engine; null (logged) when it cannot be initialised.
// The caller registers it with AddVM after the Lua and JavaScript engines.
CScriptingVM* CreateSquirrelScripting(CScripting* pScripting);

} // namespace Corvane3D
