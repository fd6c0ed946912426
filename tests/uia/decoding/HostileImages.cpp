/*
 * Rewrites valid JPEG and PNG files into hostile ones. JPEG edits rest on segmentsOf, which walks
 * marker segments after SOI and stretches each scan over its entropy-coded data, so frame sizes
 * can be patched and scan headers copied, counted or located. The PNG path gathers every IDAT
 * payload and inflates it. It deflates that data again with zeros appended, then splits the new
 * stream into fresh IDAT chunks with new CRCs, placed between the untouched chunks that stood
 * before and after the image data.
 */
#include "HostileImages.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace QX::UIATest
{
namespace
{
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kEoi = 0xD9;

// Reads count bytes as one big-endian number; for example, 0x01 0x2C gives 300.
std::uint32_t readBe(const std::uint8_t* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// Writes four bytes, most significant first, as PNG lengths and CRCs need.
void appendBe32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One marker segment of a JPEG: where its marker stands and where it (with the entropy-coded
// data after a scan's header) ends.
struct tSegment
{
    std::size_t start;
    // start + 2 + the segment's length field, which counts its own two bytes but not the marker.
    std::size_t headerEnd;
    // Equal to headerEnd except for a scan, where it also passes the entropy-coded data.
    std::size_t end;
    std::uint8_t marker;
};

// Starts at offset 2 and continues while each segment begins with 0xFF; it stops after EOI, on a
// length field cut off by the file's end, or on any other byte, so a damaged file gives a list
// without EOI.
std::vector<tSegment> segmentsOf(const Bytes& jpeg)
{
    std::vector<tSegment> segments;
    std::size_t at = 2; // after SOI
    while (at + 2 <= jpeg.size() && jpeg[at] == 0xFF)
    {
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == kEoi)
        {
            segments.push_back({at, at + 2, at + 2, marker});
            break;
        }
        if (at + 4 > jpeg.size())
            break;
        const std::size_t headerEnd = at + 2 + readBe(&jpeg[at + 2], 2);
        std::size_t end = headerEnd;
        if (marker == kSos)
        {
            // Entropy-coded data: up to a marker other than a stuffed zero or a restart.
            while (end + 1 < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 &&
                                              (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7)))
                ++end;
        }
        // For example, a scan header FF DA 00 0C at 100 gives headerEnd 114; if the next FF
        // followed by a byte outside 00 and D0 to D7 is at 900, end is 900 and the walk resumes
        // there.
        segments.push_back({at, headerEnd, end, marker});
        at = end;
    }
    return segments;
}

// Writes one PNG chunk: big-endian length, the 4-byte type, the data, then the CRC-32 of type and
// data only, which is why it starts at typeAt and skips the length.
void appendChunk(Bytes& out, const char* type, const std::uint8_t* data, std::size_t size)
{
    appendBe32(out, static_cast<std::uint32_t>(size));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    appendBe32(out, static_cast<std::uint32_t>(crc32(0, out.data() + typeAt, 4 + size)));
}

// Inflates a whole zlib stream through a 64 KiB buffer, keeping whatever each call produced. Any
// ending other than a clean stream end aborts the program, so a bad input stops the run instead of
// yielding a wrong file.
Bytes inflateAll(const Bytes& compressed)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        std::abort();
    Bytes out;
    std::uint8_t buffer[65536];
    z.next_in = const_cast<std::uint8_t*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    while (result == Z_OK)
    {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END)
        std::abort();
    return out;
}

// Deflates data and then extra zeros into one stream.
Bytes deflateWithZeros(const Bytes& data, std::size_t extra)
{
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        std::abort();
    Bytes out;
    std::uint8_t buffer[65536];
    // Zeros are fed from one static 64 KiB block, so extra can be megabytes without allocating
    // them.
    static const std::uint8_t zeros[65536] = {};
    // Runs deflate until it has taken all the input and, under Z_FINISH, until the stream end is
    // written, appending each buffer's output.
    const auto pump = [&](const std::uint8_t* in, std::size_t size, int flush)
    {
        z.next_in = const_cast<std::uint8_t*>(in);
        z.avail_in = static_cast<uInt>(size);
        int result = Z_OK;
        do
        {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            result = deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_in > 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    pump(data.data(), data.size(), Z_NO_FLUSH);
    while (extra > 0)
    {
        // For example, extra = 100000 goes in as 65536 and then 34464 bytes.
        const std::size_t take = std::min(extra, sizeof zeros);
        pump(zeros, take, Z_NO_FLUSH);
        extra -= take;
    }
    // Finishing only after the zeros makes them part of the same stream, after the image's own
    // data.
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}
} // namespace

// In every frame segment the length sits at start + 2 and the precision at start + 4, so height
// goes big-endian at start + 5 and width at start + 7; values above 65535 keep only their low 16
// bits.
Bytes jpegWithDeclaredSize(const Bytes& jpeg, int width, int height)
{
    Bytes out = jpeg;
    for (const tSegment& segment : segmentsOf(jpeg))
    {
        // Baseline, extended and progressive frames: precision, then height and width.
        if (segment.marker >= 0xC0 && segment.marker <= 0xC2)
        {
            out[segment.start + 5] = static_cast<std::uint8_t>(height >> 8);
            out[segment.start + 6] = static_cast<std::uint8_t>(height);
            out[segment.start + 7] = static_cast<std::uint8_t>(width >> 8);
            out[segment.start + 8] = static_cast<std::uint8_t>(width);
        }
    }
    return out;
}

// Keeps everything before EOI, then adds count copies of the first scan's header without its data,
// then EOI. A file without a scan, or whose walk does not end on EOI, aborts the program.
Bytes jpegWithEmptyScans(const Bytes& jpeg, int count)
{
    const std::vector<tSegment> segments = segmentsOf(jpeg);
    const auto scan = std::find_if(segments.begin(), segments.end(),
                                   [](const tSegment& s) { return s.marker == kSos; });
    if (scan == segments.end() || segments.back().marker != kEoi)
        std::abort();
    const std::size_t end = segments.back().start;
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan->start),
                   jpeg.begin() + static_cast<std::ptrdiff_t>(scan->headerEnd));
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(end), jpeg.end());
    return out;
}

