// A heap buffer of UTF-16 characters whose contents are not kept across a resize.
#pragma once

#include <memory>

namespace QX::GP
{
class WideBuffer
{
public:
    WideBuffer() = default;
    explicit WideBuffer(int count) { resize(count); }

    // The same count does nothing; any other count drops the old contents and allocates anew
    // (nothing for a count of 0 or less).
    void resize(int count);

    char16_t* data() const { return m_pBuffer.get(); }
    int count() const { return m_nCount; }

private:
    std::unique_ptr<char16_t[]> m_pBuffer;
    int m_nCount = 0;
};
} // namespace QX::GP
