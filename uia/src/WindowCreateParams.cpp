/*
 * Manages the heap-owned, zero-terminated UTF-16 title of tCreateParams: construction allocates
 * it, copying duplicates it, and setTitle grows it when needed. titleCapacity counts char16_t
 * slots including the terminator.
 */
#include "qx/uia/WindowBase.h"

#include <algorithm>
#include <string>

namespace QX::UIA
{
namespace
{
constexpr u32 kInitialTitleCapacity = 16;
} // namespace

WindowBase::tCreateParams::tCreateParams()
{
    resizeTitle(kInitialTitleCapacity);
}

WindowBase::tCreateParams::~tCreateParams()
{
    delete[] title;
}

WindowBase::tCreateParams::tCreateParams(const tCreateParams& other)
    : fields(other.fields), style(other.style), left(other.left), top(other.top),
      right(other.right), bottom(other.bottom), background(other.background), parent(other.parent)
{
    copyTitle(other);
}

WindowBase::tCreateParams& WindowBase::tCreateParams::operator=(const tCreateParams& other)
{
    if (this == &other)
        return *this;
    fields = other.fields;
    style = other.style;
    left = other.left;
    top = other.top;
    right = other.right;
    bottom = other.bottom;
    background = other.background;
    parent = other.parent;
    copyTitle(other);
    return *this;
}

void WindowBase::tCreateParams::resizeTitle(u32 capacity)
{
    // A capacity of zero is raised to one so there is room for the terminator.
    capacity = std::max<u32>(capacity, 1);
    auto* buffer = new char16_t[capacity]();
    if (title)
    {
        // At most capacity minus one characters are copied and the loop stops at the old
        // terminator; the zero-initialised buffer supplies the new terminator. Example: shrinking
        // a title "abcdef" to capacity 4 keeps "abc".
        for (u32 i = 0; i + 1 < capacity && i < titleCapacity && title[i]; ++i)
            buffer[i] = title[i];
    }
    delete[] title;
    title = buffer;
    titleCapacity = capacity;
}

void WindowBase::tCreateParams::copyTitle(const tCreateParams& other)
{
    // The buffer is reallocated only when the capacities differ; then every slot is copied,
    // terminator included.
    if (titleCapacity != other.titleCapacity || !title)
    {
        delete[] title;
        title = new char16_t[other.titleCapacity]();
        titleCapacity = other.titleCapacity;
    }
    for (u32 i = 0; i < titleCapacity; ++i)
        title[i] = other.title[i];
}

void WindowBase::tCreateParams::setTitle(const char16_t* text)
{
    // A null text is stored as an empty title. The copy includes the terminator, so "abc" needs
    // capacity 4.
    const char16_t* source = text ? text : u"";
    const u32 length = static_cast<u32>(std::char_traits<char16_t>::length(source));
    if (length + 1 > titleCapacity)
        resizeTitle(length + 1);
    std::copy_n(source, length + 1, title);
    fields |= FIELD_TITLE;
}
} // namespace QX::UIA
