/*
 * Forwards reads and writes to the attached storage, returning 0 when none is set. Fixed-size
 * integers are built from bytes in the order m_nByteOrder chooses.
 */
#include "qx/gp/Stream.h"

namespace QX::GP
{
Stream::Stream() = default;

Stream::~Stream() = default;

int Stream::read(void* buffer, int size)
{
    return m_pStorage ? m_pStorage->read(buffer, size) : 0;
}

int Stream::write(const void* data, int size)
{
    return m_pStorage ? m_pStorage->write(data, size) : 0;
}

u8 Stream::readUInt8()
{
    u8 byte = 0;
    read(&byte, 1);
    return byte;
}

u16 Stream::readUInt16()
{
    // Zeroed first, so any byte a short read does not fill counts as 0.
    u8 bytes[2] = {};
    read(bytes, 2);
    // Native order takes the first byte as the low one: bytes 34 12 give 0x1234 in native order
    // and 0x3412 in any other order.
    if (m_nByteOrder == eByteOrder_Native)
        return static_cast<u16>(bytes[0] | (bytes[1] << 8));
    return static_cast<u16>((bytes[0] << 8) | bytes[1]);
}

u32 Stream::readUInt32()
{
    u8 bytes[4] = {};
    read(bytes, 4);
    if (m_nByteOrder == eByteOrder_Native)
        return static_cast<u32>(bytes[0]) | (static_cast<u32>(bytes[1]) << 8) |
               (static_cast<u32>(bytes[2]) << 16) | (static_cast<u32>(bytes[3]) << 24);
    return (static_cast<u32>(bytes[0]) << 24) | (static_cast<u32>(bytes[1]) << 16) |
           (static_cast<u32>(bytes[2]) << 8) | static_cast<u32>(bytes[3]);
}

void Stream::writeBool(bool value)
{
    const u8 byte = value ? 1 : 0;
    write(&byte, 1);
}

void Stream::writeUInt32(u32 value)
{
    u8 bytes[4];
    for (int i = 0; i < 4; ++i)
    {
        // Native order writes the lowest byte first: 0x11223344 goes out as 44 33 22 11, and as 11
        // 22 33 44 in any other order.
        const int shift = m_nByteOrder == eByteOrder_Native ? 8 * i : 8 * (3 - i);
        bytes[i] = static_cast<u8>(value >> shift);
    }
    write(bytes, 4);
}
} // namespace QX::GP
