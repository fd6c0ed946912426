// Framework handles, object attributes and typed object contexts.
#pragma once

#include <km/Nt.h>

#include <cstring>

using WDFOBJECT = void*;
using WDFCONTEXT = void*;

// Declares an incomplete struct and a pointer alias to it, so each handle is its own type: passing
// a WDFQUEUE where a WDFDEVICE is wanted fails to compile, yet any handle still converts
// implicitly to WDFOBJECT, which is void*.
#define QX_WDF_HANDLE(name)                                                                        \
    struct name##__;                                                                               \
    using name = name##__*

QX_WDF_HANDLE(WDFDRIVER);
QX_WDF_HANDLE(WDFDEVICE);
QX_WDF_HANDLE(WDFQUEUE);
QX_WDF_HANDLE(WDFREQUEST);
QX_WDF_HANDLE(WDFFILEOBJECT);
QX_WDF_HANDLE(WDFSPINLOCK);
QX_WDF_HANDLE(WDFWAITLOCK);
QX_WDF_HANDLE(WDFTIMER);
QX_WDF_HANDLE(WDFWORKITEM);
QX_WDF_HANDLE(WDFMEMORY);
QX_WDF_HANDLE(WDFIOTARGET);
QX_WDF_HANDLE(WDFCMRESLIST);
QX_WDF_HANDLE(WDFKEY);
QX_WDF_HANDLE(WDFSTRING);
QX_WDF_HANDLE(WDFUSBDEVICE);
QX_WDF_HANDLE(WDFUSBINTERFACE);
QX_WDF_HANDLE(WDFUSBPIPE);

#undef QX_WDF_HANDLE

// Each of these names is a null pointer, written in place of an optional argument.
#define WDF_NO_OBJECT_ATTRIBUTES nullptr
#define WDF_NO_HANDLE nullptr
#define WDF_NO_CONTEXT nullptr
#define WDF_NO_SEND_OPTIONS nullptr

// WdfFalse and WdfTrue keep the values of FALSE and TRUE, so a BOOLEAN converts directly; the
// third value, 2, asks for the default.
enum WDF_TRI_STATE
{
    WdfFalse = FALSE,
    WdfTrue = TRUE,
    WdfUseDefault = 2,
};

// Zero is Invalid, so a zero-filled record is not usable until WDF_OBJECT_ATTRIBUTES_INIT sets
// InheritFromParent.
enum WDF_EXECUTION_LEVEL
{
    WdfExecutionLevelInvalid = 0,
    WdfExecutionLevelInheritFromParent,
    WdfExecutionLevelPassive,
    WdfExecutionLevelDispatch,
};

// As with the execution level, zero is Invalid and INIT replaces it with InheritFromParent.
enum WDF_SYNCHRONIZATION_SCOPE
{
    WdfSynchronizationScopeInvalid = 0,
    WdfSynchronizationScopeInheritFromParent,
    WdfSynchronizationScopeDevice,
    WdfSynchronizationScopeQueue,
    WdfSynchronizationScopeNone,
};

using EVT_WDF_OBJECT_CONTEXT_CLEANUP = VOID(WDFOBJECT object);
using PFN_WDF_OBJECT_CONTEXT_CLEANUP = EVT_WDF_OBJECT_CONTEXT_CLEANUP*;
using EVT_WDF_OBJECT_CONTEXT_DESTROY = VOID(WDFOBJECT object);
using PFN_WDF_OBJECT_CONTEXT_DESTROY = EVT_WDF_OBJECT_CONTEXT_DESTROY*;

// Describes one context type; UniqueType points at the one record that names the type.
struct WDF_OBJECT_CONTEXT_TYPE_INFO
{
    ULONG Size;
    PCSTR ContextName;
    size_t ContextSize;
    // The declaring macro points this at the record itself, so each accessor passes that record's
    // address as the type's identity.
    const WDF_OBJECT_CONTEXT_TYPE_INFO* UniqueType;
    PVOID EvtDriverGetUniqueContextType;
};
using PCWDF_OBJECT_CONTEXT_TYPE_INFO = const WDF_OBJECT_CONTEXT_TYPE_INFO*;

