/*
 * Implements WriteConsoleA and WriteConsoleW by bringing both to UTF-16 and passing them to
 * writeText. writeText looks the handle up as a FileObject, converts the text to UTF-8 and writes
 * all of it to that object's descriptor. The ANSI form first converts from the active code page.
 * On success the reported count is the character count the caller passed, not the number of bytes
 * written.
 */
#include "win/Console.h"

#include "../files/FileObject.h"
#include "../files/NativePath.h"

#include "win/Errors.h"
#include "win/TextConversion.h"

#include <cerrno>
#include <string>
#include <unistd.h>

using namespace qxwin::detail;

namespace
{
BOOL writeText(HANDLE consoleOutput, std::u16string_view text, DWORD count,
               LPDWORD numberOfCharsWritten)
{
    if (numberOfCharsWritten)
        *numberOfCharsWritten = 0;
    // A handle that is not a FileObject fails with ERROR_INVALID_HANDLE.
    const std::shared_ptr<FileObject> file = referenceHandleAs<FileObject>(consoleOutput);
    if (!file)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const std::string bytes = toUtf8(text);
    std::size_t done = 0;
    // write may take only part of the bytes, so this loops; EINTR retries, and a write of zero
    // bytes counts as failure rather than looping forever.
    while (done < bytes.size())
    {
        const ssize_t put = ::write(file->fd(), bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
        {
            SetLastError(put < 0 ? errorFromErrno(errno)
                                 : static_cast<DWORD>(ERROR_INVALID_FUNCTION));
            return FALSE;
        }
        done += static_cast<std::size_t>(put);
    }
    if (numberOfCharsWritten)
        *numberOfCharsWritten = count;
    return TRUE;
}
} // namespace

BOOL WriteConsoleA(HANDLE consoleOutput, const void* buffer, DWORD numberOfCharsToWrite,
                   LPDWORD numberOfCharsWritten, LPVOID)
{
    if (!buffer && numberOfCharsToWrite)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string wide;
    // A zero count skips conversion, so a null buffer with zero count is allowed and writes
    // nothing.
    if (numberOfCharsToWrite)
    {
        const char* text = static_cast<const char*>(buffer);
        const int count = static_cast<int>(numberOfCharsToWrite);
        // The first call measures the UTF-16 length; the second converts into a string of that
        // size.
        const int needed = MultiByteToWideChar(CP_ACP, 0, text, count, nullptr, 0);
        wide.resize(static_cast<std::size_t>(needed));
        MultiByteToWideChar(CP_ACP, 0, text, count, wide.data(), needed);
    }
    return writeText(consoleOutput, wide, numberOfCharsToWrite, numberOfCharsWritten);
}

BOOL WriteConsoleW(HANDLE consoleOutput, const void* buffer, DWORD numberOfCharsToWrite,
                   LPDWORD numberOfCharsWritten, LPVOID)
{
    if (!buffer && numberOfCharsToWrite)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The count is in UTF-16 units.
    const std::u16string_view text(static_cast<const char16_t*>(buffer), numberOfCharsToWrite);
    return writeText(consoleOutput, text, numberOfCharsToWrite, numberOfCharsWritten);
}
