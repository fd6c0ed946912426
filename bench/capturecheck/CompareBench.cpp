// What `capturecheck compare` costs on a long file: a 120 s, 96 kHz, 4-channel, 24-bit test
// signal (138 MB) found in a capture that received it whole after a short silence, and in one
// that holds it twice (the first whole copy is compared, the second is told as other sound).
// Both files are written once and read as compare reads them; each iteration is the comparison
// itself.
#include "CaptureComparison.h"
#include "TestSignal.h"
#include "WavFile.h"
#include "WavWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace
{
constexpr std::uint32_t kRate = 96000;
constexpr std::uint64_t kFrames = 120ull * kRate;
constexpr std::uint64_t kLead = kRate / 20; // silence before the file in the capture

// The played signal and two captures of it, in a folder of their own for the program's run.
class Files
{
public:
    Files()
    {
        char pattern[] = "/tmp/qx-compare-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        m_folder = pattern;
        capturecheck::tWavLayout layout;
        layout.sampleRate = kRate;
        layout.frames = kFrames;
        const auto signal = [](unsigned c, std::uint64_t f)
        { return capturecheck::testSample(c, f, 24); };
        write("played.wav", layout, signal, m_played);
        // The capture: silence, the file, silence; or silence, the file, silence, the file.
        const auto capture = [&](unsigned copies)
        {
            layout.frames = copies * (kLead + kFrames) + kLead;
            return [=](unsigned c, std::uint64_t f) -> std::int32_t
            {
                const std::uint64_t at = f % (kLead + kFrames);
                return f < copies * (kLead + kFrames) && at >= kLead ? signal(c, at - kLead) : 0;
            };
        };
        write("once.wav", layout, capture(1), m_once);
        write("twice.wav", layout, capture(2), m_twice);
    }
    ~Files() { std::filesystem::remove_all(m_folder); }

    const asiohost::WavFile& played() const { return m_played; }
    const asiohost::WavFile& capture(unsigned copies) const
    {
        return copies == 1 ? m_once : m_twice;
    }

private:
    void write(const std::string& name, const capturecheck::tWavLayout& layout,
               const std::function<std::int32_t(unsigned, std::uint64_t)>& sample,
               asiohost::WavFile& file)
    {
        const std::string path = m_folder + "/" + name;
        std::string error;
        if (!capturecheck::writeWav(path, layout, sample, error) || !file.load(path, error))
            std::abort();
        // The data is in memory now; the file itself is not needed.
        std::filesystem::remove(path);
    }

    std::string m_folder;
    asiohost::WavFile m_played;
    asiohost::WavFile m_once;
    asiohost::WavFile m_twice;
};

const Files& files()
{
    static const Files made;
    return made;
}

void BM_CompareCapture(benchmark::State& state)
{
    const auto copies = static_cast<unsigned>(state.range(0));
    const Files& made = files();
    const std::vector<unsigned> outputs = capturecheck::directOutputs(4);
    for (auto _ : state)
    {
        const capturecheck::tComparison result =
            capturecheck::compareCapture(made.played(), outputs, made.capture(copies));
        if (!result.ok() || result.wholeAgain != copies - 1)
        {
            state.SkipWithError("the capture did not match the played file");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
}
BENCHMARK(BM_CompareCapture)->ArgName("copies")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
