// Picture::loadTGA: uncompressed (type 2) and run-length (type 10) true-colour TGA images of
// 16, 24 or 32 bits per pixel.
#include "qx/gp/Stream.h"
#include "qx/uia/Picture.h"

#include <algorithm>
#include <array>
#include <vector>

namespace QX::UIA
{
namespace
{
// The fixed header size; the colour map size, image type, width, height, depth and descriptor are
// all taken from these 18 bytes.
constexpr int kTgaHeaderSize = 18;
constexpr QX::GP::u8 kTypeTrueColour = 2;
constexpr QX::GP::u8 kTypeRunLengthTrueColour = 10;
// Bit 5 of the descriptor; when it is clear the rows are stored bottom-up, and the picture is
// flipped after decoding.
constexpr QX::GP::u8 kTopLeftOrigin = 0x20;

// Reads the stream through a buffer; every read must be whole.
class TgaReader
{
public:
    explicit TgaReader(QX::GP::Stream& stream) : m_stream(stream) {}

    // Copies from the buffer and refills it whenever it runs dry; false when the stream gives
    // nothing before count bytes are copied, with the bytes copied so far left in the target.
    bool read(QX::GP::u8* to, std::size_t count)
    {
        while (count > 0)
        {
            if (m_position == m_filled && !refill())
                return false;
            const std::size_t take = std::min(count, m_filled - m_position);
            std::copy_n(m_buffer.data() + m_position, take, to);
            m_position += take;
            to += take;
            count -= take;
        }
        return true;
    }

    // Skips by reading into a small scratch block, so a skipped range also fails when the stream
    // ends inside it.
    bool skip(std::size_t count)
    {
        QX::GP::u8 scratch[256];
        while (count > 0)
        {
            const std::size_t take = std::min(count, sizeof(scratch));
            if (!read(scratch, take))
                return false;
            count -= take;
        }
        return true;
    }

private:
    // A read of zero or a negative count is taken as the end of the stream.
    bool refill()
    {
        const int got = m_stream.read(m_buffer.data(), static_cast<int>(m_buffer.size()));
        m_position = 0;
        m_filled = got > 0 ? static_cast<std::size_t>(got) : 0;
        return m_filled > 0;
    }

    QX::GP::Stream& m_stream;
    std::array<QX::GP::u8, 4096> m_buffer{};
    std::size_t m_position = 0;
    std::size_t m_filled = 0;
};

// One pixel of bytesPerPixel little-endian bytes as 0xAARRGGBB.
QX::GP::u32 decodePixel(const QX::GP::u8* bytes, int bytesPerPixel)
{
    switch (bytesPerPixel)
    {
    case 2:
    {
        // Sixteen-bit pixels are 5-5-5 with red highest; the value 0 becomes fully transparent
        // black, and every other value is opaque.
        const QX::GP::u32 value = bytes[0] | (bytes[1] << 8);
        if (value == 0)
            return 0;
        const QX::GP::u32 r = (value >> 10) & 0x1F, g = (value >> 5) & 0x1F, b = value & 0x1F;
        // Each 5-bit channel is shifted up by 3; for example, 0x7FFF gives 31 in each channel, so
        // 0xFFF8F8F8.
        return 0xFF000000u | (r << 19) | (g << 11) | (b << 3);
    }
    case 3:
        // Three bytes stand in blue, green, red order; alpha is made opaque.
        return 0xFF000000u | (QX::GP::u32(bytes[2]) << 16) | (QX::GP::u32(bytes[1]) << 8) |
               bytes[0];
    default:
        // Four bytes stand in blue, green, red, alpha order.
        return (QX::GP::u32(bytes[3]) << 24) | (QX::GP::u32(bytes[2]) << 16) |
               (QX::GP::u32(bytes[1]) << 8) | bytes[0];
    }
}
} // namespace

bool Picture::loadTGA(QX::GP::Stream& stream, bool detectAlpha)
{
    TgaReader reader(stream);
    QX::GP::u8 header[kTgaHeaderSize];
    // A file shorter than its header or its pixels is damaged: every read must be whole.
    if (!reader.read(header, kTgaHeaderSize))
        return false;
    const QX::GP::u8 idLength = header[0];
    const QX::GP::u8 colourMapType = header[1];
    const QX::GP::u8 imageType = header[2];
    const int colourMapLength = header[5] | (header[6] << 8);
    const int colourMapEntryBits = header[7];
    const int width = header[12] | (header[13] << 8);
    const int height = header[14] | (header[15] << 8);
    const int bitsPerPixel = header[16];
    const QX::GP::u8 descriptor = header[17];
    if (imageType != kTypeTrueColour && imageType != kTypeRunLengthTrueColour)
        return false;
    if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return false;
    std::size_t colourMapBytes = 0;
    if (colourMapType != 0)
        colourMapBytes = (static_cast<std::size_t>(colourMapLength) * colourMapEntryBits + 7) / 8;
    if (!reader.skip(idLength) || !reader.skip(colourMapBytes))
        return false;
    if (!resize(width, height, true))
        return false;
    if (detectAlpha)
        setHasAlpha(false);

    const int bytesPerPixel = bitsPerPixel / 8;
    const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
    QX::GP::u32* pixels = getPixels();
    if (imageType == kTypeTrueColour)
    {
        std::vector<QX::GP::u8> row(static_cast<std::size_t>(width) * bytesPerPixel);
        for (int y = 0; y < height; ++y)
        {
            if (!reader.read(row.data(), row.size()))
                return false;
            for (int x = 0; x < width; ++x)
                pixels[static_cast<std::size_t>(y) * width + x] =
                    decodePixel(row.data() + x * bytesPerPixel, bytesPerPixel);
        }
    }
    else
    {
        // Run-length packets at every pixel depth; a packet running past the last pixel ends
        // there.
        QX::GP::u8 bytes[4];
        for (std::size_t done = 0; done < pixelCount;)
        {
            QX::GP::u8 packet = 0;
            if (!reader.read(&packet, 1))
                return false;
            // With the high bit set, the packet is a run of (packet - 127) copies of one pixel, so
            // 0x85 gives 6. Otherwise it is packet + 1 raw pixels. Either count is cut to the
            // pixels still left.
            const std::size_t length = std::min<std::size_t>(
                (packet & 0x80) ? packet - 127 : packet + 1, pixelCount - done);
            if (packet & 0x80)
            {
                if (!reader.read(bytes, bytesPerPixel))
                    return false;
                std::fill_n(pixels + done, length, decodePixel(bytes, bytesPerPixel));
                done += length;
                continue;
            }
            for (std::size_t i = 0; i < length; ++i)
            {
                if (!reader.read(bytes, bytesPerPixel))
                    return false;
                pixels[done++] = decodePixel(bytes, bytesPerPixel);
            }
        }
    }
    if (detectAlpha)
    {
        bool anyAlpha = false;
        for (std::size_t i = 0; i < pixelCount && !anyAlpha; ++i)
            anyAlpha = (pixels[i] >> 24) < 255;
        setHasAlpha(anyAlpha);
    }
    if (!(descriptor & kTopLeftOrigin))
        flipVertically();
    return true;
}
} // namespace QX::UIA