struct WDF_OBJECT_ATTRIBUTES
{
    ULONG Size;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP EvtCleanupCallback;
    PFN_WDF_OBJECT_CONTEXT_DESTROY EvtDestroyCallback;
    WDF_EXECUTION_LEVEL ExecutionLevel;
    WDF_SYNCHRONIZATION_SCOPE SynchronizationScope;
    WDFOBJECT ParentObject;
    // Left at zero by INIT.
    size_t ContextSizeOverride;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO ContextTypeInfo;
};
using PWDF_OBJECT_ATTRIBUTES = WDF_OBJECT_ATTRIBUTES*;

// The memset leaves both callbacks, the parent, the size override and the context type null or
// zero; the two enums are then set explicitly because zero means Invalid.
inline VOID WDF_OBJECT_ATTRIBUTES_INIT(PWDF_OBJECT_ATTRIBUTES attributes)
{
    std::memset(attributes, 0, sizeof(*attributes));
    attributes->Size = sizeof(*attributes);
    attributes->ExecutionLevel = WdfExecutionLevelInheritFromParent;
    attributes->SynchronizationScope = WdfSynchronizationScopeInheritFromParent;
}

PVOID WdfObjectGetTypedContextWorker(WDFOBJECT handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO typeInfo);

// Declares a context type and its accessor, as the framework's macros do.
#define WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(_contexttype, _castingfunction)                         \
    inline const WDF_OBJECT_CONTEXT_TYPE_INFO WDF_##_contexttype##_TYPE_INFO = {                   \
        sizeof(WDF_OBJECT_CONTEXT_TYPE_INFO), #_contexttype, sizeof(_contexttype),                 \
        &WDF_##_contexttype##_TYPE_INFO, nullptr};                                                 \
    inline _contexttype* _castingfunction(WDFOBJECT Handle)                                        \
    {                                                                                              \
        return static_cast<_contexttype*>(                                                         \
            WdfObjectGetTypedContextWorker(Handle, WDF_##_contexttype##_TYPE_INFO.UniqueType));    \
    }

// Names the accessor WdfObjectGet_ plus the type name; for example,
// WDF_DECLARE_CONTEXT_TYPE(DEVICE_CONTEXT) defines WDF_DEVICE_CONTEXT_TYPE_INFO and
// WdfObjectGet_DEVICE_CONTEXT.
#define WDF_DECLARE_CONTEXT_TYPE(_contexttype)                                                     \
    WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(_contexttype, WdfObjectGet_##_contexttype)

// Yields the address of the type's own record, since UniqueType points back to it.
#define WDF_GET_CONTEXT_TYPE_INFO(_contexttype) (WDF_##_contexttype##_TYPE_INFO.UniqueType)

#define WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(_attributes, _contexttype)                          \
    (_attributes)->ContextTypeInfo = WDF_GET_CONTEXT_TYPE_INFO(_contexttype)

// The do-while(0) turns both steps into one statement, so the macro can follow an unbraced if and
// still take a trailing semicolon.
#define WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(_attributes, _contexttype)                         \
    do                                                                                             \
    {                                                                                              \
        WDF_OBJECT_ATTRIBUTES_INIT(_attributes);                                                   \
        WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(_attributes, _contexttype);                         \
    } while (0)

// Casts the handle to WDFOBJECT so that any typed handle is accepted, then casts the result to a
// pointer to the context type.
#define WdfObjectGetTypedContext(handle, type)                                                     \
    (static_cast<type*>(                                                                           \
        WdfObjectGetTypedContextWorker((WDFOBJECT)(handle), WDF_GET_CONTEXT_TYPE_INFO(type))))

// Time-outs in 100 ns units: negative relative, positive absolute.
constexpr LONGLONG WDF_REL_TIMEOUT_IN_SEC(ULONGLONG seconds)
{
    // Negates before multiplying to give a relative time; for example, 2 seconds becomes
    // -20,000,000 units of 100 ns.
    return -static_cast<LONGLONG>(seconds) * 10000000LL;
}
constexpr LONGLONG WDF_REL_TIMEOUT_IN_MS(ULONGLONG milliseconds)
{
    // One millisecond is 10,000 units; for example, 5 ms becomes -50,000.
    return -static_cast<LONGLONG>(milliseconds) * 10000LL;
}
constexpr LONGLONG WDF_REL_TIMEOUT_IN_US(ULONGLONG microseconds)
{
    // One microsecond is 10 units; for example, 3 µs becomes -30.
    return -static_cast<LONGLONG>(microseconds) * 10LL;
}
