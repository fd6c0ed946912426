// Data formats: the names of system formats, the numbers of in-process formats, the payload of
// the in-process format through global memory, and one in-process format per loaded image.
#include "qx/uia/ClipBoardFormat.h"
#include "qx/uia/InternalClipBoardFormat.h"

#include "win/Clipboard.h"
#include "win/GlobalMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>

namespace
{
using QX::UIA::ClipBoardFormat;
using QX::UIA::InternalClipBoardFormat;
using QX::UIA::WindowBase;

// Asks the system for the name a format number was registered under; the call returns 0 for system
// formats and for numbers never registered, so an empty string here means "not registered".
std::string registeredName(unsigned format)
{
    char name[256] = {};
    return GetClipboardFormatNameA(format, name, sizeof name) > 0 ? std::string(name)
                                                                  : std::string();
}

TEST(ClipBoardFormatTest, SystemNamesAreTheSystemsFormatsAndOthersAreRegisteredWithThePrefix)
{
    // Short names of system formats map straight to the system's numbers instead of being
    // registered.
    EXPECT_EQ(ClipBoardFormat::registerFormat("unicodetext"), CF_UNICODETEXT);
    EXPECT_EQ(ClipBoardFormat::registerFormat("filelist"), CF_HDROP);
    EXPECT_TRUE(registeredName(CF_UNICODETEXT).empty()) << "a system format is not registered";

    // Any other name is registered with the prefix in front; registered clipboard format numbers
    // start at 0xC000.
    const unsigned rows = ClipBoardFormat::registerFormat("test.rows");
    EXPECT_GE(rows, 0xC000u);
    EXPECT_EQ(registeredName(rows), "mirolan.test.rows");
    // Registering the same name again returns the same number.
    EXPECT_EQ(ClipBoardFormat::registerFormat("test.rows"), rows) << "once per name";
    EXPECT_NE(ClipBoardFormat::registerFormat("test.columns"), rows);
    // The prefix is part of the name: "mirolan.UnicodeText" is not the system's text format.
    EXPECT_NE(ClipBoardFormat::registerFormat("UnicodeText"), CF_UNICODETEXT);
}

// The internal ids come from one counter for the whole process, so the order of calls matters and
// "List.RowDragging.1" must be the first name ever asked for. Trace: .1 gets the base, .2 gets
// base+1, .1 again returns its stored base, and .3 gets base+2.
TEST(ClipBoardFormatTest, InternalFormatIdsCountUpFromTheirBaseWithoutRegistering)
{
    // The only caller in this program: its first name gets the first number.
    const int first = ClipBoardFormat::getInternalFormatId("List.RowDragging.1");
    EXPECT_EQ(first, 0x3F3F3F40);
    EXPECT_EQ(ClipBoardFormat::getInternalFormatId("List.RowDragging.2"), first + 1);
    EXPECT_EQ(ClipBoardFormat::getInternalFormatId("List.RowDragging.1"), first);
    EXPECT_EQ(ClipBoardFormat::getInternalFormatId("List.RowDragging.3"), first + 2);
    // Seen as a clipboard format, the id's low 16 bits have no registered name, so no registration
    // took place.
    EXPECT_TRUE(registeredName(static_cast<unsigned>(first) & 0xFFFF).empty());
}

TEST(ClipBoardFormatTest, TheInProcessFormatCarriesBothAddressesThroughGlobalMemory)
{
    int object = 0;
    // One past the int gives a distinct address that is never dereferenced, so the two fields can
    // be told apart when read back.
    auto* window = reinterpret_cast<WindowBase*>(&object + 1);
    InternalClipBoardFormat source(&object, window);
    EXPECT_NE(source.getFormatId(), 0u);
    // rfind at position 0 is a starts-with test; the rest of the name is not checked.
    EXPECT_EQ(registeredName(source.getFormatId())
                  .rfind("mirolan.application.internalclipboardformat.", 0),
              0u);
    // A default-constructed object reports the same number, because registration happens once for
    // the image and not once per object.
    EXPECT_EQ(InternalClipBoardFormat().getFormatId(), source.getFormatId())
        << "registered once for the image";

    const int blocksBefore = qxwin::liveGlobalBlockCount();
    HGLOBAL memory = source.createGlobal();
    ASSERT_NE(memory, nullptr);
    // Exactly two pointer-sized words, for example 16 bytes with 8-byte pointers.
    EXPECT_EQ(GlobalSize(memory), 2 * sizeof(void*)) << "two whole addresses";
    InternalClipBoardFormat target;
    ASSERT_TRUE(target.readGlobal(memory));
    EXPECT_EQ(target.getObject(), &object);
    EXPECT_EQ(target.getSourceWindow(), window);
    EXPECT_EQ(GlobalFree(memory), nullptr);
    EXPECT_EQ(qxwin::liveGlobalBlockCount(), blocksBefore);
}

TEST(ClipBoardFormatTest, ShortBlocksAndBlocksThatCannotBeLockedAreRefused)
{
    int object = 0;
    auto* window = reinterpret_cast<WindowBase*>(&object);
    InternalClipBoardFormat format(&object, window);

    // One address only: reading a second one would run past the block.
    HGLOBAL shortBlock = GlobalAlloc(GMEM_FIXED, sizeof(void*));
    ASSERT_NE(shortBlock, nullptr);
    std::memset(shortBlock, 0x5A, sizeof(void*));
    // The block holds only one word, so it is refused and the object keeps the addresses it was
    // built with.
    EXPECT_FALSE(format.readGlobal(shortBlock));
    EXPECT_EQ(format.getObject(), &object) << "a refused block changes nothing";
    EXPECT_EQ(format.getSourceWindow(), window);
    GlobalFree(shortBlock);

    // A moveable block of size 0 is allocated discarded, so GlobalLock fails on it and readGlobal
    // refuses it.
    HGLOBAL discarded = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(discarded, nullptr);
    EXPECT_FALSE(format.readGlobal(discarded));
    GlobalFree(discarded);
    EXPECT_FALSE(format.readGlobal(discarded)) << "a freed block is no block";
    EXPECT_EQ(format.getObject(), &object);

    // A longer block: the two addresses at its start.
    const std::size_t words = 3;
    HGLOBAL longBlock = GlobalAlloc(GMEM_MOVEABLE, words * sizeof(void*));
    // The null middle word becomes the source window; the third word lies beyond what readGlobal
    // reads.
    void* payload[words] = {&object, nullptr, &object};
    std::memcpy(GlobalLock(longBlock), payload, sizeof payload);
    GlobalUnlock(longBlock);
    EXPECT_TRUE(format.readGlobal(longBlock));
    EXPECT_EQ(format.getObject(), &object);
    EXPECT_EQ(format.getSourceWindow(), nullptr);
    GlobalFree(longBlock);
}

TEST(ClipBoardFormatTest, EachLoadedImageRegistersAnInProcessFormatOfItsOwn)
{
    // QX_FORMAT_IMAGE_PATH comes from the build; RTLD_NOW resolves every symbol at load, so a
    // missing one fails here with dlerror's text.
    void* image = dlopen(QX_FORMAT_IMAGE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(image, nullptr) << dlerror();
    using tFormatOf = unsigned (*)();
    // This is the function exported by FormatImage.cpp, which reports the in-process format of
    // that image.
    auto formatOfImage = reinterpret_cast<tFormatOf>(dlsym(image, "internalFormatOfImage"));
    ASSERT_NE(formatOfImage, nullptr);
    const unsigned other = formatOfImage();
    const unsigned own = InternalClipBoardFormat().getFormatId();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, own);
    // The names differ as well as the numbers, so the registered name is specific to each image
    // beyond the shared prefix.
    EXPECT_NE(registeredName(other), registeredName(own));
    EXPECT_EQ(registeredName(other).rfind("mirolan.application.internalclipboardformat.", 0), 0u);
    // Asking again gives the same number, so the image's format is registered only once.
    EXPECT_EQ(formatOfImage(), other) << "kept for the image";
    dlclose(image);
}
} // namespace
