// libFuzzer entry point for the file container reader (built with clang only).
#include "../ContainerReaderExercise.h"

#include "qx/gp/FileType.h"
#include "qx/gp/VolumeInfo.h"

#include "win/Volumes.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Sets up, once per fuzzing process, a fresh temporary folder mapped to drive F along with the
// registered file types and the volume list, then hands each input's bytes to the shared container
// reader exercise together with that folder's native and drive-letter paths.
struct tFuzzFolder
{
    std::string native;
    std::u16string windows;

    tFuzzFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qxgp-fuzz-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated copy
        // rather than the string's own buffer; on failure there is no folder to work in.
        if (!mkdtemp(buffer.data()))
            std::abort();
        native = buffer.data();
        qxwin::setDrive(u'F', native);
        windows = u"F:";
        QX::GP::FileTypeRegistry::registerBuiltInTypes();
        QX::GP::VolumeInfo::create();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A function-local static, so the folder and registries are built on the first input only and
    // reused for every later one.
    static tFuzzFolder folder;
    QXTest::exerciseContainerReader(data, size, folder.native, folder.windows);
    return 0;
}
