// The object behind a file handle: a descriptor of the file system.
#pragma once

#include "../handles/KernelObject.h"

#include <unistd.h>

namespace qxwin::detail
{
class FileObject : public KernelObject
{
public:
    // ownsDescriptor: the descriptor is closed with the object.
    FileObject(int fd, bool ownsDescriptor) : m_fd(fd), m_bOwnsDescriptor(ownsDescriptor) {}
    ~FileObject() override
    {
        if (m_bOwnsDescriptor && m_fd >= 0)
            ::close(m_fd);
    }
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd;
    bool m_bOwnsDescriptor;
};
} // namespace qxwin::detail
