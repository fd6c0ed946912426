// Memory and debug output for the shared driver library. The library runs inside the kernel
// driver and inside user-mode programs, so it reaches neither platform directly: the kernel
// driver installs its pool allocator and its debug print once at load, before any ring exists;
// user mode keeps the defaults (heap memory, no debug output).
#pragma once

#include <cstddef>

struct tCommonServices
{
    void* (*allocate)(size_t bytes); // returns nullptr on failure; must not throw
    void (*release)(void* block);
    void (*debugPrint)(const char* message); // one formatted message, newline included
};

// Installs the services; a null member selects its default. Memory must be released by the
// services that allocated it, so this is called while no ring holds memory.
void setCommonServices(const tCommonServices& services);

void* commonAllocate(size_t bytes);
void commonRelease(void* block);

// Formats a debug message (at most 255 characters are kept) and hands it to the debug print.
void commonDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
