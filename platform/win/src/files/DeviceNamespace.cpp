/*
 * Keeps the registered device openers in a process-wide list under a mutex, and asks them in the
 * order they were registered.
 */
#include "DeviceNamespace.h"

#include <mutex>
#include <vector>

namespace qxwin::detail
{
namespace
{
struct tOpeners
{
    std::mutex lock;
    std::vector<tDeviceOpener> openers;
};

tOpeners& openers()
{
    static tOpeners* instance = new tOpeners; // lives until the process ends
    return *instance;
}
} // namespace

void addDeviceOpener(tDeviceOpener opener)
{
    tOpeners& o = openers();
    std::lock_guard guard(o.lock);
    o.openers.push_back(std::move(opener));
}

bool openDevice(std::u16string_view path, DWORD desiredAccess, DWORD creationDisposition,
                DWORD flagsAndAttributes, HANDLE& handle)
{
    // The list is copied and the lock released before any opener runs, so an opener that blocks,
    // or registers another opener, does not hold or deadlock on the non-recursive mutex.
    std::vector<tDeviceOpener> copy;
    {
        tOpeners& o = openers();
        std::lock_guard guard(o.lock);
        copy = o.openers;
    }
    for (const auto& opener : copy)
    {
        if (opener(path, desiredAccess, creationDisposition, flagsAndAttributes, handle))
            return true;
    }
    return false;
}
} // namespace qxwin::detail
