// The records of a minidump file, as a crash-dump writer lays them out and a debugger reads
// them. Every record is packed to 4 bytes, as in the file; offsets are file offsets (RVAs).
#pragma once

#include "win/Types.h"
#include "win/Version.h" // a module record carries the fixed file information

#include <cstddef>

#define MINIDUMP_SIGNATURE 0x504D444Du // "MDMP"
#define MINIDUMP_VERSION 42899u        // the low word of the header's version

// Stream types of the directory.
#define ThreadListStream 3u
#define ModuleListStream 4u
#define MemoryListStream 5u
#define ExceptionStream 6u
#define SystemInfoStream 7u
#define Memory64ListStream 9u

#define PROCESSOR_ARCHITECTURE_INTEL 0u
#define PROCESSOR_ARCHITECTURE_ARM64 12u
#define PROCESSOR_ARCHITECTURE_AMD64 9u
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFFu

#define VS_FFI_SIGNATURE 0xFEEF04BDu

#pragma pack(push, 4)

struct MINIDUMP_HEADER
{
    ULONG Signature;
    ULONG Version;
    ULONG NumberOfStreams;
    ULONG StreamDirectoryRva;
    ULONG CheckSum;
    ULONG TimeDateStamp;
    ULONGLONG Flags; // the dump type
};

struct MINIDUMP_LOCATION_DESCRIPTOR
{
    ULONG DataSize;
    ULONG Rva;
};

struct MINIDUMP_DIRECTORY
{
    ULONG StreamType;
    MINIDUMP_LOCATION_DESCRIPTOR Location;
};

// Length in bytes without the terminator; the UTF-16 text and a terminator follow.
struct MINIDUMP_STRING
{
    ULONG Length;
    WCHAR Buffer[1];
};

struct MINIDUMP_MEMORY_DESCRIPTOR
{
    ULONGLONG StartOfMemoryRange;
    MINIDUMP_LOCATION_DESCRIPTOR Memory;
};

struct MINIDUMP_MEMORY_DESCRIPTOR64
{
    ULONGLONG StartOfMemoryRange;
    ULONGLONG DataSize;
};

struct MINIDUMP_SYSTEM_INFO
{
    WORD ProcessorArchitecture;
    WORD ProcessorLevel;
    WORD ProcessorRevision;
    BYTE NumberOfProcessors;
    BYTE ProductType;
    ULONG MajorVersion;
    ULONG MinorVersion;
    ULONG BuildNumber;
    ULONG PlatformId;
    ULONG CSDVersionRva;
    WORD SuiteMask;
    WORD Reserved2;
    union
    {
        struct
        {
            ULONG VendorId[3];
            ULONG VersionInformation;
            ULONG FeatureInformation;
            ULONG AMDExtendedCpuFeatures;
        } X86CpuInfo;
        struct
        {
            ULONGLONG ProcessorFeatures[2];
        } OtherCpuInfo;
    } Cpu;
};

struct MINIDUMP_THREAD
{
    ULONG ThreadId;
    ULONG SuspendCount;
    ULONG PriorityClass;
    ULONG Priority;
    ULONGLONG Teb;
    MINIDUMP_MEMORY_DESCRIPTOR Stack;
    MINIDUMP_LOCATION_DESCRIPTOR ThreadContext;
};

struct MINIDUMP_MODULE
{
    ULONGLONG BaseOfImage;
    ULONG SizeOfImage;
    ULONG CheckSum;
    ULONG TimeDateStamp;
    ULONG ModuleNameRva; // a MINIDUMP_STRING
    VS_FIXEDFILEINFO VersionInfo;
    MINIDUMP_LOCATION_DESCRIPTOR CvRecord;
    MINIDUMP_LOCATION_DESCRIPTOR MiscRecord;
    ULONGLONG Reserved0;
    ULONGLONG Reserved1;
};

struct MINIDUMP_EXCEPTION
{
    ULONG ExceptionCode;
    ULONG ExceptionFlags;
    ULONGLONG ExceptionRecord;
    ULONGLONG ExceptionAddress;
    ULONG NumberParameters;
    ULONG __unusedAlignment;
    ULONGLONG ExceptionInformation[15];
};

struct MINIDUMP_EXCEPTION_STREAM
{
    ULONG ThreadId;
    ULONG __alignment;
    MINIDUMP_EXCEPTION ExceptionRecord;
    MINIDUMP_LOCATION_DESCRIPTOR ThreadContext;
};

#pragma pack(pop)

// A list stream is its count followed by its entries: a 32-bit count for threads, modules and
// memory ranges; a 64-bit count and the 64-bit RVA of the first range's bytes (the ranges' bytes
// follow each other from there) for the 64-bit memory list.
static_assert(sizeof(MINIDUMP_HEADER) == 32);
static_assert(offsetof(MINIDUMP_HEADER, StreamDirectoryRva) == 12);
static_assert(offsetof(MINIDUMP_HEADER, Flags) == 24);
static_assert(sizeof(MINIDUMP_LOCATION_DESCRIPTOR) == 8);
static_assert(sizeof(MINIDUMP_DIRECTORY) == 12);
static_assert(offsetof(MINIDUMP_STRING, Buffer) == 4);
static_assert(sizeof(MINIDUMP_MEMORY_DESCRIPTOR) == 16);
static_assert(sizeof(MINIDUMP_MEMORY_DESCRIPTOR64) == 16);
static_assert(sizeof(MINIDUMP_SYSTEM_INFO) == 56);
static_assert(offsetof(MINIDUMP_SYSTEM_INFO, NumberOfProcessors) == 6);
static_assert(offsetof(MINIDUMP_SYSTEM_INFO, MajorVersion) == 8);
static_assert(offsetof(MINIDUMP_SYSTEM_INFO, CSDVersionRva) == 24);
static_assert(offsetof(MINIDUMP_SYSTEM_INFO, SuiteMask) == 28);
static_assert(offsetof(MINIDUMP_SYSTEM_INFO, Cpu) == 32);
static_assert(sizeof(MINIDUMP_THREAD) == 48);
static_assert(offsetof(MINIDUMP_THREAD, Teb) == 16);
static_assert(offsetof(MINIDUMP_THREAD, Stack) == 24);
static_assert(offsetof(MINIDUMP_THREAD, ThreadContext) == 40);
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
static_assert(sizeof(MINIDUMP_MODULE) == 108);
static_assert(offsetof(MINIDUMP_MODULE, SizeOfImage) == 8);
static_assert(offsetof(MINIDUMP_MODULE, ModuleNameRva) == 20);
static_assert(offsetof(MINIDUMP_MODULE, VersionInfo) == 24);
static_assert(offsetof(MINIDUMP_MODULE, CvRecord) == 76);
static_assert(offsetof(MINIDUMP_MODULE, MiscRecord) == 84);
static_assert(offsetof(MINIDUMP_MODULE, Reserved0) == 92);
static_assert(sizeof(MINIDUMP_EXCEPTION) == 152);
static_assert(offsetof(MINIDUMP_EXCEPTION, ExceptionAddress) == 16);
static_assert(offsetof(MINIDUMP_EXCEPTION, NumberParameters) == 24);
static_assert(offsetof(MINIDUMP_EXCEPTION, ExceptionInformation) == 32);
static_assert(sizeof(MINIDUMP_EXCEPTION_STREAM) == 168);
static_assert(offsetof(MINIDUMP_EXCEPTION_STREAM, ExceptionRecord) == 8);
static_assert(offsetof(MINIDUMP_EXCEPTION_STREAM, ThreadContext) == 160);
