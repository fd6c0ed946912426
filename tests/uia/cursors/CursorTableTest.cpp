// The system cursor table: each entry's cursor in the table's order, the empty entry 12, the
// hand again at 13, and the load/release cycle; the stand-in's LoadCursorW beneath it.
#include "qx/uia/CursorTable.h"

#include "win/Cursors.h"
#include "win/Errors.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Each of the 14 known ids loads a non-null cursor, the same one on a second call.
// getSystemCursorId maps each back to its id, and no two ids share a cursor.
TEST(LoadCursorTest, EachSystemCursorHasOneStableHandleAndUnknownsHaveNone)
{
    const LPCWSTR known[] = {IDC_ARROW,    IDC_IBEAM,    IDC_WAIT,        IDC_CROSS,  IDC_UPARROW,
                             IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE,      IDC_SIZENS, IDC_SIZEALL,
                             IDC_NO,       IDC_HAND,     IDC_APPSTARTING, IDC_HELP};
    std::set<HCURSOR> handles;
    for (LPCWSTR name : known)
    {
        const HCURSOR cursor = LoadCursorW(nullptr, name);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(LoadCursorW(nullptr, name), cursor);
        EXPECT_EQ(qxwin::getSystemCursorId(cursor), reinterpret_cast<std::uintptr_t>(name));
        handles.insert(cursor);
    }
    EXPECT_EQ(handles.size(), std::size(known));

    // The last error is cleared first, so a nonzero value after the call shows that the failed
    // load set it.
    SetLastError(0);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32517)), nullptr);
    EXPECT_NE(GetLastError(), 0u);
    const char16_t name[] = u"ARROW";
    // A name given as a string rather than an integer id loads nothing.
    EXPECT_EQ(LoadCursorW(nullptr, name), nullptr);
    // Cursors of a module's own resources do not exist in the stand-in.
    EXPECT_EQ(LoadCursorW(reinterpret_cast<HINSTANCE>(0x1000), IDC_ARROW), nullptr);
}

TEST(CursorTableTest, EntriesFollowTheTablesOrder)
{
    ASSERT_TRUE(QX::UIA::loadCursorTable());
    const struct
    {
        int entry;
        LPCWSTR system;
    } table[] = {{0, IDC_ARROW},    {1, IDC_CROSS},   {2, IDC_HAND},     {3, IDC_IBEAM},
                 {4, IDC_NO},       {5, IDC_SIZEALL}, {6, IDC_SIZENESW}, {7, IDC_SIZENS},
                 {8, IDC_SIZENWSE}, {9, IDC_SIZEWE},  {10, IDC_UPARROW}, {11, IDC_WAIT},
                 {13, IDC_HAND}};
    // Entry 12 is absent from the table, and entry 13 gives the same hand cursor as entry 2.
    for (const auto& row : table)
        EXPECT_EQ(QX::UIA::getSystemCursor(row.entry), LoadCursorW(nullptr, row.system))
            << "entry " << row.entry;
    // The none entry, -1 and the count itself all give null.
    EXPECT_EQ(QX::UIA::getSystemCursor(QX::UIA::eSystemCursor_None), nullptr);
    EXPECT_EQ(QX::UIA::getSystemCursor(-1), nullptr);
    EXPECT_EQ(QX::UIA::getSystemCursor(QX::UIA::eSystemCursor_Count), nullptr);
    QX::UIA::releaseCursorTable();
}

TEST(CursorTableTest, LoadingTwiceSucceedsAndReleaseEmptiesTheTable)
{
    // The table is expected to start out unloaded here, which holds only if earlier tests released
    // what they loaded.
    EXPECT_FALSE(QX::UIA::isCursorTableLoaded());
    EXPECT_TRUE(QX::UIA::loadCursorTable());
    EXPECT_TRUE(QX::UIA::loadCursorTable());
    EXPECT_TRUE(QX::UIA::isCursorTableLoaded());
    EXPECT_NE(QX::UIA::getSystemCursor(QX::UIA::eSystemCursor_Arrow), nullptr);

    QX::UIA::releaseCursorTable();
    EXPECT_FALSE(QX::UIA::isCursorTableLoaded());
    // After release, the entries give null rather than the old handles.
    EXPECT_EQ(QX::UIA::getSystemCursor(QX::UIA::eSystemCursor_Arrow), nullptr);
    // A second release without a load does nothing; a new load works again.
    QX::UIA::releaseCursorTable();
    EXPECT_TRUE(QX::UIA::loadCursorTable());
    // The reload gives the same handle that LoadCursorW returns for the arrow.
    EXPECT_EQ(QX::UIA::getSystemCursor(QX::UIA::eSystemCursor_Arrow),
              LoadCursorW(nullptr, IDC_ARROW));
    QX::UIA::releaseCursorTable();
}
} // namespace
