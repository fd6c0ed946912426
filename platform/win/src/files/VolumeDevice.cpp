/*
 * Opens a drive's volume as a handle whose object answers only IOCTL_STORAGE_CHECK_VERIFY,
 * reporting whether the drive has a medium. openVolume upper-cases the letter, checks that the
 * drive exists, and enters a VolumeObject in the handle table. The object looks the drive up again
 * on every call, so a drive removed after opening gives ERROR_FILE_NOT_FOUND.
 */
#include "VolumeDevice.h"

#include "../devio/IoControlTarget.h"
#include "NativePath.h"

#include "win/FileErrors.h"
#include "win/Handles.h"

namespace qxwin::detail
{
namespace
{
class VolumeObject : public IoControlTarget
{
public:
    explicit VolumeObject(WCHAR letter) : m_letter(letter) {}

    BOOL ioControl(DWORD ioControlCode, LPVOID, DWORD, LPVOID, DWORD, DWORD& bytesReturned) override
    {
        bytesReturned = 0;
        // Every other control code gives ERROR_INVALID_FUNCTION.
        if (ioControlCode != IOCTL_STORAGE_CHECK_VERIFY)
        {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        tDrive drive;
        if (!findDrive(m_letter, drive))
        {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        if (!drive.hasMedium)
        {
            SetLastError(ERROR_NOT_READY);
            return FALSE;
        }
        return TRUE;
    }

private:
    WCHAR m_letter;
};
} // namespace

HANDLE openVolume(WCHAR letter)
{
    // findDrive takes upper-case letters, so "c" is folded to "C".
    if (letter >= u'a' && letter <= u'z')
        letter = static_cast<WCHAR>(letter - u'a' + u'A');
    tDrive drive;
    if (!findDrive(letter, drive))
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = insertHandle(std::make_shared<VolumeObject>(letter));
    if (!handle)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}
} // namespace qxwin::detail
