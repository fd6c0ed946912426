// The format of drags within the process: an object's address and the window the drag started
// in. Each loaded image (program or library) has a format of its own, so a drag never carries
// addresses between two copies of the layer.
#pragma once

#include "qx/uia/ClipBoardFormat.h"

namespace QX::UIA
{
class WindowBase;

class InternalClipBoardFormat : public RawDataClipBoardFormat
{
public:
    explicit InternalClipBoardFormat(void* object = nullptr, WindowBase* sourceWindow = nullptr);

    // Both addresses; a block shorter than both is refused.
    bool setRawData(const void* data, u32 size) override;
    void getRawData(void* out) override;
    // Two addresses: 16 bytes on a 64-bit system.
    u32 getRawDataSize() override;

    void* getObject() const { return m_pObject; }
    WindowBase* getSourceWindow() const { return m_pSourceWindow; }

private:
    void* m_pObject;
    WindowBase* m_pSourceWindow;
};
} // namespace QX::UIA
