// The pieces of the built-in library, registered in this order by RegisterScriptLibrary.
#pragma once

namespace Corvane3D {

class CScripting;
class CDefineHandlers;

// toColour, collectAllGarbage, inPoly, and the sdl and platform namespaces.
void RegisterGlobalFunctions(CScripting* pScripting);
// clone, move, tostring, createFunction and call in the reflection namespace.
void RegisterReflectionFunctions(CScripting* pScripting);
// The Stream and TextReader classes.
void RegisterStreamClasses(CScripting* pScripting);
// The Matrix4x4, Vec2 and Vec3 classes.
void RegisterMathClasses(CScripting* pScripting);
// The global read-only platform property; the resource manager adds it after the constants.
void RegisterPlatformProperty(CScripting* pScripting);

// The library's constants: seek origins, log types and colours, in that order.
void RegisterLibraryConstants(CDefineHandlers& defines);

} // namespace Corvane3D
