/*
 * Loads font files and hands out FreeType faces, one per file and pixel size, counted by
 * references. A file comes either from a caller's stream, keyed by name, or from an application
 * resource, keyed by id. Its bytes are read once and cached, and each file maps pixel sizes to
 * faces built over those bytes. getFace needs init to have created the library. A cache hit adds a
 * reference, and releaseFace drops one, deleting the face and its map entry at zero.
 */
#include "qx/uia/FontManager.h"

#include "qx/gp/Stream.h"
#include "qx/uia/AppModule.h"
#include "qx/uia/FontFace.h"
#include "qx/uia/Picture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <climits>
#include <cmath>

namespace QX::UIA
{
namespace
{
bool g_bFontSystemStarted = false;

// The largest pixel size: a face's em square must fit in the largest picture. Beyond it one
// glyph's coverage outgrows any picture it could be drawn into (and from 65536 on FreeType
// silently sets 65535 instead of the size asked for).
constexpr QX::GP::s32 kMaxPixelSize = 8192;
// 8192 x 8192 = 67108864 pixels, checked here to equal the picture limit.
static_assert(QX::GP::s64(kMaxPixelSize) * kMaxPixelSize == Picture::kMaxPixels);

// size x value / units per EM, rounded to the nearest integer with ties to even; false when that
// is no 32-bit integer (a font file's bounding box may hold any value).
bool scaleToPixels(QX::GP::s32 pixelSize, long value, int unitsPerEm, QX::GP::s32& out)
{
    // Zero stays in out on the early return for a font that gives no units per EM. Example: size
    // 16, value 1900 and 2048 units give 14.84, stored as 15.
    out = 0;
    if (unitsPerEm <= 0)
        return true;
    const double scaled =
        std::nearbyint(static_cast<double>(pixelSize) * static_cast<double>(value) / unitsPerEm);
    // Written as a negated range test so that a NaN result also fails.
    if (!(scaled >= INT_MIN && scaled <= INT_MAX))
        return false;
    out = static_cast<QX::GP::s32>(scaled);
    return true;
}

// The process's manager, never destroyed, so that fonts living in static objects can still
// reach it at exit.
FontManager& defaultManager()
{
    static FontManager& manager = *new FontManager();
    return manager;
}
} // namespace

FontManager::FontManager() = default;

FontManager::~FontManager()
{
    shutdown();
}

FontManager& FontManager::getDefault()
{
    FontManager& manager = defaultManager();
    // A failed init leaves the flag unset, so the next call tries again; the manager is returned
    // either way.
    if (!manager.m_bInitialised)
        manager.init();
    return manager;
}

bool FontManager::init()
{
    if (m_bInitialised)
        return true;
    if (FT_Init_FreeType(&m_pLibrary) != 0)
    {
        m_pLibrary = nullptr;
        return false;
    }
    m_bInitialised = true;
    return true;
}

void FontManager::shutdown()
{
    auto destroyFaces = [](tFontFile& file)
    {
        // Faces are deleted whatever their reference count, so no face pointer handed out may be
        // used after shutdown. They go before the files because each face reads from its file's
        // bytes.
        for (auto& [size, face] : file.faces)
            delete face;
        file.faces.clear();
    };
    for (auto& [id, file] : m_filesById)
        destroyFaces(*file);
    for (auto& [name, file] : m_filesByName)
        destroyFaces(*file);
    m_filesById.clear();
    m_filesByName.clear();
    if (m_pLibrary)
        FT_Done_FreeType(m_pLibrary);
    m_pLibrary = nullptr;
    // The generation moves only when a running manager stops, so repeated shutdowns count once.
    if (m_bInitialised)
        ++m_nGeneration;
    m_bInitialised = false;
}

std::unique_ptr<FontManager::tFontFile> FontManager::readFile(QX::GP::Stream& stream)
{
    QX::GP::IStorage* storage = stream.getStorage();
    if (!storage)
        return nullptr;
    storage->seek64(0, QX::GP::IStorage::eWhence_End);
    const QX::GP::s64 size = storage->getPosition64();
    storage->seek64(0, QX::GP::IStorage::eWhence_Start);
    // An empty stream, one larger than INT_MAX bytes, or a storage in a failed state after the
    // seeks gives no file.
    if (size <= 0 || size > INT_MAX || !storage->isGood())
        return nullptr;
    auto file = std::make_unique<tFontFile>();
    file->bytes.resize(static_cast<std::size_t>(size));
    // A short read drops the half-filled file, and nothing is cached.
    if (stream.read(file->bytes.data(), static_cast<int>(size)) != size)
        return nullptr;
    return file;
}

FontManager::tFontFile* FontManager::getFileByName(const QX::GP::String& name,
                                                   QX::GP::Stream& stream)
{
    const auto cached = m_filesByName.find(name);
    if (cached != m_filesByName.end())
        return cached->second.get();
    // A failed read is not cached, so the next call with this name reads a stream again; on a hit
    // the stream is left untouched.
    std::unique_ptr<tFontFile> file = readFile(stream);
    if (!file)
        return nullptr;
    return m_filesByName.emplace(name, std::move(file)).first->second.get();
}

FontManager::tFontFile* FontManager::getFileByResource(int resourceId)
{
    const auto cached = m_filesById.find(resourceId);
    if (cached != m_filesById.end())
        return cached->second.get();
    AppModule* module = AppModule::getInstance();
    if (!module)
        return nullptr;
    std::unique_ptr<QX::GP::ResourceStream> stream =
        module->openResource(resourceId, "TTFd", QX::GP::Stream::eByteOrder_Native);
    if (!stream)
        return nullptr;
    std::unique_ptr<tFontFile> file = readFile(*stream);
    if (!file)
        return nullptr;
    return m_filesById.emplace(resourceId, std::move(file)).first->second.get();
}

FontFace* FontManager::getFace(tFontFile* file, QX::GP::s32 pixelSize)
{
    // Sizes from 1 to kMaxPixelSize are accepted, and each size of a file gets its own face.
    if (!file || !m_pLibrary || pixelSize <= 0 || pixelSize > kMaxPixelSize)
        return nullptr;
    const auto cached = file->faces.find(pixelSize);
    if (cached != file->faces.end())
    {
        ++cached->second->m_nReferences;
        return cached->second;
    }
    FT_Face ftFace = nullptr;
    // FreeType reads the file's bytes in place, so the file must outlive the face. The owning file
    // handed to FontFace lets releaseFace remove the face from this file's map.
    if (FT_New_Memory_Face(m_pLibrary, file->bytes.data(), static_cast<FT_Long>(file->bytes.size()),
                           0, &ftFace) != 0)
        return nullptr;
    if (FT_Select_Charmap(ftFace, FT_ENCODING_UNICODE) != 0 ||
        FT_Set_Pixel_Sizes(ftFace, 0, static_cast<FT_UInt>(pixelSize)) != 0)
    {
        FT_Done_Face(ftFace);
        return nullptr;
    }
    const int unitsPerEm = ftFace->units_per_EM;
    QX::GP::s32 lineHeight = 0, ascent = 0;
    // Line height is the bounding box's height and ascent is its top, both scaled. Example: size
    // 20, yMax 1800, yMin -500 and 2048 units give 22.46, stored as 22, and 17.58, stored as 18.
    if (!scaleToPixels(pixelSize, ftFace->bbox.yMax - ftFace->bbox.yMin, unitsPerEm, lineHeight) ||
        !scaleToPixels(pixelSize, ftFace->bbox.yMax, unitsPerEm, ascent))
    {
        FT_Done_Face(ftFace);
        return nullptr;
    }
    auto* face = new FontFace(ftFace, pixelSize, file);
    face->m_nLineHeight = lineHeight;
    face->m_nAscent = ascent;
    file->faces.emplace(pixelSize, face);
    return face;
}

void FontManager::releaseFace(FontFace* face)
{
    // Null faces and faces already at zero references are ignored.
    if (!face || face->m_nReferences <= 0)
        return;
    if (--face->m_nReferences > 0)
        return;
    if (face->m_pOwningFile)
        face->m_pOwningFile->faces.erase(face->m_nPixelSize);
    delete face;
}

bool startFontSystem()
{
    // A second start reports false and changes nothing.
    if (g_bFontSystemStarted)
        return false;
    g_bFontSystemStarted = true;
    return true;
}

void stopFontSystem()
{
    // Uses defaultManager rather than getDefault, so stopping never starts FreeType just to shut
    // it down.
    FontManager& manager = defaultManager();
    if (manager.isInitialised())
        manager.shutdown();
    g_bFontSystemStarted = false;
}

bool isFontSystemStarted()
{
    return g_bFontSystemStarted;
}
} // namespace QX::UIA
