// Helpers that fill a URB record for the common control requests, with the platform's names
// and argument order.
#pragma once

#include <km/nt/Mdl.h>
#include <km/nt/Types.h>
#include <usb/Urb.h>

#include <cstring>

// GET_DESCRIPTOR from the device (change Hdr.Function for an interface or an endpoint).
inline VOID UsbBuildGetDescriptorRequest(URB* urb, USHORT length, UCHAR descriptorType,
                                         UCHAR descriptorIndex, USHORT languageId,
                                         PVOID transferBuffer, PMDL transferBufferMdl,
                                         ULONG transferBufferLength, URB* link)
{
    std::memset(urb, 0, length);
    URB_CONTROL_DESCRIPTOR_REQUEST& d = urb->UrbControlDescriptorRequest;
    d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    d.Hdr.Length = length;
    d.TransferBufferLength = transferBufferLength;
    d.TransferBufferMDL = transferBufferMdl;
    d.TransferBuffer = transferBuffer;
    d.DescriptorType = descriptorType;
    d.Index = descriptorIndex;
    d.LanguageId = languageId;
    d.UrbLink = link;
}

// A class or vendor request; cmd is one of the URB_FUNCTION_CLASS_* or URB_FUNCTION_VENDOR_*
// functions, which name the recipient.
inline VOID UsbBuildVendorRequest(URB* urb, USHORT cmd, USHORT length, ULONG transferFlags,
                                  UCHAR reservedBits, UCHAR request, USHORT value, USHORT index,
                                  PVOID transferBuffer, PMDL transferBufferMdl,
                                  ULONG transferBufferLength, URB* link)
{
    std::memset(urb, 0, length);
    URB_CONTROL_VENDOR_OR_CLASS_REQUEST& v = urb->UrbControlVendorClassRequest;
    v.Hdr.Function = cmd;
    v.Hdr.Length = length;
    v.TransferFlags = transferFlags;
    v.TransferBufferLength = transferBufferLength;
    v.TransferBufferMDL = transferBufferMdl;
    v.TransferBuffer = transferBuffer;
    v.RequestTypeReservedBits = reservedBits;
    v.Request = request;
    v.Value = value;
    v.Index = index;
    v.UrbLink = link;
}

// GET_STATUS; op is URB_FUNCTION_GET_STATUS_FROM_DEVICE; two bytes come back.
inline VOID UsbBuildGetStatusRequest(URB* urb, USHORT op, USHORT index, PVOID transferBuffer,
                                     PMDL transferBufferMdl, URB* link)
{
    std::memset(urb, 0, sizeof(URB_CONTROL_GET_STATUS_REQUEST));
    URB_CONTROL_GET_STATUS_REQUEST& g = urb->UrbControlGetStatusRequest;
    g.Hdr.Function = op;
    g.Hdr.Length = sizeof(URB_CONTROL_GET_STATUS_REQUEST);
    g.TransferBufferLength = 2;
    g.TransferBufferMDL = transferBufferMdl;
    g.TransferBuffer = transferBuffer;
    g.Index = index;
    g.UrbLink = link;
}
