// The objects behind handles and the process-wide handle table, for the stand-in's own areas.
#pragma once

#include "win/BaseTypes.h"

#include <functional>
#include <memory>
#include <string>

namespace qxwin
{
class ReplyPump;
}

namespace qxwin::detail
{
// Base of every object that a handle can name.
class KernelObject
{
public:
    virtual ~KernelObject() = default;
};

// An object that the wait functions can wait for.
class Waitable : public KernelObject
{
public:
    // A descriptor that poll reports readable while the object may be signalled.
    virtual int pollFd() const = 0;
    // Satisfies a wait when the object is signalled, without blocking: consumes the signal of
    // auto-reset events and semaphores, leaves it for manual-reset events and threads.
    virtual bool tryAcquire() = 0;
    // What reads the replies that may signal the object, for the threads that wait on it; null
    // when nothing does.
    virtual std::shared_ptr<ReplyPump> replyPump() const { return nullptr; }
};

// Enters an object and returns its new handle; null when the table cannot grow.
HANDLE insertHandle(std::shared_ptr<KernelObject> object);

// The object a handle names, or null. The calling thread's pseudo-handle names its thread
// object.
std::shared_ptr<KernelObject> referenceHandle(HANDLE handle);

template <class T> std::shared_ptr<T> referenceHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(referenceHandle(handle));
}

// Removes a table entry; false when the handle was not in the table.
bool removeHandle(HANDLE handle);

// Named kernel objects share one namespace. Finds the live object of that name, or, when there
// is none, makes one with create and registers it. existed tells which happened.
// A null result from create is passed on.
std::shared_ptr<KernelObject>
findOrCreateNamedObject(const std::u16string& name,
                        const std::function<std::shared_ptr<KernelObject>()>& create,
                        bool& existed);

// What the Create functions of named objects return: a new handle to the live object of that
// name (ERROR_ALREADY_EXISTS) or to one made with create (ERROR_SUCCESS); an empty name makes an
// unnamed object. Null with ERROR_INVALID_HANDLE when the name belongs to an object that is not
// of the kind isSameKind accepts, with ERROR_NOT_ENOUGH_MEMORY when create fails.
HANDLE createNamedHandle(LPCWSTR name, const std::function<std::shared_ptr<KernelObject>()>& create,
                         bool (*isSameKind)(const KernelObject&));

template <class T>
HANDLE createNamedHandle(LPCWSTR name, const std::function<std::shared_ptr<KernelObject>()>& create)
{
    return createNamedHandle(name, create,
                             [](const KernelObject& object)
                             { return dynamic_cast<const T*>(&object) != nullptr; });
}
} // namespace qxwin::detail
