/*
 * Fills a CONTEXT with the calling thread's registers. On x86-64 it copies getcontext's general
 * registers, flags, segments and floating-point area; on other targets the record is only zeroed.
 */
#include "win/ThreadContext.h"

#include <cstring>
#include <ucontext.h>

void RtlCaptureContext(PCONTEXT contextRecord)
{
    if (!contextRecord)
        return;
    // Zeroing first means a failed getcontext leaves a record with ContextFlags 0.
    std::memset(contextRecord, 0, sizeof(CONTEXT));
#if defined(__x86_64__)
    ucontext_t current;
    if (getcontext(&current) != 0)
        return;
    const greg_t* r = current.uc_mcontext.gregs;
    CONTEXT& c = *contextRecord;
    c.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
    c.Rax = static_cast<ULONGLONG>(r[REG_RAX]);
    c.Rcx = static_cast<ULONGLONG>(r[REG_RCX]);
    c.Rdx = static_cast<ULONGLONG>(r[REG_RDX]);
    c.Rbx = static_cast<ULONGLONG>(r[REG_RBX]);
    // Rsp and Rbp are those in effect when getcontext ran here, so they belong to this call, while
    // Rip names the caller's return point.
    c.Rsp = static_cast<ULONGLONG>(r[REG_RSP]);
    c.Rbp = static_cast<ULONGLONG>(r[REG_RBP]);
    c.Rsi = static_cast<ULONGLONG>(r[REG_RSI]);
    c.Rdi = static_cast<ULONGLONG>(r[REG_RDI]);
    c.R8 = static_cast<ULONGLONG>(r[REG_R8]);
    c.R9 = static_cast<ULONGLONG>(r[REG_R9]);
    c.R10 = static_cast<ULONGLONG>(r[REG_R10]);
    c.R11 = static_cast<ULONGLONG>(r[REG_R11]);
    c.R12 = static_cast<ULONGLONG>(r[REG_R12]);
    c.R13 = static_cast<ULONGLONG>(r[REG_R13]);
    c.R14 = static_cast<ULONGLONG>(r[REG_R14]);
    c.R15 = static_cast<ULONGLONG>(r[REG_R15]);
    // The point the caller returns to, as the caller's own instruction pointer.
    c.Rip = reinterpret_cast<ULONGLONG>(__builtin_return_address(0));
    c.EFlags = static_cast<DWORD>(r[REG_EFL]);
    // cs, gs and fs are packed as 16-bit fields from the low end. For example, 0x0000000500040003
    // gives SegCs 3, SegGs 4 and SegFs 5.
    const unsigned long long segments = static_cast<unsigned long long>(r[REG_CSGSFS]);
    c.SegCs = static_cast<WORD>(segments & 0xFFFF);
    c.SegGs = static_cast<WORD>((segments >> 16) & 0xFFFF);
    c.SegFs = static_cast<WORD>((segments >> 32) & 0xFFFF);
    // With no floating-point area, CONTEXT_FLOATING_POINT stays unset. The static_assert ties the
    // copied size to XMM_SAVE_AREA32.
    if (current.uc_mcontext.fpregs)
    {
        c.ContextFlags |= CONTEXT_FLOATING_POINT;
        static_assert(sizeof(*current.uc_mcontext.fpregs) == sizeof(XMM_SAVE_AREA32));
        std::memcpy(&c.FltSave, current.uc_mcontext.fpregs, sizeof(XMM_SAVE_AREA32));
        // CONTEXT keeps MxCsr in a field of its own as well, so it is copied out of the saved
        // area.
        c.MxCsr = c.FltSave.MxCsr;
    }
#endif
}
