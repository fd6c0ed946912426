// LatencyDisplay: the bar graph of the latency test, one bar per second for the newest values
// that fit, right-aligned. The scale and the amber and red thresholds grow with the USB buffer
// length; the parent's "background" attribute shows which length is set.
#pragma once

#include "qx/qwl/Bar.h"

#include <boost/circular_buffer.hpp>

class LatencyDisplay : public QX::QWL::Bar
{
public:
    static constexpr QX::GP::u32 kBarStep = 5;
    static constexpr QX::GP::s32 kBarWidth = 4;
    static constexpr QX::GP::u32 kRed = 0xFFFF3333;
    static constexpr QX::GP::u32 kAmber = 0xFFE6B719;
    static constexpr QX::GP::u32 kGreen = 0xFF01A101;

    LatencyDisplay();
    ~LatencyDisplay() override;

    QX::GP::String getClassName() const override { return u"LatencyDisplay"; }
    void layout() override;
    void draw(QX::QWL::PaintContext& context) override;

    // 1 to 4 ms scale the graph and enable it; any other value shows it disabled.
    void setUSBBufferMs(QX::GP::u32 ms);
    void push(QX::GP::s64 microseconds) { m_history.push_back(microseconds); }
    void clear() { m_history.clear(); }

    const boost::circular_buffer<QX::GP::s64>& getHistory() const { return m_history; }
    QX::GP::s64 getFactor() const { return m_nFactor; }

    QX::GP::s64 m_nScaleMax = 1;
    QX::GP::s64 m_nAmberThreshold = 0;
    QX::GP::s64 m_nRedThreshold = 0;

private:
    boost::circular_buffer<QX::GP::s64> m_history;
    QX::GP::s64 m_nFactor = 1;
};
