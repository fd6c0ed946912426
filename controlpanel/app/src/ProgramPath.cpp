#include "cplapp/ProgramPath.h"

#include "win/Files.h"
#include "win/Libraries.h"

QX::GP::String getProgramFilePath()
{
    // A path that fills the buffer may have been cut: try again with a larger one.
    for (DWORD capacity = MAX_PATH; capacity <= 32768; capacity *= 2)
    {
        std::u16string buffer(capacity, u'\0');
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), capacity);
        if (length == 0)
            return {};
        if (length < capacity)
        {
            buffer.resize(length);
            return QX::GP::String(buffer);
        }
    }
    return {};
}
