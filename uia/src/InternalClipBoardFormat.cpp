#include "qx/uia/InternalClipBoardFormat.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace QX::UIA
{
namespace
{
// Its address names this image's format: every image that links the layer has its own.
const int g_imageMarker = 0;

u16 formatOfThisImage()
{
    static const u16 id = []
    {
        char address[2 * sizeof(void*) + 1];
        std::snprintf(
            address, sizeof address, "%llx",
            static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&g_imageMarker)));
        const std::string name = std::string("application.internalclipboardformat.") + address;
        return ClipBoardFormat::registerFormat(name.c_str());
    }();
    return id;
}
} // namespace

InternalClipBoardFormat::InternalClipBoardFormat(void* object, WindowBase* sourceWindow)
    : RawDataClipBoardFormat(formatOfThisImage()), m_pObject(object), m_pSourceWindow(sourceWindow)
{
}

bool InternalClipBoardFormat::setRawData(const void* data, u32 size)
{
    // The payload is two addresses; anything shorter would be read past its end.
    if (!data || size < getRawDataSize())
        return false;
    std::memcpy(&m_pObject, data, sizeof m_pObject);
    std::memcpy(&m_pSourceWindow, static_cast<const char*>(data) + sizeof m_pObject,
                sizeof m_pSourceWindow);
    return true;
}

void InternalClipBoardFormat::getRawData(void* out)
{
    std::memcpy(out, &m_pObject, sizeof m_pObject);
    std::memcpy(static_cast<char*>(out) + sizeof m_pObject, &m_pSourceWindow,
                sizeof m_pSourceWindow);
}

u32 InternalClipBoardFormat::getRawDataSize()
{
    return 2 * sizeof(void*);
}
} // namespace QX::UIA
