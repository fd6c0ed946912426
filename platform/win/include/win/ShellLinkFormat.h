// The records of a shell-link file (".lnk"). A file is: the header; the target's item-id list
// (a 16-bit size, then that many bytes: items, each a 16-bit size that counts itself, ended by
// a 16-bit 0) when HasLinkTargetIDList is set; the link information when HasLinkInfo is set;
// the string data (each a 16-bit count of characters, then the characters, UTF-16 when
// IsUnicode is set, else 8-bit) in the order name, relative path, working folder, arguments,
// icon location, each when its flag is set; then extra-data blocks, ended by a block whose
// 32-bit size is below 4. All numbers are little-endian.
#pragma once

#include "win/Guid.h"
#include "win/Types.h"

#include <cstddef>

#define SHELL_LINK_HEADER_SIZE 0x4Cu

// Link flags.
#define SLDF_HAS_ID_LIST 0x00000001u
#define SLDF_HAS_LINK_INFO 0x00000002u
#define SLDF_HAS_NAME 0x00000004u
#define SLDF_HAS_RELPATH 0x00000008u
#define SLDF_HAS_WORKINGDIR 0x00000010u
#define SLDF_HAS_ARGS 0x00000020u
#define SLDF_HAS_ICONLOCATION 0x00000040u
#define SLDF_UNICODE 0x00000080u
#define SLDF_FORCE_NO_LINKINFO 0x00000100u

// Link information flags.
#define LINK_INFO_VOLUME_ID_AND_LOCAL_BASE_PATH 0x1u
#define LINK_INFO_COMMON_NETWORK_RELATIVE_LINK 0x2u

#pragma pack(push, 1)

struct SHELL_LINK_HEADER
{
    DWORD HeaderSize; // SHELL_LINK_HEADER_SIZE
    GUID LinkCLSID;   // CLSID_ShellLink
    DWORD LinkFlags;
    DWORD FileAttributes;
    ULONGLONG CreationTime;
    ULONGLONG AccessTime;
    ULONGLONG WriteTime;
    DWORD FileSize;
    LONG IconIndex;
    DWORD ShowCommand;
    WORD HotKey;
    WORD Reserved1;
    DWORD Reserved2;
    DWORD Reserved3;
};

// The fixed part of the link information; a header of 0x24 bytes or more adds the offsets of
// the UTF-16 local base path and common path suffix. Offsets count from the record's start.
struct LINK_INFO_HEADER
{
    DWORD LinkInfoSize;
    DWORD LinkInfoHeaderSize; // 0x1C, or 0x24 and more
    DWORD LinkInfoFlags;
    DWORD VolumeIDOffset;
    DWORD LocalBasePathOffset;
    DWORD CommonNetworkRelativeLinkOffset;
    DWORD CommonPathSuffixOffset;
};

struct LINK_INFO_UNICODE_OFFSETS
{
    DWORD LocalBasePathOffsetUnicode;
    DWORD CommonPathSuffixOffsetUnicode;
};

// The volume the target lay on; its size counts itself and must exceed 0x10.
struct VOLUME_ID_HEADER
{
    DWORD VolumeIDSize;
    DWORD DriveType;
    DWORD DriveSerialNumber;
    DWORD VolumeLabelOffset;
};

#pragma pack(pop)

static_assert(sizeof(GUID) == 16);
static_assert(sizeof(SHELL_LINK_HEADER) == SHELL_LINK_HEADER_SIZE);
static_assert(offsetof(SHELL_LINK_HEADER, LinkCLSID) == 4);
static_assert(offsetof(SHELL_LINK_HEADER, LinkFlags) == 20);
static_assert(offsetof(SHELL_LINK_HEADER, FileAttributes) == 24);
static_assert(offsetof(SHELL_LINK_HEADER, CreationTime) == 28);
static_assert(offsetof(SHELL_LINK_HEADER, FileSize) == 52);
static_assert(offsetof(SHELL_LINK_HEADER, IconIndex) == 56);
static_assert(offsetof(SHELL_LINK_HEADER, ShowCommand) == 60);
static_assert(offsetof(SHELL_LINK_HEADER, HotKey) == 64);
static_assert(offsetof(SHELL_LINK_HEADER, Reserved3) == 72);
static_assert(sizeof(LINK_INFO_HEADER) == 0x1C);
static_assert(offsetof(LINK_INFO_HEADER, LocalBasePathOffset) == 16);
static_assert(offsetof(LINK_INFO_HEADER, CommonPathSuffixOffset) == 24);
static_assert(sizeof(LINK_INFO_HEADER) + sizeof(LINK_INFO_UNICODE_OFFSETS) == 0x24);
static_assert(sizeof(VOLUME_ID_HEADER) == 0x10);
