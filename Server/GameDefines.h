// The script constants that carry game knowledge, and the game enum headers: the engine's
// constants registry stays game-neutral and the server fills it from here.
#pragma once

#include <cstdint>

namespace Corvane3D {
class CDefineHandlers;
class CVirtualFileMgr;
class Logger;
}

// The server's own fixed constants, in start-up order: the version, then the game ids.
void RegisterVersionDefines(Corvane3D::CDefineHandlers& defines);
void RegisterGameDefines(Corvane3D::CDefineHandlers& defines);
// The element type ids (ELEMENT_ELEMENT to ELEMENT_PICKUP; markers have none).
void RegisterElementTypeDefines(Corvane3D::CDefineHandlers& defines);
// The element manager's constants: invalid ids and chat types.
void RegisterElementManagerDefines(Corvane3D::CDefineHandlers& defines);

// The enum header of a game from the file tree (1 GTAIIIEnums.h, 2 GTAVCEnums.h, 3 GTASAEnums.h,
// 5 and 6 GTAIVEnums.h, all under /GTAInterface). Other games and headers that cannot be opened
// are skipped silently. False when nothing was loaded or it failed.
bool LoadGameHeader(Corvane3D::CDefineHandlers& defines, Corvane3D::CVirtualFileMgr* pFiles, int32_t iGame,
    Corvane3D::Logger* pLogger = nullptr);
