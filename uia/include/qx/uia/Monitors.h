// The process-wide list of display monitors with their work areas, ordered along the direction
// in which they are arranged. Used on the window thread only.
#pragma once

#include "qx/uia/Point.h"

#include "qx/gp/Rect.h"

#include <vector>

namespace QX::UIA
{
struct tMonitorInfo
{
    QX::GP::Rect monitor;
    QX::GP::Rect workArea;
    u8 reserved = 0;    // always 0
    bool valid = false; // true for every listed monitor
};

// When not built: marks it built and enumerates; true when the list holds monitors.
bool buildMonitorList();
// When built: unmarks it and empties the list.
void clearMonitorList();
// Lists the monitors again (also on a change of the display configuration).
void enumerateMonitors();
// The first monitor whose rectangle holds the point (left and top included, right and bottom
// not); a record of zeros with valid false when none does. Fills an empty list first.
tMonitorInfo findMonitorAt(const Point& point);
// The containing monitor, else the first whose span (both ends included) along the arrangement
// holds the point's coordinate, else the last one when the coordinate lies beyond the last
// monitor's work area, else the first one.
tMonitorInfo findNearestMonitor(const Point& point);
// SPI_GETWORKAREA.
QX::GP::Rect getWorkArea();

const std::vector<tMonitorInfo>& getMonitorList();
bool isMonitorListBuilt();
bool areMonitorsStackedVertically();
const QX::GP::Rect& getMonitorBoundingBox();
} // namespace QX::UIA
