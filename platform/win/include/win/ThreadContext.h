// The register context of a thread (the 64-bit x86 record of the platform) and
// RtlCaptureContext.
//
// The record is also what a crash dump stores for a thread, so its layout is fixed to the byte.
#pragma once

#include "win/BaseTypes.h"

#include <cstddef>

#define CONTEXT_AMD64 0x00100000u
#define CONTEXT_CONTROL (CONTEXT_AMD64 | 0x1u)
#define CONTEXT_INTEGER (CONTEXT_AMD64 | 0x2u)
#define CONTEXT_SEGMENTS (CONTEXT_AMD64 | 0x4u)
#define CONTEXT_FLOATING_POINT (CONTEXT_AMD64 | 0x8u)
#define CONTEXT_DEBUG_REGISTERS (CONTEXT_AMD64 | 0x10u)
#define CONTEXT_FULL (CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT)

struct alignas(16) M128A
{
    ULONGLONG Low;
    LONGLONG High;
};

struct alignas(16) XMM_SAVE_AREA32
{
    WORD ControlWord;
    WORD StatusWord;
    BYTE TagWord;
    BYTE Reserved1;
    WORD ErrorOpcode;
    DWORD ErrorOffset;
    WORD ErrorSelector;
    WORD Reserved2;
    DWORD DataOffset;
    WORD DataSelector;
    WORD Reserved3;
    DWORD MxCsr;
    DWORD MxCsr_Mask;
    M128A FloatRegisters[8];
    M128A XmmRegisters[16];
    BYTE Reserved4[96];
};

struct alignas(16) CONTEXT
{
    ULONGLONG P1Home;
    ULONGLONG P2Home;
    ULONGLONG P3Home;
    ULONGLONG P4Home;
    ULONGLONG P5Home;
    ULONGLONG P6Home;
    DWORD ContextFlags;
    DWORD MxCsr;
    WORD SegCs;
    WORD SegDs;
    WORD SegEs;
    WORD SegFs;
    WORD SegGs;
    WORD SegSs;
    DWORD EFlags;
    ULONGLONG Dr0;
    ULONGLONG Dr1;
    ULONGLONG Dr2;
    ULONGLONG Dr3;
    ULONGLONG Dr6;
    ULONGLONG Dr7;
    ULONGLONG Rax;
    ULONGLONG Rcx;
    ULONGLONG Rdx;
    ULONGLONG Rbx;
    ULONGLONG Rsp;
    ULONGLONG Rbp;
    ULONGLONG Rsi;
    ULONGLONG Rdi;
    ULONGLONG R8;
    ULONGLONG R9;
    ULONGLONG R10;
    ULONGLONG R11;
    ULONGLONG R12;
    ULONGLONG R13;
    ULONGLONG R14;
    ULONGLONG R15;
    ULONGLONG Rip;
    XMM_SAVE_AREA32 FltSave;
    M128A VectorRegister[26];
    ULONGLONG VectorControl;
    ULONGLONG DebugControl;
    ULONGLONG LastBranchToRip;
    ULONGLONG LastBranchFromRip;
    ULONGLONG LastExceptionToRip;
    ULONGLONG LastExceptionFromRip;
};
using PCONTEXT = CONTEXT*;

static_assert(sizeof(M128A) == 16);
static_assert(sizeof(XMM_SAVE_AREA32) == 512);
static_assert(offsetof(XMM_SAVE_AREA32, MxCsr) == 24);
static_assert(offsetof(XMM_SAVE_AREA32, FloatRegisters) == 32);
static_assert(offsetof(XMM_SAVE_AREA32, XmmRegisters) == 160);
static_assert(sizeof(CONTEXT) == 1232);
static_assert(offsetof(CONTEXT, ContextFlags) == 48);
static_assert(offsetof(CONTEXT, SegCs) == 56);
static_assert(offsetof(CONTEXT, EFlags) == 68);
static_assert(offsetof(CONTEXT, Dr0) == 72);
static_assert(offsetof(CONTEXT, Rax) == 120);
static_assert(offsetof(CONTEXT, Rsp) == 152);
static_assert(offsetof(CONTEXT, R8) == 184);
static_assert(offsetof(CONTEXT, Rip) == 248);
static_assert(offsetof(CONTEXT, FltSave) == 256);
static_assert(offsetof(CONTEXT, VectorRegister) == 768);
static_assert(offsetof(CONTEXT, VectorControl) == 1184);
static_assert(offsetof(CONTEXT, LastExceptionFromRip) == 1224);

// The calling thread's registers: the integer, control and segment registers and the
// floating-point state, with the caller's return point as the instruction pointer. On a
// processor other than 64-bit x86 the record is zeroed and its flags are 0.
void RtlCaptureContext(PCONTEXT contextRecord);
