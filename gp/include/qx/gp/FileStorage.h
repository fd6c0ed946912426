// QX::GP::FileStorage: a storage over a C stdio file, with optional whole-file locking.
#pragma once

#include "qx/gp/FilePath.h"
#include "qx/gp/IStorage.h"

#include <cstdio>

namespace QX::GP
{
class FileStorage : public IStorage
{
public:
    enum eLock : int
    {
        eLock_None = 0,
        eLock_FailIfLocked = 1, // fails at once while another holds the lock
        eLock_Wait = 2,         // waits until the lock is free
    };

    FileStorage();
    ~FileStorage() override;
    FileStorage(const FileStorage&) = delete;
    FileStorage& operator=(const FileStorage&) = delete;

    // Mode 1 reads ("rb"); mode 2 writes anew ("wb"), only for a file path of a known file type;
    // mode 3 reads and writes ("r+b"). Modes 2 and 3 create a missing file of a known type
    // first. A failed open leaves no file open and the state "error".
    bool open(const FilePath& path, int mode, int lock);
    void close();
    // Writes buffered data out and refreshes the cached size; "error" when nothing is open.
    void flush();
    // The cached size; re-read from the file first for a storage that writes.
    s64 getSize();

    // Open while a file is held (a failed open leaves the state "error" but nothing open).
    bool isOpen() const override { return m_pFile != nullptr; }
    int read(void* buffer, int size) override;
    int write(const void* data, int size) override;
    s64 getPosition64() override;
    void seek64(s64 offset, int whence) override;

    const FilePath& getPath() const { return m_path; }
    bool isLocked() const { return m_bLocked; }

private:
    enum eLastTransfer : int
    {
        eLastTransfer_None,
        eLastTransfer_Read,
        eLastTransfer_Write,
    };

    // stdio needs a positioning call between reading and writing on one stream.
    void prepareTransfer(eLastTransfer next);
    s64 readSizeFromFile();

    FilePath m_path;
    FILE* m_pFile = nullptr;
    s64 m_nSize = 0;
    bool m_bLocked = false;
    eLastTransfer m_eLastTransfer = eLastTransfer_None;
};
} // namespace QX::GP
