// QX::GP::IStorage: a positioned byte store with a small state machine.
//
// States: 0 closed, 1 good, 2 end reached, 3 error. A successful open, attach or seek makes the
// storage good; a read or seek that arrives exactly at the end makes it "end reached"; any
// failure makes it "error", which blocks reading and writing until a seek from the start or the
// end succeeds. No storage throws: failures show in the state and the returned counts.
#pragma once

#include "qx/gp/Types.h"

namespace QX::GP
{
class IStorage
{
public:
    enum eMode : int
    {
        eMode_Closed = 0,
        eMode_Read = 1,
        eMode_Write = 2,
        eMode_ReadWrite = 3,
    };

    enum eState : int
    {
        eState_Closed = 0,
        eState_Good = 1,
        eState_End = 2,
        eState_Error = 3,
    };

    enum eWhence : int
    {
        eWhence_Start = 0,
        eWhence_Current = 1,
        eWhence_End = 2,
    };

    virtual ~IStorage();

    virtual bool isOpen() const { return m_nState != eState_Closed; }
    // Refused (0) unless the state is good or end reached.
    virtual int read(void* buffer, int size) = 0;
    virtual int write(const void* data, int size) = 0;
    // getPosition64 cut to 32 bits.
    virtual int getPosition() { return static_cast<int>(getPosition64()); }
    // -1 when not open or on error.
    virtual s64 getPosition64() = 0;
    virtual void seek(int offset, int whence) { seek64(offset, whence); }
    virtual void seek64(s64 offset, int whence) = 0;

    bool isGood() const { return m_nState == eState_Good || m_nState == eState_End; }
    int getMode() const { return m_nMode; }
    int getState() const { return m_nState; }

protected:
    bool canTransfer() const { return isGood(); }

    int m_nMode = eMode_Closed;
    int m_nState = eState_Closed;
};
} // namespace QX::GP
