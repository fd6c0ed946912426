/*
 * Gives IStorage access to a disk file through a C stdio stream, optionally with an exclusive
 * whole-file lock held from open to close. open checks mode and lock, may create the file, opens
 * the stream and locks it. read, write and seek keep m_nState, and m_eLastTransfer records whether
 * the last transfer was a read or a write, so prepareTransfer can insert the seek stdio needs
 * between them. The cached size is refreshed on open, flush and getSize.
 */
#include "qx/gp/FileStorage.h"

#include "win/Files.h"
#include "win/Handles.h"
#include "win/StdioFiles.h"

#include <cstring>
#include <sys/stat.h>

namespace QX::GP
{
namespace
{
// Passes only a path naming a file whose type is known and is not the unknown type.
bool hasKnownFileType(const FilePath& path)
{
    return path.isFile() && path.getFileType() &&
           path.getFileType() != FileTypeRegistry::getUnknownType();
}

// Gets the Win32 handle behind a stdio stream, which LockFileEx and UnlockFileEx need.
HANDLE handleOf(FILE* file)
{
    const std::intptr_t handle = _get_osfhandle(_fileno(file));
    return handle == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

// A zeroed OVERLAPPED makes the lock range start at offset 0.
OVERLAPPED wholeFileStart()
{
    OVERLAPPED overlapped;
    std::memset(&overlapped, 0, sizeof(overlapped));
    return overlapped;
}
} // namespace

FileStorage::FileStorage() = default;

FileStorage::~FileStorage()
{
    close();
}

bool FileStorage::open(const FilePath& path, int mode, int lock)
{
    close();
    const char16_t* stdioMode = nullptr;
    switch (mode)
    {
    case eMode_Read:
        stdioMode = u"rb";
        break;
    case eMode_Write:
        // Pure write mode, which truncates, is allowed only for files of a known type; otherwise
        // stdioMode stays null and open fails.
        if (hasKnownFileType(path))
            stdioMode = u"wb";
        break;
    case eMode_ReadWrite:
        stdioMode = u"r+b";
        break;
    default:
        break;
    }
    // An unknown mode or lock value fails before any file is touched and leaves the storage in the
    // error state.
    if (!stdioMode || (lock != eLock_None && lock != eLock_FailIfLocked && lock != eLock_Wait))
    {
        m_nState = eState_Error;
        return false;
    }
    const String& full = path.getFullPath();
    // For read-write this lets "r+b", which needs an existing file, open a new one.
    if ((mode == eMode_Write || mode == eMode_ReadWrite) && hasKnownFileType(path))
    {
        // A missing file of a known type is made first; CREATE_NEW leaves an existing one alone.
        HANDLE created =
            CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE | STANDARD_RIGHTS_ALL, 0,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created != INVALID_HANDLE_VALUE)
            CloseHandle(created);
    }
    FILE* file = _wfopen(full.c_str(), stdioMode);
    if (!file)
    {
        m_nState = eState_Error;
        return false;
    }
    if (lock != eLock_None)
    {
        HANDLE handle = handleOf(file);
        OVERLAPPED overlapped = wholeFileStart();
        // The lock is exclusive over the largest range, with both length halves at 0xFFFFFFFF.
        // eLock_Wait blocks until the lock is granted; eLock_FailIfLocked fails at once if someone
        // else holds it.
        DWORD flags = LOCKFILE_EXCLUSIVE_LOCK;
        if (lock == eLock_FailIfLocked)
            flags |= LOCKFILE_FAIL_IMMEDIATELY;
        if (handle == INVALID_HANDLE_VALUE ||
            !LockFileEx(handle, flags, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &overlapped))
        {
            // The stream is closed when locking fails, so no open handle is left behind.
            std::fclose(file);
            m_nState = eState_Error;
            return false;
        }
    }
    m_pFile = file;
    m_nState = eState_Good;
    m_bLocked = lock != eLock_None;
    m_nMode = mode;
    m_path = path;
    m_eLastTransfer = eLastTransfer_None;
    m_nSize = readSizeFromFile();
    return true;
}

void FileStorage::close()
{
    if (m_pFile)
    {
        if (m_bLocked)
        {
            // Buffered bytes are flushed while the lock is still held, before unlocking.
            std::fflush(m_pFile);
            HANDLE handle = handleOf(m_pFile);
            OVERLAPPED overlapped = wholeFileStart();
            if (handle != INVALID_HANDLE_VALUE)
                UnlockFileEx(handle, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &overlapped);
        }
        std::fclose(m_pFile);
    }
    // Every member returns to the closed state, even when no file was open.
    m_pFile = nullptr;
    m_nMode = eMode_Closed;
    m_nState = eState_Closed;
    m_nSize = 0;
    m_path.clear();
    m_bLocked = false;
    m_eLastTransfer = eLastTransfer_None;
}

void FileStorage::flush()
{
    if (!m_pFile)
    {
        m_nState = eState_Error;
        return;
    }
    // Bytes that could not be handed on are lost: the storage is no longer good.
    if (std::fflush(m_pFile) != 0)
        m_nState = eState_Error;
    m_eLastTransfer = eLastTransfer_None;
    // The size is read again after flushing, so it includes the bytes just written.
    m_nSize = readSizeFromFile();
}

s64 FileStorage::getSize()
{
    // Only writable storage can change size, so read-only storage returns the size cached at open.
    // Pending writes are flushed first so that fstat sees them.
    if (m_pFile && (m_nMode & eMode_Write))
    {
        if (m_eLastTransfer == eLastTransfer_Write)
        {
            std::fflush(m_pFile);
            m_eLastTransfer = eLastTransfer_None;
        }
        m_nSize = readSizeFromFile();
    }
    return m_nSize;
}

s64 FileStorage::readSizeFromFile()
{
    struct stat info;
    if (!m_pFile || fstat(_fileno(m_pFile), &info) != 0)
        return 0;
    return static_cast<s64>(info.st_size);
}

// C stdio needs a flush or positioning call between a write and a following read, and the reverse.
// A zero seek from the current position supplies it when the direction changes.
void FileStorage::prepareTransfer(eLastTransfer next)
{
    if (m_eLastTransfer != eLastTransfer_None && m_eLastTransfer != next)
        _fseeki64(m_pFile, 0, SEEK_CUR);
    m_eLastTransfer = next;
}

int FileStorage::read(void* buffer, int size)
{
    if (!m_pFile || !canTransfer() || size < 0 || (size > 0 && !buffer))
        return 0;
    prepareTransfer(eLastTransfer_Read);
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), m_pFile);
    // A short read, including one that hits end of file, sets the error state. End is set only
    // when the full count arrived and stdio already flags end of file.
    if (got == static_cast<std::size_t>(size))
        m_nState = std::feof(m_pFile) ? eState_End : eState_Good;
    else
        m_nState = eState_Error;
    return static_cast<int>(got);
}

