// Files below a host directory that a relative path cannot leave, neither through ".." nor
// through symbolic links: a resource's files must stay the resource's. The directory given is
// the root as it is reached (links in its own path are followed: the operator placed them);
// below it, a link may point anywhere inside the root and nowhere else.
//
// On Linux the kernel resolves the whole path under that rule (openat2 with RESOLVE_BENEATH);
// where it or a container refuses the call, the path is walked one component at a time and
// no link below the root is followed at all. Main thread or any thread: no shared state but a
// flag that remembers that the kernel refused.
#pragma once

#include <string>

namespace Corvane3D {

class Stream;

namespace ConfinedFiles {

// Reads ("rb") or updates an existing file ("r+b"); a new stream with one reference, or null.
Stream* Open(const std::string& root, const char* szRelative, bool bWrite);
// Creates or truncates the file ("w+b"), creating missing folders on its way (0755).
Stream* Create(const std::string& root, const char* szRelative);
// True for a regular file when files are accepted, or a folder when folders are.
bool Exists(const std::string& root, const char* szRelative, bool bFiles, bool bDirectories);

// Tests: switches the kernel's resolution off so the component walk can be exercised.
void UseKernelResolution(bool bUse);

} // namespace ConfinedFiles

} // namespace Corvane3D
