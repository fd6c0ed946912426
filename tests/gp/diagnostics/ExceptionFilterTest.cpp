// The structured-exception filter passes every exception on and takes no crash report.

#include "qx/gp/ExceptionFilter.h"

#include "win/MessageBox.h"

#include <gtest/gtest.h>

namespace
{
TEST(ExceptionFilterTest, PassesEveryExceptionOnWithoutShowingABox)
{
    int boxes = 0;
    qxwin::setMessageBoxSink(
        [&boxes](const qxwin::MessageBoxCall&)
        {
            ++boxes;
            return IDOK;
        });
    // Nothing is armed in this test. For each code, including zero, the filter must return
    // EXCEPTION_CONTINUE_SEARCH, and the counting sink must show that no box appeared.
    const DWORD codes[] = {STATUS_INVALID_HANDLE, STATUS_ACCESS_VIOLATION, 0xE06D7363u, 0u};
    for (DWORD code : codes)
    {
        EXCEPTION_RECORD record{};
        record.ExceptionCode = code;
        EXCEPTION_POINTERS pointers{&record, nullptr};
        EXPECT_EQ(QX::GP::unhandledExceptionFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);
    }
    // The sink captures a local by reference, so it is removed before the function returns.
    qxwin::setMessageBoxSink(nullptr);
    EXPECT_EQ(boxes, 0);
}
} // namespace
