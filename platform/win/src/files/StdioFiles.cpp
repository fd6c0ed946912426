/*
 * Implements CRT file functions on top of stdio. _wfopen maps the wide path with toNativePath and
 * opens it with fopen. _get_osfhandle keeps a process-wide map, guarded by a mutex, from each
 * descriptor to a FileObject handle together with the device and inode it named. Repeated calls
 * for the same open file return the same handle, and a descriptor reused for another file gets a
 * new one.
 */
#include "FileObject.h"
#include "NativePath.h"

#include "win/Handles.h"
#include "win/StdioFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

using namespace qxwin::detail;

namespace
{
// The handle _get_osfhandle gave for a descriptor, with the file it named then, so a descriptor
// number reused for another file gets a handle of its own.
struct tDescriptorHandle
{
    HANDLE handle;
    dev_t device;
    ino_t inode;
};

struct tDescriptorHandles
{
    std::mutex lock;
    std::map<int, tDescriptorHandle> byDescriptor;
};

tDescriptorHandles& descriptorHandles()
{
    static tDescriptorHandles* instance = new tDescriptorHandles; // lives until the process ends
    return *instance;
}
} // namespace

FILE* _wfopen(LPCWSTR fileName, LPCWSTR mode)
{
    if (!fileName || !mode)
    {
        errno = EINVAL;
        return nullptr;
    }
    std::string native;
    DWORD error = 0;
    if (!toNativePath(fileName, native, error))
    {
        // Any path-mapping failure is reported as EINVAL; the Win32 code is dropped.
        errno = EINVAL;
        return nullptr;
    }
    std::string narrowMode;
    for (const char16_t* c = mode; *c; ++c)
    {
        if (*c == u',')
            break; // ", ccs=..." encodings are not taken here
        // Characters outside ASCII in the mode are dropped.
        if (*c < 0x80)
            narrowMode += static_cast<char>(*c);
    }
    // The glibc "e" mode flag opens the descriptor with O_CLOEXEC.
    narrowMode += 'e'; // close on exec
    FILE* file = std::fopen(native.c_str(), narrowMode.c_str());
    if (!file)
        return nullptr;
    struct stat info;
    // fopen can open a folder for reading; such a stream is closed again and reported as EACCES.
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode))
    {
        std::fclose(file);
        errno = EACCES;
        return nullptr;
    }
    return file;
}

int _fileno(FILE* stream)
{
    return stream ? fileno(stream) : -1;
}

std::intptr_t _get_osfhandle(int fd)
{
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0)
    {
        errno = EBADF;
        return -1;
    }
    tDescriptorHandles& handles = descriptorHandles();
    std::lock_guard guard(handles.lock);
    auto it = handles.byDescriptor.find(fd);
    if (it != handles.byDescriptor.end())
    {
        // The cached handle is reused only while it names the same file and still resolves to a
        // FileObject, for example when CloseHandle has not removed it. Otherwise the old entry is
        // dropped below.
        if (it->second.device == info.st_dev && it->second.inode == info.st_ino &&
            referenceHandleAs<FileObject>(it->second.handle))
            return reinterpret_cast<std::intptr_t>(it->second.handle);
        removeHandle(it->second.handle);
        handles.byDescriptor.erase(it);
    }
    HANDLE handle = insertHandle(std::make_shared<FileObject>(fd, false));
    if (!handle)
    {
        errno = ENOMEM;
        return -1;
    }
    // Example: fd 5 is closed and then reopened on another file. Its inode differs, so this stores
    // a new handle for 5.
    handles.byDescriptor[fd] = tDescriptorHandle{handle, info.st_dev, info.st_ino};
    return reinterpret_cast<std::intptr_t>(handle);
}

LONGLONG _ftelli64(FILE* stream)
{
    // ftello also returns -1 on its own failure.
    return stream ? static_cast<LONGLONG>(ftello(stream)) : -1;
}

int _fseeki64(FILE* stream, LONGLONG offset, int origin)
{
    if (!stream)
    {
        errno = EINVAL;
        return -1;
    }
    return fseeko(stream, static_cast<off_t>(offset), origin);
}
