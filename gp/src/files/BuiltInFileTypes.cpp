/*
 * Registers a fixed set of file types at most once, as a single registration block that can be
 * reverted as a whole. Each entry's first extension is passed at registration and the rest are
 * added to the type afterwards. The audio type gets WAV and AIFF as members, and the sequence type
 * gets MIDI. The unknown, directory and volume types, along with the unknown type's group, are
 * then handed to the shared tables.
 */
#include "FileTypeTables.h"

#include "qx/gp/FileType.h"

#include "qx/gp/StringTable.h"

namespace QX::GP
{
namespace
{
// Display names are keys looked up in the library string table, not final text.
struct tBuiltInType
{
    const char* singular;
    const char* plural;
    std::initializer_list<const char16_t*> extensions;
};

// Kept so that unregisterBuiltInTypes can revert exactly the block opened here.
FileTypeRegistry::tBlock g_builtInBlock;
bool g_builtInRegistered = false;

FileType* registerBuiltIn(const tBuiltInType& entry)
{
    StringTable& names = StringTable::library();
    const String singular = names.get(entry.singular);
    const String plural = names.get(entry.plural);
    FileType* type = nullptr;
    const char16_t* first = entry.extensions.size() ? *entry.extensions.begin() : nullptr;
    // The new type comes back through the out pointer and stays null if registration fails; in
    // that case no further extensions are added.
    FileTypeRegistry::registerFileType(&type, singular.c_str(), plural.c_str(), first);
    if (type)
    {
        bool skipFirst = true;
        for (const char16_t* extension : entry.extensions)
        {
            if (!skipFirst)
                type->addExtension(String(extension));
            skipFirst = false;
        }
    }
    return type;
}
} // namespace

bool FileTypeRegistry::registerBuiltInTypes()
{
    // Repeated calls return true without registering again.
    if (g_builtInRegistered)
        return true;
    const tBlock block = beginRegistration();
    // A negative block id means registration could not start, and nothing is registered.
    if (block.id < 0)
        return false;
    FileType* unknown = registerBuiltIn({"Unknown", "All Files", {u"*"}});
    FileType* directory = registerBuiltIn({"Directory", "Directories", {u"*"}});
    FileType* volume = registerBuiltIn({"Volume", "Volumes", {u"*"}});
    FileType* wav = registerBuiltIn({"WAV File", "WAV Files", {u"wav"}});
    FileType* aiff = registerBuiltIn({"AIFF File", "AIFF Files", {u"aif", u"aiff"}});
    registerBuiltIn({"SD2 File", "SD2 Files", {u"sd2"}});
    FileType* midi = registerBuiltIn({"MIDI File", "MIDI Files", {u"mid"}});
    registerBuiltIn({"Executable File", "Executable Files", {u"exe", u"com"}});
    registerBuiltIn({"Dynamic Link Library", "Dynamic Link Libraries", {u"dll"}});
    registerBuiltIn({"GIF File", "GIF Files", {u"gif"}});
    registerBuiltIn({"Bitmap File", "Bitmap Files", {u"bmp"}});
    registerBuiltIn({"Picture File", "Picture Files", {u"pic"}});
    registerBuiltIn({"JPEG File", "JPEG Files", {u"jpeg", u"jpg", u"jpe", u"jfif", u"jif"}});
    registerBuiltIn({"PNG File", "PNG Files", {u"png"}});
    registerBuiltIn({"True Type Font", "True Type Fonts", {u"ttf"}});
    registerBuiltIn({"XML File", "XML Files", {u"xml"}});
    FileType* audio = registerBuiltIn({"Audio File", "Audio Files", {}});
    registerBuiltIn({"Sample File", "Sample Files", {}});
    registerBuiltIn({"Bitmap File", "Bitmap Files", {}});
    FileType* sequence = registerBuiltIn({"Midi Sequence", "Midi Sequences", {}});
    if (audio)
    {
        audio->addMember(wav);
        audio->addMember(aiff);
    }
    if (sequence)
        sequence->addMember(midi);
    endRegistration(block);
    // A null group is passed when the unknown type failed to register.
    DETAIL::setBuiltInFileTypes(unknown, directory, volume,
                                unknown ? unknown->getGroup() : nullptr);
    g_builtInBlock = block;
    g_builtInRegistered = true;
    return true;
}

void FileTypeRegistry::unregisterBuiltInTypes()
{
    if (!g_builtInRegistered)
        return;
    // Reverts the whole block before clearing the shared tables, after which registerBuiltInTypes
    // may run again.
    revertRegistration(g_builtInBlock);
    DETAIL::clearFileTypeTables();
    g_builtInRegistered = false;
}
} // namespace QX::GP
