/*
 * Keeps the FileContainerStorage that an item window is attached to alive alongside it. release
 * detaches the window before freeing the container, and the destructor calls release, so the
 * window is gone before its container.
 */
#include "qx/gp/FileContainerItemStorage.h"

#include "qx/gp/FileContainer.h"

namespace QX::GP
{
FileContainerItemStorage::FileContainerItemStorage() = default;

FileContainerItemStorage::~FileContainerItemStorage()
{
    release();
}

void FileContainerItemStorage::setContainer(std::unique_ptr<FileContainerStorage> container,
                                            bool partsLocked)
{
    m_pContainer = std::move(container);
    m_bPartsLocked = partsLocked;
}

void FileContainerItemStorage::release()
{
    detach();
    m_pContainer.reset();
    m_bPartsLocked = false;
}
} // namespace QX::GP
