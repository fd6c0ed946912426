// The control panel in the default skin, through the views harness (the real driver on the
// virtual clock, the embedded resources): both pages show without a toolkit message with the
// device and without it, and every text of a shown label or button fits inside it, so no text is
// clipped or shortened. QX_VIEWS_PNG_DIR keeps the pages as pictures.
#include "ViewsHarness.h"

#include "cplviews/ControlPanel.h"

#include "qx/gp/TextConversion.h"
#include "qx/qwl/DrawnTextPanel.h"
#include "qx/qwl/Window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace viewstest
{
namespace
{
std::string narrow(const QX::GP::String& text)
{
    std::string out;
    QX::GP::toUtf8(out, QX::GP::WideTextRef(text));
    return out;
}

class PanelSkinTest : public ::testing::Test
{
protected:
    void start(bool plugged)
    {
        tHarnessOptions options;
        options.makeRoot = [](QX::UIA::WindowBase& owner, AudioClient::Device* client)
        { return ControlPanel::create(&owner, client); };
        options.windowCreated = [](QX::QWL::Widget& root)
        { static_cast<ControlPanel&>(root).initialize(); };
        // The client reports the device it finds at connection, before the panel exists.
        options.deviceChanged = [this]
        {
            if (harness.root())
                static_cast<ControlPanel&>(*harness.root()).refreshFromDevice();
        };
        options.pluggedAtStart = plugged;
        ASSERT_TRUE(harness.start(options));
        ASSERT_TRUE(harness.defaultSheetLoaded());
        harness.ticks(30);
    }

    // Every drawn text panel with a text, below the widget, that is narrower or lower than its
    // text with its margins.
    void expectTextsFit(const QX::QWL::Widget& widget, const char* page)
    {
        if (!widget.isVisible() || !(widget.getFlags() & QX::QWL::Widget::eFlag_Drawn))
            return;
        if (const auto* panel = dynamic_cast<const QX::QWL::DrawnTextPanel*>(&widget))
        {
            const QX::GP::String& text = panel->getText();
            if (!text.empty())
            {
                ++texts;
                EXPECT_GE(panel->getWidth(), panel->getTextWidth(text))
                    << page << ": \"" << narrow(text) << "\" in " << narrow(widget.getId().get());
                EXPECT_GE(panel->getHeight(), panel->getTextHeight(text))
                    << page << ": \"" << narrow(text) << "\" in " << narrow(widget.getId().get());
            }
        }
        for (const QX::QWL::Widget::Ptr& child : widget.getChildren())
            expectTextsFit(*child, page);
    }

    std::string messageText() const
    {
        std::string all;
        for (const QX::GP::String& message : harness.toolkitMessages())
            all += narrow(message) + "\n";
        return all;
    }

    ViewsHarness harness;
    int texts = 0;
};

TEST_F(PanelSkinTest, BothPagesWithTheDeviceShowWithoutAMessageAndFitTheirTexts)
{
    start(true);
    harness.saveShot("skin-audio-settings");
    expectTextsFit(*harness.root(), "Audio Settings");
    ASSERT_TRUE(harness.click(u"btnDiagnostics"));
    harness.ticks(30);
    harness.saveShot("skin-diagnostics");
    expectTextsFit(*harness.root(), "Diagnostics");
    EXPECT_GT(texts, 30);
    EXPECT_TRUE(harness.toolkitMessages().empty()) << messageText();
}

TEST_F(PanelSkinTest, BothPagesWithoutADeviceShowWithoutAMessageAndFitTheirTexts)
{
    start(false);
    harness.saveShot("skin-audio-settings-no-device");
    expectTextsFit(*harness.root(), "Audio Settings");
    ASSERT_TRUE(harness.click(u"btnDiagnostics"));
    harness.ticks(30);
    harness.saveShot("skin-diagnostics-no-device");
    expectTextsFit(*harness.root(), "Diagnostics");
    ASSERT_TRUE(harness.click(u"btnAbout"));
    harness.ticks(5);
    harness.saveShot("skin-about");
    expectTextsFit(*harness.root(), "About");
    EXPECT_TRUE(harness.toolkitMessages().empty()) << messageText();
}
TEST_F(PanelSkinTest, TheLatencyGraphAndATooltipShowWithoutAMessageAndFitTheirTexts)
{
    start(true);
    ASSERT_TRUE(harness.click(u"btnDiagnostics"));
    harness.ticks(5);
    ASSERT_TRUE(harness.click(u"buttonStartTest"));
    // One stall a second, of growing and falling lengths: green, amber and red bars.
    const std::uint32_t stalls[] = {300, 900, 1700, 2600, 3400, 2200, 1200, 600, 250, 1900};
    for (std::uint32_t stall : stalls)
    {
        harness.stallDpcs(stall);
        harness.ticks(25);
    }
    const QX::QWL::Widget* row = harness.find(u"barSystemPerformanceRow2");
    ASSERT_NE(row, nullptr);
    const ViewsHarness::tRect r = ViewsHarness::windowRect(*row);
    harness.moveTo(r.left + r.width() / 2, r.top + r.height() / 2);
    harness.ticks(25);
    harness.saveShot("skin-latency-tooltip");
    const QX::QWL::Widget* tooltip = harness.find(u"labelToolTip");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->getFlags() & QX::QWL::Widget::eFlag_Drawn) << "the tooltip shows";
    expectTextsFit(*harness.root(), "Diagnostics with the test running");
    EXPECT_TRUE(harness.toolkitMessages().empty()) << messageText();
}
} // namespace
} // namespace viewstest
