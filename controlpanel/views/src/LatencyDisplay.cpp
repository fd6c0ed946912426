// The latency graph's scale and bars.
#include "cplviews/LatencyDisplay.h"

#include "qx/qwl/PaintContext.h"

#include <algorithm>
#include <cmath>

using QX::GP::s32;
using QX::GP::s64;
using QX::GP::u32;

// Starts with room for 128 values; layout() may only enlarge this.
LatencyDisplay::LatencyDisplay() : m_history(128) {}

LatencyDisplay::~LatencyDisplay() = default;

// Without a parent nothing changes. A value from 1 to 4 selects background a to d and scales the
// graph by that factor. Any other value selects the first background, sets the factor to 1 and
// disables the graph, so draw() stops after the base drawing.
void LatencyDisplay::setUSBBufferMs(u32 ms)
{
    const Ptr parent = getParent();
    if (!parent)
        return;
    static const char16_t* const kBackgrounds[] = {u"a", u"b", u"c", u"d"};
    const bool known = ms >= 1 && ms <= 4;
    m_nFactor = known ? static_cast<s64>(ms) : 1;
    parent->setAttribute("background", kBackgrounds[known ? ms - 1 : 0]);
    setEnabled(known);
    invalidate(0);
}

void LatencyDisplay::layout()
{
    Bar::layout();
    const s32 width = getWidth();
    if (width > 0)
    {
        // Capacity grows to the number of bar steps that fit the width and never shrinks.
        const std::size_t fits = static_cast<std::size_t>(width) / kBarStep;
        if (m_history.capacity() < fits)
            m_history.set_capacity(fits);
    }
}

void LatencyDisplay::draw(QX::QWL::PaintContext& context)
{
    Bar::draw(context);
    if (!isEnabled())
        return;
    // With a 2 ms buffer, the scale and both thresholds double.
    const s64 max = m_nScaleMax * m_nFactor;
    const s64 red = m_nRedThreshold * m_nFactor;
    const s64 amber = m_nAmberThreshold * m_nFactor;
    const s32 height = getHeight();
    if (max <= 0 || height <= 0)
        return;
    const double scale = static_cast<double>(height) / static_cast<double>(max);
    // The newest value is drawn at the right edge, and older ones step leftwards until x drops
    // below 0.
    s32 x = getWidth() - kBarWidth;
    for (auto it = m_history.rbegin(); it != m_history.rend() && x >= 0;
         ++it, x -= static_cast<s32>(kBarStep))
    {
        const s64 clipped = std::min(*it, max);
        // Values above the scale are drawn at full height, and every bar is at least 1 pixel tall.
        const s32 h = std::max<s32>(1, static_cast<s32>(std::floor(clipped * scale)));
        // A value above the red threshold is red, one above the amber threshold is amber, and any
        // other value is green.
        const u32 colour = clipped > red ? kRed : clipped > amber ? kAmber : kGreen;
        context.drawRect(QX::QWL::Rect(x, height - h, x + kBarWidth, height), colour, 0);
    }
}
