// QX::QWL::ManagerContainer: the toolkit's process-wide store, alive while the toolkit is started.
// It finds pictures, style sheets and fonts (in a "skin" folder when skin folders are enabled and
// one exists, else among the module's linked resources) and owns the style manager.
#pragma once

#include "qx/gp/FilePath.h"
#include "qx/gp/Stream.h"
#include "qx/qwl/FontDescriptor.h"
#include "qx/qwl/Property.h"
#include "qx/uia/PictureProperties.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace QX::QWL
{
class StyleManager;

// A copy of a picture's layout properties, kept on its own (the base is not meant to stand
// alone).
class PictureRecord final : public QX::UIA::PictureProperties
{
public:
    PictureRecord() = default;
    PictureRecord(const QX::UIA::PictureProperties& other) : QX::UIA::PictureProperties(other) {}
    PictureRecord(const PictureRecord& other) : QX::UIA::PictureProperties(other) {}
    PictureRecord& operator=(const PictureRecord& other)
    {
        QX::UIA::PictureProperties::operator=(other);
        return *this;
    }
    ~PictureRecord() = default;
};

class ManagerContainer
{
public:
    // Resource kinds: the folder under the skin folder and the linked resource type of each.
    enum eKind : int
    {
        eKind_Picture = 0,    // "pictures", "PICTURE"
        eKind_StyleSheet = 1, // "stylesheets", "STYLESHEET"
        eKind_Font = 2,       // "fonts", "TTFd"
    };
    enum eResourceMode : int
    {
        eResourceMode_Undecided = 0,
        eResourceMode_Linked = 1,
        eResourceMode_SkinFolder = 2,
    };

    // The style manager is made last, so the built-in sheet is loaded here.
    ManagerContainer();
    ~ManagerContainer();
    ManagerContainer(const ManagerContainer&) = delete;
    ManagerContainer& operator=(const ManagerContainer&) = delete;

    // The toolkit's instance; null before init and after exit.
    static ManagerContainer* instance();

    StyleManager* getStyleManager() const { return m_pStyleManager.get(); }

    // A stream over the resource of that name and kind, or null (reported on the message
    // channel). The first request decides where resources come from.
    std::shared_ptr<QX::GP::Stream> getResourceStream(const std::string& name, int kind);

    // (empty name, resource id 1, size 12, style 0, 0).
    static const tFontDescriptor& getDefaultFontDescriptor();
    // The cached font of the descriptor. A font named by resource id or family is made once,
    // loaded or not; one read from a font file is looked for again while the file is missing.
    FontRef getFont(const tFontDescriptor& descriptor);
    // The cached picture of the name and properties; a picture that failed is never tried
    // again. Each file is decoded once, however it is spelled and whatever properties it is
    // asked with: the pictures of one file share its pixels.
    PictureRef getPicture(const std::string& name, const QX::UIA::PictureProperties& properties);

    // The most bytes of decoded pixels the pictures hold together, each file counted once. A
    // picture that would go beyond it is refused before it is decoded (reported on the message
    // channel) and fails like an unreadable one. A skin comes nowhere near it: the default skin
    // decodes to less than 100 KB.
    static constexpr std::size_t kMaxDecodedPictureBytes = std::size_t(256) << 20;
    // The bytes of decoded pixels held now.
    std::size_t getDecodedPictureBytes() const { return m_nDecodedPictureBytes; }

    struct tPictureKey
    {
        std::string name;
        PictureRecord properties;
        // By name, then by the properties' fields.
        friend bool operator<(const tPictureKey& a, const tPictureKey& b);
    };

    int getResourceMode() const { return m_nResourceMode; }
    // True when resources come from the skin folder; like a request, this decides where they
    // come from when nothing has yet.
    bool readsSkinFolder();
    // Valid in the skin-folder mode.
    const QX::GP::FilePath& getSkinFolder() const { return m_skinFolder; }

private:
    // The file a picture name reaches, the same text for every spelling of one file.
    std::string resolvePictureFile(const std::string& name);
    // The decoded picture of a file, decoded from the stream on the first request; null when
    // the file could not be decoded or would not fit.
    PictureRef decodePictureFile(const std::string& file, const std::string& name,
                                 QX::GP::Stream& stream);

    void decideResourceMode();
    std::shared_ptr<QX::GP::Stream> openSkinFile(const std::string& name, int kind);
    std::shared_ptr<QX::GP::Stream> openLinkedResource(const std::string& name, int kind);

    // Destroyed in reverse: the style manager first, then the pictures, fonts and skin path.
    int m_nResourceMode = eResourceMode_Undecided;
    QX::GP::FilePath m_skinFolder;
    std::map<tFontDescriptor, FontRef> m_fonts;
    // The pixels of each file reached (null: it failed), and the pictures made over them by
    // file and properties, which the names as written map to.
    std::map<std::string, PictureRef> m_decodedPictures;
    std::map<tPictureKey, PictureRef> m_pictureViews;
    std::size_t m_nDecodedPictureBytes = 0;
    std::map<tPictureKey, PictureRef> m_pictures;
    std::unique_ptr<StyleManager> m_pStyleManager;
};
} // namespace QX::QWL
