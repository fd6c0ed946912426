// Picture::loadJPEG: libjpeg decodes through a source manager on the stream; RGB and CMYK
// images with an embedded ICC profile are converted to sRGB by Little CMS.
#include "IccProfileChunks.h"
#include "qx/gp/Stream.h"
#include "qx/uia/Picture.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <lcms2.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace QX::UIA
{
namespace
{
constexpr std::size_t kSourceBufferSize = 512;
constexpr int kIccMarker = JPEG_APP0 + 2;
// Markers the walk over a file's segments tells apart.
constexpr int kFirstFrameMarker = 0xC0;
constexpr int kFirstRestart = 0xD0;
constexpr int kLastRestart = 0xD7;
constexpr int kStartOfImage = 0xD8;
constexpr int kStartOfScan = 0xDA;

// The source manager on the stream.
struct StreamSource
{
    jpeg_source_mgr manager;
    QX::GP::Stream* stream;
    JOCTET buffer[kSourceBufferSize];
    // The data ended before the image did: an end marker was made up in its place.
    bool endSupplied;
};

// The error manager and every resource of one load, so that the error path frees them.
struct JpegLoad
{
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    JOCTET* profileBytes;
    cmsHPROFILE inputProfile;
    cmsHPROFILE outputProfile;
    cmsHTRANSFORM transform;
};

void onJpegError(j_common_ptr info)
{
    auto* load = reinterpret_cast<JpegLoad*>(info->err);
    std::longjmp(load->jump, 1);
}

void onJpegMessage(j_common_ptr /*info*/) {}

// Called before each piece of input (a row of blocks of a scan, or a scanline): a load that has
// had too many scans, or whose data has ended, stops there instead of passing over the whole
// image once more for each scan.
void onJpegProgress(j_common_ptr common)
{
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    const auto* source = reinterpret_cast<const StreamSource*>(info->src);
    if (info->input_scan_number > Picture::kMaxJpegScans || (source && source->endSupplied))
        std::longjmp(reinterpret_cast<JpegLoad*>(info->err)->jump, 1);
}

void initSource(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = 0;
}

boolean fillSource(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    const int count = source->stream->read(source->buffer, static_cast<int>(kSourceBufferSize));
    if (count > 0)
    {
        source->manager.next_input_byte = source->buffer;
        source->manager.bytes_in_buffer = static_cast<std::size_t>(count);
        return TRUE;
    }
    const QX::GP::IStorage* storage = source->stream->getStorage();
    if (!storage || !storage->isGood())
        return FALSE; // suspends, which ends the load
    // At the end of the data the library gets an end-of-image marker, never a "filled" buffer
    // without bytes (which it would read past); the load notes that the image was cut.
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = 2;
    source->endSupplied = true;
    return TRUE;
}

void skipSource(j_decompress_ptr info, long count)
{
    // A count of 0 or less skips nothing.
    if (count <= 0)
        return;
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    const auto wanted = static_cast<unsigned long>(count);
    if (wanted <= source->manager.bytes_in_buffer)
    {
        source->manager.next_input_byte += wanted;
        source->manager.bytes_in_buffer -= wanted;
        return;
    }
    const auto rest = static_cast<QX::GP::s64>(wanted - source->manager.bytes_in_buffer);
    source->manager.bytes_in_buffer = 0;
    if (QX::GP::IStorage* storage = source->stream->getStorage())
        storage->seek64(rest, QX::GP::IStorage::eWhence_Current);
}

void termSource(j_decompress_ptr /*info*/) {}

// Reads a storage byte by byte through a buffer of its own.
class ByteReader
{
public:
    explicit ByteReader(QX::GP::IStorage& storage) : m_storage(storage) {}

    // The next byte, or -1 at the end of the data.
    int next()
    {
        if (m_nAt == m_nCount)
        {
            m_nAt = 0;
            m_nCount = m_storage.read(m_buffer, static_cast<int>(sizeof(m_buffer)));
            if (m_nCount <= 0)
            {
                m_nCount = 0;
                return -1;
            }
        }
        return m_buffer[m_nAt++];
    }

    // False when the data ends first.
    bool skip(long count)
    {
        for (; count > 0; --count)
        {
            if (next() < 0)
                return false;
        }
        return true;
    }

private:
    QX::GP::IStorage& m_storage;
    JOCTET m_buffer[4096];
    int m_nAt = 0;
    int m_nCount = 0;
};

// What the markers of a file from its start of image on hold, read the way libjpeg reads them:
// between segments and inside a scan's data it looks for 0xFF, passes over fill bytes (more
// 0xFF) and takes 0xFF 0x00 as data; every marker from the frame markers on has a length, but
// for the restarts and the end of image. The walk stops at the end of image, at the end of the
// data, after more than kMaxJpegScans start-of-scan markers, or where libjpeg would fail or stop
// itself (a second start of image, a length below 2), which it reports as undecided.
struct tMarkerWalk
{
    int scans = 0;
    bool endOfImage = false;
    bool endOfData = false;
};

tMarkerWalk walkMarkers(QX::GP::IStorage& storage)
{
    tMarkerWalk walk;
    ByteReader reader(storage);
    if (reader.next() != 0xFF || reader.next() != kStartOfImage)
        return walk;
    for (;;)
    {
        int byte = reader.next();
        while (byte >= 0 && byte != 0xFF)
            byte = reader.next();
        while (byte == 0xFF)
            byte = reader.next();
        if (byte < 0)
        {
            walk.endOfData = true;
            return walk;
        }
        // Data, a marker without length, or one below the frame markers that libjpeg either
        // refuses or passes over as it looks for a restart.
        if (byte < kFirstFrameMarker || (byte >= kFirstRestart && byte <= kLastRestart))
            continue;
        if (byte == JPEG_EOI)
        {
            walk.endOfImage = true;
            return walk;
        }
        if (byte == kStartOfImage)
            return walk;
        const int high = reader.next();
        const int low = high < 0 ? -1 : reader.next();
        if (low < 0)
        {
            walk.endOfData = true;
            return walk;
        }
        const long length = high * 256L + low;
        if (length < 2)
            return walk;
        if (byte == kStartOfScan && ++walk.scans > Picture::kMaxJpegScans)
            return walk;
        if (!reader.skip(length - 2))
        {
            walk.endOfData = true;
            return walk;
        }
    }
}

void release(JpegLoad& load)
{
    if (load.transform)
        cmsDeleteTransform(load.transform);
    if (load.inputProfile)
        cmsCloseProfile(load.inputProfile);
    if (load.outputProfile)
        cmsCloseProfile(load.outputProfile);
    std::free(load.profileBytes);
    load.transform = nullptr;
    load.inputProfile = nullptr;
    load.outputProfile = nullptr;
    load.profileBytes = nullptr;
}

// The embedded ICC profile from the saved APP2 markers, malloc'ed; null when there is none
// or its chunks do not form one whole profile.
JOCTET* assembleProfile(j_decompress_ptr info, std::size_t& size)
{
    IccProfileChunks chunks;
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker; marker = marker->next)
    {
        if (marker->marker == kIccMarker)
            chunks.add(marker->data, marker->data_length);
    }
    return chunks.assemble(size);
}

// Unmanaged rows: the decoded components arranged as BGRA; alpha stays as it is.
void convertRow(const JSAMPLE* from, std::uint32_t* to, JDIMENSION width, int components,
                bool invertedInk)
{
    for (JDIMENSION x = 0; x < width; ++x)
    {
        std::uint32_t r = 0, g = 0, b = 0;
        if (components == 1)
        {
            r = g = b = from[x];
        }
        else if (components == 3)
        {
            r = from[3 * x];
            g = from[3 * x + 1];
            b = from[3 * x + 2];
        }
        else
        {
            // Ink values (Adobe files store them inverted) mixed onto white paper: a plain
            // format copy would put cyan, magenta and yellow into red, green and blue.
            std::uint32_t ink[4];
            for (int i = 0; i < 4; ++i)
                ink[i] = invertedInk ? 255u - from[4 * x + i] : from[4 * x + i];
            r = (255 - ink[0]) * (255 - ink[3]) / 255;
            g = (255 - ink[1]) * (255 - ink[3]) / 255;
            b = (255 - ink[2]) * (255 - ink[3]) / 255;
        }
        to[x] = (to[x] & 0xFF000000u) | (r << 16) | (g << 8) | b;
    }
}
} // namespace

