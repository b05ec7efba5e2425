// A stream over a C standard-library file handle, closed with the stream.
#pragma once

#include <cstdio>

#include "Engine/Stream.h"

namespace Corvane3D {

class CStandardStream : public Stream
{
public:
    // Takes ownership of pFile.
    explicit CStandardStream(FILE* pFile);
    ~CStandardStream() override;

    // fopen modes ("rb", "wb", ...); a new stream with one reference, or null.
    static CStandardStream* Open(const char* szPath, const char* szMode);

    size_t Read(void* pBuffer, size_t size) override;
    size_t Write(const void* pData, size_t size) override;
    bool Seek(int64_t offset, int whence) override;
    int64_t Tell() override;
    bool Flush() override;

    FILE* GetFile() const { return m_pFile; }

private:
    enum eDirection { DIRECTION_NONE, DIRECTION_READ, DIRECTION_WRITE };
    void SwitchDirection(eDirection direction);

    FILE* m_pFile;
    eDirection m_eLastDirection = DIRECTION_NONE;
};

} // namespace Corvane3D
