#include "qx/uia/ClipBoardFormat.h"

#include "win/Clipboard.h"

#include <cstring>
#include <map>
#include <string>

namespace QX::UIA
{
namespace
{
constexpr char kNamePrefix[] = "mirolan.";
constexpr int kFirstInternalFormatId = 0x3F3F3F40;
} // namespace

ClipBoardFormat::~ClipBoardFormat() = default;

u16 ClipBoardFormat::registerFormat(const char* name)
{
    const std::string fullName = std::string(kNamePrefix) + (name ? name : "");
    if (fullName == "mirolan.unicodetext")
        return CF_UNICODETEXT;
    if (fullName == "mirolan.filelist")
        return CF_HDROP;
    return static_cast<u16>(RegisterClipboardFormatA(fullName.c_str()));
}

int ClipBoardFormat::getInternalFormatId(const char* name)
{
    // Lives until the process ends; the ids are handed out on the window thread.
    static auto* ids = new std::map<std::string, int>;
    const auto [it, added] =
        ids->emplace(name ? name : "", kFirstInternalFormatId + static_cast<int>(ids->size()));
    return it->second;
}

bool RawDataClipBoardFormat::readGlobal(HGLOBAL memory)
{
    const void* data = GlobalLock(memory);
    // A block that cannot be locked holds nothing to read.
    if (!data)
        return false;
    const bool taken = setRawData(data, static_cast<u32>(GlobalSize(memory)));
    GlobalUnlock(memory);
    return taken;
}

HGLOBAL RawDataClipBoardFormat::createGlobal()
{
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, getRawDataSize());
    if (memory)
        getRawData(memory); // a fixed block's handle is its address
    return memory;
}
} // namespace QX::UIA
