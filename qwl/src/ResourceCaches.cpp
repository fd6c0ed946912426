// The toolkit's caches of fonts and pictures, filled from its resources.
#include "qx/qwl/ManagerContainer.h"

#include "ResourceNames.h"

#include "qx/gp/TextConversion.h"
#include "qx/qwl/Messages.h"
#include "qx/uia/Font.h"
#include "qx/uia/Picture.h"

#include <tuple>

namespace QX::QWL
{
namespace
{
// Keys are ordered by these picture properties in this order; properties not listed here never
// tell two keys apart.
auto fieldsOf(const QX::UIA::PictureProperties& p)
{
    return std::make_tuple(p.hasAlpha(), p.getAnimationLayout(), p.getAnimationCount(),
                           p.getFixedFlags(), p.getFixedTop(), p.getFixedBottom(), p.getFixedLeft(),
                           p.getFixedRight());
}

QX::UIA::Font::tFontInfo fontInfoOf(const tFontDescriptor& descriptor)
{
    QX::UIA::Font::tFontInfo info;
    info.name = descriptor.name;
    info.resourceId = descriptor.resourceId;
    info.pixelSize = descriptor.size;
    info.flags = descriptor.style;
    return info;
}

// Bits of the fixed flags.
constexpr QX::GP::u32 kFixedVertical = 1;
constexpr QX::GP::u32 kFixedHorizontal = 2;

constexpr std::size_t kBytesPerPixel = 4;

// A picture that refuses, before any pixel is decoded, a size beyond the room left to the
// cache. A size beyond the single-picture limit is left to that limit.
class BoundedPicture final : public QX::UIA::Picture
{
public:
    explicit BoundedPicture(std::size_t room) : m_nRoom(room) {}

    bool allocate(QX::GP::s32 width, QX::GP::s32 height, bool exact) override
    {
        // The product is formed in 64 bits so large sizes do not overflow.
        const QX::GP::s64 pixels = QX::GP::s64(width) * height;
        // Refused only for a non-negative size within kMaxPixels whose bytes exceed the room: room
        // 1,000,000 and 600 by 500 gives 1,200,000 bytes, refused; other sizes go to the base
        // allocate.
        if (width >= 0 && height >= 0 && pixels <= kMaxPixels &&
            kBytesPerPixel * static_cast<std::size_t>(pixels) > m_nRoom)
        {
            m_bRefused = true;
            return false;
        }
        return QX::UIA::Picture::allocate(width, height, exact);
    }

