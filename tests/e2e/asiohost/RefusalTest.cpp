// asiohost lists the registered drivers and refuses, with a clear message and a non-zero exit
// status, what the driver cannot play or what is not there.
#include "AsioHostE2E.h"

#include "TestSignal.h"
#include "WavWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace asiohoste2e
{
namespace
{
// Checks both sides of registration. Before the driver is registered, --list still succeeds but
// reports none, and playing exits 3. After it is registered, the listing names the driver, its
// class id and its description. An unknown --driver name also exits 3.
TEST_F(AsioHostE2E, ListShowsTheRegisteredDriverOnlyOnceItIsRegistered)
{
    hosttest::ChildProcess before;
    ASSERT_EQ(runHost(before, {"--list"}), 0) << before.output();
    EXPECT_TRUE(printed(before, "no ASIO driver is registered")) << before.output();
    hosttest::ChildProcess play;
    EXPECT_EQ(runHost(play, {"--tone", "--seconds", "1"}), 3) << play.output();

    ASSERT_TRUE(registerDriver());
    hosttest::ChildProcess after;
    ASSERT_EQ(runHost(after, {"--list"}), 0) << after.output();
    EXPECT_TRUE(printed(after, "\"Kelvane Audio 2\" {BBEB4F2D-7D75-413D-BF43-FC3C815CE3C4} "
                               "(Kelvane Audio 2)"))
        << after.output();
    hosttest::ChildProcess unknown;
    EXPECT_EQ(runHost(unknown, {"--driver", "Other", "--tone"}), 3) << unknown.output();
    EXPECT_TRUE(printed(unknown, "no ASIO driver \"Other\" is registered")) << unknown.output();
}

// name is the file's stem and the test's name, and message is the text expected right after the
// file's path.
struct tRefusedFile
{
    const char* name;
    unsigned channels;
    std::uint32_t sampleRate;
    const char* message;
};

// Printing only the name keeps gtest from showing the struct as raw bytes in failure messages.
void PrintTo(const tRefusedFile& file, std::ostream* out)
{
    *out << file.name;
}

class RefusedFile : public AsioHostE2E, public ::testing::WithParamInterface<tRefusedFile>
{
};

TEST_P(RefusedFile, IsRefusedWithAClearMessageAndNothingPlays)
{
    const tRefusedFile refused = GetParam();
    capturecheck::tWavLayout layout;
    layout.channels = refused.channels;
    layout.sampleRate = refused.sampleRate;
    // A tenth of a second of audio: 22050 / 10 = 2205 frames, or 4800 frames at 48000 Hz.
    layout.frames = refused.sampleRate / 10;
    const std::string file = path(std::string(refused.name) + ".wav");
    ASSERT_TRUE(capturecheck::writeWav(file, layout,
                                       [](unsigned c, std::uint64_t f)
                                       { return capturecheck::testSample(c, f, 24); }));
    // The rate is read from the driver before the host runs, so the last check can show that the
    // refusal left it unchanged.
    ASSERT_TRUE(registerDriver());
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(m_client.updateStreamInfo());
    const std::uint32_t rate = m_client.getCachedStreamInfo().sampleRate;

    hosttest::ChildProcess host;
    // A refused file exits 2, unlike the 3 of a missing driver; the message follows the path
    // directly, which is why each expected message starts with a space.
    EXPECT_EQ(runHost(host, {"--file", file}), 2) << host.output();
    EXPECT_TRUE(printed(host, file + refused.message)) << host.output();
    EXPECT_FALSE(printed(host, "playing at")) << host.output();
    // The driver kept its rate.
    ASSERT_TRUE(m_client.updateStreamInfo());
    EXPECT_EQ(m_client.getCachedStreamInfo().sampleRate, rate);
}

// The last lambda names each case after param.name, as in
// AsioHost/RefusedFile.IsRefusedWithAClearMessageAndNothingPlays/Rate22050.
INSTANTIATE_TEST_SUITE_P(
    AsioHost, RefusedFile,
    ::testing::Values(
        tRefusedFile{"Rate22050", 2, 22050,
                     " is at 22050 Hz, which the driver \"Kelvane Audio 2\" cannot play (it "
                     "plays 44100 Hz, 48000 Hz, 88200 Hz, 96000 Hz)"},
        tRefusedFile{"FiveChannels", 5, 48000,
                     " has 5 channels; the driver \"Kelvane Audio 2\" has 4 outputs, so it "
                     "cannot be played"}),
    [](const ::testing::TestParamInfo<tRefusedFile>& info) { return info.param.name; });

// No driver is registered, so getting status 2 here shows the file is checked before any driver is
// needed.
TEST_F(AsioHostE2E, AFileThatIsNotIntegerPcmIsRefusedBeforeTheDriverIsLoaded)
{
    const std::string file = path("float.wav");
    capturecheck::tWavLayout layout;
    layout.bits = 32;
    layout.frames = 100;
    ASSERT_TRUE(capturecheck::writeWav(file, layout, [](unsigned, std::uint64_t) { return 0; }));
    // The format tag of a floating-point file (3) in place of integer PCM (1).
    FILE* stream = std::fopen(file.c_str(), "r+b");
    ASSERT_NE(stream, nullptr);
    // In a canonical WAV header the format tag follows "RIFF", the size, "WAVE", "fmt " and the
    // chunk length: 5 × 4 = 20 bytes. Only its low byte changes, because both 1 and 3 fit in it.
    std::fseek(stream, 20, SEEK_SET);
    std::fputc(3, stream);
    std::fclose(stream);

    hosttest::ChildProcess host;
    EXPECT_EQ(runHost(host, {"--file", file}), 2) << host.output();
    EXPECT_TRUE(printed(host, file + " holds floating-point samples")) << host.output();
}
// A registry that cannot be read is not an empty one: asiohost says it cannot read it and fails,
// instead of reporting that no driver is registered, whatever it was asked to do.
struct tUnreadableRegistry
{
    const char* name;
    // Makes the folder given unreadable as a registry.
    void (*spoil)(const std::string& folder);
};

void PrintTo(const tUnreadableRegistry& registry, std::ostream* out)
{
    *out << registry.name;
}

class UnreadableRegistry : public AsioHostE2E,
                           public ::testing::WithParamInterface<tUnreadableRegistry>
{
};

// The driver is registered first, so the failure can only come from the spoilt registry and not
// from an empty one.
TEST_P(UnreadableRegistry, IsSaidToBeUnreadableAndNothingPlays)
{
    ASSERT_TRUE(registerDriver());
    const std::string registry = path("spoilt-registry");
    GetParam().spoil(registry);
    const std::vector<std::string> environment{"QX_RUNTIME_DIR=" + m_host.runtimeFolder(),
                                               "QX_REGISTRY_DIR=" + registry};
    // A listing and a play request must fail in the same way.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--list"}, std::vector<std::string>{"--tone", "--seconds", "1"}})
    {
        hosttest::ChildProcess host;
        ASSERT_TRUE(host.spawn(QX_TEST_ASIOHOST, arguments, environment));
        // arguments[0] tells which of the two runs failed.
        EXPECT_EQ(host.waitExit(), 3) << arguments[0] << ": " << host.output();
        EXPECT_TRUE(printed(host, "the registry cannot be read")) << host.output();
        EXPECT_FALSE(printed(host, "no ASIO driver is registered")) << host.output();
        EXPECT_FALSE(printed(host, "playing at")) << host.output();
    }
}

INSTANTIATE_TEST_SUITE_P(
    AsioHost, UnreadableRegistry,
    ::testing::Values(
        tUnreadableRegistry{"DamagedMachineHive",
                            [](const std::string& folder)
                            {
                                // The file named for the machine hive begins with text that is not
                                // a hive, ahead of a valid-looking section.
                                std::filesystem::create_directories(folder);
                                std::ofstream(folder + "/HKEY_LOCAL_MACHINE.reg")
                                    << "not a hive\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO]\n";
                            }},
        tUnreadableRegistry{"FolderIsAFile",
                            [](const std::string& folder) { std::ofstream(folder) << "x\n"; }}),
    [](const ::testing::TestParamInfo<tUnreadableRegistry>& info) { return info.param.name; });
} // namespace
} // namespace asiohoste2e
