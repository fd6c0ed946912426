/*
 * Feeds a byte range to one Picture decoder through read-only memory storage and a stream, and
 * reports whether it loaded. On success every pixel is summed into a volatile, which keeps the
 * reads from being optimised away, so the sanitizers check the whole pixel block.
 */
#include "DecoderExercise.h"

#include "qx/gp/MemoryStorage.h"
#include "qx/gp/Stream.h"
#include "qx/uia/Picture.h"

#include <climits>

namespace QX::UIATest
{
bool exerciseDecoder(eDecoder decoder, const std::uint8_t* data, std::size_t size)
{
    // The storage takes a 32-bit length, so larger inputs are refused instead of being cut short
    // by the cast.
    if (size > static_cast<std::size_t>(UINT_MAX))
        return false;
    QX::GP::MemoryStorage storage;
    // With size 0 the storage still gets a non-null address.
    static const std::uint8_t nothing = 0;
    if (!storage.attachReadOnly(size ? data : &nothing, static_cast<QX::GP::u32>(size)))
        return false;
    QX::GP::Stream stream;
    stream.setStorage(&storage);
    QX::UIA::Picture picture;
    bool loaded = false;
    switch (decoder)
    {
    case eDecoder::Png:
        loaded = picture.loadPNG(stream, true);
        break;
    case eDecoder::Jpeg:
        loaded = picture.loadJPEG(stream, true);
        break;
    case eDecoder::Tga:
        loaded = picture.loadTGA(stream, true);
        break;
    case eDecoder::Any:
        loaded = picture.load(stream, 0, true);
        break;
    }
    if (!loaded)
        return false;
    volatile QX::GP::u32 sum = 0;
    const std::size_t count = static_cast<std::size_t>(picture.getWidth()) * picture.getHeight();
    for (std::size_t i = 0; i < count; ++i)
        sum = sum + picture.getPixels()[i];
    return true;
}
} // namespace QX::UIATest
