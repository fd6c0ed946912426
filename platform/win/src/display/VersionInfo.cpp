/*
 * Reads and writes version blocks: trees of nodes, each a 16-bit length, value length and type,
 * then a NUL-terminated UTF-16 key, then a value and child nodes, each started on a 4-byte
 * boundary counted from the block's start. findVersionResource locates resource 1 of type
 * RT_VERSION in the program or a loaded library. GetFileVersionInfoSizeW and GetFileVersionInfoW
 * then copy it into a buffer twice its size whose second half is zeroed. VerQueryValueA walks
 * backslash-separated keys through that copy and writes ANSI forms of text values into the second
 * half, at the same offset as the text. buildVersionResource writes such a block through
 * appendNode.
 */
#include "modules/ModuleTable.h"

#include "win/DeviceErrors.h"
#include "win/Errors.h"
#include "win/Libraries.h"
#include "win/Resources.h"
#include "win/TextConversion.h"
#include "win/Version.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace
{
// For this type valueLength counts UTF-16 units, so the value takes twice that many bytes; for
// other types it counts bytes.
constexpr DWORD kTextNode = 1;

DWORD align4(DWORD value)
{
    // Rounds up to a multiple of 4: 5 gives 8, 8 stays 8.
    return (value + 3u) & ~3u;
}

WORD readWord(const BYTE* p)
{
    WORD w;
    // Copied byte by byte because offsets inside the block need not suit a WORD's alignment.
    std::memcpy(&w, p, sizeof w);
    return w;
}

void writeWord(std::vector<BYTE>& out, std::size_t at, WORD value)
{
    std::memcpy(out.data() + at, &value, sizeof value);
}

// Appends a node; children are written by fill. Returns nothing: the length is patched in.
template <typename Fill>
void appendNode(std::vector<BYTE>& out, const std::u16string& key, const void* value,
                WORD valueLength, WORD type, std::size_t valueBytes, Fill fill)
{
    // Padding comes first, so the node starts on a 4-byte boundary of out.
    out.resize(align4(static_cast<DWORD>(out.size())));
    const std::size_t start = out.size();
    // Header space is reserved now; its length word is only known once the children are written.
    out.resize(start + 6);
    writeWord(out, start + 2, valueLength);
    writeWord(out, start + 4, type);
    for (char16_t c : key)
    {
        // Key characters are stored low byte first.
        out.push_back(BYTE(c & 0xFF));
        out.push_back(BYTE(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    // The value is placed on the next 4-byte boundary after the key's terminator.
    out.resize(align4(static_cast<DWORD>(out.size())));
    const BYTE* bytes = static_cast<const BYTE*>(value);
    out.insert(out.end(), bytes, bytes + valueBytes);
    fill(out);
    // The length covers header, key, value and children but not padding after them.
    writeWord(out, start, static_cast<WORD>(out.size() - start));
}

// Offsets are absolute within the block; childrenOffset is where the first child would start.
struct tNode
{
    std::size_t offset = 0;
    WORD length = 0;
    WORD valueLength = 0;
    WORD type = 0;
    std::u16string key;
    std::size_t valueOffset = 0;
    std::size_t childrenOffset = 0;
};

// The node at offset inside the first limit bytes; none when it does not fit.
std::optional<tNode> readNode(const BYTE* block, std::size_t offset, std::size_t limit)
{
    if (offset + 6 > limit)
        return std::nullopt;
    tNode node;
    node.offset = offset;
    node.length = readWord(block + offset);
    node.valueLength = readWord(block + offset + 2);
    node.type = readWord(block + offset + 4);
    // A node must hold at least its header and end inside limit; its children are later read with
    // the node's own end as their limit.
    if (node.length < 6 || offset + node.length > limit)
        return std::nullopt;
    std::size_t p = offset + 6;
    for (;;)
    {
        // The key's terminator must lie inside the node, so an unterminated key fails instead of
        // running on.
        if (p + 2 > offset + node.length)
            return std::nullopt;
        const WORD c = readWord(block + p);
        p += 2;
        if (!c)
            break;
        node.key.push_back(static_cast<char16_t>(c));
    }
    // For a root "VS_VERSION_INFO" key at offset 0: the key and terminator end at 38, the value
    // starts at 40, and a 52-byte fixed record puts children at 92.
    node.valueOffset = align4(static_cast<DWORD>(p));
    const std::size_t valueBytes =
        node.type == kTextNode ? std::size_t(node.valueLength) * 2 : node.valueLength;
    if (node.valueOffset + valueBytes > offset + node.length)
        return std::nullopt;
    node.childrenOffset = align4(static_cast<DWORD>(node.valueOffset + valueBytes));
    return node;
}

bool sameKey(const std::u16string& a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        // Only A to Z are folded, so keys match without regard to ASCII case; every other
        // character must be equal.
        auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(a[i]) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The version resource of the module loaded from path, or null.
HRSRC findVersionResource(LPCWSTR fileName, HMODULE& module)
{
    char16_t program[1024] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, 1024);
    // The program matches only on an exact, case-sensitive path; a path of 1024 or more characters
    // never matches.
    const bool isProgram = length > 0 && length < 1024 && std::u16string_view(program) == fileName;
    module = isProgram ? nullptr : qxwin::detail::findLoadedLibrary(fileName);
    if (!isProgram && !module)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(RT_VERSION));
    // When the program itself has no version resource, the lookup is retried in
    // findLoadedLibrary(nullptr).
    if (!resource && isProgram)
    {
        module = qxwin::detail::findLoadedLibrary(nullptr);
        resource = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(RT_VERSION));
    }
    if (!resource)
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return resource;
}
} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle)
{
    // The handle is always zero; GetFileVersionInfoW does not read it.
    if (handle)
        *handle = 0;
    if (!fileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HMODULE module = nullptr;
    HRSRC resource = findVersionResource(fileName, module);
    if (!resource)
        return 0;
    // The block, and as much again for the ANSI copies of its texts.
    return SizeofResource(module, resource) * 2;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data)
{
    if (!fileName || !data)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HMODULE module = nullptr;
    HRSRC resource = findVersionResource(fileName, module);
    if (!resource)
        return FALSE;
    const DWORD size = SizeofResource(module, resource);
    // size below 6 cannot hold the root's header.
    if (length < size * 2 || size < 6)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, LockResource(LoadResource(module, resource)), size);
    // The second half is where VerQueryValueA writes the ANSI copies.
    std::memset(static_cast<BYTE*>(data) + size, 0, size);
    // The root's length says how large the block is; the copies go behind it.
    if (readWord(static_cast<BYTE*>(data)) != size)
    {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length)
{
    if (!block || !subBlock || !buffer || !length)
        return FALSE;
    auto* bytes = static_cast<BYTE*>(const_cast<void*>(block));
    // Every node read is bounded by the root's declared length, not by the caller's buffer.
    const std::size_t size = readWord(bytes);
    std::optional<tNode> node = readNode(bytes, 0, size);
    if (!node)
        return FALSE;
    std::string_view path(subBlock);
    while (!path.empty())
    {
        // Leading and repeated backslashes are skipped, so an empty path or a lone backslash
        // yields the root, whose value is the fixed record.
        while (!path.empty() && path.front() == '\\')
            path.remove_prefix(1);
        if (path.empty())
            break;
        const std::size_t end = path.find('\\');
        const std::string_view key = path.substr(0, end);
        path = end == std::string_view::npos ? std::string_view() : path.substr(end);
        std::optional<tNode> found;
        // Only direct children are searched, in order; the first whose key matches wins.
        for (std::size_t child = node->childrenOffset; child < node->offset + node->length;)
        {
            std::optional<tNode> candidate = readNode(bytes, child, node->offset + node->length);
            if (!candidate)
                break;
            if (sameKey(candidate->key, key))
            {
                found = candidate;
                break;
            }
            // The next sibling starts on the 4-byte boundary after this one's length.
            child = align4(static_cast<DWORD>(child + candidate->length));
        }
        if (!found)
            return FALSE;
        node = found;
    }
    // Binary values are returned in place, with valueLength as their size.
    if (node->type != kTextNode)
    {
        *buffer = bytes + node->valueOffset;
        *length = node->valueLength;
        return TRUE;
    }
    // The ANSI copy lies as far behind the block as the text lies inside it.
    char* ansi = reinterpret_cast<char*>(bytes + size + node->valueOffset);
    // The target region is exactly the text's size, valueLength * 2 bytes, which caps the
    // conversion; an empty text converts nothing and reports length 0.
    const int converted =
        node->valueLength
            ? WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWCH>(bytes + node->valueOffset),
                                  node->valueLength, ansi, int(node->valueLength) * 2, nullptr,
                                  nullptr)
            : 0;
    *buffer = ansi;
    *length = converted > 0 ? node->valueLength : 0;
    return TRUE;
}

