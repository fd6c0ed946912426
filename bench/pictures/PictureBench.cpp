// What one frame of the toolkit's painting costs: fills, blended copies of skin pictures, the
// nine-region stretch and a line of text, on a canvas of 640 x 480.
#include "qx/uia/AppModule.h"
#include "qx/uia/Font.h"
#include "qx/uia/FontManager.h"
#include "qx/uia/Picture.h"

#include "win/Libraries.h"
#include "win/Resources.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace
{
using QX::GP::Rect;
using QX::UIA::Picture;

// A module that starts nothing: init answers true and exit does nothing.
class BenchModule final : public QX::UIA::AppModule
{
public:
    bool init() override { return true; }
    void exit(int) override {}
};

// Defined at namespace scope, it is constructed before the main of BENCHMARK_MAIN runs any
// benchmark, and it lives until the program ends.
BenchModule g_module;

// Every benchmark draws onto a fresh 640 x 480 canvas, marked opaque and filled with one colour
// before timing starts.
void makeCanvas(Picture& canvas)
{
    canvas.resize(640, 480, true);
    canvas.setOpaque(true);
    canvas.fill(0xFF202020);
}

// A 30 x 30 skin with 10-pixel borders and half-transparent pixels.
void makeSkin(Picture& skin)
{
    skin.resize(30, 30, true);
    for (int i = 0; i < 900; ++i)
        skin.getPixels()[i] = (i % 7 == 0 ? 0x80000000u : 0xFF000000u) | (i * 2654435761u >> 8);
    skin.setHasAlpha(true);
    skin.setFixedVertical(true);
    skin.setFixedHorizontal(true);
    // Ten-pixel borders on each side of 30 leave a 10 x 10 centre, so all nine regions start out
    // 10 x 10.
    skin.setFixedTop(10);
    skin.setFixedBottom(10);
    skin.setFixedLeft(10);
    skin.setFixedRight(10);
    skin.updateTransparencyMasks();
}

void BM_FillRectBlended(benchmark::State& state)
{
    Picture canvas;
    makeCanvas(canvas);
    for (auto _ : state)
        canvas.fillRect(0, 0, 640, 480, 0x80FF8040);
    // Items are pixels, 640 * 480 = 307200 per iteration, so the reported rate is pixels per
    // second.
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_FillRectBlended);

void BM_FillRectOpaque(benchmark::State& state)
{
    Picture canvas;
    makeCanvas(canvas);
    for (auto _ : state)
        canvas.fillRect(0, 0, 640, 480, 0xFFFF8040);
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_FillRectOpaque);

void BM_DrawStretchedNineRegions(benchmark::State& state)
{
    Picture canvas, skin;
    makeCanvas(canvas);
    makeSkin(skin);
    for (auto _ : state)
        canvas.drawPictureStretched(Rect(0, 0, 640, 480), skin, 0, nullptr);
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_DrawStretchedNineRegions);

void BM_DrawTextLine(benchmark::State& state)
{
    // The font is read from this fixed path; if the file cannot be read, bytes stays empty.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    const HMODULE program = GetModuleHandleW(nullptr);
    QX::UIA::setModuleInstance(program);
    // The file's bytes become resource 1 of type "TTFd" in the running program's module, which is
    // the module set just above and the id that info names.
    qxwin::addResource(program, "TTFd", MAKEINTRESOURCEA(1), bytes.data(), bytes.size());
    QX::UIA::Font font;
    QX::UIA::Font::tFontInfo info;
    info.resourceId = 1;
    info.pixelSize = 12;
    // A failed load skips the benchmark rather than timing text drawn without a font.
    if (!font.loadFromResource(info))
    {
        state.SkipWithError("DejaVu Sans is missing");
        return;
    }
    Picture canvas;
    makeCanvas(canvas);
    const char16_t text[] = u"Sample rate 48000 Hz, buffer 256 samples (5.3 ms)";
    for (auto _ : state)
        font.drawText(canvas, Rect(0, 0, 640, 40), text, 0xFFFFFFFF, 0, 0);
    // std::size counts the terminating zero, so subtracting one gives the characters drawn per
    // iteration.
    state.SetItemsProcessed(state.iterations() * (std::size(text) - 1));
}
BENCHMARK(BM_DrawTextLine);
} // namespace

BENCHMARK_MAIN();
