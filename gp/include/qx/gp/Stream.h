// QX::GP::Stream: typed reads and writes with a byte order, over one active storage.
#pragma once

#include "qx/gp/IStorage.h"

namespace QX::GP
{
class Stream
{
public:
    enum eByteOrder : int
    {
        eByteOrder_Native = 1,  // the machine's own order, little-endian
        eByteOrder_Swapped = 2, // any value other than 1: big-endian
    };

    Stream();
    virtual ~Stream();

    // Not owned.
    void setStorage(IStorage* storage) { m_pStorage = storage; }
    IStorage* getStorage() const { return m_pStorage; }
    void setByteOrder(int byteOrder) { m_nByteOrder = byteOrder; }
    int getByteOrder() const { return m_nByteOrder; }

    int read(void* buffer, int size);
    int write(const void* data, int size);

    // Short reads are not reported here: missing bytes read as 0 and the storage's state tells.
    u8 readUInt8();
    u16 readUInt16();
    u32 readUInt32();
    void writeBool(bool value);
    void writeUInt32(u32 value);

protected:
    IStorage* m_pStorage = nullptr;
    int m_nByteOrder = eByteOrder_Native;
};
} // namespace QX::GP
