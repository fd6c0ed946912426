// Test support: reading a resource stream whole, a file's bytes, and a private folder that is
// removed again, seen both natively and as the Win32 path the toolkit uses.
#pragma once

#include "qx/gp/Stream.h"

#include "win/Volumes.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace QXTest
{
inline std::string readAll(const std::shared_ptr<QX::GP::Stream>& stream)
{
    std::string out;
    if (!stream)
        return out;
    char buffer[256];
    for (;;)
    {
        const int got = stream->read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

inline std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PrivateFolder
{
public:
    explicit PrivateFolder(const char* tag)
        : m_native(std::filesystem::temp_directory_path() /
                   (std::string("qwl-") + tag + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_native);
        std::filesystem::create_directories(m_native);
    }
    ~PrivateFolder() { std::filesystem::remove_all(m_native); }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::filesystem::path& native() const { return m_native; }
    std::u16string windows() const { return qxwin::windowsPath(m_native.string()); }

private:
    std::filesystem::path m_native;
};
} // namespace QXTest
