// Compiling parsed rules into the sheet's rules, each with the fonts, pictures and points its
// declarations describe, and the index of every property name's declarations.
#include "qx/qwl/StyleSheet.h"

#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleValue.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace QX::QWL
{
namespace
{
// What one rule's declarations say of its fonts, pictures and displacements.
class RuleCompiler
{
public:
    explicit RuleCompiler(ManagerContainer* container) : m_pContainer(container) {}

    void read(const Property& property);
    // The compiled properties, in their fixed order.
    std::vector<Property> finish();

private:
    // A signed integer with unit 0, or also "px" when pixelsToo; a float is not taken.
    static bool integerOf(const Property& property, bool pixelsToo, s32& out);
    // A length in pixels (a border or a displacement), bounded as getStyleValue bounds it: it
    // is added to rectangles in 32 bits. Sizes, resource ids and counts have checks of their own.
    static bool lengthOf(const Property& property, s32& out);
    void setFixed(const char* border, s32 value);

    ManagerContainer* m_pContainer;
    tFontDescriptor m_font = ManagerContainer::getDefaultFontDescriptor();
    bool m_bFontNamed = false;
    bool m_bFamilySeen = false;
    PictureRecord m_picture;
    PictureRecord m_dyeMask;
    std::string m_pictureName;
    std::string m_dyeMaskName;
    bool m_bPictureRequested = false;
    bool m_bDyeMaskRequested = false;
    tPoint m_pictureDisplacement;
    tPoint m_textDisplacement;
    bool m_bPictureDisplacementRequested = false;
    bool m_bTextDisplacementRequested = false;
};

bool RuleCompiler::integerOf(const Property& property, bool pixelsToo, s32& out)
{
    const s32* value = property.get<s32>();
    const u32 unit = property.getUnit();
    if (!value || !(unit == Property::eUnit_None || (pixelsToo && unit == Property::eUnit_Pixels)))
        return false;
    out = *value;
    return true;
}

bool RuleCompiler::lengthOf(const Property& property, s32& out)
{
    if (!integerOf(property, true, out))
        return false;
    out = boundStyleInteger(out);
    return true;
}

void RuleCompiler::setFixed(const char* border, s32 value)
{
    for (PictureRecord* record : {&m_picture, &m_dyeMask})
    {
        if (!std::strcmp(border, "top"))
            record->setFixedTop(value);
        else if (!std::strcmp(border, "bottom"))
            record->setFixedBottom(value);
        else if (!std::strcmp(border, "left"))
            record->setFixedLeft(value);
        else
            record->setFixedRight(value);
        if (!std::strcmp(border, "top") || !std::strcmp(border, "bottom"))
            record->setFixedVertical(true);
        else
            record->setFixedHorizontal(true);
    }
}

// The names read() looks for, interned once: a property's name is told from them by identity
// instead of by comparing its text with each.
struct tReadNames
{
    InternedString fontSize{"font-size"}, fontStyle{"font-style"}, fontResid{"font-resid"},
        fontName{"font-name"}, fontFamily{"font-family"}, image{"image"}, dyeMask{"dye-mask"},
        animations{"animations"}, dyeMaskAnimations{"dye-mask-animations"}, fixed{"fixed"},
        fixedTop{"fixed-top"}, fixedBottom{"fixed-bottom"}, fixedLeft{"fixed-left"},
        fixedRight{"fixed-right"}, relativeLeft{"relative-left"}, relativeTop{"relative-top"},
        foregroundRelativeLeft{"foreground-relative-left"},
        foregroundRelativeTop{"foreground-relative-top"};

    // The name is one of those above. A rule that declares none of them makes nothing: read()
    // leaves the compiler as it was made, and finish() then makes no property.
    bool has(const InternedString& name) const
    {
        return name == fontSize || name == fontStyle || name == fontResid || name == fontName ||
               name == fontFamily || name == image || name == dyeMask || name == animations ||
               name == dyeMaskAnimations || name == fixed || name == fixedTop ||
               name == fixedBottom || name == fixedLeft || name == fixedRight ||
               name == relativeLeft || name == relativeTop || name == foregroundRelativeLeft ||
               name == foregroundRelativeTop;
    }
};

const tReadNames& readNames()
{
    static const tReadNames s_names;
    return s_names;
}

void RuleCompiler::read(const Property& property)
{
    const tReadNames& n = readNames();
    const InternedString& name = property.getName();
    const std::string* text = property.get<std::string>();
    const u32 unit = property.getUnit();
    s32 number = 0;
    std::string url;
    if (name == n.fontSize && integerOf(property, true, number))
        m_font.size = number;
    else if (name == n.fontStyle && text && unit == Property::eUnit_Identifier)
        m_font.style |= StyleSheet::parseFontStyle(*text);
    else if (name == n.fontResid && integerOf(property, false, number))
        m_font.resourceId = number;
    else if (name == n.fontName && text && unit == Property::eUnit_Url)
    {
        m_font.name = QX::GP::String::fromUtf8(text->c_str());
        m_bFontNamed = true;
    }
    else if (name == n.fontFamily && text && unit == Property::eUnit_Identifier)
    {
        m_font.name = QX::GP::String::fromUtf8(text->c_str());
        m_bFontNamed = true;
        m_bFamilySeen = true;
    }
    else if (name == n.image && StyleSheet::isNone(property, url))
    {
        m_pictureName = url;
        m_bPictureRequested = true;
    }
    else if (name == n.dyeMask && StyleSheet::isNone(property, url))
    {
        m_dyeMaskName = url;
        m_bDyeMaskRequested = true;
    }
    else if (name == n.animations && integerOf(property, false, number))
        m_picture.setAnimationCount(static_cast<u32>(number));
    else if (name == n.dyeMaskAnimations && integerOf(property, false, number))
        m_dyeMask.setAnimationCount(static_cast<u32>(number));
    else if (name == n.fixed && lengthOf(property, number))
    {
        for (const char* border : {"top", "bottom", "left", "right"})
            setFixed(border, number);
    }
    else if ((name == n.fixedTop || name == n.fixedBottom || name == n.fixedLeft ||
              name == n.fixedRight) &&
             lengthOf(property, number))
        setFixed(name.get().c_str() + 6, number);
    else if ((name == n.relativeLeft || name == n.relativeTop) && lengthOf(property, number))
    {
        (name == n.relativeLeft ? m_pictureDisplacement.x : m_pictureDisplacement.y) = number;
        m_bPictureDisplacementRequested = true;
    }
    else if ((name == n.foregroundRelativeLeft || name == n.foregroundRelativeTop) &&
             lengthOf(property, number))
    {
        (name == n.foregroundRelativeLeft ? m_textDisplacement.x : m_textDisplacement.y) = number;
        m_bTextDisplacementRequested = true;
    }
}

std::vector<Property> RuleCompiler::finish()
{
    std::vector<Property> compiled;
    const auto picture = [this](const std::string& name, const PictureRecord& record) {
        return name.empty() || !m_pContainer ? PictureRef()
                                             : m_pContainer->getPicture(name, record);
    };
    if (m_bPictureRequested)
        compiled.emplace_back(picture(m_pictureName, m_picture), InternedString("picture"),
                              Property::eUnit_Picture);
    if (m_bDyeMaskRequested)
        compiled.emplace_back(picture(m_dyeMaskName, m_dyeMask), InternedString("dye-mask-picture"),
                              Property::eUnit_Picture);
    if (m_bPictureDisplacementRequested)
        compiled.emplace_back(m_pictureDisplacement, InternedString("picture-displacement"),
                              Property::eUnit_Point);
    if (m_bTextDisplacementRequested)
        compiled.emplace_back(m_textDisplacement, InternedString("text-displacement"),
                              Property::eUnit_Point);

    const tFontDescriptor& standard = ManagerContainer::getDefaultFontDescriptor();
    tFontDescriptor font;
    bool wantFont = false;
    if (m_bFontNamed)
    {
        font = {m_font.name, 0, m_font.size,
                m_font.style | (m_bFamilySeen ? tFontDescriptor::eStyle_Family : 0u), 0};
        wantFont = true;
    }
    else if (m_font.resourceId != standard.resourceId || m_font.size != standard.size ||
             m_font.style != standard.style)
    {
        font = {QX::GP::String(), m_font.resourceId, m_font.size, m_font.style, 0};
        wantFont = true;
    }
    if (wantFont)
        compiled.emplace_back(m_pContainer ? m_pContainer->getFont(font) : FontRef(),
                              InternedString("font"), Property::eUnit_Font);
    return compiled;
}
} // namespace

void StyleSheet::compile(StyleParser2::tRules rules)
{
    // The cached styles point into the rules about to be replaced; a lookup while compiling
    // (from a listener of a font's message) must not find them.
    emptyMatchCache();
    m_declarations.clear();
    m_specificities.clear();
    m_firstSpecificity.clear();
    m_rules = std::move(rules);
    std::vector<tRule>& list = m_rules.rules;
    m_specificities.reserve(m_rules.selectors.size());
    m_firstSpecificity.reserve(list.size());
    // What compiling makes of a rule's declarations follows them in the rule's run. Few rules
    // make anything: it is gathered first, by rule, and the runs are then moved apart once.
    std::vector<std::pair<u32, Property>> made;
    const tReadNames& names = readNames();
    for (u32 index = 0; index < list.size(); ++index)
    {
        const tRule& rule = list[index];
        // Most rules declare nothing compiling reads: no compiler is made for them.
        if (std::any_of(rule.properties.begin(), rule.properties.end(),
                        [&names](const Property& property)
                        { return names.has(property.getName()); }))
        {
            RuleCompiler compiler(m_pOwner);
            for (const Property& property : rule.properties)
                compiler.read(property);
            for (Property& property : compiler.finish())
                made.emplace_back(index, std::move(property));
        }

        m_firstSpecificity.push_back(static_cast<u32>(m_specificities.size()));
        for (const Selector& selector : rule.selectors)
            m_specificities.push_back(selector.specificity());
    }
    if (!made.empty())
        insertMadeProperties(made);
    // A name declared again right after itself is not looked up again.
    const std::string* lastName = nullptr;
    std::vector<tDeclaration>* lastDeclarations = nullptr;
    for (u32 index = 0; index < list.size(); ++index)
    {
        const tRule& rule = list[index];
        for (std::size_t i = 0; i < rule.properties.size(); ++i)
        {
            const InternedString& name = rule.properties[i].getName();
            if (&name.get() != lastName)
            {
                lastDeclarations = &m_declarations[name];
                lastName = &name.get();
            }
            lastDeclarations->push_back({index, static_cast<u32>(i)});
        }
    }
}

void StyleSheet::insertMadeProperties(std::vector<std::pair<u32, Property>>& made)
{
    // From the last rule to the first, each run moves up by the number of properties made for
    // the rules before it, and those made for it follow it; a run never moves onto one that has
    // not moved yet.
    std::vector<Property>& properties = m_rules.properties;
    std::size_t end = properties.size() + made.size();
    properties.resize(end);
    std::size_t left = made.size();
    for (std::size_t index = m_rules.rules.size(); index-- > 0;)
    {
        StyleParser2::tRun<Property>& run = m_rules.rules[index].properties;
        std::size_t own = 0;
        while (left > own && made[left - own - 1].first == index)
            ++own;
        for (std::size_t i = 0; i < own; ++i)
            properties[end - own + i] = std::move(made[left - own + i].second);
        left -= own;
        end -= own;
        end -= run.m_nCount;
        // The runs before the first rule that made anything stay where they are (a value moved
        // onto itself is not kept).
        if (end != run.m_nFirst)
        {
            const auto first = properties.begin() + run.m_nFirst;
            std::move_backward(first, first + run.m_nCount,
                               properties.begin() + end + run.m_nCount);
        }
        run.m_nFirst = static_cast<u32>(end);
        run.m_nCount += static_cast<u32>(own);
    }
    m_rules.bind();
}
} // namespace QX::QWL
