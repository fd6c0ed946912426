/*
 * Keeps one process-wide list of device interfaces, each with its owning device, interface class
 * GUID, path and an enabled flag, plus a map of watchers keyed by increasing ids, all guarded by
 * one mutex. A device registers an interface disabled, then enableInterfaces flips all of its
 * entries at once and tells every watcher about each entry that actually changed. openInterface
 * turns a path into the device of an enabled interface plus the trailing file name. Watchers are
 * copied out under the mutex and called after it is released, so a watcher can register or
 * unregister watchers itself without blocking on the non-recursive mutex.
 */
#include "DeviceInterfaces.h"

#include <km/Port.h>

#include <cstdio>
#include <map>

namespace km::fx
{
namespace
{

// One registered interface; path is unique to the device, GUID and reference string it was built
// from.
struct Entry
{
    FxDevice* device;
    GUID guid;
    std::u16string path;
    bool enabled;
};

// Function-local static state, created on first use and shared by every caller in the process.
struct Registry
{
    std::mutex mutex;
    std::vector<Entry> entries;
    std::map<uint64_t, InterfaceWatcher> watchers;
    // Starts at 1 and only grows, so watchDeviceInterfaces never hands out id 0.
    uint64_t nextWatcher = 1;
};

Registry& registry()
{
    static Registry state;
    return state;
}

// Folds only ASCII A to Z, by adding 32, so paths compare case-insensitively for ASCII only.
char16_t lower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

bool startsWithNoCase(const std::u16string& text, const std::u16string& prefix)
{
    if (text.size() < prefix.size())
    {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i)
    {
        if (lower(text[i]) != lower(prefix[i]))
        {
            return false;
        }
    }
    return true;
}

// Every change is reported to every watcher registered when notify took its copy; a watcher added
// during the calls misses this batch.
void notify(const std::vector<std::pair<GUID, std::u16string>>& changes, bool arrived)
{
    std::vector<InterfaceWatcher> watchers;
    {
        std::lock_guard lock(registry().mutex);
        for (auto& [id, watcher] : registry().watchers)
        {
            watchers.push_back(watcher);
        }
    }
    for (const auto& [guid, path] : changes)
    {
        for (const InterfaceWatcher& watcher : watchers)
        {
            watcher(guid, path, arrived);
        }
    }
}

} // namespace

std::u16string guidText(const GUID& guid)
{
    // 38 characters plus the terminator, so 40 leaves room.
    char text[40];
    std::snprintf(text, sizeof(text), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    // The ASCII text is widened one byte per char16_t, with lowercase hex digits.
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::u16string registerInterface(FxDevice* device, const GUID& guid,
                                 const std::u16string& referenceString,
                                 const std::u16string& hardwareId, const std::u16string& instanceId)
{
    std::u16string path = u"\\\\?\\";
    for (char16_t c : hardwareId)
    {
        path += c == u'\\' ? u'#' : c;
    }
    path += u'#' + instanceId + u'#' + guidText(guid);
    if (!referenceString.empty())
    {
        path += u'\\' + referenceString;
    }
    std::lock_guard lock(registry().mutex);
    registry().entries.push_back({device, guid, path, false});
    return path;
}

// Only entries whose flag actually changes are reported, so enabling an already enabled device
// notifies nobody.
void enableInterfaces(FxDevice* device, bool enabled)
{
    std::vector<std::pair<GUID, std::u16string>> changed;
    {
        std::lock_guard lock(registry().mutex);
        for (Entry& entry : registry().entries)
        {
            if (entry.device == device && entry.enabled != enabled)
            {
                entry.enabled = enabled;
                changed.emplace_back(entry.guid, entry.path);
            }
        }
    }
    notify(changed, enabled);
}

// Disabling first makes watchers hear a removal for each enabled entry before the entries are
// erased.
void forgetInterfaces(FxDevice* device)
{
    enableInterfaces(device, false);
    std::lock_guard lock(registry().mutex);
    std::erase_if(registry().entries,
                  [device](const Entry& entry) { return entry.device == device; });
}

// The first enabled entry in registration order whose path prefixes the given path wins. What
// follows must be empty or start with a backslash: for a path ending in {guid}\log the file name
// is \log, while {guid}x matches nothing.
FxDevice* openInterface(const std::u16string& path, std::u16string& fileName)
{
    std::lock_guard lock(registry().mutex);
    for (const Entry& entry : registry().entries)
    {
        if (!entry.enabled || !startsWithNoCase(path, entry.path))
        {
            continue;
        }
        std::u16string rest = path.substr(entry.path.size());
        if (!rest.empty() && rest[0] != u'\\')
        {
            continue;
        }
        fileName = rest;
        // The reference is taken under the registry mutex, so the entry cannot be forgotten
        // between match and reference.
        entry.device->reference();
        return entry.device;
    }
    return nullptr;
}

// A null device lists the enabled paths of every device.
std::vector<std::u16string> enabledInterfacePaths(const FxDevice* device)
{
    std::lock_guard lock(registry().mutex);
    std::vector<std::u16string> paths;
    for (const Entry& entry : registry().entries)
    {
        if (entry.enabled && (device == nullptr || entry.device == device))
        {
            paths.push_back(entry.path);
        }
    }
    return paths;
}

// Drops entries and watchers without notifying anyone.
void resetInterfaces()
{
    std::lock_guard lock(registry().mutex);
    registry().entries.clear();
    registry().watchers.clear();
}

} // namespace km::fx

namespace km
{

std::vector<std::u16string> deviceInterfacePaths(const GUID& interfaceClass)
{
    std::lock_guard lock(fx::registry().mutex);
    std::vector<std::u16string> paths;
    for (const fx::Entry& entry : fx::registry().entries)
    {
        if (entry.enabled && entry.guid == interfaceClass)
        {
            paths.push_back(entry.path);
        }
    }
    return paths;
}

uint64_t watchDeviceInterfaces(InterfaceWatcher watcher)
{
    std::lock_guard lock(fx::registry().mutex);
    uint64_t id = fx::registry().nextWatcher++;
    fx::registry().watchers[id] = std::move(watcher);
    return id;
}

void unwatchDeviceInterfaces(uint64_t id)
{
    std::lock_guard lock(fx::registry().mutex);
    fx::registry().watchers.erase(id);
}

} // namespace km
