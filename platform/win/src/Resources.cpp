/*
 * Keeps a table of resources per module that are registered at run time, and looks them up in the
 * order FindResourceA, LoadResource, LockResource. Each resource is an HRSRC__ owned by the table.
 * The found handle, the loaded handle and the locked pointer all lead to that one object and its
 * bytes. The locked pointer stays valid until the bytes are replaced, and all of them stay valid
 * until the module's resources are removed.
 */
#include "win/Resources.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct HRSRC__
{
    std::string type; // upper-cased text, or "#<id>"
    std::string name;
    std::vector<BYTE> bytes;
};

namespace
{
std::mutex g_lock;
std::map<HMODULE, std::vector<std::unique_ptr<HRSRC__>>> g_modules;

// A text compared without ASCII case, or an id written as "#<id>" (the platform's own form).
std::string keyOf(LPCSTR nameOrId)
{
    // Integer ids become "#<id>", so id 5 and the text "#5" name the same resource.
    if (IS_INTRESOURCE(nameOrId))
        return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(nameOrId));
    std::string key(nameOrId);
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}
} // namespace

namespace qxwin
{
void addResource(HMODULE module, LPCSTR type, LPCSTR name, const void* data, std::size_t size)
{
    if (!type || !name)
        return;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    std::lock_guard<std::mutex> lock(g_lock);
    auto& resources = g_modules[module];
    const std::string typeKey = keyOf(type), nameKey = keyOf(name);
    // A type and name already present get the new bytes in place, so handles found earlier see the
    // new data and no duplicate entry is added.
    for (auto& resource : resources)
    {
        if (resource->type == typeKey && resource->name == nameKey)
        {
            resource->bytes.assign(bytes, bytes + size);
            return;
        }
    }
    auto resource = std::make_unique<HRSRC__>();
    resource->type = typeKey;
    resource->name = nameKey;
    resource->bytes.assign(bytes, bytes + size);
    resources.push_back(std::move(resource));
}

void removeResources(HMODULE module)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_modules.erase(module);
}
} // namespace qxwin

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    if (!name || !type)
        return nullptr;
    const std::string typeKey = keyOf(type), nameKey = keyOf(name);
    std::lock_guard<std::mutex> lock(g_lock);
    const auto found = g_modules.find(module);
    if (found == g_modules.end())
        return nullptr;
    for (const auto& resource : found->second)
    {
        if (resource->type == typeKey && resource->name == nameKey)
            return resource.get();
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    // The found handle serves as the loaded handle too, and LockResource turns it back into the
    // resource.
    return resource;
}

DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    return resource ? static_cast<DWORD>(resource->bytes.size()) : 0;
}

LPVOID LockResource(HGLOBAL loaded)
{
    if (!loaded)
        return nullptr;
    auto* resource = static_cast<HRSRC__*>(loaded);
    return resource->bytes.data();
}
