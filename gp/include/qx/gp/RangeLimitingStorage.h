// QX::GP::RangeLimitingStorage: a window onto another storage; positions count from the window's
// start.
#pragma once

#include "qx/gp/IStorage.h"

namespace QX::GP
{
class RangeLimitingStorage : public IStorage
{
public:
    RangeLimitingStorage();
    ~RangeLimitingStorage() override;
    RangeLimitingStorage(const RangeLimitingStorage&) = delete;
    RangeLimitingStorage& operator=(const RangeLimitingStorage&) = delete;

    // A window of length bytes (0: to the inner storage's end) from start. The caller seeks the
    // inner storage to start first: attach fails when the inner position lies outside the
    // window, and then deletes an owned inner storage and leaves the window cleared.
    bool attach(s64 start, s64 length, IStorage* inner, bool ownsInner);
    // Clears the window (deleting an owned inner storage).
    void detach();

    // Reads stop at the window's end; reading exactly to it reports "end reached", asking for
    // more reads what is left and reports "error".
    int read(void* buffer, int size) override;
    // Writes are cut at the window's end the same way.
    int write(const void* data, int size) override;
    s64 getPosition64() override;
    // From the end, a positive offset counts back from the window's end. A negative offset is
    // refused except from the current position.
    void seek64(s64 offset, int whence) override;

    IStorage* getInner() const { return m_pInner; }
    s64 getStart() const { return m_nStart; }
    s64 getLength() const { return m_nLength; }

private:
    // The inner position when it lies inside the window, else -1.
    s64 innerPositionInWindow();

    IStorage* m_pInner = nullptr;
    bool m_bOwnsInner = false;
    s64 m_nStart = 0;
    s64 m_nLength = 0;
};
} // namespace QX::GP
