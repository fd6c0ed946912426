// File streams: a plain file through an embedded file storage, or an item inside a file
// container through an embedded item storage.
#pragma once

#include "qx/gp/FileContainerItemStorage.h"
#include "qx/gp/FilePath.h"
#include "qx/gp/FileStorage.h"
#include "qx/gp/Stream.h"

namespace QX::GP
{
template <class TStream> class FileStreamBase : public TStream
{
public:
    FileStreamBase() { this->setStorage(&m_fileStorage); }
    ~FileStreamBase() override { m_itemStorage.release(); }

    // Opens the item that the path's container subpath names (a plain file is opened with
    // getFileStorage().open instead). A container held from an earlier open is released first.
    // On success the caller makes getItemStorage() the active storage.
    bool open(const FilePath& path, int mode, int lock);

    // Either of the two: the item when the path is a file with a subpath, else the plain file;
    // the storage opened becomes the active one.
    bool openFileOrItem(const FilePath& path, int mode, int lock)
    {
        if (path.isFile() && !path.getSubpath().empty())
        {
            if (!open(path, mode, lock))
                return false;
            this->setStorage(&m_itemStorage);
            return true;
        }
        this->setStorage(&m_fileStorage);
        return m_fileStorage.open(path, mode, lock);
    }

    FileStorage& getFileStorage() { return m_fileStorage; }
    FileContainerItemStorage& getItemStorage() { return m_itemStorage; }

private:
    FileStorage m_fileStorage;
    FileContainerItemStorage m_itemStorage;
};

class FileStream : public FileStreamBase<Stream>
{
};

extern template class FileStreamBase<Stream>;
} // namespace QX::GP
