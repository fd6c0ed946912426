// One isochronous request of the output path, as the driver's output step runs it (OutputMix):
// a single client's ring encoded into an OUT request in the device's format (Vemba2, four
// channels), or several clients' rings mixed into the mix ring in one pass and the mix encoded;
// beside a memcpy of as many bytes. Every figure is in ns per sample frame; the summary at the end
// gives each mix and encode as a multiple of the memcpy of the same rate. The kernels run on the
// path the library chose at start, or on the one named by --kernel-path=scalar|SSE2|SSSE3|AVX2.
#include <qorx4/AudioBuffer.h>
#include <qorx4/KernelPaths.h>
#include <qorx4/OutputMix.h>
#include <qorx4/USBAudioFormat.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t CHANNELS = 4;
constexpr uint32_t PACKETS = 8;                // one USB buffer millisecond of microframes
constexpr uint32_t FRAME_BYTES = CHANNELS * 4; // Vemba2: 4 bytes per sample
// The rings as the driver sizes them: a client's output ring holds a lead of 4 ms and four of
// its periods (128 frames here); the mix ring has the driver's fixed size.
constexpr uint32_t CLIENT_PERIOD_FRAMES = 128;
constexpr uint32_t MIX_RING_CAPACITY = 5632;

constexpr int RATES[] = {44100, 48000, 96000};

uint32_t clientRingCapacity(int64_t rate)
{
    return static_cast<uint32_t>(rate * 4 / 1000) + 4 * CLIENT_PERIOD_FRAMES;
}

// A request carries a millisecond of frames (44 of the 44.1 at 44.1 kHz).
uint32_t framesPerRequest(int64_t rate)
{
    return static_cast<uint32_t>(rate / 1000);
}

// An OUT request of `frames` frames spread evenly over its packets, as the driver lays them out.
class OutRequest
{
public:
    explicit OutRequest(uint32_t frames) : m_buffer(frames * FRAME_BYTES), m_packets(PACKETS)
    {
        uint32_t offset = 0;
        for (uint32_t p = 0; p < PACKETS; ++p)
        {
            const uint32_t length =
                ((p + 1) * frames / PACKETS - p * frames / PACKETS) * FRAME_BYTES;
            m_packets[p] = {offset, length, 0};
            offset += length;
        }
        m_request = {m_buffer.data(), offset, offset, 0, PACKETS, m_packets.data()};
    }

    const USBAudioFormat::tIsocRequest& request() const { return m_request; }
    uint8_t* bytes() { return m_buffer.data(); }

private:
    std::vector<uint8_t> m_buffer;
    std::vector<USBAudioFormat::tIsocPacket> m_packets;
    USBAudioFormat::tIsocRequest m_request{};
};

void fillRing(AudioBuffer& ring, uint32_t frames, uint32_t seed)
{
    for (uint32_t ch = 0; ch < CHANNELS; ++ch)
    {
        int32_t* samples = ring.channel(ch);
        for (uint32_t f = 0; f < ring.capacity(); ++f)
        {
            // A saw in the 24-bit range, different per client and channel.
            samples[f] =
                static_cast<int32_t>(((f + 1) * (seed * 977 + ch * 131)) % 0x1000000) - 0x800000;
        }
    }
    ring.advanceWrite(frames);
}

