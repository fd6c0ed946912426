/*
 * Opens a resource of a Win32 module as a read-only stream by handing its loaded, locked bytes and
 * their size to the member storage that the base Stream reads through.
 */
#include "qx/gp/ResourceStream.h"

#include "win/Resources.h"

namespace QX::GP
{
ResourceStream::ResourceStream()
{
    setStorage(&m_storage);
}

ResourceStream::~ResourceStream() = default;

bool ResourceStream::open(HMODULE module, const char* name, const char* type)
{
    HRSRC resource = FindResourceA(module, name, type);
    if (!resource)
        return false;
    HGLOBAL loaded = LoadResource(module, resource);
    if (!loaded)
        return false;
    const DWORD size = SizeofResource(module, resource);
    const void* bytes = LockResource(loaded);
    if (!bytes)
        return false;
    return m_storage.open(bytes, size);
}

bool ResourceStream::openById(HMODULE module, u16 id, const char* type)
{
    // MAKEINTRESOURCEA passes the number in place of a name, so the lookup is by id.
    return open(module, MAKEINTRESOURCEA(id), type);
}
} // namespace QX::GP
