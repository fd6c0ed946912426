// What hostile inputs cost the decoders of pictures and the style sheets: each load runs once
// per iteration in a child process of its own; the time is that child's CPU time (user and
// system, so every page it touches counts) and peak_MiB how far its resident memory rose.
// Style sheets are measured whole (parsing and compiling) and compiling alone.
// "accepted" tells whether the load succeeded; pixels_MiB is what an accepted picture's pixels
// take. The inputs are made here from ordinary images and sheets; none is stored.
#include "ChildCost.h"
#include "HostileImages.h"
#include "HostileSheets.h"

#include "qx/gp/MemoryStorage.h"
#include "qx/gp/Stream.h"
#include "qx/qwl/StyleParser2.h"
#include "qx/qwl/StyleSheet.h"
#include "qx/uia/Picture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <functional>
#include <string>

namespace
{
using QX::UIATest::Bytes;

// Children may not take more than this; a load that would is counted as not finished.
constexpr long kChildLimitMiB = 4096;

void runInChildren(benchmark::State& state, const std::function<bool()>& op,
                   const std::function<void()>& prepare = {})
{
    double peak = 0;
    bool accepted = false;
    for (auto _ : state)
    {
        const qxbench::tChildCost cost = qxbench::measureInChild(prepare, op, kChildLimitMiB);
        if (!cost.finished)
        {
            state.SkipWithError("the load did not finish within the child's memory limit");
            return;
        }
        state.SetIterationTime(cost.cpuSeconds);
        peak = std::max(peak, cost.peakMiB);
        accepted = cost.result;
    }
    state.counters["peak_MiB"] = peak;
    state.counters["accepted"] = accepted;
}

// A few loads each, timed by the children's own CPU time.
void eachLoad(benchmark::internal::Benchmark* bench)
{
    bench->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

bool loadPicture(const Bytes& file)
{
    QX::GP::MemoryStorage storage;
    storage.attachReadOnly(file.data(), static_cast<QX::GP::u32>(file.size()));
    QX::GP::Stream stream;
    stream.setStorage(&storage);
    QX::UIA::Picture picture;
    return picture.load(stream, 0, true);
}

std::vector<std::uint8_t> samples(std::size_t count, bool noisy)
{
    std::vector<std::uint8_t> out(count);
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < count; ++i)
    {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<std::uint8_t>(noisy ? state >> 16 : i * 7 / 5);
    }
    return out;
}

Bytes colourJpeg(int width, int height, bool progressive, bool noisy)
{
    return QX::UIATest::writeJpeg({width,
                                   height,
                                   3,
                                   JCS_RGB,
                                   JCS_YCbCr,
                                   false,
                                   progressive,
                                   samples(static_cast<std::size_t>(width) * height * 3, noisy),
                                   {}});
}

void pictureBench(benchmark::State& state, const Bytes& file, int width, int height)
{
    state.counters["file_KiB"] = static_cast<double>(file.size()) / 1024.0;
    state.counters["pixels_MiB"] = 4.0 * width * height / (1 << 20);
    runInChildren(state, [&file] { return loadPicture(file); });
}

// A progressive 2.5 KB file whose frame declares side x side.
void BM_JpegProgressiveDeclaringSize(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    static const Bytes small = colourJpeg(48, 32, true, true);
    pictureBench(state, QX::UIATest::jpegWithDeclaredSize(small, side, side), side, side);
}
BENCHMARK(BM_JpegProgressiveDeclaringSize)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(20000)
    ->Arg(65500)
    ->Apply(eachLoad);

// A small progressive image declaring 2048 x 2048, followed by thousands of empty scans.
void BM_JpegThousandsOfEmptyScans(benchmark::State& state)
{
    static const Bytes file = QX::UIATest::jpegWithEmptyScans(
        QX::UIATest::jpegWithDeclaredSize(colourJpeg(64, 64, true, true), 2048, 2048), 3000);
    pictureBench(state, file, 2048, 2048);
}
BENCHMARK(BM_JpegThousandsOfEmptyScans)->Apply(eachLoad);

// A sequential image of 4096 x 4096 cut after a tenth of its data.
void BM_JpegCutSequential(benchmark::State& state)
{
    static const Bytes whole = colourJpeg(4096, 4096, false, false);
    static const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 10));
    pictureBench(state, cut, 4096, 4096);
}
BENCHMARK(BM_JpegCutSequential)->Apply(eachLoad);

