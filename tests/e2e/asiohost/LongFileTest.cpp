// A file of any length plays from its start at once and in bounded memory. A recording left
// unfinished at 5 GiB (its data chunk says 0 bytes; the file is sparse, so it takes no disk)
// plays for the second asked for with asiohost's memory limited to 1 GiB, and the warning says
// how much audio the file holds, counted from the file's length.
#include "AsioHostE2E.h"

#include "WavWriter.h"

#include <cstdlib>
#include <filesystem>

namespace asiohoste2e
{
namespace
{
constexpr std::uint64_t kFileBytes = 5ull << 30;
constexpr std::uint64_t kHeaderBytes = 44;
constexpr unsigned kFrameBytes = 6; // 24-bit, 2 channels

// asiohost with its memory limited to 1 GiB. The address space is what the shell's ulimit -v
// limits; a sanitizer build reserves far more address space than that for its shadow memory
// whatever the program does, so there the sanitizer's own limit on resident memory stands in.
bool startLimited(hosttest::ChildProcess& host, const std::vector<std::string>& arguments,
                  std::vector<std::string> environment)
{
#if defined(__SANITIZE_ADDRESS__)
    const char* options = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") +
                          (options && *options ? std::string(options) + ":" : std::string()) +
                          "hard_rss_limit_mb=1024");
    return host.spawn(QX_TEST_ASIOHOST, arguments, environment);
#else
    std::vector<std::string> words = {"-c", "ulimit -v 1048576 && exec \"$0\" \"$@\"",
                                      QX_TEST_ASIOHOST};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return host.spawn("/bin/sh", words, environment);
#endif
}

TEST_F(AsioHostE2E, AnUnfinishedFileOfFiveGibibytesPlaysAtOnceInBoundedMemory)
{
    ASSERT_TRUE(registerDriver());
    const std::string file = path("unfinished.wav");
    capturecheck::tWavLayout layout;
    layout.channels = 2;
    layout.frames = 0; // a header whose data chunk says 0 bytes
    ASSERT_TRUE(capturecheck::writeWav(file, layout, [](unsigned, std::uint64_t) { return 0; }));
    std::filesystem::resize_file(file, kFileBytes);

    hosttest::ChildProcess host;
    ASSERT_TRUE(startLimited(host, {"--file", file, "--seconds", "1"}, m_host.environment()));
    EXPECT_EQ(host.waitExit(), 0) << host.output();
    const std::uint64_t audio = kFileBytes - kHeaderBytes;
    EXPECT_TRUE(printed(host, "warning: " + file +
                                  " has a data chunk whose size says 0 bytes, but " +
                                  std::to_string(audio) +
                                  " bytes of audio follow it (a recording that was never "
                                  "finished); playing the " +
                                  std::to_string(audio / kFrameBytes) + " frames there are"))
        << host.output();
    EXPECT_TRUE(printed(host, "buffer switches under way")) << host.output();
    EXPECT_GT(summaryValue(host, "periods played").value_or(0), 0u) << host.output();
}
} // namespace
} // namespace asiohoste2e