// Time per sample frame (the console shows it with its unit, for example 4.2ns).
void setFrameCounter(benchmark::State& state, uint32_t frames)
{
    state.counters["per_frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The output step of one request: `clients` rings mixed and encoded as the driver does it.
void BM_MixAndEncode(benchmark::State& state)
{
    const uint32_t frames = framesPerRequest(state.range(0));
    const uint32_t clients = static_cast<uint32_t>(state.range(1));

    // Every ring starts with one frame more than a request takes: the first request finishes a
    // frame begun by the one before (the mix ring gets it as the driver's start gives it).
    std::vector<AudioBuffer> clientRings(clients);
    for (uint32_t c = 0; c < clients; ++c)
    {
        clientRings[c].init(CHANNELS, clientRingCapacity(state.range(0)));
        fillRing(clientRings[c], frames + 1, c + 1);
    }
    AudioBuffer mixRing;
    mixRing.init(CHANNELS, MIX_RING_CAPACITY);
    mixRing.clear(1);
    OutRequest out(frames);

    for (auto _ : state)
    {
        OutputMix output(mixRing, clients, frames);
        for (uint32_t c = 0; c < clients; ++c)
        {
            output.add(clientRings[c]);
        }
        if (!output.encode(USBAudioFormat::FORMAT_VEMBA2, CHANNELS, out.request()))
        {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(out.bytes());
        benchmark::ClobberMemory();
        // Hand every client the frames just read again (the contents stay valid samples).
        for (uint32_t c = 0; c < clients; ++c)
        {
            clientRings[c].advanceWrite(frames);
        }
    }
    setFrameCounter(state, frames);
}

// The one-pass mix of several clients alone, its result consumed without encoding (to tell the
// two costs apart).
void BM_Mix(benchmark::State& state)
{
    const uint32_t frames = framesPerRequest(state.range(0));
    const uint32_t clients = static_cast<uint32_t>(state.range(1));
    std::vector<AudioBuffer> clientRings(clients);
    std::vector<AudioBuffer*> group(clients);
    for (uint32_t c = 0; c < clients; ++c)
    {
        clientRings[c].init(CHANNELS, clientRingCapacity(state.range(0)));
        fillRing(clientRings[c], frames, c + 1);
        group[c] = &clientRings[c];
    }
    AudioBuffer mixRing;
    mixRing.init(CHANNELS, MIX_RING_CAPACITY);

    for (auto _ : state)
    {
        mixRing.mixGroup(group.data(), clients, frames, 0, clients);
        benchmark::DoNotOptimize(mixRing.channel(0));
        benchmark::ClobberMemory();
        mixRing.advanceRead(frames);
        for (uint32_t c = 0; c < clients; ++c)
        {
            clientRings[c].advanceWrite(frames);
        }
    }
    setFrameCounter(state, frames);
}

// The encoder alone, from a ring that always holds the request's frames: a single client's
// output step without its bookkeeping.
void BM_Encode(benchmark::State& state)
{
    const uint32_t frames = framesPerRequest(state.range(0));
    AudioBuffer ring;
    ring.init(CHANNELS, clientRingCapacity(state.range(0)));
    fillRing(ring, frames + 1, 1);
    OutRequest out(frames);

    for (auto _ : state)
    {
        if (!USBAudioFormat::encodeVemba2(CHANNELS, out.request(), ring))
        {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(out.bytes());
        benchmark::ClobberMemory();
        ring.advanceWrite(frames);
    }
    setFrameCounter(state, frames);
}

// memcpy of the bytes one request carries.
void BM_Memcpy(benchmark::State& state)
{
    const uint32_t frames = framesPerRequest(state.range(0));
    std::vector<uint8_t> from(frames * FRAME_BYTES, 0x5A);
    std::vector<uint8_t> to(frames * FRAME_BYTES);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(from.data());
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    setFrameCounter(state, frames);
}

BENCHMARK(BM_Memcpy)->ArgName("rate")->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK(BM_Encode)->ArgName("rate")->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK(BM_Mix)->ArgNames({"rate", "clients"})->ArgsProduct({{44100, 48000, 96000}, {2, 4}});
BENCHMARK(BM_MixAndEncode)
    ->ArgNames({"rate", "clients"})
    ->ArgsProduct({{44100, 48000, 96000}, {1, 2, 4}});

// Collects ns per frame by benchmark name for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            const auto counter = run.counters.find("per_frame");
            if (counter == run.counters.end())
            {
                continue;
            }
            // With repetitions the median stands for the benchmark; otherwise the single run.
            const std::string name = run.run_name.str();
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && m_fromMedian.count(name) == 0))
            {
                m_perFrame[name] = counter->second.value * 1e9; // in ns
            }
            if (median)
            {
                m_fromMedian.insert(name);
            }
        }
    }

    void printSummary() const
    {
        std::printf("\nns per frame, 4 channels, Vemba2; ratio = figure / memcpy of the same rate\n"
                    "(output step: one client's ring encoded as it is, several mixed in one pass "
                    "and the mix encoded)\n");
        for (int rate : RATES)
        {
            const auto memcpyFigure = find("BM_Memcpy/rate:" + std::to_string(rate));
            if (memcpyFigure <= 0)
            {
                continue;
            }
            std::printf("%d Hz: memcpy %.3f ns\n", rate, memcpyFigure);
            const std::string encode = "BM_Encode/rate:" + std::to_string(rate);
            if (find(encode) > 0)
            {
                std::printf("  encode only             %7.3f ns  x%.2f\n", find(encode),
                            find(encode) / memcpyFigure);
            }
            for (int clients : {2, 4})
            {
                const std::string mix =
                    "BM_Mix/rate:" + std::to_string(rate) + "/clients:" + std::to_string(clients);
                if (find(mix) > 0)
                {
                    std::printf("  mix of %d only           %7.3f ns  x%.2f\n", clients, find(mix),
                                find(mix) / memcpyFigure);
                }
            }
            for (int clients : {1, 2, 4})
            {
                const std::string name = "BM_MixAndEncode/rate:" + std::to_string(rate) +
                                         "/clients:" + std::to_string(clients);
                if (find(name) > 0)
                {
                    std::printf("  output step, %d client%s %7.3f ns  x%.2f%s\n", clients,
                                clients == 1 ? " " : "s", find(name), find(name) / memcpyFigure,
                                goalNote(clients, find(name) / memcpyFigure));
                }
            }
        }
    }

