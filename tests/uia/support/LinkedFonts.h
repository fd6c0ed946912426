// Links DejaVu fonts (from the Debian package fonts-dejavu-core) into a module as "TTFd"
// resources, as a deliverable's build links its fonts.
#pragma once

#include "win/Resources.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace QX::UIATest
{
inline const char* dejaVuFolder()
{
    return "/usr/share/fonts/truetype/dejavu";
}

inline std::vector<unsigned char> readFontFile(const std::string& fileName)
{
    std::ifstream in(std::string(dejaVuFolder()) + "/" + fileName, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

// False when the font file cannot be read.
inline bool linkFont(HMODULE module, int resourceId, const std::string& fileName)
{
    const std::vector<unsigned char> bytes = readFontFile(fileName);
    if (bytes.empty())
        return false;
    qxwin::addResource(module, "TTFd", MAKEINTRESOURCEA(resourceId), bytes.data(), bytes.size());
    return true;
}
} // namespace QX::UIATest