namespace qxwin
{
// Both file and product versions take the same two words. The root holds one StringFileInfo node,
// which holds one table named stringTable with a text node per pair. Each value is stored with its
// terminator counted in valueLength.
std::vector<BYTE>
buildVersionResource(DWORD versionMS, DWORD versionLS, const std::u16string& stringTable,
                     const std::vector<std::pair<std::u16string, std::u16string>>& strings)
{
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = 0x00010000;
    fixed.dwFileVersionMS = fixed.dwProductVersionMS = versionMS;
    fixed.dwFileVersionLS = fixed.dwProductVersionLS = versionLS;
    std::vector<BYTE> out;
    appendNode(out, u"VS_VERSION_INFO", &fixed, sizeof fixed, 0, sizeof fixed,
               [&](std::vector<BYTE>& o)
               {
                   appendNode(o, u"StringFileInfo", nullptr, 0, kTextNode, 0,
                              [&](std::vector<BYTE>& o2)
                              {
                                  appendNode(o2, stringTable, nullptr, 0, kTextNode, 0,
                                             [&](std::vector<BYTE>& o3)
                                             {
                                                 for (const auto& [name, value] : strings)
                                                 {
                                                     std::u16string text = value;
                                                     text.push_back(0);
                                                     appendNode(o3, name, text.data(),
                                                                WORD(text.size()), kTextNode,
                                                                text.size() * 2,
                                                                [](std::vector<BYTE>&) {});
                                                 }
                                             });
                              });
               });
    out.resize(align4(static_cast<DWORD>(out.size())));
    // The root length is written last over the padded vector, so it equals the block's whole size,
    // which GetFileVersionInfoW checks.
    writeWord(out, 0, static_cast<WORD>(out.size()));
    return out;
}
} // namespace qxwin
