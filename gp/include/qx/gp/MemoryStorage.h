// QX::GP::MemoryStorage: a storage over a block of memory, owned and growing, or the caller's.
#pragma once

#include "qx/gp/IStorage.h"

namespace QX::GP
{
class MemoryStorage : public IStorage
{
public:
    MemoryStorage();
    ~MemoryStorage() override;
    MemoryStorage(const MemoryStorage&) = delete;
    MemoryStorage& operator=(const MemoryStorage&) = delete;

    // An owned block of initialSize zero bytes (0 allowed), read and written. A write beyond
    // the end grows it (unless fixedSize): to a multiple of growthStep, or, with a step of 0,
    // by the factor 1 + growthFactor until the data fits (a factor of 0 or less never grows).
    // False when the block cannot be had.
    bool create(u32 initialSize, u32 growthStep, float growthFactor, bool fixedSize = false);
    // The caller's block, not owned and never grown; mode 1 reads only.
    bool attach(void* data, u32 size, int mode);
    // The caller's block for reading only: never written.
    bool attachReadOnly(const void* data, u32 size);
    void close();

    int read(void* buffer, int size) override;
    int write(const void* data, int size) override;
    s64 getPosition64() override;
    void seek64(s64 offset, int whence) override;

    const u8* getData() const { return m_pData; }
    u32 getSize() const { return m_nSize; }

private:
    // Grows an owned block so that needed bytes fit; false when it cannot.
    bool grow(u64 needed);

    bool m_bOwnsBlock = false;
    bool m_bFixedSize = false;
    u8* m_pData = nullptr;
    u32 m_nSize = 0;
    u32 m_nGrowthStep = 0;
    float m_fGrowthFactor = 0.0f;
    u32 m_nPosition = 0;
};
} // namespace QX::GP
