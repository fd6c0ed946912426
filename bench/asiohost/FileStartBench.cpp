// How long asiohost takes from a file's name to its first period of sound, as it plays a file:
// the file opened and its header read, the first seconds read ahead, and a period rendered. The
// files are unfinished recordings (a data chunk that says 0 bytes, audio to the end of the file)
// of 1 MiB and of 5 GiB, both sparse; a file read as it plays starts as soon for either. Run it
// under /usr/bin/time -v to see that the resident memory does not grow with the file either.
#include "FilePlayer.h"
#include "WavReader.h"
#include "WavWriter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr std::uint32_t kPeriod = 256;

// An unfinished recording of 24-bit, 2-channel audio at 48000 Hz, bytes long, for the
// program's run.
class UnfinishedFile
{
public:
    explicit UnfinishedFile(std::uint64_t bytes)
    {
        char pattern[] = "/tmp/qx-file-start-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        m_folder = pattern;
        capturecheck::tWavLayout layout;
        layout.channels = 2;
        layout.frames = 0;
        if (!capturecheck::writeWav(path(), layout, [](unsigned, std::uint64_t) { return 0; }))
            std::abort();
        std::filesystem::resize_file(path(), bytes);
    }
    ~UnfinishedFile() { std::filesystem::remove_all(m_folder); }

    std::string path() const { return m_folder + "/unfinished.wav"; }

private:
    std::string m_folder;
};

void BM_FirstPeriodOfAFile(benchmark::State& state)
{
    const UnfinishedFile file(static_cast<std::uint64_t>(state.range(0)) << 20);
    std::array<std::vector<std::int32_t>, 2> samples{std::vector<std::int32_t>(kPeriod),
                                                     std::vector<std::int32_t>(kPeriod)};
    std::int32_t* targets[] = {samples[0].data(), samples[1].data()};
    for (auto _ : state)
    {
        asiohost::WavReader reader;
        std::string error;
        if (!reader.open(file.path(), error))
        {
            state.SkipWithError(error.c_str());
            break;
        }
        asiohost::FilePlayer player(std::move(reader));
        player.render(targets, kPeriod);
        benchmark::DoNotOptimize(samples);
    }
}
BENCHMARK(BM_FirstPeriodOfAFile)
    ->ArgName("MiB")
    ->Arg(1)
    ->Arg(5 << 10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
