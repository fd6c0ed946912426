// The linked default skin through the real toolkit: the sheet loads without a toolkit message and
// keeps every rule, every picture and font it names resolves, the icon groups name linked images
// of their stated sizes, and the version block carries the project's version.
#include "DefaultSkinFixture.h"

#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleSheet.h"
#include "qx/uia/Font.h"

#include "win/Icons.h"
#include "win/Libraries.h"
#include "win/Version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace
{
using QX::QWL::FontRef;
using QX::QWL::InternedString;
using QX::QWL::ManagerContainer;
using QX::QWL::PictureRef;
using QX::QWL::Property;

// Every test here runs on the default skin's fixture. The helpers below read the sheet the style
// manager has active, so a test calls loadSheet() before using them.
class DefaultSkinResourcesTest : public skintest::DefaultSkinFixture
{
protected:
    // Dereferences the active sheet without a check. It is called only after loadSheet(), so that
    // sheet is the default skin's.
    const QX::QWL::StyleSheet& sheet() const
    {
        return *QX::QWL::StyleManager::get()->getActiveStyleSheet();
    }
    // The styles of one property name, none when the sheet has no such property.
    std::vector<QX::QWL::Style> stylesOf(const char* name) const
    {
        return sheet().getStyles(InternedString(name));
    }
};

// The rules of a text: one per block.
std::size_t countBlocks(const std::string& text)
{
    // Counts every '{' in the text. For example, "A { x: 1 }\nB { y: 2; z: 3 }" gives 2. This
    // matches the rule count only while braces appear nowhere but at the head of a block.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '{'));
}

TEST_F(DefaultSkinResourcesTest, TheSheetLoadsThroughTheToolkitWithoutAMessageAndKeepsEveryRule)
{
    // The raw linked text, read before the toolkit parses it, gives the expected number of rules.
    const std::string text = resourceText("STYLESHEET", skintest::kSheetName);
    ASSERT_FALSE(text.empty()) << "the sheet is linked under its name";
    loadSheet();
    EXPECT_TRUE(messages.empty()) << messageText();
    EXPECT_EQ(QX::QWL::StyleManager::get()->getActiveName(), skintest::kSheetName);

    // Every block of the text became styles of its own line: a rule lost to an error recovery
    // (which reports nothing when a block is merely dropped) shows up here.
    std::set<std::pair<std::string, QX::GP::u32>> rules;
    // A rule with several declarations yields one style per declaration, all sharing its file and
    // line. For example, "Label#top { background-color: ...; height: 20 }" gives two styles but
    // one entry in the set. Two blocks written on one line would also fold into one entry.
    for (const InternedString& name : sheet().getPropertyNames())
    {
        for (const QX::QWL::Style& style : sheet().getStyles(name))
        {
            // No style may come from a source other than the skin's sheet.
            EXPECT_EQ(style.getSelector().sourceFile.get(), skintest::kSheetName);
            rules.insert({style.getSelector().sourceFile.get(), style.getSelector().line});
        }
    }
    EXPECT_EQ(rules.size(), countBlocks(text));
    // Makes sure a common property compiled, so a count match cannot come from an empty walk.
    EXPECT_FALSE(stylesOf("foreground-color").empty());
}

TEST_F(DefaultSkinResourcesTest, EveryPictureTheSheetNamesResolves)
{
    loadSheet();
    // Stops early on a load message, so a failed load cannot skew the counts of empty pictures
    // below.
    ASSERT_TRUE(messages.empty()) << messageText();
    std::set<std::string> named;
    int declaredNone = 0;
    // Each written "image" and "dye-mask" declaration must be readable by isNone. An empty name
    // counts as a declared none. Every other name goes into the set once, so a file named by many
    // rules is looked up once.
    for (const char* declaration : {"image", "dye-mask"})
    {
        for (const QX::QWL::Style& style : stylesOf(declaration))
        {
            std::string name;
            ASSERT_TRUE(QX::QWL::StyleSheet::isNone(style.getProperty(), name))
                << declaration << " at line " << style.getSelector().line;
            if (name.empty())
                ++declaredNone;
            else
                named.insert(name);
        }
    }
    // With no named picture, the lookups below would prove nothing.
    ASSERT_FALSE(named.empty());
    ManagerContainer* container = ManagerContainer::instance();
    for (const std::string& name : named)
        EXPECT_TRUE(container->getPicture(name, QX::QWL::PictureRecord())) << name;
    // The whole skin decodes to a small part of what the picture cache may hold.
    EXPECT_GT(container->getDecodedPictureBytes(), 0u);
    // The whole skin must decode to under 1/256 of the cache's limit.
    EXPECT_LT(container->getDecodedPictureBytes(), ManagerContainer::kMaxDecodedPictureBytes / 256);

    // The compiled pictures: each one named is loaded; only "no" leaves one empty.
    int empty = 0;
    // The compiled forms hold a PictureRef for every rule. A null ref adds 1 to empty, so empty
    // pictures must match the "no" declarations exactly, and no named file may fail to compile.
    for (const char* compiled : {"picture", "dye-mask-picture"})
    {
        for (const QX::QWL::Style& style : stylesOf(compiled))
        {
            const PictureRef* picture = style.getProperty().get<PictureRef>();
            ASSERT_NE(picture, nullptr) << "line " << style.getSelector().line;
            empty += !*picture;
        }
    }
    EXPECT_EQ(empty, declaredNone);
    EXPECT_TRUE(messages.empty()) << messageText();
}

TEST_F(DefaultSkinResourcesTest, EveryFontTheSheetNamesAndTheDefaultFontLoad)
{
    loadSheet();
    ManagerContainer* container = ManagerContainer::instance();
    // The default descriptor is asked for by itself, apart from any rule of the sheet.
    const FontRef defaultFont = container->getFont(ManagerContainer::getDefaultFontDescriptor());
    ASSERT_TRUE(defaultFont);
    EXPECT_TRUE(defaultFont->isLoaded()) << "the font of resource id 1";
    // A loaded face must measure the sample text wider than 40. A missing face or one of
    // zero-width glyphs fails here.
    EXPECT_GT(defaultFont->getTextWidth(u"Sample Rate", -1), 40);

    const std::vector<QX::QWL::Style> fonts = stylesOf("font");
    ASSERT_FALSE(fonts.empty()) << "the sheet sizes and weights its texts";
    for (const QX::QWL::Style& style : fonts)
    {
        const FontRef* font = style.getProperty().get<FontRef>();
        ASSERT_NE(font, nullptr) << "line " << style.getSelector().line;
        ASSERT_TRUE(*font) << "line " << style.getSelector().line;
        EXPECT_TRUE((*font)->isLoaded()) << "line " << style.getSelector().line;
    }
    // Each "font-resid" rule compiles to an s32 id. A descriptor with only that id set must give a
    // loaded font.
    for (const QX::QWL::Style& style : stylesOf("font-resid"))
    {
        const QX::GP::s32* id = style.getProperty().get<QX::GP::s32>();
        ASSERT_NE(id, nullptr) << "line " << style.getSelector().line;
        QX::QWL::tFontDescriptor descriptor;
        descriptor.resourceId = *id;
        const FontRef font = container->getFont(descriptor);
        ASSERT_TRUE(font);
        EXPECT_TRUE(font->isLoaded()) << "resource id " << *id;
    }
    // The bold cut is another face than the regular one: its text runs wider.
    QX::QWL::tFontDescriptor bold;
    // Resource id 2 is the bold cut. Its width is compared with the default font's for the same
    // text below.
    bold.resourceId = 2;
    const FontRef boldFont = container->getFont(bold);
    ASSERT_TRUE(boldFont && boldFont->isLoaded());
    EXPECT_GT(boldFont->getTextWidth(u"Sample Rate", -1),
              defaultFont->getTextWidth(u"Sample Rate", -1));
}

// Little-endian fields of a byte string.
unsigned word(const std::string& bytes, std::size_t at)
{
    // Reads a little-endian 16-bit field. The bytes 0x0E 0x00 give 14. Each byte is cast to
    // unsigned char before the shift so a high byte is not sign-extended. The caller must keep at
    // + 1 inside the string.
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// Reads a big-endian 32-bit field, as PNG stores it. The bytes 00 00 00 30 give 48.
unsigned bigEndian32(const std::string& bytes, std::size_t at)
{
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST_F(DefaultSkinResourcesTest, EachIconGroupNamesLinkedImagesOfItsStatedSizes)
{
    struct tGroup
    {
        const char* name;
        std::set<unsigned> sizes;
    };
    // The main group goes by the integer id 1 and the tray group by its name. Each lists the
    // square sizes its images must have.
    const tGroup groups[] = {{MAKEINTRESOURCEA(1), {16, 32, 48}}, {"SYSTEMTRAY", {16, 32}}};
    for (const tGroup& group : groups)
    {
        const std::string directory = resourceText(RT_GROUP_ICON, group.name);
        // An icon directory opens with three words: reserved, type and entry count.
        ASSERT_GE(directory.size(), 6u);
        EXPECT_EQ(word(directory, 0), 0u);
        EXPECT_EQ(word(directory, 2), 1u) << "an icon directory";
        const unsigned count = word(directory, 4);
        // Six header bytes, then one 14-byte entry each. Three entries make 6 + 42 = 48 bytes.
        ASSERT_EQ(directory.size(), 6u + 14u * count);
        std::set<unsigned> sizes;
        for (unsigned i = 0; i < count; ++i)
        {
            // In an entry, byte 0 is the width, bytes 8 to 11 are the image's byte size (two
            // little-endian words), and bytes 12 to 13 are the RT_ICON id of the image.
            const std::size_t entry = 6 + 14 * i;
            const unsigned size = static_cast<unsigned char>(directory[entry]);
            const unsigned bytes = word(directory, entry + 8) | word(directory, entry + 10) << 16;
            const unsigned id = word(directory, entry + 12);
            const std::string image = resourceText(RT_ICON, MAKEINTRESOURCEA(id));
            ASSERT_EQ(image.size(), bytes) << "image " << id;
            // The PNG must reach past byte 23, so the IHDR width at 16 and height at 20 can be
            // read.
            ASSERT_GT(image.size(), 24u);
            // A PNG signature carries "PNG" at bytes 1 to 3.
            EXPECT_EQ(image.compare(1, 3, "PNG"), 0) << "image " << id;
            // The directory gives one size byte, so each image must be square with both sides
            // equal to it.
            EXPECT_EQ(bigEndian32(image, 16), size) << "width of image " << id;
            EXPECT_EQ(bigEndian32(image, 20), size) << "height of image " << id;
            sizes.insert(size);
        }
        // Sizes go through a set, so two entries of one size count once.
        EXPECT_EQ(sizes, group.sizes);
    }
    // The handle checks run only when the fixture holds a module.
    if (module)
    {
        EXPECT_NE(LoadIconW(module, MAKEINTRESOURCEW(1)), nullptr);
        // The tray's group goes by its name.
        const HICON tray = LoadIconW(module, u"SYSTEMTRAY");
        EXPECT_NE(tray, nullptr);
        // The two groups must load as different icons.
        EXPECT_NE(tray, LoadIconW(module, MAKEINTRESOURCEW(1)));
        // An unknown group name gives no icon.
        EXPECT_EQ(LoadIconW(module, u"NOSUCHGROUP"), nullptr);
    }
}

TEST_F(DefaultSkinResourcesTest, TheVersionBlockCarriesTheProjectVersion)
{
    std::string version;
    ASSERT_TRUE(QX::UIA::AppModule::getInstance()->getFileVersion(version)) << version;
    // Digits, a dot, two digits, a dot, three digits.
    std::string shape = version;
    // Every digit turns to 'd'. For example, "2.05.123" becomes "d.dd.ddd". The first non-'d' must
    // come after at least one digit, and from there the shape must be exactly ".dd.ddd".
    std::replace_if(
        shape.begin(), shape.end(), [](char c) { return c >= '0' && c <= '9'; }, 'd');
    const std::size_t major = shape.find_first_not_of('d');
    EXPECT_TRUE(major > 0 && major != std::string::npos && shape.substr(major) == ".dd.ddd")
        << version;
    // The digits before the first dot must spell the major version.
    EXPECT_EQ(version.substr(0, version.find('.')), std::to_string(QX_PROJECT_VERSION_MAJOR));

    char16_t path[1024] = {};
    ASSERT_GT(GetModuleFileNameW(module, path, 1024), 0u);
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    // The root query "\\" answers the fixed file info block.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    // The most significant dword packs major and minor, and the least packs patch and a zero low
    // word. Version 2.5.123 gives 0x00020005 and 0x007B0000.
    EXPECT_EQ(fixed.dwFileVersionMS,
              DWORD(QX_PROJECT_VERSION_MAJOR) << 16 | DWORD(QX_PROJECT_VERSION_MINOR));
    EXPECT_EQ(fixed.dwFileVersionLS, DWORD(QX_PROJECT_VERSION_PATCH) << 16);
    // The product name of that string table must match exactly.
    ASSERT_TRUE(
        VerQueryValueA(block.data(), "\\StringFileInfo\\000004b0\\ProductName", &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), "Kelvane Audio 2");
}
} // namespace
