// The list's keys, wheel, selection and the data-driven building of its rows.
#include "qx/qwl/Vector.h"

#include "qx/qwl/Pane.h"
#include "qx/uia/ClipBoardFormat.h"
#include "qx/uia/KeyCodes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace QX::QWL
{
// The row bar, scrollbar and drag label are created here but only added as children by setup. The
// drag label is placed by hand, not drawn and left out of layout. A scrollbar change relays out
// the rows and emits sigScrolled.
VectorBase::VectorBase()
    : m_rows(std::make_shared<Bar>()), m_scrollbar(std::make_shared<Scrollbar>()),
      m_dragLabel(std::make_shared<Label>())
{
    m_rows->setOrientation(eOrientation_TopToBottom, "");
    m_scrollbar->setVisible(false);
    m_dragLabel->setExplicitPosition(true);
    m_dragLabel->setDrawn(false);
    m_dragLabel->setEnabled(false);
    m_dragLabel->setLayoutEnabled(false);
    setOrientation(eOrientation_LeftToRight, "");
    m_scrollbar->setValueChangedHandler(
        [this](int)
        {
            requestLayout();
            sigScrolled();
        });
}

VectorBase& VectorBase::setup(bool horizontal, const char* styleClass)
{
    // Children are added only on the first call, so setup can be called again to change
    // orientation or style class without duplicating them.
    if (getChildren().empty())
    {
        addChild(m_rows, u"widgets");
        addChild(m_scrollbar, u"scrollbar");
        addChild(m_dragLabel, u"draglabel");
        setFlexibleChild(std::static_pointer_cast<Widget>(m_rows));
    }
    // The container runs across the list: a horizontal list stacks rows and scrollbar top to
    // bottom while its rows run left to right.
    setOrientation(horizontal ? eOrientation_TopToBottom : eOrientation_LeftToRight, styleClass);
    m_scrollbar->init(horizontal, 128, 1, styleClass);
    m_scrollbar->setAutoHide(true);
    m_rows->setOrientation(horizontal ? eOrientation_LeftToRight : eOrientation_TopToBottom,
                           styleClass);
    m_dragLabel->init(u"", styleClass);
    // The list's minimum, and starting, size is the scrollbar's size.
    setMinSize(m_scrollbar->getSize());
    setFocusable(true);
    setSize(getMinSize());
    return *this;
}

int VectorBase::getInternalDragFormat()
{
    // Registered once per instance on first use; the name includes the object's address, so each
    // list gets its own format id.
    if (m_nInternalDragFormat == 0)
    {
        char name[64];
        std::snprintf(name, sizeof name, "VectorBase.RowDraggingInsideFormat.%llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this)));
        m_nInternalDragFormat = QX::UIA::ClipBoardFormat::getInternalFormatId(name);
    }
    return m_nInternalDragFormat;
}

void VectorBase::setShowAll(bool showAll)
{
    m_bShowAll = showAll;
    requestLayout();
}

void VectorBase::selectRow(s32 row, bool extend, bool notify)
{
    // With no focusable row there is nothing to select, so the row is passed to the scrollbar's
    // value instead.
    if (!m_bAnyRowFocusable)
    {
        m_scrollbar->setValue(row, true);
        return;
    }
    storePendingSelection(row, extend, notify);
}

void VectorBase::storePendingSelection(s32 row, bool extend, bool notify)
{
    // The request is clamped and applied by the next layout through applyPendingSelection.
    m_pending = tPendingSelection{true, row, extend, true, notify};
    requestLayout();
    // The row moved to takes the focus now, as the next layout would make it take it, so that
    // a key following before that layout (Enter on a menu entry) reaches the row the user moved
    // to and not the one the focus was on.
    Pane* pane = getPane();
    if (!pane || !contains(pane->getFocusWidget()))
        return;
    const s32 target = pendingRow();
    // Maps a list row to a child index: scrolled to 10 and not showing all, row 12 is child 2;
    // showing all, children start at row 0.
    const s32 number = target - (m_bShowAll ? 0 : m_scrollbar->getValue());
    const auto& rows = m_rows->getChildren();
    // A row that is not laid out cannot take the focus now; the layout focuses it once it is
    // built.
    if (number < 0 || number >= m_nRowsUsed || number >= static_cast<s32>(rows.size()))
        return;
    rows[static_cast<size_t>(number)]->focus();
    m_nFocusedRow = target;
}

s32 VectorBase::pendingRow() const
{
    if (!m_pending.clamp)
        return m_pending.row;
    // Bounds to 0 through total-1, and to 0 when the list is empty: row 57 of 50 becomes 49.
    return std::clamp(m_pending.row, 0, std::max(0, m_scrollbar->getTotal() - 1));
}

s32 VectorBase::findFocusedRow() const
{
    const Pane* pane = getPane();
    const Widget* focus = pane ? pane->getFocusWidget() : nullptr;
    const auto& rows = m_rows->getChildren();
    // Returns -1 when the focus is in none of the used rows.
    const s32 first = m_bShowAll ? 0 : m_scrollbar->getValue();
    for (s32 i = 0; i < m_nRowsUsed && i < static_cast<s32>(rows.size()); ++i)
    {
        if (focus && rows[static_cast<size_t>(i)]->contains(focus))
            return i + first;
    }
    return -1;
}

void VectorBase::moveSelection(s32 delta, bool extend)
{
    if (!m_bAnyRowFocusable)
    {
        m_scrollbar->setValue(m_scrollbar->getValue() + delta, true);
        return;
    }
    // A selection still waiting for its layout is where the user already is: a second key
    // before that layout goes on from it instead of from the row still holding the focus.
    m_nFocusedRow = m_pending.pending ? pendingRow() : findFocusedRow();
    const s32 items = m_scrollbar->getTotal();
    s32 target = m_nFocusedRow;
    // With no focused row, moving forward starts at the first row and moving back at the last.
    if (m_nFocusedRow < 0)
        target = delta > 0 ? 0 : items - 1;
    else
        target = m_nFocusedRow + delta;
    // Rows that cannot take the focus (separators) are stepped over.
    const auto& rows = m_rows->getChildren();
    const s32 first = m_bShowAll ? 0 : m_scrollbar->getValue();
    const s32 step = delta > 0 ? 1 : -1;
    // Stepping stops at a focusable row or at a row outside the laid-out children; a target left
    // out of range is clamped when the selection is applied.
    while (target > 0 && target < items)
    {
        const s32 number = target - first;
        if (number < 0 || number >= m_nRowsUsed || number >= static_cast<s32>(rows.size()))
            break;
        if (rows[static_cast<size_t>(number)]->hasFlags(eFlag_Focusable))
            break;
        target += step;
    }
    storePendingSelection(target, extend, true);
}

void VectorBase::applyPendingSelection()
{
    if (!m_pending.pending)
        return;
    // Copied and cleared before acting, so a handler of sigSelectionChanged that selects again
    // leaves its new request pending.
    const tPendingSelection pending = m_pending;
    m_pending = tPendingSelection();
    s32 row = pending.row;
    if (pending.clamp)
        row = std::clamp(row, 0, std::max(0, m_scrollbar->getTotal() - 1));
    m_nFocusedRow = row;
    // This may change the scroll value, which the layout loop checks to decide on another pass.
    m_scrollbar->ensureVisible(row);
    if (pending.notify)
        sigSelectionChanged(row, pending.extend);
}

bool VectorBase::onKeyEvent(int eventId, void* keyData)
{
    if (eventId != QX::UIA::EVENT_KEY_DOWN || !keyData)
        return false;
    const u32 code = static_cast<const QX::UIA::tKeyDownEventData*>(keyData)->keyCode;
    // Shift extends the selection. Keys along the other axis return false, so they stay unhandled
    // here.
    const bool extend = (code & QX::UIA::KEY_SHIFT) != 0;
    const bool vertical = !m_scrollbar->getSlider()->isHorizontal();
    switch (code & QX::UIA::KEY_MASK)
    {
    case QX::UIA::KEY_HOME:
        selectRow(0, extend, true);
        return true;
    case QX::UIA::KEY_END:
        // In an empty list this asks for -1, which clamping turns into 0.
        selectRow(m_scrollbar->getTotal() - 1, extend, true);
        return true;
    case QX::UIA::KEY_PGUP:
    case QX::UIA::KEY_PGDN:
        if (!vertical)
            return false;
        // Page keys move by the scrollbar's page, the number of rows the last layout found to fit.
        moveSelection((code & QX::UIA::KEY_MASK) == QX::UIA::KEY_PGUP ? -m_scrollbar->getPage()
                                                                      : m_scrollbar->getPage(),
                      extend);
        return true;
    case QX::UIA::KEY_UP:
    case QX::UIA::KEY_DOWN:
        if (!vertical)
            return false;
        moveSelection((code & QX::UIA::KEY_MASK) == QX::UIA::KEY_UP ? -1 : 1, extend);
        return true;
    case QX::UIA::KEY_LEFT:
    case QX::UIA::KEY_RIGHT:
        if (vertical)
            return false;
        moveSelection((code & QX::UIA::KEY_MASK) == QX::UIA::KEY_LEFT ? -1 : 1, extend);
        return true;
    case 'A':
        // Only Ctrl+A selects all; a plain A is unhandled.
        if (!(code & QX::UIA::KEY_CTRL))
            return false;
        sigSelectAll();
        return true;
    default:
        return false;
    }
}

void VectorBase::onMouseWheel(const tWheelData& wheel)
{
    // Records across the list's axis are dropped, not passed on.
    if (wheel.vertical == m_scrollbar->getSlider()->isHorizontal())
        return;
    // The layout then rebuilds the rows from the new scroll value.
    m_scrollbar->scrollBy(wheel.steps);
    requestLayout();
}

bool Vector<Button>::onKeyEvent(int eventId, void* keyData)
{
    // Without callables the list does not handle keys.
    return hasCallables() && VectorBase::onKeyEvent(eventId, keyData);
}

// Layout asks for indices in order from 0, so a missing row is always the next one and is appended
// at index number. It is styled and given to m_newRow before being filled.
Button& Vector<Button>::rowWidget(s32 number)
{
    const auto& rows = m_rows->getChildren();
    if (number < static_cast<s32>(rows.size()))
        return static_cast<Button&>(*rows[static_cast<size_t>(number)]);
    auto button = std::make_shared<Button>();
    const QX::GP::String name = u"generic_Button_" + QX::GP::utf8ToString(std::to_string(number));
    m_rows->addChild(button, name);
    button->applyStyle();
    m_newRow(*button);
    return *button;
}

void Vector<Button>::layout()
{
    if (!hasCallables())
    {
        Bar::layout();
        return;
    }
    const s32 items = static_cast<s32>(m_rowCount());
    const auto& rows = m_rows->getChildren();
    // An empty list hides every row and collapses the scrollbar range.
    if (items <= 0)
    {
        for (const Widget::Ptr& row : rows)
            row->setVisible(false);
        m_nRowsUsed = 0;
        m_bAnyRowFocusable = false;
        m_scrollbar->setRange(0, 0);
        Bar::layout();
        return;
    }
    Pane* pane = getPane();
    const bool focusInside = pane && contains(pane->getFocusWidget());
    const bool horizontalRows = m_rows->isHorizontal();
    // Applying a selection or a new range can move the scroll value, which changes the rows shown;
    // passes repeat until the value holds, at most 16 times.
    for (int pass = 0; pass < 16; ++pass)
    {
        const Rect& margin = getMargin();
        const Rect& rowOuter = m_rows->getOuterMargin();
        const Rect& rowMargin = m_rows->getMargin();
        // The length along the rows' axis left inside this widget's and the row bar's margins.
        const s32 available = horizontalRows
                                  ? getWidth() - margin.left - margin.right - rowOuter.left -
                                        rowOuter.right - rowMargin.left - rowMargin.right
                                  : getHeight() - margin.top - margin.bottom - rowOuter.top -
                                        rowOuter.bottom - rowMargin.top - rowMargin.bottom;
        const s32 spacing = m_rows->getSpacing();
        s32 sum = 0;
        s32 longest = 0;
        s32 fitting = 0;
        m_nRowsUsed = 0;
        m_bAnyRowFocusable = false;
        const s32 value = m_scrollbar->getValue();
        // Without showAll, rows start at the scroll value and stop once they fill the available
        // length; with showAll, every item gets a row, but only rows from the scroll value on are
        // measured.
        for (s32 n = m_bShowAll ? 0 : value; n < items && (m_bShowAll || sum < available); ++n)
        {
            Button& row = rowWidget(m_nRowsUsed);
            row.setEnabled(true);
            row.setVisible(true);
            m_fillRow(row, static_cast<unsigned>(n));
            ++m_nRowsUsed;
            m_bAnyRowFocusable |= row.hasFlags(eFlag_Focusable);
            // The remembered focused row takes the focus back after being refilled, if the focus
            // was inside the list.
            if (focusInside && n == m_nFocusedRow)
                row.focus();
            if (n >= value && sum < available)
            {
                const Rect& outer = row.getOuterMargin();
                const s32 length = horizontalRows ? row.getWidth() + outer.left + outer.right
                                                  : row.getHeight() + outer.top + outer.bottom;
                longest = std::max(longest, length);
                ++fitting;
                sum += length + spacing;
            }
        }
        for (size_t i = static_cast<size_t>(m_nRowsUsed); i < m_rows->getChildren().size(); ++i)
            m_rows->getChildren()[i]->setVisible(false);
        // sum adds spacing after every row, so one spacing is given back. With available 100,
        // spacing 4 and 40-long rows, three rows give sum 132 and remaining -28, so the last,
        // partly cut row is dropped and fitting is 2.
        const s32 remaining = available + spacing - sum;
        if (remaining < 0)
        {
            if (fitting > 0)
                --fitting;
        }
        // Only a positive divisor: a negative spacing could make it zero or less.
        else if (longest > 0 && spacing + longest > 0)
        {
            // Space left after the last item estimates how many more rows would fit: two 30-long
            // rows in 100 give sum 68, remaining 36, one more row, so fitting is 3.
            fitting += remaining / (spacing + longest);
        }
        // fitting becomes the scrollbar's page.
        m_scrollbar->setRange(items, fitting);
        // The selected row takes the focus on the next layout, so ask for one.
        if (m_pending.pending && focusInside)
            requestLayout();
        applyPendingSelection();
        if (m_scrollbar->getValue() == value)
            break;
    }
    Bar::layout();
    // With showAll every row is laid out, so the view is moved by the row bar's child offset
    // instead of by which rows exist.
    if (m_bShowAll)
        placeShowAllRows();
}

void Vector<Button>::placeShowAllRows()
{
    const auto& rows = m_rows->getChildren();
    const s32 first = m_scrollbar->getValue();
    if (first < 0 || first >= m_nRowsUsed || first >= static_cast<s32>(rows.size()))
        return;
    const bool horizontalRows = m_rows->isHorizontal();
    const Point& at = rows[static_cast<size_t>(first)]->getPosition();
    Point offset = m_rows->getChildOffset();
    s32& along = horizontalRows ? offset.x : offset.y;
    // Shifts the row bar back so that the first visible row starts at its start.
    along = -(horizontalRows ? at.x : at.y);
    // At the last scroll value the offset is pulled back so that the last row ends at the visible
    // end: a first row at 200 and a last row ending at 320 in 100 visible give an offset of -220
    // instead of -200.
    if (m_scrollbar->isShown() && m_scrollbar->getValue() == m_scrollbar->getMaxValue() &&
        m_nRowsUsed > 0)
    {
        const Widget& last = *rows[static_cast<size_t>(m_nRowsUsed - 1)];
        const Rect& rowMargin = m_rows->getMargin();
        const s32 visible = horizontalRows ? m_rows->getWidth() - rowMargin.left - rowMargin.right
                                           : m_rows->getHeight() - rowMargin.top - rowMargin.bottom;
        const s32 end = horizontalRows ? last.getPosition().x + last.getWidth()
                                       : last.getPosition().y + last.getHeight();
        if (end + along > visible)
            along = visible - end;
    }
    m_rows->setChildOffset(offset);
}
} // namespace QX::QWL
