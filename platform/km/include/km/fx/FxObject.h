// The framework's object model, for code that extends the framework (new object kinds such as
// USB targets): handles, parents and children, typed contexts, references and deletion.
#pragma once

#include <km/Wdf.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace km::fx
{

enum class ObjectKind
{
    Generic,
    Driver,
    Device,
    Queue,
    Request,
    FileObject,
    SpinLock,
    WaitLock,
    Timer,
    WorkItem,
    Memory,
    IoTarget,
    UsbDevice,
    UsbInterface,
    UsbPipe,
    Key,
    Other,
};

const char* kindName(ObjectKind kind);

class FxDriver;
class FxDevice;

class FxObject
{
public:
    explicit FxObject(ObjectKind kind);
    virtual ~FxObject();
    FxObject(const FxObject&) = delete;
    FxObject& operator=(const FxObject&) = delete;

    // Gives the object its handle, its parent (may be null) and what the attributes ask for
    // (context, cleanup and destroy callbacks). Called once, right after construction; on
    // failure the object is not registered and the caller deletes it with plain delete.
    NTSTATUS attach(FxObject* parent, const WDF_OBJECT_ATTRIBUTES* attributes);

    ObjectKind kind() const { return m_kind; }
    WDFOBJECT handle() const { return m_handle; }
    FxObject* parent() const;
    // The nearest object of that kind among this object and its ancestors, or null.
    FxDriver* driver();
    FxDevice* device();

    PVOID context(PCWDF_OBJECT_CONTEXT_TYPE_INFO typeInfo);
    NTSTATUS allocateContext(const WDF_OBJECT_ATTRIBUTES* attributes, PVOID* context);

    void reference();
    void release();

    // Deletes the object: its children first (newest first), then its own teardown, then its
    // cleanup callback, then it leaves its parent. The handle stays valid while references
    // remain; the destroy callback runs when the last one goes.
    void deleteObject();
    bool isDeleting() const;
    bool hasChildOfKind(ObjectKind kind) const;

    // Whether WdfObjectDelete may delete it; the framework owns some objects outright.
    virtual bool driverMayDelete() const { return true; }

protected:
    // Kind-specific teardown, run during deletion after the children are gone.
    virtual void dispose() {}
    // What a stale handle of this object is reported as ("deleted object", "completed request").
    void setRetiredReason(const char* reason) { m_retiredReason = reason; }

private:
    struct Context
    {
        PCWDF_OBJECT_CONTEXT_TYPE_INFO type;
        std::unique_ptr<uint8_t[]> memory;
    };

    void destroy();

    const ObjectKind m_kind;
    WDFOBJECT m_handle = nullptr;
    FxObject* m_parent = nullptr;
    std::vector<FxObject*> m_children;
    std::vector<Context> m_contexts;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP m_cleanup = nullptr;
    PFN_WDF_OBJECT_CONTEXT_DESTROY m_destroy = nullptr;
    std::atomic<long> m_references{1};
    bool m_deleting = false;
    const char* m_retiredReason = "deleted object";
};

// The object behind a handle, of the given kind (any kind when null). A stale or foreign
// handle stops the system with WDF_VIOLATION naming routine; the result is then null.
FxObject* lookup(const void* handle, const ObjectKind* kind, const char* routine);

template <class T> T* resolve(const void* handle, const char* routine)
{
    ObjectKind kind = T::KIND;
    return static_cast<T*>(lookup(handle, &kind, routine));
}

// Guards the object tree and the state the framework keeps per object.
std::recursive_mutex& frameworkMutex();

// Reports a broken framework rule (WDF_VIOLATION).
void violation(const std::string& message);

} // namespace km::fx
