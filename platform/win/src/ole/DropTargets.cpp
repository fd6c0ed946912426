/*
 * Keeps a process-wide map from windows to their drop targets, guarded by a mutex.
 * RegisterDragDrop adds one reference for the map and RevokeDragDrop releases it after removing
 * the entry. A window holds at most one target at a time.
 */
#include "win/ComInit.h"
#include "win/OleDragDrop.h"
#include "win/Window.h"

#include <map>
#include <mutex>

namespace
{
struct tTargets
{
    std::mutex lock;
    std::map<HWND, IDropTarget*> byWindow;
};

tTargets& targets()
{
    static tTargets* instance = new tTargets; // lives until the process ends
    return *instance;
}
} // namespace

HRESULT RegisterDragDrop(HWND window, LPDROPTARGET target)
{
    if (!target)
        return E_INVALIDARG;
    // When oleInitCount reports zero, registration fails with E_OUTOFMEMORY.
    if (qxwin::oleInitCount() == 0)
        return E_OUTOFMEMORY;
    if (!window || !IsWindow(window))
        return DRAGDROP_E_INVALIDHWND;
    tTargets& table = targets();
    {
        std::lock_guard guard(table.lock);
        // emplace leaves an existing entry in place, so a second registration fails and the first
        // target keeps its reference.
        if (!table.byWindow.emplace(window, target).second)
            return DRAGDROP_E_ALREADYREGISTERED;
    }
    target->AddRef();
    return S_OK;
}

HRESULT RevokeDragDrop(HWND window)
{
    IDropTarget* target = nullptr;
    tTargets& table = targets();
    {
        std::lock_guard guard(table.lock);
        const auto it = table.byWindow.find(window);
        if (it == table.byWindow.end())
            return DRAGDROP_E_NOTREGISTERED;
        target = it->second;
        table.byWindow.erase(it);
    }
    // The lock is no longer held while the target's Release runs.
    target->Release();
    return S_OK;
}

namespace qxwin
{
// Returns the pointer without AddRef; it stays valid only while the registration lasts or the
// caller holds its own reference.
IDropTarget* registeredDropTarget(HWND window)
{
    tTargets& table = targets();
    std::lock_guard guard(table.lock);
    const auto it = table.byWindow.find(window);
    return it == table.byWindow.end() ? nullptr : it->second;
}
} // namespace qxwin
