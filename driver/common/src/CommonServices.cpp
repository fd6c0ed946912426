/*
 * Routes allocation, release and debug output through a table of function pointers that
 * setCommonServices can replace. The defaults are malloc, free and a printer that discards its
 * text.
 */
#include <qorx4/CommonServices.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
void* defaultAllocate(size_t bytes)
{
    return std::malloc(bytes);
}

void defaultRelease(void* block)
{
    std::free(block);
}

void defaultDebugPrint(const char*) {}

tCommonServices g_services = {defaultAllocate, defaultRelease, defaultDebugPrint};
} // namespace

void setCommonServices(const tCommonServices& services)
{
    // A null entry restores the default for that service instead of being stored.
    g_services.allocate = services.allocate ? services.allocate : defaultAllocate;
    g_services.release = services.release ? services.release : defaultRelease;
    g_services.debugPrint = services.debugPrint ? services.debugPrint : defaultDebugPrint;
}

void* commonAllocate(size_t bytes)
{
    return g_services.allocate(bytes);
}

void commonRelease(void* block)
{
    // Null blocks never reach the release hook.
    if (block != nullptr)
    {
        g_services.release(block);
    }
}

void commonDebugPrint(const char* format, ...)
{
    char message[256];
    va_list args;
    va_start(args, format);
    // Messages longer than 255 characters are cut off by vsnprintf.
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    g_services.debugPrint(message);
}
