// Framework memory objects: a buffer from pool (or the caller's) with a handle.
#pragma once

#include <km/fx/FxObject.h>

namespace km::fx
{

class FxMemory : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::Memory;

    // ownerTag 0: the buffer belongs to someone else.
    FxMemory(void* buffer, size_t size, ULONG ownerTag);
    ~FxMemory() override;

    void* buffer() const { return m_buffer; }
    size_t size() const { return m_size; }

private:
    void* m_buffer;
    size_t m_size;
    ULONG m_ownerTag;
};

} // namespace km::fx
