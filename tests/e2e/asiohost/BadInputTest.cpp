// What a user may hand the tools by mistake, run through each tool's real program: a folder where
// a file belongs, a device or a pipe that never ends, a file whose chunks lie or never end, a
// value an option cannot take, a damaged registry hive, a runtime folder that is a file, no driver
// host. Each is refused in bounded time with the tool's failure status and a message that names
// the path or option and says why; a file cut short or never finished plays what it holds and
// says so.
#include "AsioHostE2E.h"
#include "PrivateFolder.h"
#include "ToolRun.h"

#include "CaptureComparison.h"
#include "TestSignal.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace asiohoste2e
{
namespace
{
// A one-second test signal of two 24-bit channels at 48000 Hz, written plainly (44-byte header).
constexpr std::uint64_t kSignalFrames = 48000;
constexpr std::uint64_t kFrameBytes = 6;
constexpr std::uint64_t kHeaderBytes = 44;

void writeSignal(const std::string& file)
{
    capturecheck::tWavLayout layout;
    layout.channels = 2;
    layout.frames = kSignalFrames;
    ASSERT_TRUE(capturecheck::writeWav(file, layout,
                                       [](unsigned c, std::uint64_t f)
                                       { return capturecheck::testSample(c, f, 24); }));
}

// The signal cut short: 1000 frames and half of the next are left.
void writeTruncatedSignal(const std::string& file)
{
    writeSignal(file);
    std::filesystem::resize_file(file, kHeaderBytes + 1000 * kFrameBytes + 3);
}

// The signal as a recorder leaves it when it is killed: sizes of 0 in the headers.
void writeUnfinishedSignal(const std::string& file)
{
    writeSignal(file);
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    const char zero[4] = {};
    stream.seekp(4);
    stream.write(zero, 4); // the RIFF size
    stream.seekp(40);
    stream.write(zero, 4); // the data chunk's size
}

void writeBytes(const std::string& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string riffHeader()
{
    return std::string("RIFF\xFF\xFF\xFF\xFFWAVE", 12);
}

// A chunk of the file: its name, its size and its bytes (unpadded).
std::string chunk(const char* id, const std::string& bytes)
{
    std::string size;
    for (int b = 0; b < 4; ++b)
        size += static_cast<char>(bytes.size() >> (8 * b));
    return id + size + bytes;
}

// The format chunk of 24-bit integer samples, 2 channels at 48000 Hz.
std::string formatChunk()
{
    return chunk(
        "fmt ",
        std::string("\x01\x00\x02\x00\x80\xBB\x00\x00\x00\x65\x04\x00\x06\x00\x18\x00", 16));
}

struct tBadInput
{
    const char* name;
    const char* program;
    // "{dir}" stands for the folder the case runs in.
    std::vector<std::string> arguments;
    // Makes what the case needs in its folder.
    std::function<void(const std::string& folder)> prepare;
    int exitStatus;
    // What standard error must hold, each on one line ("{dir}" as above).
    std::vector<std::string> said;
    std::vector<std::string> environment = {};
};

void PrintTo(const tBadInput& input, std::ostream* out)
{
    *out << input.name;
}

std::string inFolder(std::string text, const std::string& folder)
{
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
        text.replace(at, 5, folder);
    return text;
}

bool hasLineWith(const std::string& text, const std::string& fragment)
{
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (line.find(fragment) != std::string::npos)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

class BadInput : public ::testing::TestWithParam<tBadInput>
{
protected:
    qxtest::PrivateFolder m_private{"bad-input"};
    const std::string m_folder = m_private.path();
};

TEST_P(BadInput, IsRefusedWithItsStatusAndAMessageThatSaysWhatAndWhy)
{
    const tBadInput& input = GetParam();
    if (input.prepare)
    {
        input.prepare(m_folder);
        ASSERT_FALSE(HasFatalFailure());
    }
    std::vector<std::string> arguments;
    for (const std::string& argument : input.arguments)
        arguments.push_back(inFolder(argument, m_folder));
    std::vector<std::string> environment;
    for (const std::string& entry : input.environment)
        environment.push_back(inFolder(entry, m_folder));

    const tToolRun run = runTool(input.program, arguments, m_folder, environment);
    ASSERT_TRUE(run.ended) << "still running after the guard\n" << run.out << run.err;
    EXPECT_EQ(run.exitStatus, input.exitStatus) << run.out << run.err;
    for (const std::string& fragment : input.said)
        EXPECT_TRUE(hasLineWith(run.err, inFolder(fragment, m_folder)))
            << "no line with: " << inFolder(fragment, m_folder) << "\n"
            << run.out << run.err;
}

void makeFifo(const std::string& folder)
{
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
}

void registerDriverIn(const std::string& folder)
{
    const tToolRun registered = runTool(QX_TEST_REGSVR32, {QX_TEST_ASIO_DRIVER}, folder);
    ASSERT_EQ(registered.exitStatus, 0) << registered.out << registered.err;
}

void damageMachineHive(const std::string& folder)
{
    std::filesystem::create_directories(folder + "/registry");
    std::ofstream(folder + "/registry/HKEY_LOCAL_MACHINE.reg")
        << "QX Registry Hive Version 1\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"x\"=garbage\n";
}

const std::string kDamagedHive = "{dir}/registry/HKEY_LOCAL_MACHINE.reg:4: value data must be";

// Asked of the asiohost and capturecheck cases: the path, then why.
const std::vector<tBadInput> kCases = {
    // An empty name names nothing, where it would read as no --file or the default --driver.
    {"AsiohostEmptyFileName",
     QX_TEST_ASIOHOST,
     {"--file", ""},
     nullptr,
     1,
     {"asiohost: --file needs a value, not an empty one"}},
    {"AsiohostEmptyDriverName",
     QX_TEST_ASIOHOST,
     {"--tone", "--driver", ""},
     nullptr,
     1,
     {"asiohost: --driver needs a value, not an empty one"}},
    // Paths that are no WAV file.
    {"AsiohostFolder",
     QX_TEST_ASIOHOST,
     {"--file", "{dir}"},
     nullptr,
     2,
     {"asiohost: {dir} cannot be read: it is a folder, not a regular file"}},
    {"AsiohostDevZero",
     QX_TEST_ASIOHOST,
     {"--file", "/dev/zero"},
     nullptr,
     2,
     {"asiohost: /dev/zero cannot be read: it is a character device, not a regular file"}},
    {"AsiohostFifo",
     QX_TEST_ASIOHOST,
     {"--file", "{dir}/fifo"},
     makeFifo,
     2,
     {"asiohost: {dir}/fifo cannot be read: it is a pipe (FIFO), not a regular file"}},
    {"AsiohostMissing",
     QX_TEST_ASIOHOST,
     {"--file", "{dir}/missing.wav"},
     nullptr,
     2,
     {"asiohost: {dir}/missing.wav cannot be read: No such file or directory"}},
    // Files whose header never ends or whose chunks lie.
    {"AsiohostEndlessHeader",
     QX_TEST_ASIOHOST,
     {"--file", "{dir}/endless.wav"},
     [](const std::string& folder)
     {
         std::string bytes = riffHeader();
         for (int i = 0; i < 100000; ++i)
             bytes += std::string("junk\0\0\0\0", 8);
         writeBytes(folder + "/endless.wav", bytes);
     },
     2,
     {"asiohost: {dir}/endless.wav has more than 1024 chunks before its data"}},
    {"AsiohostHugeChunk",
     QX_TEST_ASIOHOST,
     {"--file", "{dir}/huge.wav"},
     [](const std::string& folder)
     { writeBytes(folder + "/huge.wav", riffHeader() + "JUNK\xF0\xFF\xFF\xFF" + "some bytes"); },
     2,
     {"asiohost: {dir}/huge.wav has a chunk \"JUNK\" of 4294967280 bytes at byte 12, past the "
      "end of the file (30 bytes)"}},
    {"AsiohostZerosAfterTheHeader",
     QX_TEST_ASIOHOST,
     {"--file", "{dir}/zeros.wav"},
     [](const std::string& folder)
     { writeBytes(folder + "/zeros.wav", riffHeader() + std::string(1 << 20, '\0')); },
     2,
     {"asiohost: {dir}/zeros.wav is damaged: where a chunk should start, at byte 12, it holds "
      "0x00000000"}},
    // What a file is, said as such: not taken for another fault.
    {"AsiohostRf64",
     QX_TEST_ASIOHOST,
     {"--file", "{dir}/rf64.wav"},
     [](const std::string& folder)
     {
         writeBytes(folder + "/rf64.wav", std::string("RF64\xFF\xFF\xFF\xFFWAVE", 12) +
                                              chunk("ds64", std::string(28, '\0')) + formatChunk() +
                                              chunk("data", std::string(6, '\1')));
     },
     2,
     {"asiohost: {dir}/rf64.wav is an RF64 file: RF64 is not supported"}},
    {"AsiohostDataBeforeFormat",
     QX_TEST_ASIOHOST,
     {"--file", "{dir}/order.wav"},
     [](const std::string& folder)
     {
         writeBytes(folder + "/order.wav",
                    riffHeader() + chunk("data", std::string(6, '\1')) + formatChunk());
     },
     2,
     {"asiohost: {dir}/order.wav has its data chunk (at byte 12) before its format chunk"}},
    {"AsiohostOddLastChunkWithoutItsPadByte",
     QX_TEST_ASIOHOST,
     {"--file", "{dir}/odd.wav"},
     [](const std::string& folder)
     { writeBytes(folder + "/odd.wav", riffHeader() + formatChunk() + chunk("LIST", "odd")); },
     2,
     {"asiohost: {dir}/odd.wav has no data chunk"}},
    // capturecheck compare: either file.
    {"ComparePlayedFolder",
     QX_TEST_CAPTURECHECK,
     {"compare", "{dir}", "{dir}/capture.wav"},
     [](const std::string& folder) { writeSignal(folder + "/capture.wav"); },
     2,
     {"capturecheck: {dir} cannot be read: it is a folder, not a regular file"}},
    {"CompareCaptureFolder",
     QX_TEST_CAPTURECHECK,
     {"compare", "{dir}/played.wav", "{dir}"},
     [](const std::string& folder) { writeSignal(folder + "/played.wav"); },
     2,
     {"capturecheck: {dir} cannot be read: it is a folder, not a regular file"}},
    {"CompareCaptureDevZero",
     QX_TEST_CAPTURECHECK,
     {"compare", "{dir}/played.wav", "/dev/zero"},
     [](const std::string& folder) { writeSignal(folder + "/played.wav"); },
     2,
     {"capturecheck: /dev/zero cannot be read: it is a character device, not a regular file"}},
    {"ComparePlayedFifo",
     QX_TEST_CAPTURECHECK,
     {"compare", "{dir}/fifo", "{dir}/capture.wav"},
     [](const std::string& folder)
     {
         makeFifo(folder);
         writeSignal(folder + "/capture.wav");
     },
     2,
     {"capturecheck: {dir}/fifo cannot be read: it is a pipe (FIFO), not a regular file"}},
    {"CompareOneFile",
     QX_TEST_CAPTURECHECK,
     {"compare", "{dir}/played.wav"},
     nullptr,
     2,
     {"capturecheck: compare takes two files, the PLAYED one and the CAPTURE"}},
    // capturecheck signal: where it writes and what it is told.
    {"SignalIntoAFolder",
     QX_TEST_CAPTURECHECK,
     {"signal", "{dir}"},
     nullptr,
     2,
     {"capturecheck: {dir} cannot be written: it is a folder, not a regular file"}},
    {"SignalIntoAFifo",
     QX_TEST_CAPTURECHECK,
     {"signal", "{dir}/fifo"},
     makeFifo,
     2,
     {"capturecheck: {dir}/fifo cannot be written: it is a pipe (FIFO), not a regular file"}},
    {"SignalBits8",
     QX_TEST_CAPTURECHECK,
     {"signal", "{dir}/s.wav", "--bits", "8"},
     nullptr,
     2,
     {"capturecheck: --bits \"8\": the sample width must be 16, 24 or 32 bits"}},
    {"SignalChannels5",
     QX_TEST_CAPTURECHECK,
     {"signal", "{dir}/s.wav", "--channels", "5"},
     nullptr,
     2,
     {"capturecheck: --channels \"5\": the channels must be a whole number from 1 to 4"}},
    {"SignalRateText",
     QX_TEST_CAPTURECHECK,
     {"signal", "{dir}/s.wav", "--rate", "abc"},
     nullptr,
     2,
     {"capturecheck: --rate \"abc\": the sample rate must be a whole number of hertz from 1 to "
      "768000"}},
    {"SignalRateTooHigh",
     QX_TEST_CAPTURECHECK,
     {"signal", "{dir}/s.wav", "--rate", "4000000000"},
     nullptr,
     2,
     {"capturecheck: --rate \"4000000000\": the sample rate must be a whole number of hertz from 1 "
      "to 768000"}},
    {"SignalSecondsZero",
     QX_TEST_CAPTURECHECK,
     {"signal", "{dir}/s.wav", "--seconds", "0"},
     nullptr,
     2,
     {"capturecheck: --seconds \"0\": the length must be a number of seconds above 0 and at most "
      "600"}},
    {"SignalSecondsGiveNoFrame",
     QX_TEST_CAPTURECHECK,
     {"signal", "{dir}/s.wav", "--seconds", "0.00001"},
     nullptr,
     2,
     {"capturecheck: --seconds \"0.00001\": at 48000 Hz that is not one frame, and a signal of no "
      "frames gives nothing to compare"}},
    {"SignalTooLargeForAWavFile",
     QX_TEST_CAPTURECHECK,
     {"signal", "{dir}/s.wav", "--rate", "768000", "--bits", "32", "--seconds", "600"},
     nullptr,
     2,
     {"capturecheck: the signal would hold 7372800000 bytes of samples, more than a WAV file can"}},
    {"SignalValueMissing",
     QX_TEST_CAPTURECHECK,
     {"signal", "{dir}/s.wav", "--rate"},
     nullptr,
     2,
     {"capturecheck: --rate needs a value"}},
    {"SignalUnknownOption",
     QX_TEST_CAPTURECHECK,
     {"signal", "{dir}/s.wav", "--colour", "red"},
     nullptr,
     2,
     {"capturecheck: signal has no option \"--colour\""}},
    {"SignalWithoutAFile",
     QX_TEST_CAPTURECHECK,
     {"signal", "--bits", "16"},
     nullptr,
     2,
     {"capturecheck: signal writes to the FILE named first"}},
    // regsvr32's library.
    {"Regsvr32Folder",
     QX_TEST_REGSVR32,
     {"{dir}"},
     nullptr,
     3,
     {"{dir}: it is a folder, not a regular file, so not a library"}},
    {"Regsvr32Fifo",
     QX_TEST_REGSVR32,
     {"{dir}/fifo"},
     makeFifo,
     3,
     {"{dir}/fifo: it is a pipe (FIFO), not a regular file, so not a library"}},
    {"Regsvr32Missing",
     QX_TEST_REGSVR32,
     {"{dir}/missing.so"},
     nullptr,
     3,
     {"{dir}/missing.so: No such file or directory"}},
    {"Regsvr32NotALibrary",
     QX_TEST_REGSVR32,
     {"{dir}/text.so"},
     [](const std::string& folder) { writeBytes(folder + "/text.so", "not a library\n"); },
     3,
     {"{dir}/text.so is not a library that loads here"}},
    {"Regsvr32UnknownSwitch",
     QX_TEST_REGSVR32,
     {"/x", "{dir}/text.so"},
     nullptr,
     1,
     {"regsvr32: unknown switch /x"}},
    // A damaged or unreadable hive.
    {"Regsvr32DamagedHive",
     QX_TEST_REGSVR32,
     {QX_TEST_ASIO_DRIVER},
     damageMachineHive,
     5,
     {"The registry cannot be used: " + kDamagedHive}},
    {"Regsvr32UnregisterDamagedHive",
     QX_TEST_REGSVR32,
     {"/u", QX_TEST_ASIO_DRIVER},
     damageMachineHive,
     5,
     {"The registry cannot be used: " + kDamagedHive}},
    {"Regsvr32HiveIsAFolder",
     QX_TEST_REGSVR32,
     {QX_TEST_ASIO_DRIVER},
     [](const std::string& folder)
     { std::filesystem::create_directories(folder + "/registry/HKEY_LOCAL_MACHINE.reg"); },
     5,
     {"The registry cannot be used: cannot read {dir}/registry/HKEY_LOCAL_MACHINE.reg: it is a "
      "folder, not a regular file"}},
    {"Regsvr32HiveIsAFifo",
     QX_TEST_REGSVR32,
     {QX_TEST_ASIO_DRIVER},
     [](const std::string& folder)
     {
         std::filesystem::create_directories(folder + "/registry");
         ASSERT_EQ(::mkfifo((folder + "/registry/HKEY_LOCAL_MACHINE.reg").c_str(), 0600), 0);
     },
     5,
     {"The registry cannot be used: cannot read {dir}/registry/HKEY_LOCAL_MACHINE.reg: it is a "
      "pipe (FIFO), not a regular file"}},
    {"AsiohostListDamagedHive",
     QX_TEST_ASIOHOST,
     {"--list"},
     damageMachineHive,
     3,
     {"asiohost: the registry cannot be read: " + kDamagedHive}},
    // driverhost's capture: a WAV file, so a regular file (or a new one), refused at the start.
    {"DriverhostCaptureFolder",
     QX_TEST_DRIVERHOST,
     {"--capture", "{dir}"},
     nullptr,
     1,
     {"driverhost: cannot write the capture file {dir}: it is a folder, not a regular file"}},
    {"DriverhostCaptureDevNull",
     QX_TEST_DRIVERHOST,
     {"--capture", "/dev/null"},
     nullptr,
     1,
     {"driverhost: cannot write the capture file /dev/null: it is a character device, not a "
      "regular file"}},
    {"DriverhostCaptureFifo",
     QX_TEST_DRIVERHOST,
     {"--capture", "{dir}/fifo"},
     makeFifo,
     1,
     {"driverhost: cannot write the capture file {dir}/fifo: it is a pipe (FIFO), not a regular "
      "file"}},
    {"DriverhostCaptureMissingFolder",
     QX_TEST_DRIVERHOST,
     {"--capture", "{dir}/missing/capture.wav"},
     nullptr,
     1,
     {"driverhost: cannot write the capture file {dir}/missing/capture.wav: No such file or "
      "directory"}},
    // The runtime folder, and no driver host serving it.
    {"DriverhostRuntimeFolderIsAFile",
     QX_TEST_DRIVERHOST,
     {},
     [](const std::string& folder) { writeBytes(folder + "/runfile", "x\n"); },
     1,
     {"driverhost: cannot use the runtime folder {dir}/runfile (QX_RUNTIME_DIR): {dir}/runfile is "
      "not a folder"},
     {"QX_RUNTIME_DIR={dir}/runfile"}},
    {"AsiohostRuntimeFolderIsAFile",
     QX_TEST_ASIOHOST,
     {"--tone", "--seconds", "1"},
     [](const std::string& folder)
     {
         registerDriverIn(folder);
         writeBytes(folder + "/runfile", "x\n");
     },
     3,
     {"asiohost: no driver host can serve the runtime folder {dir}/runfile (QX_RUNTIME_DIR): "
      "{dir}/runfile is not a folder"},
     {"QX_RUNTIME_DIR={dir}/runfile"}},
    {"AsiohostNoDriverHost",
     QX_TEST_ASIOHOST,
     {"--tone", "--seconds", "1"},
     registerDriverIn,
     3,
     {"asiohost: no driver host serves the runtime folder {dir}/run (QX_RUNTIME_DIR); start one "
      "with driverhost and the same QX_RUNTIME_DIR"}},
    // The driver's windows are hidden ones: a display that cannot be opened (gone, or a
    // connection forwarded no more) is no display, which only --panel needs.
    {"AsiohostNoDriverHostOnADisplayThatCannotBeOpened",
     QX_TEST_ASIOHOST,
     {"--tone", "--seconds", "1"},
     registerDriverIn,
     3,
     {"asiohost: no driver host serves the runtime folder {dir}/run (QX_RUNTIME_DIR)"},
     {"DISPLAY=:59000", "QX_DISPLAY_BACKEND"}},
    {"AsiohostPanelOnADisplayThatCannotBeOpened",
     QX_TEST_ASIOHOST,
     {"--tone", "--panel"},
     nullptr,
     1,
     {"asiohost: --panel shows the driver's settings dialog, which needs a display (the X "
      "display \":59000\" cannot be opened)"},
     {"DISPLAY=:59000", "QX_DISPLAY_BACKEND"}},
    {"AsiohostPanelWithoutADisplay",
     QX_TEST_ASIOHOST,
     {"--tone", "--panel"},
     nullptr,
     1,
     {"asiohost: --panel shows the driver's settings dialog, which needs a display (DISPLAY is "
      "not set)"},
     {"DISPLAY", "QX_DISPLAY_BACKEND"}},
};

INSTANTIATE_TEST_SUITE_P(Tools, BadInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<tBadInput>& info)
                         { return std::string(info.param.name); });

// Opening a pipe wakes whoever waits at its other end (a writer blocked in open, a reader that
// then sees the end of its input), so a pipe in a file's place, with a reader at its other end,
// is refused for what it is without being opened at all: nothing opens it while the tool runs.
TEST_F(BadInput, APipeInAFilesPlaceIsRefusedWithoutBeingOpened)
{
    struct tCase
    {
        const char* name;
        const char* program;
        std::vector<std::string> arguments; // "{dir}" as in the table above
        std::string pipe;
        int exitStatus;
    };
    const tCase cases[] = {
        {"asiohost's file", QX_TEST_ASIOHOST, {"--file", "{dir}/fifo"}, "{dir}/fifo", 2},
        {"the played file of compare",
         QX_TEST_CAPTURECHECK,
         {"compare", "{dir}/fifo", "{dir}/fifo"},
         "{dir}/fifo",
         2},
        {"the signal's file", QX_TEST_CAPTURECHECK, {"signal", "{dir}/fifo"}, "{dir}/fifo", 2},
        {"a registry hive",
         QX_TEST_REGSVR32,
         {QX_TEST_ASIO_DRIVER},
         "{dir}/registry/HKEY_LOCAL_MACHINE.reg",
         5},
        {"the driver host's capture",
         QX_TEST_DRIVERHOST,
         {"--capture", "{dir}/fifo"},
         "{dir}/fifo",
         1},
    };
    int number = 0;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A folder per case: a tool may leave its registry behind.
        const std::string folder = m_folder + "/" + std::to_string(++number);
        const std::string pipe = inFolder(c.pipe, folder);
        std::filesystem::create_directories(std::filesystem::path(pipe).parent_path());
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe << ": " << std::strerror(errno);
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, pipe.c_str(), IN_OPEN), 0);

        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments)
            arguments.push_back(inFolder(argument, folder));
        const tToolRun run = runTool(c.program, arguments, folder);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
        EXPECT_TRUE(hasLineWith(run.err, "it is a pipe (FIFO), not a regular file")) << run.err;
        // Events are queued as the opens happen: all of the tool's are there once it ended.
        alignas(inotify_event) char events[4096];
        EXPECT_LT(::read(watch, events, sizeof events), 0) << "the pipe was opened";
        ::close(watch);
        ::close(reader);
    }
}

