// QX::GP::ResourceStorage: a read-only storage over the bytes of a linked resource.
#pragma once

#include "qx/gp/MemoryStorage.h"

#include <memory>

namespace QX::GP
{
class ResourceStorage : public IStorage
{
public:
    ResourceStorage();
    ~ResourceStorage() override;

    // The bytes are not copied: they must stay valid while the storage is used. A null pointer
    // fails.
    bool open(const void* data, u32 size);
    void close();

    int read(void* buffer, int size) override;
    // A resource is never written: the write fails.
    int write(const void* data, int size) override;
    s64 getPosition64() override;
    void seek64(s64 offset, int whence) override;

private:
    std::unique_ptr<MemoryStorage> m_pMemory;
};
} // namespace QX::GP