private:
    // The goals: one client at most 4x the memcpy, four clients at most 8x.
    static const char* goalNote(int clients, double ratio)
    {
        const double goal = clients == 1 ? 4 : (clients == 4 ? 8 : 0);
        if (goal == 0)
        {
            return "";
        }
        if (ratio <= goal)
        {
            return clients == 1 ? "  (goal x4: met)" : "  (goal x8: met)";
        }
        return clients == 1 ? "  (goal x4: missed)" : "  (goal x8: missed)";
    }

    double find(const std::string& name) const
    {
        const auto it = m_perFrame.find(name);
        return it == m_perFrame.end() ? -1 : it->second;
    }

    std::map<std::string, double> m_perFrame;
    std::set<std::string> m_fromMedian;
};

} // namespace

// Takes --kernel-path=NAME out of the arguments and makes that path active; false when the name
// is unknown or the processor lacks the path.
bool takeKernelPath(int& argc, char** argv)
{
    int kept = 1;
    bool ok = true;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const std::string option = "--kernel-path=";
        if (argument.compare(0, option.size(), option) != 0)
        {
            argv[kept++] = argv[i];
            continue;
        }
        bool found = false;
        for (uint32_t path = 0; path < KernelPaths::PATH_COUNT; ++path)
        {
            if (argument.substr(option.size()) == KernelPaths::name(KernelPaths::ePath(path)))
            {
                found = KernelPaths::use(KernelPaths::ePath(path));
            }
        }
        ok = ok && found;
    }
    argc = kept;
    return ok;
}

int main(int argc, char** argv)
{
    if (!takeKernelPath(argc, argv))
    {
        std::fprintf(
            stderr, "--kernel-path takes scalar, SSE2, SSSE3 or AVX2 where the processor has it\n");
        return 1;
    }
    std::printf("kernel path: %s (chosen at start: %s)\n", KernelPaths::name(KernelPaths::active()),
                KernelPaths::name(KernelPaths::chosen()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
