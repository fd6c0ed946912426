// Reading a window's properties as the X11 tests check them. Include it after GoogleTest and the
// standard headers: Xlib's macros (None, Bool) would break them.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace qxtest
{
// The 32-bit words of a window's property (atoms, window ids, states); none when it is not set
// or has another format.
inline std::vector<long> windowWords(Display* connection, Window window, const char* name)
{
    std::vector<long> words;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(connection, window, XInternAtom(connection, name, False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 32)
    {
        const long* values = reinterpret_cast<const long*>(data);
        words.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return words;
}
} // namespace qxtest