// A progressive image of 2048 x 2048 cut in the middle of its scans, and one whose end of image
// alone is missing.
void BM_JpegCutProgressive(benchmark::State& state)
{
    static const Bytes whole = colourJpeg(2048, 2048, true, false);
    static const Bytes half(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    static const Bytes noEnd(whole.begin(), whole.end() - 2);
    pictureBench(state, state.range(0) ? noEnd : half, 2048, 2048);
}
BENCHMARK(BM_JpegCutProgressive)->ArgName("all_but_the_end")->Arg(0)->Arg(1)->Apply(eachLoad);

// Whole images that are accepted: what they cost beyond their pixels.
void BM_JpegAccepted(benchmark::State& state)
{
    const bool progressive = state.range(0) != 0;
    static const Bytes sequentialFile = colourJpeg(2048, 2048, false, false);
    static const Bytes progressiveFile = colourJpeg(2048, 2048, true, false);
    pictureBench(state, progressive ? progressiveFile : sequentialFile, 2048, 2048);
}
BENCHMARK(BM_JpegAccepted)->ArgName("progressive")->Arg(0)->Arg(1)->Apply(eachLoad);

// A 16 x 16 image whose compressed data runs on with gigabytes of zeros (about 2 MB of file).
void BM_PngTrailingZeros(benchmark::State& state)
{
    static const Bytes file = []
    {
        std::vector<std::uint16_t> pixels;
        for (std::uint8_t value : samples(16 * 16 * 4, true))
            pixels.push_back(value);
        return QX::UIATest::pngWithTrailingZeros(
            QX::UIATest::writePng({16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, pixels, {}, {}}),
            std::size_t(2) << 30);
    }();
    pictureBench(state, file, 16, 16);
}
BENCHMARK(BM_PngTrailingZeros)->Apply(eachLoad);

// A child's sheet and parser: never destroyed (the child ends without it), so that the
// measure is the load and not the freeing.
QX::QWL::StyleSheet* g_sheet = nullptr;
QX::QWL::StyleParser2* g_parser = nullptr;

void sheetBench(benchmark::State& state, const std::string& text)
{
    state.counters["sheet_KiB"] = static_cast<double>(text.size()) / 1024.0;
    runInChildren(state,
                  [&text]
                  {
                      g_sheet = new QX::QWL::StyleSheet(nullptr);
                      g_sheet->loadFromString(text.c_str());
                      return true;
                  });
}

// Compiling alone: each child parses the sheet first, unmeasured, and then compiles the rules.
void compileBench(benchmark::State& state, const std::string& text)
{
    state.counters["sheet_KiB"] = static_cast<double>(text.size()) / 1024.0;
    runInChildren(
        state,
        []
        {
            g_sheet = new QX::QWL::StyleSheet(nullptr);
            g_sheet->compile(g_parser->takeRules());
            return true;
        },
        [&text]
        {
            g_parser = new QX::QWL::StyleParser2();
            g_parser->processString(text.c_str());
        });
}

// One rule of 2000 selectors and 2000 properties (26 KB).
void BM_StyleRuleOf2000By2000(benchmark::State& state)
{
    static const std::string text = qxbench::ruleOf(2000, 2000);
    sheetBench(state, text);
}
BENCHMARK(BM_StyleRuleOf2000By2000)->Apply(eachLoad);

// Sheets of 4 MiB, the most a sheet may hold, in each shape.
void BM_StyleSheetOf4MiB(benchmark::State& state)
{
    const auto shape = static_cast<qxbench::eSheetShape>(state.range(0));
    static std::string texts[7];
    std::string& text = texts[state.range(0)];
    if (text.empty())
        text = qxbench::makeSheet(shape, (std::size_t(4) << 20) - 64);
    sheetBench(state, text);
}
BENCHMARK(BM_StyleSheetOf4MiB)
    ->ArgName("shape")
    ->Arg(static_cast<int>(qxbench::eSheetShape::OneRuleSelectorsByProperties))
    ->Arg(static_cast<int>(qxbench::eSheetShape::ManySmallRules))
    ->Arg(static_cast<int>(qxbench::eSheetShape::LongChains))
    ->Arg(static_cast<int>(qxbench::eSheetShape::AttributeTests))
    ->Arg(static_cast<int>(qxbench::eSheetShape::StrayBraces))
    ->Arg(static_cast<int>(qxbench::eSheetShape::DeclarationsWithoutColon))
    ->Arg(static_cast<int>(qxbench::eSheetShape::DeclarationsWithoutValue))
    ->Apply(eachLoad);

void BM_StyleCompileRuleOf2000By2000(benchmark::State& state)
{
    compileBench(state, qxbench::ruleOf(2000, 2000));
}
BENCHMARK(BM_StyleCompileRuleOf2000By2000)->Apply(eachLoad);

void BM_StyleCompileSheetOf4MiB(benchmark::State& state)
{
    compileBench(state, qxbench::makeSheet(static_cast<qxbench::eSheetShape>(state.range(0)),
                                           (std::size_t(4) << 20) - 64));
}
BENCHMARK(BM_StyleCompileSheetOf4MiB)
    ->ArgName("shape")
    ->Arg(static_cast<int>(qxbench::eSheetShape::OneRuleSelectorsByProperties))
    ->Arg(static_cast<int>(qxbench::eSheetShape::ManySmallRules))
    ->Arg(static_cast<int>(qxbench::eSheetShape::LongChains))
    ->Arg(static_cast<int>(qxbench::eSheetShape::AttributeTests))
    ->Apply(eachLoad);
} // namespace

BENCHMARK_MAIN();
