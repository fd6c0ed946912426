// Shows from a test whether the foundation's exception filter saw an exception: the crash report
// is armed without dumps for the watch's lifetime, so the filter's first call takes it (and
// shows its box, which a sink answers).
#pragma once

#include "qx/gp/CrashReport.h"

#include "win/MessageBox.h"

namespace uiatest
{
class FilterWatch
{
public:
    FilterWatch()
    {
        qxwin::setMessageBoxSink(
            [this](const qxwin::MessageBoxCall&)
            {
                ++boxes;
                return IDOK;
            });
        QX::GP::armCrashReport(0, u"", u"", u"The program has stopped.", u"Crash");
    }
    ~FilterWatch()
    {
        QX::GP::disarmCrashReport();
        qxwin::setMessageBoxSink(nullptr);
    }
    FilterWatch(const FilterWatch&) = delete;
    FilterWatch& operator=(const FilterWatch&) = delete;

    bool filterSawAnException() const { return QX::GP::getCrashReportState() == 2; }

    int boxes = 0;
};
} // namespace uiatest