// A file cut short, or never finished, is compared as far as it goes, with a warning for each.
TEST_F(BadInput, CaptureCheckComparesWhatACutOrUnfinishedFileHoldsAndSaysSo)
{
    struct tCase
    {
        const char* name;
        void (*write)(const std::string& file);
        std::string warning;
    };
    const tCase cases[] = {
        {"truncated", writeTruncatedSignal,
         " is truncated: its data chunk says 288000 bytes (48000 frames) but the file ends 6003 "
         "bytes into it; comparing the 1000 frames there are"},
        {"unfinished", writeUnfinishedSignal,
         " has a data chunk whose size says 0 bytes, but 288000 bytes of audio follow it (a "
         "recording that was never finished); comparing the 48000 frames there are"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = m_folder + "/" + c.name + ".wav";
        c.write(file);
        // The file against itself: what it holds matches, as far as it goes.
        const tToolRun run = runTool(QX_TEST_CAPTURECHECK, {"compare", file, file}, m_folder);
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_TRUE(hasLineWith(run.err, "capturecheck: warning: " + file + c.warning)) << run.err;
        EXPECT_TRUE(hasLineWith(run.out, "everything played arrived bit for bit")) << run.out;
    }
}

// asiohost plays what a cut or unfinished file holds, says so, and the device receives it.
struct tDamagedFile
{
    const char* name;
    void (*write)(const std::string& file);
    std::uint64_t frames; // what the file holds
    const char* warning;
};

void PrintTo(const tDamagedFile& file, std::ostream* out)
{
    *out << file.name;
}

class DamagedFilePlayback : public AsioHostE2E, public ::testing::WithParamInterface<tDamagedFile>
{
};

TEST_P(DamagedFilePlayback, PlaysWhatTheFileHoldsAndSaysSo)
{
    const tDamagedFile damaged = GetParam();
    ASSERT_TRUE(registerDriver());
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    const std::string file = path(std::string(damaged.name) + ".wav");
    damaged.write(file);

    hosttest::ChildProcess host;
    ASSERT_EQ(runHost(host, {"--file", file}), 0) << host.output();
    EXPECT_TRUE(printed(host, "asiohost: warning: " + file + damaged.warning + "; playing the " +
                                  std::to_string(damaged.frames) + " frames there are"))
        << host.output();
    EXPECT_TRUE(printed(host, "playing " + file + " (24-bit, 2 channels, 48000 Hz, " +
                                  std::to_string(damaged.frames) + " frames)"))
        << host.output();
    const std::optional<std::uint32_t> underruns = clientUnderruns();
    ASSERT_TRUE(underruns);

    const std::optional<asiohost::WavFile> capture = quitAndReadCapture();
    ASSERT_TRUE(capture);
    asiohost::WavFile played;
    std::string error;
    ASSERT_TRUE(played.load(file, error)) << error;
    ASSERT_EQ(played.frames(), damaged.frames);
    const capturecheck::tComparison result =
        capturecheck::compareCapture(played, capturecheck::directOutputs(2), *capture);
    ASSERT_TRUE(result.signalFound);
    for (unsigned output = 0; output < 2; ++output)
    {
        // Every period in time: all the file holds; a late one (a loaded machine) breaks the
        // run, never its start.
        if (*underruns == 0)
            EXPECT_TRUE(result.outputs[output].ok()) << "output " << output + 1;
        else
            EXPECT_GT(result.outputs[output].matched, 0u) << "output " << output + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AsioHost, DamagedFilePlayback,
    ::testing::Values(
        tDamagedFile{"Truncated", writeTruncatedSignal, 1000,
                     " is truncated: its data chunk says 288000 bytes (48000 frames) but the "
                     "file ends 6003 bytes into it"},
        tDamagedFile{"Unfinished", writeUnfinishedSignal, kSignalFrames,
                     " has a data chunk whose size says 0 bytes, but 288000 bytes of audio "
                     "follow it (a recording that was never finished)"}),
    [](const ::testing::TestParamInfo<tDamagedFile>& info)
    { return std::string(info.param.name); });
} // namespace
} // namespace asiohoste2e
