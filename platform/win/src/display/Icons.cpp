// Icons of the system and of modules' icon group resources (by number or by name): one stable
// handle per module, group and size asked for, with the group's pictures read when first shown.
#include "IconImages.h"

#include "win/Errors.h"
#include "win/Icons.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

namespace
{
constexpr DWORD kResourceNameNotFound = 1814;
constexpr WORD kApplicationIconId = 32512;
// An icon directory: a 6-byte head (reserved, type 1, count), then 14 bytes per image whose
// last word is the image's RT_ICON id.
constexpr std::size_t kDirectoryHead = 6;
constexpr std::size_t kDirectoryEntry = 14;

struct tIcon
{
    HINSTANCE module = nullptr;
    WORD id = 0;      // 0 for an icon of a named group
    std::string name; // "#<id>" or the group's name
    int width = 0;
    bool imagesRead = false;
    std::shared_ptr<const qxui::tIconImages> images;
};

struct tIcons
{
    std::mutex lock;
    std::map<std::tuple<HINSTANCE, std::string, int>, std::unique_ptr<tIcon>> byKey;
};

tIcons& icons()
{
    static tIcons* instance = new tIcons;
    return *instance;
}

// A group's name as FindResourceA takes it, upper-cased: resource names do not tell ASCII case
// apart, so "SystemTray" and "SYSTEMTRAY" are one icon. Empty for a name that is no plain ASCII
// text.
std::string narrowName(LPCWSTR name)
{
    std::string narrow;
    for (const char16_t* c = name; *c; ++c)
    {
        if (*c >= 0x80)
            return {};
        narrow += (*c >= u'a' && *c <= u'z') ? char(*c - u'a' + 'A') : char(*c);
    }
    return narrow;
}

HICON iconOf(HINSTANCE module, LPCWSTR name, int width)
{
    const auto value = reinterpret_cast<std::uintptr_t>(name);
    const bool numeric = value >> 16 == 0;
    const WORD id = numeric ? static_cast<WORD>(value) : 0;
    const std::string key = numeric ? "#" + std::to_string(id) : narrowName(name);
    bool found = false;
    if (!module)
        found = numeric && id == kApplicationIconId;
    else if (!key.empty())
        found = FindResourceA(module, numeric ? MAKEINTRESOURCEA(id) : key.c_str(),
                              RT_GROUP_ICON) != nullptr;
    if (!found)
    {
        SetLastError(kResourceNameNotFound);
        return nullptr;
    }
    tIcons& table = icons();
    std::lock_guard guard(table.lock);
    auto& cell = table.byKey[{module, key, width}];
    if (!cell)
    {
        cell = std::make_unique<tIcon>();
        cell->module = module;
        cell->id = id;
        cell->name = key;
        cell->width = width;
    }
    return reinterpret_cast<HICON>(cell.get());
}

std::string_view resourceBytes(HMODULE module, LPCSTR name, LPCSTR type)
{
    HRSRC resource = FindResourceA(module, name, type);
    if (!resource)
        return {};
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    return bytes ? std::string_view(bytes, SizeofResource(module, resource)) : std::string_view();
}

unsigned word(std::string_view bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// The pictures of an icon group: each image of its directory, as the PNG it is stored as.
std::shared_ptr<const qxui::tIconImages> readImages(const tIcon& icon)
{
    if (!icon.module)
        return nullptr;
    const std::string_view directory = resourceBytes(
        icon.module, icon.id ? MAKEINTRESOURCEA(icon.id) : icon.name.c_str(), RT_GROUP_ICON);
    if (directory.size() < kDirectoryHead)
        return nullptr;
    const std::size_t count = word(directory, 4);
    auto images = std::make_shared<qxui::tIconImages>();
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::size_t entry = kDirectoryHead + i * kDirectoryEntry;
        if (entry + kDirectoryEntry > directory.size())
            break;
        const WORD imageId = static_cast<WORD>(word(directory, entry + 12));
        const std::string_view png = resourceBytes(icon.module, MAKEINTRESOURCEA(imageId), RT_ICON);
        qxui::tIconImage image;
        if (!png.empty() && qxui::decodePngImage(png.data(), png.size(), image))
            images->push_back(std::move(image));
    }
    if (images->empty())
        return nullptr;
    return images;
}
} // namespace

HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    return iconOf(instance, name, 0);
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags)
{
    if (type != IMAGE_ICON)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return iconOf(instance, name, width > 0 ? width : 32);
}

BOOL DestroyIcon(HICON icon)
{
    // Icons live as long as the process; a handle stays valid.
    return icon ? TRUE : FALSE;
}

namespace qxwin
{
namespace detail
{
std::shared_ptr<const qxui::tIconImages> iconImagesOf(HICON icon)
{
    tIcons& table = icons();
    std::lock_guard guard(table.lock);
    for (const auto& [key, cell] : table.byKey)
    {
        if (reinterpret_cast<HICON>(cell.get()) != icon)
            continue;
        if (!cell->imagesRead)
        {
            cell->images = readImages(*cell);
            cell->imagesRead = true;
        }
        return cell->images;
    }
    return nullptr;
}
} // namespace detail

bool describeIcon(HICON icon, HINSTANCE* module, WORD* id, int* width)
{
    tIcons& table = icons();
    std::lock_guard guard(table.lock);
    for (const auto& [key, cell] : table.byKey)
    {
        if (reinterpret_cast<HICON>(cell.get()) != icon)
            continue;
        if (module)
            *module = cell->module;
        if (id)
            *id = cell->id;
        if (width)
            *width = cell->width;
        return true;
    }
    return false;
}
} // namespace qxwin
