// One client of the streaming engine: a user-mode program that handed over a shared buffer on
// one open handle, or the kernel-streaming client of the child device.
#pragma once

#include "PoolObject.h"
#include "UserBufferMapping.h"
#include "UserEventRef.h"

#include <km/Wdf.h>

#include <qorx4/AudioBuffer.h>
#include <qorx4/SharedBuffer.h>

enum eClientKind : ULONG
{
    CLIENT_KIND_SHARED_BUFFER = 1,    // the shared-buffer client of one open handle
    CLIENT_KIND_KERNEL_STREAMING = 2, // the kernel-streaming client of the child device
};

class KSClient : public PoolObject
{
public:
    explicit KSClient(ULONG kind, WDFFILEOBJECT fileObject = nullptr)
        : m_nKind(kind), m_hFileObject(fileObject)
    {
    }

    bool isSharedBuffer() const { return m_nKind == CLIENT_KIND_SHARED_BUFFER; }
    bool isKernelStreaming() const { return m_nKind == CLIENT_KIND_KERNEL_STREAMING; }
    // Whether the output step serves this record: an active kernel-streaming client, or an
    // active shared-buffer client whose buffer is mapped and checked.
    bool isServed() const
    {
        return m_bActive && (isKernelStreaming() || m_sharedBuffer.isMapped());
    }

    // Forgets the shared buffer: the output step stops reading it at once (under the list
    // lock), the pages are unlocked later by releaseMapping (PASSIVE_LEVEL).
    void detachSharedBuffer() { m_sharedBuffer = SharedClientBuffer(); }
    void releaseMapping() { m_bufferMapping.unmap(); }

    KSClient* m_pPrevious = nullptr;
    KSClient* m_pNext = nullptr;
    const ULONG m_nKind;
    // Device input decoded for this client, and its output waiting to be mixed.
    AudioBuffer inBuffer;
    AudioBuffer outBuffer;
    const WDFFILEOBJECT m_hFileObject;
    UserEventRef m_notificationEvent; // signalled with every new reset reason
    UserEventRef m_periodEvent;       // signalled with every completed driver period
    UserBufferMapping m_bufferMapping;
    // The mapped buffer seen through the geometry checked at mapping; unmapped while the
    // record has no checked buffer.
    SharedClientBuffer m_sharedBuffer;
    volatile ULONG m_nResetReason = 0;
    ULONG m_nFramesDone = 0; // frames already written into the current input slot
    ULONG m_nNextSlot = 0;   // period counter value of the next output slot to read
    bool m_bActive = false;
};
