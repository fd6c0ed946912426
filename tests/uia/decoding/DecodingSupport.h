// Loading test images from memory into pictures.
#pragma once

#include "ImageWriters.h"

#include "qx/gp/MemoryStorage.h"
#include "qx/gp/Stream.h"
#include "qx/uia/Picture.h"

namespace QX::UIATest
{
// A stream over bytes held by the caller.
class ByteStream
{
public:
    // An empty vector attaches a static byte with length 0 rather than data(), which may be null
    // for an empty vector.
    explicit ByteStream(const Bytes& bytes)
    {
        static const std::uint8_t nothing = 0;
        m_storage.attachReadOnly(bytes.empty() ? &nothing : bytes.data(),
                                 static_cast<QX::GP::u32>(bytes.size()));
        m_stream.setStorage(&m_storage);
    }
    QX::GP::Stream& stream() { return m_stream; }
    QX::GP::MemoryStorage& storage() { return m_storage; }

private:
    // Declared before m_stream, so it is built first and destroyed last; the stream is given its
    // address.
    QX::GP::MemoryStorage m_storage;
    QX::GP::Stream m_stream;
};

using Loader = bool (QX::UIA::Picture::*)(QX::GP::Stream&, bool);

// Wraps bytes in a ByteStream for one call of a Picture member loader such as loadJPEG, passing
// detectAlpha as its second argument.
inline bool loadBytes(QX::UIA::Picture& picture, const Bytes& bytes, Loader loader,
                      bool detectAlpha = true)
{
    ByteStream source(bytes);
    return (picture.*loader)(source.stream(), detectAlpha);
}
} // namespace QX::UIATest
