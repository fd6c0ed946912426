// libFuzzer entry point for the style-sheet parser (built with clang only). The toolkit is
// started without resources and drive C lies on an empty folder, so imports find nothing.
#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleParser2.h"
#include "qx/qwl/StyleSheet.h"

#include "win/Volumes.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
struct tFuzzToolkit
{
    tFuzzToolkit()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qwl-fuzz-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()) || !qxwin::setDrive(u'C', buffer.data()))
            std::abort();
        if (!QX::QWL::init(QX::QWL::kVersion, 0x000F0001))
            std::abort();
    }
    QX::QWL::StyleSheet sheet{QX::QWL::ManagerContainer::instance()};
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tFuzzToolkit toolkit;
    QX::QWL::StyleParser2 parser(&toolkit.sheet);
    const std::vector<char> buffer(data, data + size);
    parser.detectEncoding(buffer);
    parser.parseBuffer(buffer, "fuzz.txt");
    return 0;
}
