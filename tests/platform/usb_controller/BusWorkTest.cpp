// When the controller says its owner next has work, with isochronous requests under way: the
// end of an in request always, the end of an out request followed by others on its pipe only
// up to two frames later and while a frame of the pipe's schedule is still ahead, so the owner
// can sleep through the out completions of a stream and take them with its next in completion.

#include "ControllerFixture.h"

namespace QX::USB::Testing
{
namespace
{

constexpr uint64_t kSlack = 16; // two frames of microframes

class BusWork : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        selectStreamingSetting();
    }

    // Submits a request of packets on endpoint starting at frame; its first microframe.
    uint64_t schedule(uint8_t endpoint, uint32_t frame, uint32_t packets)
    {
        m_urbs.push_back(std::make_unique<UrbStorage>(packets));
        m_buffers.emplace_back();
        formatIso(m_urbs.back()->get(), endpoint, packets, m_buffers.back(), frame);
        EXPECT_EQ(kIoPending, submit(m_urbs.back()->get()));
        return uint64_t(frame - kFirstFrame) * 8;
    }

    // The microframe that microframesUntilWork names.
    uint64_t workAt() const
    {
        const std::optional<uint64_t> after = controller.microframesUntilWork();
        EXPECT_TRUE(after.has_value());
        return controller.currentMicroframe() + after.value_or(0);
    }

    std::vector<std::unique_ptr<UrbStorage>> m_urbs;
    std::deque<std::vector<uint8_t>> m_buffers;
};

struct tCase
{
    const char* name;
    uint8_t endpoint;
    uint32_t firstPackets;
    uint32_t laterPackets; // 0: no later request on the pipe
};

class BusWorkCases : public BusWork, public ::testing::WithParamInterface<tCase>
{
};

TEST_P(BusWorkCases, TheFirstRequestCountsAsWorkWhereTheOwnerNeedsItsCompletion)
{
    const tCase& c = GetParam();
    const uint32_t frame = controller.currentFrameNumber() + 2;
    const uint64_t first = schedule(c.endpoint, frame, c.firstPackets);
    const uint64_t last = first + c.firstPackets - 1;
    uint64_t expected = last;
    if (c.laterPackets != 0)
    {
        schedule(c.endpoint, frame + c.firstPackets / 8, c.laterPackets);
        const uint64_t scheduleEnd = last + 1 + c.laterPackets;
        // An out completion waits for the owner's next wake within the slack, and with a frame
        // of the pipe's schedule still ahead.
        if (!(c.endpoint & 0x80))
            expected = std::max(last, std::min(last + kSlack, scheduleEnd - 1 - 8));
    }
    EXPECT_EQ(expected, workAt());

    // However late the owner wakes, the completion comes in the microframe it is due.
    controller.runMicroframes(workAt() + 1 - controller.currentMicroframe());
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(m_urbs.front()->get(), delivered.front().completion.urb);
    EXPECT_EQ(last + 1, delivered.front().microframe);
}

INSTANTIATE_TEST_SUITE_P(Requests, BusWorkCases,
                         ::testing::Values(tCase{"InAlone", kIsoIn, 8, 0},
                                           tCase{"InFollowed", kIsoIn, 8, 32},
                                           tCase{"OutAlone", kIsoOut, 8, 0},
                                           tCase{"OutFollowedByOneFrame", kIsoOut, 8, 8},
                                           tCase{"OutFollowedByTwoFrames", kIsoOut, 8, 16},
                                           tCase{"OutFollowedByFourFrames", kIsoOut, 24, 32}),
                         [](const ::testing::TestParamInfo<tCase>& info)
                         { return std::string(info.param.name); });

// An in request that ends before a deferred out completion brings the owner's wake forward.
TEST_F(BusWork, AnInRequestEndingFirstIsTheWork)
{
    const uint32_t frame = controller.currentFrameNumber() + 2;
    const uint64_t out = schedule(kIsoOut, frame, 8);
    schedule(kIsoOut, frame + 1, 32);
    const uint64_t in = schedule(kIsoIn, frame + 1, 8);
    ASSERT_LT(in + 7, out + 7 + kSlack);
    EXPECT_EQ(in + 7, workAt());
}

} // namespace
} // namespace QX::USB::Testing
