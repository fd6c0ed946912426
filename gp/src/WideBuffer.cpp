/*
 * Holds a char16_t array whose size can be changed; a resize never keeps the old contents.
 */
#include "qx/gp/WideBuffer.h"

namespace QX::GP
{
void WideBuffer::resize(int count)
{
    // Negative counts become 0; a changed count frees the old array and allocates a zero-filled
    // one.
    if (count < 0)
        count = 0;
    if (count == m_nCount)
        return;
    m_pBuffer.reset();
    m_nCount = 0;
    if (count > 0)
    {
        m_pBuffer = std::make_unique<char16_t[]>(static_cast<size_t>(count));
        m_nCount = count;
    }
}
} // namespace QX::GP
