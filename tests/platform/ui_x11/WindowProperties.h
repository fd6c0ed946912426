// Reading a window's properties as the X11 tests check them. Include it after GoogleTest and the
// standard headers: Xlib's macros (None, Bool) would break them.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace qxtest
{
// A window's property as the server holds it: count items of format bits (8, 16 or 32); no data
// when it is not set.
class WindowProperty
{
public:
    WindowProperty(Display* connection, Window window, const char* name)
    {
        Atom type = 0;
        if (XGetWindowProperty(connection, window, XInternAtom(connection, name, False), 0, 1024,
                               False, AnyPropertyType, &type, &m_format, &m_count, &m_after,
                               &m_data) != Success)
            m_data = nullptr;
    }
    ~WindowProperty()
    {
        if (m_data)
            XFree(m_data);
    }
    WindowProperty(const WindowProperty&) = delete;
    WindowProperty& operator=(const WindowProperty&) = delete;

    // The items when the property is set in that format, else null.
    const unsigned char* dataOf(int format) const { return m_format == format ? m_data : nullptr; }
    unsigned long count() const { return m_count; }

private:
    int m_format = 0;
    unsigned long m_count = 0, m_after = 0;
    unsigned char* m_data = nullptr;
};

// The 32-bit words of a window's property (atoms, window ids, states); none when it is not set
// or has another format.
inline std::vector<long> windowWords(Display* connection, Window window, const char* name)
{
    const WindowProperty property(connection, window, name);
    const long* values = reinterpret_cast<const long*>(property.dataOf(32));
    return values ? std::vector<long>(values, values + property.count()) : std::vector<long>{};
}

// A text property of a window as its type holds it; empty when it is not set.
inline std::string windowText(Display* connection, Window window, const char* name)
{
    const WindowProperty property(connection, window, name);
    const char* text = reinterpret_cast<const char*>(property.dataOf(8));
    return text ? std::string(text, property.count()) : std::string();
}
} // namespace qxtest
