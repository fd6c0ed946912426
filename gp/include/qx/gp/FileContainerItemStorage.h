// QX::GP::FileContainerItemStorage: the window onto one item of a file container, owning the
// container while the window is in use.
#pragma once

#include "qx/gp/RangeLimitingStorage.h"

#include <memory>

namespace QX::GP
{
class FileContainerStorage;

class FileContainerItemStorage : public RangeLimitingStorage
{
public:
    FileContainerItemStorage();
    ~FileContainerItemStorage() override;

    // Takes the container the window looks into (attach it first, not owning the inner storage).
    void setContainer(std::unique_ptr<FileContainerStorage> container, bool partsLocked);
    // Clears the window, then deletes the container.
    void release();

    FileContainerStorage* getContainer() const { return m_pContainer.get(); }
    bool arePartsLocked() const { return m_bPartsLocked; }

private:
    std::unique_ptr<FileContainerStorage> m_pContainer;
    bool m_bPartsLocked = false;
};
} // namespace QX::GP
