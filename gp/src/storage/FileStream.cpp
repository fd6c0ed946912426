/*
 * Opens a file through a FileContainerStorage and exposes only its innermost item as the stream's
 * data. The container is attached by raw pointer first and handed to m_itemStorage afterwards, so
 * a failure at any step frees it through its unique_ptr. An empty or missing item fails the open.
 */
#include "qx/gp/FileStream.h"

#include "qx/gp/FileContainer.h"

namespace QX::GP
{
template <class TStream>
bool FileStreamBase<TStream>::open(const FilePath& path, int mode, int lock)
{
    m_itemStorage.release();
    auto container = std::make_unique<FileContainerStorage>(lock);
    if (!container->open(path, mode, 0, INT64_MAX))
        return false;
    const FileContainerParser::tItemInfo* item = container->getInnermostItem();
    if (!item || item->size == 0)
        return false;
    // The container is placed at the item start before attaching, since the window takes the
    // container's current position as its own.
    container->seek64(item->start, IStorage::eWhence_Start);
    if (!container->isGood())
        return false;
    if (!m_itemStorage.attach(item->start, item->size, container.get(), false))
        return false;
    m_itemStorage.setContainer(std::move(container), lock != FileStorage::eLock_None);
    return true;
}

template class FileStreamBase<Stream>;
} // namespace QX::GP
