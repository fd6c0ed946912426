// What a bus driver tells the PnP manager about its children (bus information), and the
// interface record that one driver hands another through a query-interface request.
#pragma once

#include <km/nt/Types.h>

// A locale id (1033: English, United States).
using LCID = ULONG;

enum INTERFACE_TYPE
{
    InterfaceTypeUndefined = -1,
    Internal = 0,
    Isa,
    Eisa,
    MicroChannel,
    TurboChannel,
    PCIBus,
    VMEBus,
    NuBus,
    PCMCIABus,
    CBus,
    MPIBus,
    MPSABus,
    ProcessorInternal,
    InternalPowerBus,
    PNPISABus,
    PNPBus,
    Vmcs,
    ACPIBus,
    MaximumInterfaceType,
};

struct PNP_BUS_INFORMATION
{
    GUID BusTypeGuid;
    INTERFACE_TYPE LegacyBusType;
    ULONG BusNumber;
};
using PPNP_BUS_INFORMATION = PNP_BUS_INFORMATION*;

// {1530EA73-086B-11D1-A09F-00C04FC340B1}: devices enumerated by a driver, not by a hardware bus.
inline constexpr GUID GUID_BUS_TYPE_INTERNAL = {
    0x1530EA73, 0x086B, 0x11D1, {0xA0, 0x9F, 0x00, 0xC0, 0x4F, 0xC3, 0x40, 0xB1}};

using INTERFACE_REFERENCE = VOID(PVOID context);
using PINTERFACE_REFERENCE = INTERFACE_REFERENCE*;
using INTERFACE_DEREFERENCE = VOID(PVOID context);
using PINTERFACE_DEREFERENCE = INTERFACE_DEREFERENCE*;

// The standard head of every query interface; the interface's own members follow it.
struct INTERFACE
{
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
};
using PINTERFACE = INTERFACE*;
static_assert(sizeof(INTERFACE) == 32);
