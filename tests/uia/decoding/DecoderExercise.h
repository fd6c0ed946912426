// Runs every decoder of pictures over one input, as the fuzzers and the corpus replay do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QX::UIATest
{
enum class eDecoder
{
    Png,
    Jpeg,
    Tga,
    Any, // Picture::load, trying all three
};

// True when the decoder accepted the input; every pixel of an accepted picture is read, so the
// sanitizers see the whole block.
bool exerciseDecoder(eDecoder decoder, const std::uint8_t* data, std::size_t size);
} // namespace QX::UIATest
