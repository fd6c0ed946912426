// Data formats of drag and drop: a format converts its payload to and from global memory, the
// medium in which OLE hands data over.
#pragma once

#include "qx/uia/Types.h"

#include "win/GlobalMemory.h"

namespace QX::UIA
{
class ClipBoardFormat
{
public:
    explicit ClipBoardFormat(u16 formatId = 0) : m_nFormatId(formatId) {}
    // The system format of that name (registerFormat).
    explicit ClipBoardFormat(const char* name) : m_nFormatId(registerFormat(name)) {}
    virtual ~ClipBoardFormat();

    // Takes the payload from a block of global memory; whether it was taken.
    virtual bool readGlobal(HGLOBAL memory) = 0;
    // A new block of global memory holding the payload, or null.
    virtual HGLOBAL createGlobal() = 0;

    u16 getFormatId() const { return m_nFormatId; }

    // The system's number of the format named "mirolan." + name: "unicodetext" and "filelist"
    // are the system's own text and file-list formats, every other name is registered. 0 when
    // the registration fails.
    static u16 registerFormat(const char* name);
    // A number for a format that never leaves the process, with no registration: the same name
    // answers the same number, a new name the next one from 0x3F3F3F40.
    static int getInternalFormatId(const char* name);

protected:
    u16 m_nFormatId;
};

// A format whose payload is a block of bytes.
class RawDataClipBoardFormat : public ClipBoardFormat
{
public:
    using ClipBoardFormat::ClipBoardFormat;

    // Through setRawData with the block's bytes; false when the block cannot be locked.
    bool readGlobal(HGLOBAL memory) override;
    // A fixed block of getRawDataSize bytes filled by getRawData, or null.
    HGLOBAL createGlobal() override;

    // Takes the payload from size bytes; whether they held one.
    virtual bool setRawData(const void* data, u32 size) = 0;
    // Writes the payload, getRawDataSize bytes.
    virtual void getRawData(void* out) = 0;
    virtual u32 getRawDataSize() = 0;
};
} // namespace QX::UIA
