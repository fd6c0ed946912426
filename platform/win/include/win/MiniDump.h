// MiniDumpWriteDump: a crash dump of the calling process into a file.
//
// The stand-in writes a real minidump file (win/MiniDumpFormat.h): the header, the stream
// directory, the system information, a thread list with the calling thread (its registers and
// the used part of its stack), the module list of every object mapped into the process, the
// exception stream when exception information is given, the caller's user streams, and memory:
// with MiniDumpWithFullMemory a 64-bit memory list of every resident readable page, otherwise a
// memory list of the stack, the memory the stack points to
// (MiniDumpWithIndirectlyReferencedMemory), the writable segments of the modules
// (MiniDumpWithDataSegs) and the ranges the callback adds. Only the calling thread is written: the
// stand-in cannot stop and read other threads. The other kinds of data (handles, unloaded modules,
// process and thread data) are not recorded.
//
// The callback, when given, is consulted in this order: IncludeThreadCallback and
// ThreadCallback for the thread, IncludeModuleCallback and ModuleCallback for each module, then
// MemoryCallback until it answers FALSE or an empty range. A FALSE answer to any of the first
// four leaves that thread or module out; the write flags of the output select its parts.
#pragma once

#include "win/ErrorHandling.h"
#include "win/HResult.h"
#include "win/MiniDumpFormat.h"
#include "win/ThreadContext.h"

enum MINIDUMP_TYPE : DWORD
{
    MiniDumpNormal = 0x00000000u,
    MiniDumpWithDataSegs = 0x00000001u,
    MiniDumpWithFullMemory = 0x00000002u,
    MiniDumpWithHandleData = 0x00000004u,
    MiniDumpFilterMemory = 0x00000008u,
    MiniDumpScanMemory = 0x00000010u,
    MiniDumpWithUnloadedModules = 0x00000020u,
    MiniDumpWithIndirectlyReferencedMemory = 0x00000040u,
    MiniDumpFilterModulePaths = 0x00000080u,
    MiniDumpWithProcessThreadData = 0x00000100u,
    MiniDumpWithPrivateReadWriteMemory = 0x00000200u,
};

struct MINIDUMP_EXCEPTION_INFORMATION
{
    DWORD ThreadId;
    EXCEPTION_POINTERS* ExceptionPointers;
    BOOL ClientPointers; // the pointers belong to the dumped process (always so here)
};

struct MINIDUMP_USER_STREAM
{
    ULONG Type;
    ULONG BufferSize;
    PVOID Buffer;
};

struct MINIDUMP_USER_STREAM_INFORMATION
{
    ULONG UserStreamCount;
    MINIDUMP_USER_STREAM* UserStreamArray;
};

enum MINIDUMP_CALLBACK_TYPE : ULONG
{
    ModuleCallback = 0,
    ThreadCallback = 1,
    ThreadExCallback = 2,
    IncludeThreadCallback = 3,
    IncludeModuleCallback = 4,
    MemoryCallback = 5,
    CancelCallback = 6,
};

// Write flags of a thread and of a module.
#define ThreadWriteThread 0x0001u
#define ThreadWriteStack 0x0002u
#define ThreadWriteContext 0x0004u
#define ModuleWriteModule 0x0001u
#define ModuleWriteDataSeg 0x0002u
#define ModuleWriteMiscRecord 0x0004u
#define ModuleWriteCvRecord 0x0008u
#define ModuleReferencedByMemory 0x0010u

struct MINIDUMP_THREAD_CALLBACK
{
    ULONG ThreadId;
    HANDLE ThreadHandle;
    CONTEXT Context;
    ULONG SizeOfContext;
    ULONGLONG StackBase;
    ULONGLONG StackEnd;
};

struct MINIDUMP_INCLUDE_THREAD_CALLBACK
{
    ULONG ThreadId;
};

struct MINIDUMP_MODULE_CALLBACK
{
    const WCHAR* FullPath;
    ULONGLONG BaseOfImage;
    ULONG SizeOfImage;
    ULONG CheckSum;
    ULONG TimeDateStamp;
    VS_FIXEDFILEINFO VersionInfo;
    PVOID CvRecord;
    ULONG SizeOfCvRecord;
    PVOID MiscRecord;
    ULONG SizeOfMiscRecord;
};

struct MINIDUMP_INCLUDE_MODULE_CALLBACK
{
    ULONGLONG BaseOfImage;
};

struct MINIDUMP_CALLBACK_INPUT
{
    ULONG ProcessId;
    HANDLE ProcessHandle;
    ULONG CallbackType;
    union
    {
        HRESULT Status;
        MINIDUMP_THREAD_CALLBACK Thread;
        MINIDUMP_MODULE_CALLBACK Module;
        MINIDUMP_INCLUDE_THREAD_CALLBACK IncludeThread;
        MINIDUMP_INCLUDE_MODULE_CALLBACK IncludeModule;
    };
};

struct MINIDUMP_CALLBACK_OUTPUT
{
    union
    {
        ULONG ModuleWriteFlags;
        ULONG ThreadWriteFlags;
        struct
        {
            ULONGLONG MemoryBase;
            ULONG MemorySize;
        };
        struct
        {
            BOOL CheckCancel;
            BOOL Cancel;
        };
    };
};

using MINIDUMP_CALLBACK_ROUTINE = BOOL (*)(PVOID callbackParam,
                                           MINIDUMP_CALLBACK_INPUT* callbackInput,
                                           MINIDUMP_CALLBACK_OUTPUT* callbackOutput);

struct MINIDUMP_CALLBACK_INFORMATION
{
    MINIDUMP_CALLBACK_ROUTINE CallbackRoutine;
    PVOID CallbackParam;
};

// process must be the current process and processId its identifier, file a file handle open for
// writing; the dump is written from the file's start. FALSE with the last error on failure
// (ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE, or the write's error), when a file may hold a
// part of the dump.
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       const MINIDUMP_EXCEPTION_INFORMATION* exceptionParam,
                       const MINIDUMP_USER_STREAM_INFORMATION* userStreamParam,
                       const MINIDUMP_CALLBACK_INFORMATION* callbackParam);
