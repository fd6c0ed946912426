// QX::GP::MultiPartStorage: one logical byte space stored in several part storages, one after
// the other.
#pragma once

#include "qx/gp/IStorage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QX::GP
{
template <class TPart> class MultiPartStorage : public IStorage
{
public:
    MultiPartStorage();
    ~MultiPartStorage() override;
    MultiPartStorage(const MultiPartStorage&) = delete;
    MultiPartStorage& operator=(const MultiPartStorage&) = delete;

    // Open while at least one part slot exists.
    bool isOpen() const override { return !m_arrParts.empty(); }
    // Reads on through the following parts; reading exactly to the end of the last part
    // reports "end reached".
    int read(void* buffer, int size) override;
    // Fills each part up to its capacity, then goes on in the next.
    int write(const void* data, int size) override;
    s64 getPosition64() override;
    // From the end the offset counts back from the total size. The exact end is a valid
    // target.
    void seek64(s64 offset, int whence) override;

    // Opens part index (when needed) and makes it the current part.
    virtual bool openPart(int index) = 0;
    virtual void closePart(int index);
    virtual void close();
    virtual void flush() {}
    virtual s64 getTotalSize();
    virtual s64 getLimitA() const { return m_nLimitA; }
    virtual void setLimitA(s64 limit) { m_nLimitA = limit; }
    virtual s64 getMaxPartSize() const { return m_nMaxPartSize; }
    virtual void setMaxPartSize(s64 size) { m_nMaxPartSize = size; }
    virtual s64 getLimitB() const { return m_nLimitB; }
    virtual void setLimitB(s64 limit) { m_nLimitB = limit; }
    // The part holding a logical position and that part's logical start.
    virtual bool locatePosition(s64 position, int* partIndex, s64* partStart) = 0;
    // The maximum part size when writing, else the part's size.
    virtual s64 getPartCapacity(int index);
    // The open part's size (0 when not open).
    virtual s64 getPartSize(int index);
    // The sizes of parts 0 to count - 1 added up (saturating).
    virtual s64 getPartsSize(int count);

    // The number of parts the storage knows of.
    virtual int getPartCount() const { return static_cast<int>(m_arrParts.size()); }
    int getCurrentPartIndex() const { return m_nCurrentPart; }

protected:
    bool isWriting() const { return (m_nMode & eMode_Write) != 0; }
    TPart* part(int index) const;
    // Makes an open part current and positions it at offsetInPart.
    bool enterPart(int index, s64 offsetInPart);

    std::vector<std::unique_ptr<TPart>> m_arrParts;
    s64 m_nLimitA = INT64_MAX;
    s64 m_nLimitB = INT64_MAX;
    s64 m_nMaxPartSize = INT64_MAX;
    s64 m_nCurrentPartStart = 0;
    int m_nCurrentPart = -1;
    u32 m_nFlags = 0; // bit 0: cached part sizes are stale
};
} // namespace QX::GP
