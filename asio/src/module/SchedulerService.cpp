/*
 * Keeps the scheduler service's library handle and three entry points in one global record.
 * Loading fills a local record and copies it into the global only when all three entry points
 * resolve, so readers see either all of them or none; unloading frees the library and clears the
 * record. Joining and leaving a task check the entry points they call and return null or do
 * nothing while the record is empty.
 */
#include "SchedulerService.h"

#include "win/Avrt.h"
#include "win/Libraries.h"
#include "win/SystemInfo.h"

#include <string>

namespace
{
// Either every entry point is set or none is. Written only by module start-up and shut-down,
// read by the streaming threads while the module is up.
struct tSchedulerService
{
    HMODULE module = nullptr;
    tAvSetMmThreadCharacteristicsW setCharacteristics = nullptr;
    tAvSetMmThreadPriority setPriority = nullptr;
    tAvRevertMmThreadCharacteristics revertCharacteristics = nullptr;
};

tSchedulerService g_service;

template <class F> F entryPoint(HMODULE module, const char* name)
{
    // The address goes through a plain function pointer type before the cast to F.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::u16string serviceLibraryPath()
{
    // With a null buffer and size 0 the call returns the size needed, terminator included; 0 means
    // it failed.
    const UINT size = GetSystemDirectoryW(nullptr, 0);
    if (size == 0)
        return {};
    std::u16string folder(size, u'\0');
    const UINT length = GetSystemDirectoryW(folder.data(), size);
    // A length at or above size means the buffer was too small, for example if the folder changed
    // between the two calls; on success the length excludes the terminator.
    if (length == 0 || length >= size)
        return {};
    folder.resize(length);
    return folder + u"\\Avrt.dll";
}
} // namespace

void loadSchedulerService()
{
    const std::u16string path = serviceLibraryPath();
    if (path.empty())
        return;
    tSchedulerService service;
    service.module = LoadLibraryW(path.c_str());
    if (!service.module)
        return;
    service.setCharacteristics =
        entryPoint<tAvSetMmThreadCharacteristicsW>(service.module, "AvSetMmThreadCharacteristicsW");
    service.setPriority =
        entryPoint<tAvSetMmThreadPriority>(service.module, "AvSetMmThreadPriority");
    service.revertCharacteristics = entryPoint<tAvRevertMmThreadCharacteristics>(
        service.module, "AvRevertMmThreadCharacteristics");
    if (!service.setCharacteristics || !service.setPriority || !service.revertCharacteristics)
    {
        FreeLibrary(service.module);
        return;
    }
    g_service = service;
}

void unloadSchedulerService()
{
    if (g_service.module)
        FreeLibrary(g_service.module);
    g_service = {};
}

HANDLE joinProAudioTask()
{
    if (!g_service.setCharacteristics || !g_service.setPriority)
        return nullptr;
    DWORD taskIndex = 0;
    HANDLE task = g_service.setCharacteristics(u"Pro Audio", &taskIndex);
    if (!task)
        return nullptr;
    g_service.setPriority(task, AVRT_PRIORITY_HIGH);
    return task;
}

void leaveSchedulerTask(HANDLE task)
{
    if (task && g_service.revertCharacteristics)
        g_service.revertCharacteristics(task);
}
