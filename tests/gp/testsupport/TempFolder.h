// A folder of its own for a test, removed with everything in it at the end, and mapped to a
// drive letter so the code under test sees it as a Win32 path.
#pragma once

#include "win/Volumes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace QXTest
{
class TempFolder
{
public:
    // letter: the drive the folder becomes (0: none, the folder is reached through drive C).
    explicit TempFolder(char16_t letter = u'T') : m_letter(letter)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qxgp-test-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            throw std::runtime_error("mkdtemp failed");
        m_native = buffer.data();
        if (m_letter)
            qxwin::setDrive(m_letter, m_native);
    }
    ~TempFolder()
    {
        if (m_letter)
            qxwin::removeDrive(m_letter);
        std::error_code ignored;
        std::filesystem::remove_all(m_native, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& native() const { return m_native; }
    std::string native(const std::string& relative) const { return m_native + "/" + relative; }

    // The Win32 path of a relative native path ("a/b.txt" -> "T:\a\b.txt").
    std::u16string windows(const std::string& relative = std::string()) const
    {
        std::u16string path = qxwin::windowsPath(relative.empty() ? m_native : native(relative));
        return path;
    }

    void writeFile(const std::string& relative, const std::vector<unsigned char>& bytes) const
    {
        const std::filesystem::path path = native(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void writeText(const std::string& relative, const std::string& text) const
    {
        writeFile(relative, std::vector<unsigned char>(text.begin(), text.end()));
    }
    std::vector<unsigned char> readFile(const std::string& relative) const
    {
        std::ifstream in(native(relative), std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    void makeFolder(const std::string& relative) const
    {
        std::filesystem::create_directories(native(relative));
    }

private:
    char16_t m_letter;
    std::string m_native;
};

// UTF-16 of ASCII text, for readable expectations.
inline std::u16string u16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

inline std::string ascii(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}
} // namespace QXTest
