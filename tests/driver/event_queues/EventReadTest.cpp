// Event reads: reads that wait for the next event, and what a read returns, with and without
// its time stamp, whether the event was waited for or had been queued.
#include "EventQueueHarness.h"

#include <string>

namespace events
{
namespace
{

// Plain fixture; the tests below use its helpers directly.
class EventReadTest : public EventQueueTest
{
};

TEST_F(EventReadTest, WaitingReadIsCompletedByTheNextEvent)
{
    File file = open();
    std::shared_ptr<Read> read = startRead(file);
    ASSERT_FALSE(read->done()) << "a read with nothing queued must wait";

    // 30 ms of virtual time pass with the read still waiting.
    clock().runForMilliseconds(30);
    EXPECT_FALSE(read->done()) << "reads never time out";

    deliver(DeviceEvent{4, {0x41, 0x42}, 0});
    ASSERT_TRUE(read->done());
    EXPECT_EQ(read->status(), STATUS_SUCCESS);
    // A plain read returns the id followed by the payload, with no header: 3 bytes here.
    EXPECT_EQ(read->returned(), (std::vector<uint8_t>{4, 0x41, 0x42}));
}

TEST_F(EventReadTest, EveryWaitingReadOfAHandleGetsTheEventInItsOwnForm)
{
    File file = open();
    // Two reads wait on the same handle; a single event must complete both.
    std::shared_ptr<Read> plain = startRead(file, false);
    std::shared_ptr<Read> stamped = startRead(file, true);
    const DeviceEvent event{2, {0x10, 0x11, 0x12}, 0};

    ULONGLONG arrival = deliver(event);
    ASSERT_TRUE(plain->done());
    ASSERT_TRUE(stamped->done());
    // The plain read gets 4 bytes, {2, 0x10, 0x11, 0x12}; the stamped read gets the 16-byte header
    // plus those 4, 20 bytes.
    EXPECT_EQ(plain->returned(), expectedReadBytes(event, arrival, false, 64));
    EXPECT_EQ(stamped->returned(), expectedReadBytes(event, arrival, true, 64));
}

TEST_F(EventReadTest, EventTakenByAWaitingReadIsNotAlsoQueued)
{
    File file = open();
    // A depth of 5 means the queue could have kept event 1; the second read still waiting shows
    // the event went only to the first read.
    ASSERT_EQ(setDepth(file, 5), STATUS_SUCCESS);
    std::shared_ptr<Read> first = startRead(file);
    deliverNumbered(1);
    ASSERT_TRUE(first->done());

    std::shared_ptr<Read> second = startRead(file);
    EXPECT_FALSE(second->done()) << "the event went to the read and into the queue";
    deliverNumbered(2);
    ASSERT_TRUE(second->done());
    EXPECT_EQ(second->returned(), (std::vector<uint8_t>{3, 2}));
}

TEST_F(EventReadTest, EventWithNoReadAndNoDepthIsNotKept)
{
    File file = open();
    // No depth is set and no read is waiting, so event 1 is dropped and the read later gets event
    // 2.
    deliverNumbered(1);
    std::shared_ptr<Read> read = startRead(file);
    ASSERT_FALSE(read->done());
    deliverNumbered(2);
    ASSERT_TRUE(read->done());
    EXPECT_EQ(read->returned(), (std::vector<uint8_t>{3, 2}));
}

TEST_F(EventReadTest, EveryOpenHandleGetsTheEventInTheOrderTheyWereOpened)
{
    File first = open();
    File second = open();
    File third = open();
    std::vector<std::string> order;
    std::vector<uint8_t> buffers[3];
    std::shared_ptr<km::PendingIo> reads[3];
    const File files[3] = {first, second, third};
    // Reads are sent on handles 2, 0, 1, yet completions are expected in the order 0, 1, 2, so
    // delivery follows the order the handles were opened, not the order the reads arrived.
    for (int i : {2, 0, 1})
    {
        buffers[i].resize(8);
        reads[i] = files[i]->deviceIoControlAsync(
            IOCTL_USB_READ_EVENT, nullptr, 0, buffers[i].data(), 8,
            [&order, i](const km::IoResult&) { order.push_back("handle " + std::to_string(i)); });
    }
    clock().settle();
    ASSERT_TRUE(order.empty());

    deliverNumbered(7);
    EXPECT_EQ(order, (std::vector<std::string>{"handle 0", "handle 1", "handle 2"}));
    for (int i = 0; i < 3; ++i)
    {
        // 2 bytes: id 3 and payload 7.
        EXPECT_EQ(reads[i]->result().information, 2u);
        EXPECT_EQ(buffers[i][1], 7);
    }
}

// Layout of what a read returns, for events that a read waited for and for events that were
// queued first and read later.
struct LayoutCase
{
    // name becomes the test name; a bufferLength of 0 sends the read with no output buffer.
    const char* name;
    DeviceEvent event;
    bool timestamped;
    ULONG bufferLength;
};

// ReadWaited starts the read before the event; EventQueued sets depth 1, delivers, waits 5 ms, and
// then reads.
enum class Path
{
    ReadWaited,
    EventQueued,
};

// Makes gtest print the row name instead of the struct's bytes.
void PrintTo(const LayoutCase& row, std::ostream* out)
{
    *out << row.name;
}

void PrintTo(Path path, std::ostream* out)
{
    *out << (path == Path::ReadWaited ? "read waited" : "event queued");
}

class ReadLayoutTest : public EventQueueTest,
                       public ::testing::WithParamInterface<std::tuple<LayoutCase, Path>>
{
};

// Payload of rising bytes starting at 0x30, e.g. counting(3) is {0x30, 0x31, 0x32}, so a cut shows
// exactly where it fell.
std::vector<uint8_t> counting(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
    {
        bytes[i] = static_cast<uint8_t>(0x30 + i);
    }
    return bytes;
}

TEST_P(ReadLayoutTest, ReturnsHeaderIdValueAndPayloadCutToTheBuffer)
{
    const auto& [row, path] = GetParam();
    File file = open();
    // Arrival stamps differ from one another and from the moment of the read.
    clock().runMicroframes(3);

    std::shared_ptr<Read> read;
    ULONGLONG arrival = 0;
    if (path == Path::ReadWaited)
    {
        read = startRead(file, row.timestamped, row.bufferLength);
        ASSERT_FALSE(read->done());
        arrival = deliver(row.event);
    }
    else
    {
        ASSERT_EQ(setDepth(file, 1), STATUS_SUCCESS);
        arrival = deliver(row.event);
        // The 5 ms between event and read make a stamp taken at read time differ from the arrival
        // stamp.
        clock().runForMilliseconds(5);
        read = startRead(file, row.timestamped, row.bufferLength);
    }

    ASSERT_TRUE(read->done());
    EXPECT_EQ(read->status(), STATUS_SUCCESS);
    std::vector<uint8_t> expected =
        expectedReadBytes(row.event, arrival, row.timestamped, row.bufferLength);
    EXPECT_EQ(read->returned(), expected);
    // The reported count must equal the expected bytes, not the buffer length.
    EXPECT_EQ(read->io->result().information, expected.size());
    // Every byte past the count must still hold the 0xEE mark from startRead.
    for (size_t i = expected.size(); i < read->buffer.size(); ++i)
    {
        ASSERT_EQ(read->buffer[i], 0xEE) << "byte " << i << " written beyond the count returned";
    }
}

// Example rows: plain_cut_in_payload with 3 bytes gives {4, 1, 2}; stamped_cut_in_time with 11
// gives the tag, the size and 3 of the 8 time bytes; value_cut_inside_value with 3 gives 0xE0,
// 0x44, 0x33; long_payload_stamped needs 16 + 1 + 63 = 80 bytes, which fits in 128.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadLayoutTest,
    ::testing::Combine(
        ::testing::Values(LayoutCase{"plain_fits", {3, {0x10, 0x20, 0x30}, 0}, false, 64},
                          LayoutCase{"plain_cut_in_payload", {4, {1, 2, 3, 4, 5}, 0}, false, 3},
                          LayoutCase{"plain_one_byte_buffer", {2, {9}, 0}, false, 1},
                          LayoutCase{"stamped_fits", {2, {9, 8}, 0}, true, 64},
                          LayoutCase{"stamped_cut_after_tag", {0xE0, {7}, 0xA1B2C3D4}, true, 4},
                          LayoutCase{"stamped_cut_in_time", {3, {7}, 0}, true, 11},
                          LayoutCase{"stamped_cut_in_payload", {6, counting(10), 0}, true, 20},
                          LayoutCase{"value_plain", {0xE0, {5, 6}, 0x01020304}, false, 64},
                          LayoutCase{"value_stamped", {0xE0, {5, 6}, 0xCAFEF00D}, true, 64},
                          LayoutCase{"value_cut_inside_value", {0xE0, {5}, 0x11223344}, false, 3},
                          LayoutCase{"other_id_ignores_value", {4, {5}, 0x55555555}, true, 64},
                          LayoutCase{"no_payload_plain", {3, {}, 0}, false, 8},
                          LayoutCase{"no_payload_stamped", {2, {}, 0}, true, 32},
                          LayoutCase{"no_output_buffer", {3, {1, 2}, 0}, true, 0},
                          LayoutCase{"long_payload_stamped", {6, counting(63), 0}, true, 128}),
        ::testing::Values(Path::ReadWaited, Path::EventQueued)),
    [](const ::testing::TestParamInfo<std::tuple<LayoutCase, Path>>& info)
    {
        // The test name combines the row name and the path, e.g. plain_fits_event_queued.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Path::ReadWaited ? "_read_waited" : "_event_queued");
    });

TEST_F(EventReadTest, QueuedEventsKeepTheirOwnArrivalTimes)
{
    File file = open();
    // A depth of 3 holds all three events until they are read.
    ASSERT_EQ(setDepth(file, 3), STATUS_SUCCESS);
    std::vector<ULONGLONG> arrivals;
    for (uint8_t n = 0; n < 3; ++n)
    {
        arrivals.push_back(deliverNumbered(n));
        // 2 ms between events gives each one a distinct, increasing stamp.
        clock().runForMilliseconds(2);
    }
    ASSERT_LT(arrivals[0], arrivals[1]);
    ASSERT_LT(arrivals[1], arrivals[2]);

    for (uint8_t n = 0; n < 3; ++n)
    {
        // Each read completes at once from the queue, oldest event first, with that event's own
        // stamp.
        std::shared_ptr<Read> read = startRead(file, true);
        ASSERT_TRUE(read->done());
        EXPECT_EQ(read->returned(),
                  expectedReadBytes(DeviceEvent{3, {n}, 0}, arrivals[n], true, 64));
    }
}

} // namespace
} // namespace events