// Counts SOS segments; on a file whose walk stops early, only the scans before that point count.
int jpegScanCount(const Bytes& jpeg)
{
    const std::vector<tSegment> segments = segmentsOf(jpeg);
    return static_cast<int>(std::count_if(segments.begin(), segments.end(),
                                          [](const tSegment& s) { return s.marker == kSos; }));
}

// Counts index down over SOS segments in file order, so index 1 returns where the second scan's
// marker stands.
std::size_t jpegScanStart(const Bytes& jpeg, int index)
{
    for (const tSegment& segment : segmentsOf(jpeg))
    {
        if (segment.marker == kSos && index-- == 0)
            return segment.start;
    }
    return jpeg.size();
}

Bytes pngWithTrailingZeros(const Bytes& png, std::size_t extra, std::size_t chunkSize)
{
    // The chunks after the 8-byte signature; the image data is gathered from every IDAT.
    Bytes before, after, compressed;
    bool seenData = false;
    // Each chunk needs 12 bytes around its data (length, type, CRC). Non-IDAT chunks keep their
    // side of the image data: before it until an IDAT has been seen, after it from then on.
    for (std::size_t at = 8; at + 12 <= png.size();)
    {
        const std::size_t length = readBe(&png[at], 4);
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        const std::size_t next = at + 12 + length;
        if (type == "IDAT")
        {
            seenData = true;
            compressed.insert(compressed.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                              png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        else
        {
            Bytes& to = seenData ? after : before;
            to.insert(to.end(), png.begin() + static_cast<std::ptrdiff_t>(at),
                      png.begin() + static_cast<std::ptrdiff_t>(next));
        }
        at = next;
    }
    // The inflated data is deflated again because bytes cannot be added to a finished zlib stream,
    // whose end marker and checksum must come last.
    const Bytes data = deflateWithZeros(inflateAll(compressed), extra);
    Bytes out(png.begin(), png.begin() + 8);
    out.insert(out.end(), before.begin(), before.end());
    // Splits the new stream into chunks of chunkSize bytes, the last one shorter; for example,
    // 150000 bytes at 65536 give 65536, 65536 and 18928.
    for (std::size_t at = 0; at < data.size(); at += chunkSize)
        appendChunk(out, "IDAT", data.data() + at, std::min(chunkSize, data.size() - at));
    out.insert(out.end(), after.begin(), after.end());
    return out;
}
} // namespace QX::UIATest
