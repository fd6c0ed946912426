/*
 * Provides the base of all framework objects: their tree, their lifetime, their typed contexts and
 * the mapping from handles to objects. attach sets the optional parent, records the callbacks and
 * an optional context from the attributes, and gives the object a handle in the handle table; each
 * child holds one reference on its parent. deleteObject marks the object as deleting, deletes its
 * children in reverse order, runs dispose and the cleanup callback, unlinks from the parent and
 * drops one reference. When the count reaches zero, destroy runs the destroy callback, retires the
 * handle, frees the object and then releases the parent. A single recursive framework mutex guards
 * the tree and the context lists, and lookup reports bad handles or wrong kinds as WDF_VIOLATION.
 */
#include "HandleTable.h"

#include "../Internal.h"

#include <km/fx/FxDevice.h>
#include <km/fx/FxDriver.h>

#include <algorithm>

namespace km::fx
{

const char* kindName(ObjectKind kind)
{
    switch (kind)
    {
    case ObjectKind::Generic:
        return "object";
    case ObjectKind::Driver:
        return "driver";
    case ObjectKind::Device:
        return "device";
    case ObjectKind::Queue:
        return "queue";
    case ObjectKind::Request:
        return "request";
    case ObjectKind::FileObject:
        return "file object";
    case ObjectKind::SpinLock:
        return "spin lock";
    case ObjectKind::WaitLock:
        return "wait lock";
    case ObjectKind::Timer:
        return "timer";
    case ObjectKind::WorkItem:
        return "work item";
    case ObjectKind::Memory:
        return "memory object";
    case ObjectKind::IoTarget:
        return "I/O target";
    case ObjectKind::UsbDevice:
        return "USB device";
    case ObjectKind::UsbInterface:
        return "USB interface";
    case ObjectKind::UsbPipe:
        return "USB pipe";
    case ObjectKind::Key:
        return "registry key";
    case ObjectKind::Other:
        break;
    }
    return "framework object";
}

std::recursive_mutex& frameworkMutex()
{
    // Recursive, so code that holds it can still call members such as parent or context, which
    // lock it again.
    static std::recursive_mutex mutex;
    return mutex;
}

void violation(const std::string& message)
{
    detail::bugCheck(WDF_VIOLATION, message);
}

FxObject::FxObject(ObjectKind kind) : m_kind(kind) {}

FxObject::~FxObject()
{
    // Each context is unregistered before its memory goes with m_contexts, so
    // WdfObjectContextGetObject no longer maps that memory to this object.
    for (Context& context : m_contexts)
    {
        handleTable().forgetContext(context.memory.get());
    }
}

NTSTATUS FxObject::attach(FxObject* parent, const WDF_OBJECT_ATTRIBUTES* attributes)
{
    if (attributes != nullptr)
    {
        // A wrong Size is refused before any callback or context is stored.
        if (attributes->Size != sizeof(WDF_OBJECT_ATTRIBUTES))
        {
            return STATUS_INFO_LENGTH_MISMATCH;
        }
        m_cleanup = attributes->EvtCleanupCallback;
        m_destroy = attributes->EvtDestroyCallback;
        if (attributes->ContextTypeInfo != nullptr)
        {
            PVOID ignored;
            NTSTATUS status = allocateContext(attributes, &ignored);
            if (!NT_SUCCESS(status))
            {
                return status;
            }
        }
    }
    std::lock_guard lock(frameworkMutex());
    if (parent != nullptr)
    {
        // A parent that is being deleted takes no new children, since its child list was copied
        // when its deletion began and a later child would never be deleted with it.
        if (parent->m_deleting)
        {
            return STATUS_DELETE_PENDING;
        }
        parent->m_children.push_back(this);
        parent->reference(); // a parent outlives its children
    }
    m_parent = parent;
    // The handle is issued last, so an attach that fails leaves no handle to the object.
    m_handle = handleTable().insert(this);
    return STATUS_SUCCESS;
}

FxObject* FxObject::parent() const
{
    std::lock_guard lock(frameworkMutex());
    return m_parent;
}

FxDriver* FxObject::driver()
{
    std::lock_guard lock(frameworkMutex());
    // Walks up from this object itself, so a driver returns itself and any other object returns
    // its nearest driver ancestor.
    for (FxObject* object = this; object != nullptr; object = object->m_parent)
    {
        if (object->m_kind == ObjectKind::Driver)
        {
            return static_cast<FxDriver*>(object);
        }
    }
    return nullptr;
}

FxDevice* FxObject::device()
{
    std::lock_guard lock(frameworkMutex());
    for (FxObject* object = this; object != nullptr; object = object->m_parent)
    {
        if (object->m_kind == ObjectKind::Device)
        {
            return static_cast<FxDevice*>(object);
        }
    }
    return nullptr;
}

PVOID FxObject::context(PCWDF_OBJECT_CONTEXT_TYPE_INFO typeInfo)
{
    std::lock_guard lock(frameworkMutex());
    for (Context& context : m_contexts)
    {
        // The stored types are unique ones, so a lookup passes either with that unique type itself
        // or with the type whose UniqueType it is.
        if (context.type == typeInfo || context.type->UniqueType == typeInfo)
        {
            return context.memory.get();
        }
    }
    return nullptr;
}

NTSTATUS FxObject::allocateContext(const WDF_OBJECT_ATTRIBUTES* attributes, PVOID* context)
{
    PCWDF_OBJECT_CONTEXT_TYPE_INFO type = attributes->ContextTypeInfo;
    if (type == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    // A type info with a UniqueType stands for that type, so aliases of one type share a single
    // context.
    PCWDF_OBJECT_CONTEXT_TYPE_INFO unique = type->UniqueType != nullptr ? type->UniqueType : type;
    std::lock_guard lock(frameworkMutex());
    for (Context& existing : m_contexts)
    {
        if (existing.type == unique)
        {
            *context = existing.memory.get();
            // Allocating the same type twice hands back the existing block with
            // STATUS_OBJECT_NAME_EXISTS and allocates nothing.
            return STATUS_OBJECT_NAME_EXISTS;
        }
    }
    // The override can only enlarge the size, and a size of zero still gets one byte, so each
    // context has its own address to register in the handle table.
    size_t size = std::max(unique->ContextSize, attributes->ContextSizeOverride);
    Context entry{unique, std::make_unique<uint8_t[]>(size == 0 ? 1 : size)};
    *context = entry.memory.get();
    handleTable().registerContext(entry.memory.get(), this);
    m_contexts.push_back(std::move(entry));
    return STATUS_SUCCESS;
}

void FxObject::reference()
{
    ++m_references;
}

void FxObject::release()
{
    // Reaching zero destroys the object at once on this thread, so nothing may touch it after a
    // release that could be the last.
    if (--m_references == 0)
    {
        destroy();
    }
}

bool FxObject::isDeleting() const
{
    std::lock_guard lock(frameworkMutex());
    return m_deleting;
}

bool FxObject::hasChildOfKind(ObjectKind kind) const
{
    std::lock_guard lock(frameworkMutex());
    for (const FxObject* child : m_children)
    {
        if (child->m_kind == kind)
        {
            return true;
        }
    }
    return false;
}

void FxObject::deleteObject()
{
    std::vector<FxObject*> children;
    {
        std::lock_guard lock(frameworkMutex());
        if (m_deleting)
        {
            return;
        }
        m_deleting = true;
        // A copy, because each child erases itself from m_children while it is being deleted.
        children = m_children;
    }
    // Children go in reverse order, the most recently attached first.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        (*it)->deleteObject();
    }
    // dispose runs after all children are deleted and before the cleanup callback.
    dispose();
    if (m_cleanup != nullptr)
    {
        m_cleanup(m_handle);
    }
    {
        std::lock_guard lock(frameworkMutex());
        if (m_parent != nullptr)
        {
            std::erase(m_parent->m_children, this);
        }
    }
    // If nothing else holds a reference, the object is destroyed right here.
    release();
}

void FxObject::destroy()
{
    if (m_destroy != nullptr)
    {
        m_destroy(m_handle);
    }
    FxObject* parent;
    {
        std::lock_guard lock(frameworkMutex());
        parent = m_parent;
        // A deleting object has already unlinked itself in deleteObject; one that reaches zero
        // without deleteObject unlinks here.
        if (parent != nullptr && !m_deleting)
        {
            std::erase(parent->m_children, this);
        }
    }
    if (m_handle != nullptr)
    {
        handleTable().retire(m_handle, m_retiredReason);
    }
    delete this;
    // The parent is released last, after this object is freed, and that release may destroy the
    // parent in turn.
    if (parent != nullptr)
    {
        parent->release();
    }
}

FxObject* lookup(const void* handle, const ObjectKind* kind, const char* routine)
{
    std::string reason;
    // find writes into reason why a handle is not found, and that reason goes into the violation
    // message.
    FxObject* object = handleTable().find(handle, reason);
    if (object == nullptr)
    {
        violation(std::string(routine) + " called with " + reason);
        return nullptr;
    }
    if (kind != nullptr && object->kind() != *kind)
    {
        violation(std::string(routine) + " called with the handle of a " +
                  kindName(object->kind()) + " where a " + kindName(*kind) + " belongs");
        return nullptr;
    }
    return object;
}

} // namespace km::fx

