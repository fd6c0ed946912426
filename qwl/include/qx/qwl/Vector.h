// QX::QWL::VectorBase: a scrollable list, a bar holding a bar of row widgets ("widgets") and a
// scrollbar beside it, with keyboard selection of rows and wheel scrolling.
// QX::QWL::Vector<Button>: the data-driven form. It asks three callables for the number of
// items, for setting up a newly made row and for filling a row with an item, and builds, reuses
// and hides rows at every layout so that only the rows that fit are made.
#pragma once

#include "qx/qwl/Bar.h"
#include "qx/qwl/Button.h"
#include "qx/qwl/Label.h"
#include "qx/qwl/Scrollbar.h"

#include <boost/signals2/signal.hpp>

#include <functional>

namespace QX::QWL
{
class VectorBase : public Bar
{
public:
    boost::signals2::signal<void()> sigScrolled;
    boost::signals2::signal<void()> sigSelectAll;
    boost::signals2::signal<void(int, bool)> sigSelectionChanged;

    VectorBase();
    QX::GP::String getClassName() const override { return u"VectorBase"; }
    bool onKeyEvent(int eventId, void* keyData) override;
    void onMouseWheel(const tWheelData& wheel) override;

    VectorBase& setup(bool horizontal, const char* styleClass);
    void setShowAll(bool showAll);
    bool isShowAll() const { return m_bShowAll; }
    void selectRow(s32 row, bool extend, bool notify);
    void moveSelection(s32 delta, bool extend);

    const std::shared_ptr<Bar>& getRowBar() const { return m_rows; }
    const std::shared_ptr<Scrollbar>& getScrollbar() const { return m_scrollbar; }
    const std::shared_ptr<Label>& getDragLabel() const { return m_dragLabel; }
    s32 getFocusedRow() const { return m_nFocusedRow; }
    s32 getRowsUsed() const { return m_nRowsUsed; }
    bool isAnyRowFocusable() const { return m_bAnyRowFocusable; }
    // The list's own in-process format for dragging rows within it. Registered on first use:
    // the process keeps every name it registers, and a list is made on every menu opening.
    int getInternalDragFormat();

protected:
    struct tPendingSelection
    {
        bool pending = false;
        s32 row = 0;
        bool extend = false;
        bool clamp = false;
        bool notify = false;
    };
    // The item index of the row holding the focus, -1 when none.
    s32 findFocusedRow() const;
    // Clamps, focuses and brings the pending row into view.
    void applyPendingSelection();
    // Stores a selection for the next layout and gives its row the focus at once when the
    // focus is in the list and the row is made.
    void storePendingSelection(s32 row, bool extend, bool notify);
    // The item a pending selection lands on, clamped as applying it clamps it.
    s32 pendingRow() const;

    std::shared_ptr<Bar> m_rows;
    std::shared_ptr<Scrollbar> m_scrollbar;
    std::shared_ptr<Label> m_dragLabel;
    bool m_bShowAll = false;
    bool m_bAnyRowFocusable = false;
    s32 m_nFocusedRow = -1;
    s32 m_nRowsUsed = 0;
    tPendingSelection m_pending;
    int m_nInternalDragFormat = 0;
};

template <class Row> class Vector;

template <> class Vector<Button> : public VectorBase
{
public:
    using tRowCount = std::function<unsigned()>;
    using tNewRow = std::function<void(Button&)>;
    using tFillRow = std::function<void(Button&, unsigned)>;

    QX::GP::String getClassName() const override { return u"Vector<Button>"; }
    bool onKeyEvent(int eventId, void* keyData) override;
    void layout() override;

    void setRowCount(tRowCount f) { m_rowCount = std::move(f); }
    void setNewRow(tNewRow f) { m_newRow = std::move(f); }
    void setFillRow(tFillRow f) { m_fillRow = std::move(f); }

private:
    bool hasCallables() const { return m_rowCount && m_newRow && m_fillRow; }
    Button& rowWidget(s32 number);
    void placeShowAllRows();

    tRowCount m_rowCount;
    tNewRow m_newRow;
    tFillRow m_fillRow;
};
} // namespace QX::QWL
