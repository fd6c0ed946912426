#include "qx/uia/DeviceContext.h"

#include "qx/uia/Picture.h"

namespace QX::UIA
{
namespace
{
constexpr LONG kPixelsPerMetre = 1000;
} // namespace

DeviceContext::DeviceContext() : m_pCell(std::make_unique<HDC>(nullptr)) {}

DeviceContext::~DeviceContext() = default;

void DeviceContext::bind(HDC dc)
{
    m_hDC = dc;
    *m_pCell = dc;
}

void DeviceContext::unbind()
{
    m_hDC = nullptr;
    *m_pCell = nullptr;
    m_pPaint = nullptr;
}

int DeviceContext::drawPicture(const Picture& picture)
{
    if (!m_pPaint || !picture.getPixels())
        return 0;
    RECT area = m_pPaint->rcPaint;
    if (area.right == 0 || area.bottom == 0)
    {
        area.right = picture.getWidth();
        area.bottom = picture.getHeight();
    }
    const s32 width = picture.getWidth();
    const s32 height = picture.getHeight();
    // The header of the copy, as a top-down 32-bit bitmap of the picture's size. It is built
    // beside the picture rather than in its block, which a const picture does not give away.
    BITMAPINFO info{};
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(height) * static_cast<DWORD>(width) * 4u;
    header.biXPelsPerMeter = kPixelsPerMetre;
    header.biYPelsPerMeter = kPixelsPerMetre;
    return SetDIBitsToDevice(m_hDC, area.left, area.top, static_cast<DWORD>(area.right - area.left),
                             static_cast<DWORD>(area.bottom - area.top), area.left,
                             height - area.bottom, 0, static_cast<UINT>(height),
                             picture.getPixels(), &info, DIB_RGB_COLORS);
}
} // namespace QX::UIA
