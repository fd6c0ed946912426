#include "qx/uia/FontManager.h"

#include "qx/gp/Stream.h"
#include "qx/uia/AppModule.h"
#include "qx/uia/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <climits>
#include <cmath>

namespace QX::UIA
{
namespace
{
bool g_bFontSystemStarted = false;

// size x value / units per EM, rounded to the nearest integer with ties to even.
QX::GP::s32 scaleToPixels(QX::GP::s32 pixelSize, long value, int unitsPerEm)
{
    if (unitsPerEm <= 0)
        return 0;
    return static_cast<QX::GP::s32>(
        std::nearbyint(static_cast<double>(pixelSize) * static_cast<double>(value) / unitsPerEm));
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
    if (size <= 0 || size > INT_MAX || !storage->isGood())
        return nullptr;
    auto file = std::make_unique<tFontFile>();
    file->bytes.resize(static_cast<std::size_t>(size));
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
    if (!file || !m_pLibrary || pixelSize <= 0)
        return nullptr;
    const auto cached = file->faces.find(pixelSize);
    if (cached != file->faces.end())
    {
        ++cached->second->m_nReferences;
        return cached->second;
    }
    FT_Face ftFace = nullptr;
    if (FT_New_Memory_Face(m_pLibrary, file->bytes.data(), static_cast<FT_Long>(file->bytes.size()),
                           0, &ftFace) != 0)
        return nullptr;
    if (FT_Select_Charmap(ftFace, FT_ENCODING_UNICODE) != 0 ||
        FT_Set_Pixel_Sizes(ftFace, 0, static_cast<FT_UInt>(pixelSize)) != 0)
    {
        FT_Done_Face(ftFace);
        return nullptr;
    }
    auto* face = new FontFace(ftFace, pixelSize, file);
    const int unitsPerEm = ftFace->units_per_EM;
    face->m_nLineHeight =
        scaleToPixels(pixelSize, ftFace->bbox.yMax - ftFace->bbox.yMin, unitsPerEm);
    face->m_nAscent = scaleToPixels(pixelSize, ftFace->bbox.yMax, unitsPerEm);
    file->faces.emplace(pixelSize, face);
    return face;
}

void FontManager::releaseFace(FontFace* face)
{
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
    if (g_bFontSystemStarted)
        return false;
    g_bFontSystemStarted = true;
    return true;
}

void stopFontSystem()
{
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