int FileStorage::write(const void* data, int size)
{
    if (!m_pFile || !canTransfer() || size < 0 || (size > 0 && !data))
        return 0;
    prepareTransfer(eLastTransfer_Write);
    const std::size_t put = std::fwrite(data, 1, static_cast<std::size_t>(size), m_pFile);
    // A partial write returns 0 and sets the error state, not the count actually written.
    if (put == static_cast<std::size_t>(size))
    {
        m_nState = eState_Good;
        return size;
    }
    m_nState = eState_Error;
    return 0;
}

s64 FileStorage::getPosition64()
{
    if (!m_pFile)
        return -1;
    const s64 position = _ftelli64(m_pFile);
    if (position < 0)
    {
        m_nState = eState_Error;
        return -1;
    }
    return position;
}

void FileStorage::seek64(s64 offset, int whence)
{
    if (!m_pFile)
        return;
    if (whence == eWhence_Current && !isGood())
        return;
    // After this check whence goes to _fseeki64 unchanged.
    if (whence != eWhence_Start && whence != eWhence_Current && whence != eWhence_End)
        return;
    if (_fseeki64(m_pFile, offset, whence) != 0)
    {
        m_nState = eState_Error;
        return;
    }
    // A successful seek also meets stdio's rule between reads and writes, so the next transfer
    // needs no extra seek. It also clears a closed or error state.
    m_eLastTransfer = eLastTransfer_None;
    if (m_nState == eState_Closed || m_nState == eState_Error)
        m_nState = eState_Good;
}
} // namespace QX::GP
