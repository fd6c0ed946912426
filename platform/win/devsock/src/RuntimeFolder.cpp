/*
 * Turns Win32 device-interface paths ("\\?\...") into file names of entries in a runtime folder
 * and back, and reads the interface class GUID out of such a path, with its own UTF-16/UTF-8
 * conversion between the two forms. It also picks and creates the runtime folder, builds AF_UNIX
 * addresses for its entries and connects SOCK_SEQPACKET sockets to them. A server marks the folder
 * as served by holding an open-file-description write lock on its lock file (lockFolder), and
 * other processes probe that lock with folderServed. The folder must exist (ensureFolder) before
 * lockFolder, which creates the lock file inside it.
 */
#include "devsock/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace devsock
{
namespace
{
// Only paths that begin with this prefix and have something after it are read by entryNameOfPath
// and interfaceClassOfPath.
constexpr std::u16string_view kPathPrefix = u"\\\\?\\";

// The value of one hex digit in either case, or -1; for example 'b' and 'B' both give 11.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Units of 0x80 and above give -1, so that narrowing cannot read, say, 0x0131 as '1'.
int hexValue(char16_t c)
{
    return c < 0x80 ? hexValue(static_cast<char>(c)) : -1;
}

// Writes a code point as 1 to 4 bytes; U+00E9 becomes 0xC3 0xA9. Callers pass no surrogates, as
// toUtf8 replaces lone ones first.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Code points above U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
// then 0xDE00.
void appendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000)
        out += static_cast<char16_t>(c);
    else
    {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// The whole file, for an open-file-description lock (l_pid must be 0).
void wholeFile(short type, struct flock& lock)
{
    // Zeroing leaves l_start 0 and l_len 0 (up to the end of the file) and sets l_pid to 0, as
    // F_OFD_* requests require.
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
}
} // namespace

// A high surrogate followed by a low one is joined into one code point; any other surrogate
// becomes U+FFFD. The reserve is only a lower bound.
std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
        {
            // For 0xD83D 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        appendUtf8(out, c);
    }
    return out;
}

