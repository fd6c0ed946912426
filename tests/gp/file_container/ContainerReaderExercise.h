// Runs every reading path of the file container over arbitrary bytes: shared by the libFuzzer
// target and the GoogleTest that replays the corpus under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QXTest
{
// Writes data as "<folder>/input.dat" (and its second half as "input.part1", for inputs that
// declare several parts), then opens, resolves, reads and tests existence through every
// subpath form. windowsFolder is the folder's Win32 path, without a trailing separator.
void exerciseContainerReader(const uint8_t* data, std::size_t size, const std::string& folder,
                             const std::u16string& windowsFolder);
} // namespace QXTest