    bool wasRefused() const { return m_bRefused; }

private:
    std::size_t m_nRoom;
    bool m_bRefused = false;
};
} // namespace

// Names first, then the property tuple, giving the strict ordering the picture maps need.
bool operator<(const ManagerContainer::tPictureKey& a, const ManagerContainer::tPictureKey& b)
{
    if (a.name != b.name)
        return a.name < b.name;
    return fieldsOf(a.properties) < fieldsOf(b.properties);
}

const tFontDescriptor& ManagerContainer::getDefaultFontDescriptor()
{
    static const tFontDescriptor s_default;
    return s_default;
}

FontRef ManagerContainer::getFont(const tFontDescriptor& descriptor)
{
    // The first request of a descriptor inserts an empty entry, which is filled once loading
    // succeeds.
    FontRef& entry = m_fonts[descriptor];
    if (entry)
        return entry;
    // A nonzero resource id or the family style loads from the toolkit's resources without a
    // stream lookup.
    if (descriptor.resourceId != 0 || (descriptor.style & tFontDescriptor::eStyle_Family))
    {
        entry = std::make_shared<QX::UIA::Font>();
        entry->loadFromResource(fontInfoOf(descriptor));
        return entry;
    }
    std::string name;
    QX::GP::toUtf8(name, QX::GP::WideTextRef(descriptor.name));
    const std::shared_ptr<QX::GP::Stream> stream = getResourceStream(name, eKind_Font);
    if (!stream)
        return nullptr; // looked for again on the next request
    entry = std::make_shared<QX::UIA::Font>();
    entry->loadFromStream(*stream, fontInfoOf(descriptor));
    return entry;
}

std::string ManagerContainer::resolvePictureFile(const std::string& name)
{
    const QX::GP::String wide = QX::GP::String::fromUtf8(name.c_str());
    std::string file;
    // A skin folder file and a linked resource each reduce to their own key, so spellings that
    // open one file give one text.
    QX::GP::toUtf8(file, readsSkinFolder() ? skinFileKey(wide) : resourceKey(wide));
    return file;
}

PictureRef ManagerContainer::decodePictureFile(const std::string& file, const std::string& name,
                                               QX::GP::Stream& stream)
{
    // Decoded pixels are cached per resolved file, failures too: the null entry inserted below
    // stays, and later calls return it without decoding again.
    const auto found = m_decodedPictures.find(file);
    if (found != m_decodedPictures.end())
        return found->second;
    PictureRef& decoded = m_decodedPictures[file];
    // The room is the budget left to the cache, so one picture can never push the total past
    // kMaxDecodedPictureBytes.
    auto picture =
        std::make_shared<BoundedPicture>(kMaxDecodedPictureBytes - m_nDecodedPictureBytes);
    if (picture->load(stream, 0, true))
    {
        // The count grows by the decoded picture's actual size, at four bytes per pixel.
        m_nDecodedPictureBytes += kBytesPerPixel * static_cast<std::size_t>(picture->getWidth()) *
                                  static_cast<std::size_t>(picture->getHeight());
        decoded = std::move(picture);
    }
    else if (picture->wasRefused())
    {
        reportMessage(u"QWL::ManagerContainer::getPicture - decoded pictures would exceed " +
                      QX::GP::String::fromUtf8(std::to_string(kMaxDecodedPictureBytes).c_str()) +
                      u" bytes: " + QX::GP::String::fromUtf8(name.c_str()));
    }
    return decoded;
}

PictureRef ManagerContainer::getPicture(const std::string& name,
                                        const QX::UIA::PictureProperties& properties)
{
    // The entry is inserted before the stream is looked for, so a name whose stream or decode
    // failed stays cached as null and later calls return null at once.
    tPictureKey key{name, properties};
    const auto found = m_pictures.find(key);
    if (found != m_pictures.end())
        return found->second;
    PictureRef& entry = m_pictures[std::move(key)];
    const std::shared_ptr<QX::GP::Stream> stream = getResourceStream(name, eKind_Picture);
    if (!stream)
        return nullptr;
    const std::string file = resolvePictureFile(name);
    const PictureRef decoded = decodePictureFile(file, name, *stream);
    if (!decoded)
        return nullptr;
    // One picture per file and properties, whichever spelling asked for it first.
    PictureRef& view = m_pictureViews[tPictureKey{file, properties}];
    // A view shares the decoded pixels and takes the requested animation and fixed-edge
    // properties; the transparency masks are rebuilt after those are set.
    if (!view)
    {
        auto picture = std::make_shared<QX::UIA::Picture>();
        picture->sharePixels(*decoded);
        picture->setAnimationCount(properties.getAnimationCount());
        picture->setAnimationLayout(properties.getAnimationLayout());
        picture->setFixedTop(properties.getFixedTop());
        picture->setFixedBottom(properties.getFixedBottom());
        picture->setFixedLeft(properties.getFixedLeft());
        picture->setFixedRight(properties.getFixedRight());
        picture->setFixedVertical((properties.getFixedFlags() & kFixedVertical) != 0);
        picture->setFixedHorizontal((properties.getFixedFlags() & kFixedHorizontal) != 0);
        picture->updateTransparencyMasks();
        view = std::move(picture);
    }
    entry = view;
    return entry;
}
} // namespace QX::QWL