using namespace km::fx;

PVOID WdfObjectGetTypedContextWorker(WDFOBJECT handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO typeInfo)
{
    FxObject* object = lookup(handle, nullptr, "WdfObjectGetTypedContextWorker");
    return object == nullptr ? nullptr : object->context(typeInfo);
}

VOID WdfObjectDelete(WDFOBJECT handle)
{
    FxObject* object = lookup(handle, nullptr, "WdfObjectDelete");
    if (object == nullptr)
    {
        return;
    }
    // Objects that the framework owns are refused with a violation and left intact.
    if (!object->driverMayDelete())
    {
        violation(std::string("WdfObjectDelete of a ") + kindName(object->kind()) +
                  " that the framework owns");
        return;
    }
    object->deleteObject();
}

VOID WdfObjectReference(WDFOBJECT handle)
{
    if (FxObject* object = lookup(handle, nullptr, "WdfObjectReference"))
    {
        object->reference();
    }
}

VOID WdfObjectDereference(WDFOBJECT handle)
{
    if (FxObject* object = lookup(handle, nullptr, "WdfObjectDereference"))
    {
        object->release();
    }
}

NTSTATUS WdfObjectAllocateContext(WDFOBJECT handle, PWDF_OBJECT_ATTRIBUTES contextAttributes,
                                  PVOID* context)
{
    FxObject* object = lookup(handle, nullptr, "WdfObjectAllocateContext");
    if (object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    return object->allocateContext(contextAttributes, context);
}

WDFOBJECT WdfObjectContextGetObject(PVOID contextPointer)
{
    // Maps a context pointer back through the table in which allocateContext registered it.
    FxObject* object = handleTable().objectOfContext(contextPointer);
    if (object == nullptr)
    {
        violation("WdfObjectContextGetObject of memory that is no object context");
        return nullptr;
    }
    return object->handle();
}

NTSTATUS WdfObjectCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFOBJECT* object)
{
    FxObject* parent = nullptr;
    if (attributes != nullptr && attributes->ParentObject != nullptr)
    {
        parent = lookup(attributes->ParentObject, nullptr, "WdfObjectCreate");
        if (parent == nullptr)
        {
            return STATUS_INVALID_PARAMETER;
        }
    }
    else
    {
        // Without a parent, the generic object goes under the current driver; when no driver
        // exists, the parent is null and attach makes it a root object.
        parent = FxDriver::current();
    }
    auto* created = new FxObject(ObjectKind::Generic);
    NTSTATUS status = created->attach(parent, attributes);
    if (!NT_SUCCESS(status))
    {
        delete created;
        return status;
    }
    *object = created->handle();
    return STATUS_SUCCESS;
}
