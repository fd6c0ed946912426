// The Win32 implementation of dialogs: a template built in memory from the creation record, run
// with DialogBoxIndirectParamW and subclassed so that its messages become events.
#pragma once

#include "qx/uia/detail/WindowImplWin32.h"

#include <array>

namespace QX::UIA::DETAIL
{
class DialogImplWin32 : public WindowImplBaseWin32
{
public:
    // The title field holds 256 characters and the terminator: 514 bytes, not the 512 that
    // 256 characters alone would need.
    static constexpr std::size_t kMaxTitleCharacters = 256;
    static constexpr std::size_t kHeaderSize = 22;
    static constexpr std::size_t kTemplateSize = kHeaderSize + (kMaxTitleCharacters + 1) * 2;

    explicit DialogImplWin32(WindowBase* owner);
    ~DialogImplWin32() override;

    void show(bool visible) override;
    void bringToFront() override;
    void destroyWindow() override;
    void maximize() override;
    void minimize() override;
    void restore() override;
    void getRestoredRect(QX::GP::Rect& rect, bool client) override;
    void setRestoredRect(const QX::GP::Rect& rect, bool client) override;

    // Runs the dialog; true when it ran. On false the implementation is gone: the owner no
    // longer names it.
    bool runModal(const WindowBase::tCreateParams& params);
    // The template of the record, in its bytes (little-endian); its used length in size.
    void buildTemplate(const WindowBase::tCreateParams& params);
    const std::array<u8, kTemplateSize>& getTemplate() const { return m_template; }
    std::size_t getTemplateLength() const { return m_nTemplateLength; }

    // Whether a dialog of the layer runs now (from runModal's start until
    // DialogBoxIndirectParamW returns).
    static bool isDialogRunning();

private:
    static INT_PTR dialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT subclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleSubclassMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT callPrevious(UINT message, WPARAM wParam, LPARAM lParam);
    void closeRequest(int eventId);

    WNDPROC m_pPreviousProc = nullptr;
    DWORD m_nThreadId = 0;
    std::array<u8, kTemplateSize> m_template{};
    std::size_t m_nTemplateLength = 0;
};
} // namespace QX::UIA::DETAIL
