// QX::GP::ResourceStream: a stream over a linked resource of a module.
#pragma once

#include "qx/gp/ResourceStorage.h"
#include "qx/gp/Stream.h"

#include "win/Types.h"

namespace QX::GP
{
class ResourceStream : public Stream
{
public:
    ResourceStream();
    ~ResourceStream() override;

    // Finds, loads and locks the resource of that name (or numeric id) and type. The bytes are
    // not copied: they stay valid while the module is loaded.
    bool open(HMODULE module, const char* name, const char* type);
    bool openById(HMODULE module, u16 id, const char* type);

    ResourceStorage& getResourceStorage() { return m_storage; }

private:
    ResourceStorage m_storage;
};
} // namespace QX::GP