bool Picture::loadJPEG(QX::GP::Stream& stream, bool detectAlpha)
{
    jpeg_decompress_struct info;
    JpegLoad load;
    load.profileBytes = nullptr;
    load.inputProfile = nullptr;
    load.outputProfile = nullptr;
    load.transform = nullptr;
    info.err = jpeg_std_error(&load.errors);
    load.errors.error_exit = onJpegError;
    load.errors.output_message = onJpegMessage;
    load.progress.progress_monitor = onJpegProgress;
    if (setjmp(load.jump))
    {
        jpeg_destroy_decompress(&info);
        release(load);
        return false;
    }
    jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof(info));
    // libjpeg keeps a progressive (or otherwise multi-scan) image's coefficients for the whole
    // image; beyond this it would need a backing store, which it has not, and refuses the image.
    info.mem->max_memory_to_use = kMaxJpegMemory;
    info.progress = &load.progress;
    auto* source = static_cast<StreamSource*>((*info.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(StreamSource)));
    source->manager.init_source = initSource;
    source->manager.fill_input_buffer = fillSource;
    source->manager.skip_input_data = skipSource;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = termSource;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
    source->stream = &stream;
    source->endSupplied = false;
    info.src = &source->manager;
    jpeg_save_markers(&info, kIccMarker, 0xFFFF);
    QX::GP::IStorage* storage = stream.getStorage();
    const QX::GP::s64 start = storage ? storage->getPosition64() : -1;
    // A size beyond the picture limit is refused before libjpeg sets up anything for it.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        static_cast<QX::GP::s64>(info.image_width) * info.image_height > kMaxPixels)
    {
        jpeg_destroy_decompress(&info);
        release(load);
        return false;
    }
    // An image of several scans is read whole, every scan passing over the coefficients of
    // the whole image, before its first row comes out. Its markers are walked first: one with
    // too many scans, or whose data ends before its end of image, would be refused at the end
    // of that work and is refused before it. The walk leaves the storage where libjpeg left it.
    if (start >= 0 && jpeg_has_multiple_scans(&info))
    {
        const QX::GP::s64 resumeAt = storage->getPosition64();
        storage->seek64(start, QX::GP::IStorage::eWhence_Start);
        const tMarkerWalk walk = walkMarkers(*storage);
        storage->seek64(resumeAt, QX::GP::IStorage::eWhence_Start);
        if (walk.scans > kMaxJpegScans || walk.endOfData)
        {
            jpeg_destroy_decompress(&info);
            release(load);
            return false;
        }
    }

    cmsUInt32Number inputFormat = 0;
    cmsColorSpaceSignature profileSpace = cmsSigRgbData;
    bool managed = false;
    const bool invertedInk = info.saw_Adobe_marker != 0;
    switch (info.jpeg_color_space)
    {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        inputFormat = TYPE_GRAY_8;
        break;
    case JCS_RGB:
        info.out_color_space = JCS_RGB;
        inputFormat = TYPE_RGB_8;
        managed = true;
        break;
    case JCS_YCbCr:
        info.out_color_space = JCS_RGB;
        inputFormat = TYPE_RGB_8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        inputFormat = invertedInk ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
        profileSpace = cmsSigCmykData;
        managed = true;
        break;
    default:
        jpeg_destroy_decompress(&info);
        release(load);
        return false;
    }

    if (managed)
    {
        std::size_t profileSize = 0;
        load.profileBytes = assembleProfile(&info, profileSize);
        if (load.profileBytes)
            load.inputProfile =
                cmsOpenProfileFromMem(load.profileBytes, static_cast<cmsUInt32Number>(profileSize));
        // A profile Little CMS cannot open counts as none.
        if (load.inputProfile)
        {
            if (cmsGetColorSpace(load.inputProfile) != profileSpace)
            {
                jpeg_destroy_decompress(&info);
                release(load);
                return false;
            }
            load.outputProfile = cmsCreate_sRGBProfile();
            // Without cmsFLAGS_COPY_ALPHA the transform leaves the alpha byte alone.
            if (load.outputProfile)
                load.transform =
                    cmsCreateTransform(load.inputProfile, inputFormat, load.outputProfile,
                                       TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
            // A transform that cannot be made fails the load rather than showing raw values.
            if (!load.transform)
            {
                jpeg_destroy_decompress(&info);
                release(load);
                return false;
            }
        }
    }

    jpeg_start_decompress(&info);
    if (info.output_width > 0x7FFFFFFFu || info.output_height > 0x7FFFFFFFu ||
        !resize(static_cast<QX::GP::s32>(info.output_width),
                static_cast<QX::GP::s32>(info.output_height), true))
    {
        jpeg_destroy_decompress(&info);
        release(load);
        return false;
    }
    JSAMPARRAY row = (*info.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
        info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
    while (info.output_scanline < info.output_height)
    {
        const JDIMENSION y = info.output_scanline;
        // A cut file is a damaged file: it is refused as soon as its data ends.
        if (jpeg_read_scanlines(&info, row, 1) != 1 || source->endSupplied)
        {
            jpeg_destroy_decompress(&info);
            release(load);
            return false;
        }
        // Each row starts white and opaque, so that the alpha byte stays 255.
        std::uint32_t* target = getPixels() + static_cast<std::size_t>(y) * info.output_width;
        std::fill_n(target, info.output_width, 0xFFFFFFFFu);
        if (load.transform)
            cmsDoTransform(load.transform, row[0], target, info.output_width);
        else
            convertRow(row[0], target, info.output_width, info.output_components, invertedInk);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    release(load);
    if (detectAlpha)
        setHasAlpha(false);
    return true;
}
} // namespace QX::UIA
