// The device context of a window's paint: brings a finished picture to the screen. The window
// binds it around WM_PAINT (the HDC and the paint's PAINTSTRUCT) and unbinds it afterwards.
#pragma once

#include "qx/uia/Types.h"

#include "win/Paint.h"

#include <memory>

namespace QX::UIA
{
class Picture;

class DeviceContext
{
public:
    DeviceContext();
    virtual ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // The HDC, and the cell that holds it for readers that keep a pointer to it.
    void bind(HDC dc);
    // Both cleared, and the paint forgotten.
    void unbind();
    // The paint in progress (null outside one).
    void setPaintStruct(const PAINTSTRUCT* paint) { m_pPaint = paint; }

    HDC getHandle() const { return m_hDC; }
    HDC* getHandleCell() const { return m_pCell.get(); }
    const PAINTSTRUCT* getPaintStruct() const { return m_pPaint; }

    // Copies the paint rectangle of the picture (whole when its right or bottom is 0) to the
    // same place of the window; the picture's alpha is ignored. The SetDIBitsToDevice result;
    // 0 without a paint.
    int drawPicture(const Picture& picture);

private:
    HDC m_hDC = nullptr;
    const PAINTSTRUCT* m_pPaint = nullptr;
    std::unique_ptr<HDC> m_pCell;
};
} // namespace QX::UIA
