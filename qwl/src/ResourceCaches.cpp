// The toolkit's caches of fonts and pictures, filled from its resources.
#include "qx/qwl/ManagerContainer.h"

#include "qx/gp/TextConversion.h"
#include "qx/uia/Font.h"
#include "qx/uia/Picture.h"

#include <tuple>

namespace QX::QWL
{
namespace
{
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
} // namespace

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
    FontRef& entry = m_fonts[descriptor];
    if (entry)
        return entry;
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

PictureRef ManagerContainer::getPicture(const std::string& name,
                                        const QX::UIA::PictureProperties& properties)
{
    tPictureKey key{name, properties};
    const auto found = m_pictures.find(key);
    if (found != m_pictures.end())
        return found->second;
    PictureRef& entry = m_pictures[std::move(key)];
    const std::shared_ptr<QX::GP::Stream> stream = getResourceStream(name, eKind_Picture);
    if (!stream)
        return nullptr;
    auto picture = std::make_shared<QX::UIA::Picture>();
    if (!picture->load(*stream, 0, true))
        return nullptr;
    picture->setAnimationCount(properties.getAnimationCount());
    picture->setAnimationLayout(properties.getAnimationLayout());
    picture->setFixedTop(properties.getFixedTop());
    picture->setFixedBottom(properties.getFixedBottom());
    picture->setFixedLeft(properties.getFixedLeft());
    picture->setFixedRight(properties.getFixedRight());
    picture->setFixedVertical((properties.getFixedFlags() & kFixedVertical) != 0);
    picture->setFixedHorizontal((properties.getFixedFlags() & kFixedHorizontal) != 0);
    picture->updateTransparencyMasks();
    entry = picture;
    return entry;
}
} // namespace QX::QWL
