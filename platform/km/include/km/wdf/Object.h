// Operations every framework object has: deletion, references and contexts.
#pragma once

#include <km/wdf/Types.h>

// Deletes the object and, first, every object parented to it.
VOID WdfObjectDelete(WDFOBJECT object);
// Keeps the handle valid beyond deletion or completion until the matching dereference.
VOID WdfObjectReference(WDFOBJECT handle);
VOID WdfObjectDereference(WDFOBJECT handle);
NTSTATUS WdfObjectAllocateContext(WDFOBJECT handle, PWDF_OBJECT_ATTRIBUTES contextAttributes,
                                  PVOID* context);
WDFOBJECT WdfObjectContextGetObject(PVOID contextPointer);
// A general object, for the driver's own use (parent: the driver unless given).
NTSTATUS WdfObjectCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFOBJECT* object);
