// The cache of font files and their faces, over one FreeType library. The default manager is a
// process global that starts itself on first use and is shut down by the layer's exit.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"

#include <map>
#include <memory>
#include <vector>

struct FT_LibraryRec_;

namespace QX::GP
{
class Stream;
}

namespace QX::UIA
{
class FontFace;

class FontManager
{
public:
    // A whole font file in memory, with its faces by pixel size. Kept until the manager shuts
    // down.
    struct tFontFile
    {
        std::vector<QX::GP::u8> bytes;
        std::map<QX::GP::s32, FontFace*> faces;
    };

    FontManager();
    ~FontManager();
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    // The process's manager, started on first use (its start result is not checked: without a
    // library no face can be made).
    static FontManager& getDefault();

    // Starts the FreeType library; true when it runs.
    bool init();
    // Destroys every file with its faces and glyphs, then the library.
    void shutdown();
    bool isInitialised() const { return m_bInitialised; }
    // Changes at every shutdown, so that fonts can tell that their face no longer exists.
    QX::GP::u64 getGeneration() const { return m_nGeneration; }

    // The file cached under that name, or the one read whole from the stream and cached under
    // it; null when the stream cannot be read whole.
    tFontFile* getFileByName(const QX::GP::String& name, QX::GP::Stream& stream);
    // The file cached under that resource id, or the one read from the application module's
    // "TTFd" resource; null when there is none.
    tFontFile* getFileByResource(int resourceId);

    // A face of the file at that pixel size, with one more reference; null when FreeType cannot
    // make it, when the size's em square would not fit in the largest picture, or when the
    // face's metrics at that size are no 32-bit integers.
    FontFace* getFace(tFontFile* file, QX::GP::s32 pixelSize);
    // One reference less; at none the face and its glyphs are freed.
    void releaseFace(FontFace* face);

private:
    static std::unique_ptr<tFontFile> readFile(QX::GP::Stream& stream);

    bool m_bInitialised = false;
    FT_LibraryRec_* m_pLibrary = nullptr;
    QX::GP::u64 m_nGeneration = 0;
    std::map<int, std::unique_ptr<tFontFile>> m_filesById;
    std::map<QX::GP::String, std::unique_ptr<tFontFile>> m_filesByName;
};

// The layer's font system mark: start fails when it is already set; stop shuts the default
// manager down when it runs and clears the mark.
bool startFontSystem();
void stopFontSystem();
bool isFontSystemStarted();
} // namespace QX::UIA