// An invalid lead byte or a broken sequence yields one U+FFFD and moves on by a single byte, so
// decoding picks up again at the next byte.
std::u16string toUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t c = 0;
        if (lead < 0x80)
            c = lead;
        else if ((lead & 0xE0) == 0xC0)
        {
            extra = 1;
            c = lead & 0x1F;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            extra = 2;
            c = lead & 0x0F;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            extra = 3;
            c = lead & 0x07;
        }
        else
        {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // Every continuation byte must lie inside the text; a sequence cut off at the end is
        // replaced.
        bool ok = i + extra < text.size();
        for (std::size_t k = 1; ok && k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (next & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values above U+10FFFF and
        // encoded surrogates.
        const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        appendUtf16(out, c);
        i += extra + 1;
    }
    return out;
}

// QX_RUNTIME_DIR is used as given when it is not empty. XDG_RUNTIME_DIR is used only when it is
// absolute, with "/qorx4" added. Otherwise the folder holds the user id, so uid 1000 gives
// "/tmp/qorx4-1000".
std::string defaultRuntimeFolder()
{
    if (const char* folder = std::getenv("QX_RUNTIME_DIR"); folder != nullptr && *folder != 0)
        return folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
        return std::string(runtime) + "/qorx4";
    return "/tmp/qorx4-" + std::to_string(::getuid());
}

// Tells where a folder came from, for messages. When QX_RUNTIME_DIR is set, only that value
// counts, and the default is not compared. A folder that matches neither gives an empty text.
std::string runtimeFolderOrigin(const std::string& folder)
{
    const char* named = std::getenv("QX_RUNTIME_DIR");
    if (named != nullptr && *named != 0)
        return folder == named ? "QX_RUNTIME_DIR" : "";
    return folder == defaultRuntimeFolder() ? "the default, as QX_RUNTIME_DIR is not set" : "";
}

bool ensureFolder(const std::string& folder)
{
    std::string problem;
    return ensureFolder(folder, problem);
}

// Creates every prefix ending at a slash with mode 0700: "/run/a/b" tries "/run", "/run/a" and
// "/run/a/b", skipping the empty prefix before the leading slash. EEXIST is accepted, even from a
// plain file, because the stat below catches a final part that is no folder.
bool ensureFolder(const std::string& folder, std::string& problem)
{
    if (folder.empty())
    {
        problem = "no folder is named";
        return false;
    }
    std::string partial;
    std::size_t start = 0;
    while (start <= folder.size())
    {
        const std::size_t slash = folder.find('/', start);
        const std::size_t end = slash == std::string::npos ? folder.size() : slash;
        partial = folder.substr(0, end);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
        {
            // errno is saved before partThatIsNoFolder, whose stat calls may change it.
            const int error = errno;
            // A file in the way gives a clearer message than the errno of mkdir.
            const std::string inTheWay = partThatIsNoFolder(folder);
            problem = !inTheWay.empty() ? inTheWay + " is not a folder"
                                        : "cannot create " + partial + ": " + std::strerror(error);
            return false;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a folder is accepted.
    if (::stat(folder.c_str(), &info) != 0)
    {
        problem = folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode))
    {
        problem = folder + " is not a folder";
        return false;
    }
    return true;
}

// Returns the first prefix that exists and is not a folder; prefixes that do not exist are passed
// over, and none found gives empty.
std::string partThatIsNoFolder(const std::string& folder)
{
    std::size_t start = 0;
    while (start <= folder.size())
    {
        const std::size_t slash = folder.find('/', start);
        const std::size_t end = slash == std::string::npos ? folder.size() : slash;
        const std::string partial = folder.substr(0, end);
        struct stat info
        {
        };
        if (!partial.empty() && ::stat(partial.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            return partial;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return {};
}

// Removes the prefix and escapes '%' and '/', so the result is a single file-name component that
// can be reversed; "\\?\HID#a/b" becomes "HID#a%2Fb". Backslashes stay as they are.
std::string entryNameOfPath(std::u16string_view path)
{
    if (path.size() <= kPathPrefix.size() || path.substr(0, kPathPrefix.size()) != kPathPrefix)
        return {};
    const std::string text = toUtf8(path.substr(kPathPrefix.size()));
    std::string name;
    for (const char c : text)
    {
        if (c == '%')
            name += "%25";
        else if (c == '/')
            name += "%2F";
        else
            name += c;
    }
    return name;
}

std::optional<std::u16string> pathOfEntryName(std::string_view name)
{
    // Names such as "." and ".." are never entries.
    if (name.empty() || name.front() == '.')
        return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        if (name[i] == '/' || name[i] == 0)
            return std::nullopt;
        if (name[i] != '%')
        {
            text += name[i];
            continue;
        }
        // A '%' needs two characters after it, so "a%2" is rejected.
        if (i + 2 >= name.size())
            return std::nullopt;
        const int high = hexValue(name[i + 1]);
        const int low = hexValue(name[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const char c = static_cast<char>(high * 16 + low);
        if (c != '%' && c != '/')
            return std::nullopt; // only these two are ever written escaped
        text += c;
        i += 2;
    }
    // A name is written by entryNameOfPath only; anything it would not write is no entry.
    std::u16string path = std::u16string(kPathPrefix) + toUtf16(text);
    // For example, "%2f" decodes to '/' but is written again as "%2F", so the lower-case form is
    // rejected; invalid UTF-8 comes back as U+FFFD and fails here as well.
    if (entryNameOfPath(path) != name)
        return std::nullopt;
    return path;
}

// Reads the braced GUID after the last '#' and returns its 16 bytes in memory order; anything
// malformed gives nullopt.
std::optional<std::array<std::uint8_t, 16>> interfaceClassOfPath(std::u16string_view path)
{
    if (path.size() <= kPathPrefix.size() || path.substr(0, kPathPrefix.size()) != kPathPrefix)
        return std::nullopt;
    std::u16string_view rest = path.substr(kPathPrefix.size());
    // Whatever follows the first backslash after the prefix is cut off, so a '#' in that part is
    // not taken.
    if (const std::size_t reference = rest.find(u'\\'); reference != std::u16string_view::npos)
        rest = rest.substr(0, reference);
    const std::size_t hash = rest.rfind(u'#');
    if (hash == std::u16string_view::npos)
        return std::nullopt;
    const std::u16string_view text = rest.substr(hash + 1);
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return std::nullopt;
    std::array<int, 32> digits{};
    std::size_t count = 0;
    // Dashes sit at positions 9, 14, 19 and 24 of the 38 characters; the 32 other inner positions
    // fill digits in order.
    for (std::size_t i = 1; i + 1 < text.size(); ++i)
    {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash)
        {
            if (text[i] != u'-')
                return std::nullopt;
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0)
            return std::nullopt;
        digits[count++] = value;
    }
    auto byteAt = [&](std::size_t digit)
    { return static_cast<std::uint8_t>(digits[digit] * 16 + digits[digit + 1]); };
    // The record's memory: Data1, Data2 and Data3 little-endian, then Data4 as written.
    std::array<std::uint8_t, 16> bytes{};
    // With Data1 "12345678", bytes 0 to 3 are 0x78, 0x56, 0x34, 0x12.
    bytes[0] = byteAt(6);
    bytes[1] = byteAt(4);
    bytes[2] = byteAt(2);
    bytes[3] = byteAt(0);
    bytes[4] = byteAt(10);
    bytes[5] = byteAt(8);
    bytes[6] = byteAt(14);
    bytes[7] = byteAt(12);
    for (std::size_t i = 0; i < 8; ++i)
        bytes[8 + i] = byteAt(16 + 2 * i);
    return bytes;
}

// Builds the address of folder/name. When that is too long for sun_path, the folder is opened with
// O_PATH and the path is taken through "/proc/self/fd/N/name" instead. address.folder must stay
// open for as long as the address is used. Fails with errno from open, or with ENAMETOOLONG.
bool socketAddress(const std::string& folder, const std::string& name, tSocketAddress& address)
{
    address = tSocketAddress{};
    address.address.sun_family = AF_UNIX;
    std::string full = folder + "/" + name;
    if (full.size() >= sizeof(address.address.sun_path))
    {
        address.folder.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!address.folder)
            return false;
        full = "/proc/self/fd/" + std::to_string(address.folder.get()) + "/" + name;
        if (full.size() >= sizeof(address.address.sun_path))
        {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    std::memcpy(address.address.sun_path, full.c_str(), full.size() + 1);
    // The length counts the terminating zero after the offset of sun_path.
    address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + full.size() + 1);
    return true;
}

// Gives an empty UniqueFd when the address cannot be built or the socket cannot be made or
// connected. A connect interrupted by a signal is retried.
UniqueFd connectEntry(const std::string& folder, const std::string& name)
{
    tSocketAddress address;
    if (!socketAddress(folder, name, address))
        return UniqueFd();
    UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!socket)
        return UniqueFd();
    for (;;)
    {
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address.address),
                      address.length) == 0)
            return socket;
        if (errno != EINTR)
            return UniqueFd();
    }
}

// Takes a non-blocking write lock on the whole lock file and holds it for as long as the returned
// descriptor stays open. The lock belongs to the open file description, so a second lockFolder in
// the same process also fails. EACCES is reported as EAGAIN, giving callers one code for a lock
// that is already held.
UniqueFd lockFolder(const std::string& folder)
{
    const std::string path = folder + "/" + kLockFileName;
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!file)
        return UniqueFd();
    struct flock lock;
    wholeFile(F_WRLCK, lock);
    if (::fcntl(file.get(), F_OFD_SETLK, &lock) != 0)
    {
        const int error = errno == EACCES ? EAGAIN : errno;
        errno = error;
        return UniqueFd();
    }
    return file;
}

// F_OFD_GETLK only tests, so a read-only descriptor is enough; l_type comes back as F_UNLCK when
// no conflicting lock is held. A missing lock file or a failed call counts as not served, and the
// answer can change as soon as it is read.
bool folderServed(const std::string& folder)
{
    const std::string path = folder + "/" + kLockFileName;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return false;
    struct flock lock;
    wholeFile(F_WRLCK, lock);
    if (::fcntl(file.get(), F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}
} // namespace devsock
