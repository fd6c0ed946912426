// The driver-side work of one buffer period of the output step, as the engine does it for each
// shared-buffer client: the period copied from the client's slot into its out ring, the period
// clock's copy into the input slot, the clients mixed into the mix ring (more than one client),
// and the result encoded in the device's format (Vemba2, four channels). Each client is primed as
// the engine primes it when it starts (two milliseconds of silence in its out ring, an eighth of
// one in its in ring; the mix ring one frame ahead), so every period takes the path the product
// runs. A period in which any step fails (a refused copy, an underrun in the encoder) stops the
// benchmark with an error: it would measure the failure branch. Reported in ns per period, with the
// period's own duration beside it.
#include <qorx4/AudioBuffer.h>
#include <qorx4/OutputMix.h>
#include <qorx4/SharedBuffer.h>
#include <qorx4/USBAudioFormat.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr uint32_t CHANNELS = 4;
constexpr uint32_t FRAME_BYTES = CHANNELS * 4;
constexpr uint32_t MIX_FRAMES = 5632;

// Set when a benchmark stopped on a failed period; the program then ends with status 1.
bool g_periodFailed = false;

struct Client
{
    std::vector<uint64_t> memory;
    SharedClientBuffer buffer;
    AudioBuffer out;
    AudioBuffer in;
    uint32_t framesDone = 0;

    Client(uint32_t frames, uint32_t rate, uint32_t seed)
    {
        const uint64_t size = sharedBufferSize(0, CHANNELS, frames);
        memory.assign((size + 7) / 8, 0);
        auto* header = reinterpret_cast<tSharedBufferHeader*>(memory.data());
        *header = {static_cast<uint32_t>(size), frames, 0, CHANNELS, 0, 0, 0xF, 0, 1, 1};
        tSharedBufferGeometry geometry{};
        checkSharedBuffer(memory.data(), size, frames, 0, CHANNELS, geometry);
        buffer = SharedClientBuffer(memory.data(), geometry);
        for (uint32_t slot = 0; slot < SHARED_BUFFER_SLOTS; ++slot)
        {
            for (uint32_t ch = 0; ch < CHANNELS; ++ch)
            {
                int32_t* samples = buffer.outputChannel(slot, ch);
                for (uint32_t i = 0; i < frames; ++i)
                {
                    samples[i] =
                        static_cast<int32_t>(((i + 1) * (seed * 977 + ch * 131)) % 0x1000000) -
                        0x800000;
                }
            }
        }
        const uint32_t lead = (rate * 4 + 500) / 1000;
        out.init(CHANNELS, lead + 4 * frames);
        in.init(CHANNELS, lead + 2 * frames);
        out.clear((rate * 2 + 500) / 1000);
        in.clear((rate + 500) / 8000);
    }
};

void BM_OnePeriod(benchmark::State& state)
{
    const uint32_t rate = static_cast<uint32_t>(state.range(0));
    const uint32_t frames = static_cast<uint32_t>(state.range(1));
    const uint32_t clientCount = static_cast<uint32_t>(state.range(2));

    std::vector<std::unique_ptr<Client>> clients;
    for (uint32_t c = 0; c < clientCount; ++c)
    {
        clients.push_back(std::make_unique<Client>(frames, rate, c + 1));
    }
    AudioBuffer mix;
    mix.init(CHANNELS, MIX_FRAMES);
    mix.clear(1);

    // One out request of the period's frames, in packets of up to eight frames.
    const uint32_t packetCount = (frames + 7) / 8;
    std::vector<USBAudioFormat::tIsocPacket> packets(packetCount);
    uint32_t offset = 0;
    for (uint32_t p = 0; p < packetCount; ++p)
    {
        const uint32_t n = std::min(8u, frames - p * 8);
        packets[p] = {offset, n * FRAME_BYTES, -1};
        offset += n * FRAME_BYTES;
    }
    std::vector<uint8_t> data(offset);
    const USBAudioFormat::tIsocRequest request{data.data(), offset,      offset,
                                               0,           packetCount, packets.data()};

    uint32_t slot = 1;
    bool failed = false;
    for (auto _ : state)
    {
        // The driver's output step: one client's ring encoded as it is, several mixed in one
        // pass and the mix encoded.
        OutputMix output(mix, clientCount, frames);
        for (uint32_t c = 0; c < clientCount; ++c)
        {
            Client& client = *clients[c];
            failed |= !client.out.copyFromOutput(client.buffer, slot, true);
            // The device input of the period, then the period clock's copy.
            client.in.advanceWrite(frames);
            client.in.copyToInput(client.buffer, slot + 1, client.framesDone, true);
            failed |= client.framesDone != frames;
            client.framesDone = 0;
            output.add(client.out);
        }
        failed |= !output.encode(USBAudioFormat::FORMAT_VEMBA2, CHANNELS, request);
        benchmark::DoNotOptimize(data.data());
        ++slot;
        if (failed)
        {
            g_periodFailed = true;
            state.SkipWithError("a period failed (refused copy or encoder underrun): the "
                                "measurement would be of the failure branch");
            break;
        }
    }
    state.counters["period_ns"] = benchmark::Counter(1e9 * frames / rate);
}

BENCHMARK(BM_OnePeriod)
    ->ArgNames({"rate", "frames", "clients"})
    ->Args({96000, 32, 1})
    ->Args({96000, 32, 2})
    ->Args({96000, 32, 4})
    ->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_periodFailed ? 1 : 0;
}
