/*
 * Checks how the control records that callers pass in are read, and how they are laid out byte for
 * byte. put builds little-endian byte images, and fromBytes checks that an image's length equals
 * the record's size before copying it in, so padding shows up as a size mismatch. readClientEvents
 * and readBufferMapping are tested at both caller widths. Client event handles from 32-bit callers
 * are sign-extended and mapping addresses are zero-extended. Input of the wrong length or a null
 * pointer is refused and the output is left as it was, and the other records are compared field by
 * field with images built here.
 */
#include <qorx4/ControlRecords.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Appends value as little-endian bytes of the given width.
void put(std::vector<uint8_t>& bytes, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
    {
        // Shifting and then truncating to uint8_t emits the lowest byte first, and a width below 8
        // drops the higher bytes.
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

template <typename T> T fromBytes(const std::vector<uint8_t>& bytes)
{
    // A length mismatch means the record's size in memory is not the packed size that the image
    // assumes.
    EXPECT_EQ(bytes.size(), sizeof(T));
    T record{};
    std::memcpy(&record, bytes.data(), sizeof(T));
    return record;
}
} // namespace

TEST(ControlRecords, ClientEventsAreReadAtTheCallersWidth)
{
    struct
    {
        const char* what;
        bool from32Bit;
        std::vector<uint8_t> input;
        bool accepted;
        uint64_t notification;
        uint64_t period;
    } cases[] = {
        {"64-bit record", false, {}, true, 0x0000123456789ABCull, 0xFFFFFFFF80000010ull},
        {"32-bit record, small handles", true, {}, true, 0x44, 0x7FFFFFFF},
        {"32-bit record, high handles sign-extend",
         true,
         {},
         true,
         0xFFFFFFFF80000000ull,
         0xFFFFFFFFFFFFFFFEull},
    };
    // The inputs are appended after the array is built, which is why cases is not const. The
    // 64-bit record is 16 bytes and each 32-bit record is 8.
    put(cases[0].input, cases[0].notification, 8);
    put(cases[0].input, cases[0].period, 8);
    put(cases[1].input, 0x44, 4);
    put(cases[1].input, 0x7FFFFFFF, 4);
    // 0x80000000 has its top bit set, so it reads back as 0xFFFFFFFF80000000, while 0x7FFFFFFF in
    // the case before is kept as is.
    put(cases[2].input, 0x80000000, 4);
    put(cases[2].input, 0xFFFFFFFE, 4);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        tClientEvents events{};
        ASSERT_EQ(readClientEvents(c.input.data(), c.input.size(), c.from32Bit, events),
                  c.accepted);
        EXPECT_EQ(events.notificationEvent, c.notification);
        EXPECT_EQ(events.periodEvent, c.period);
    }
}

TEST(ControlRecords, RecordsOfTheWrongLengthAreRefusedUntouched)
{
    // 32 bytes of 0xAB cover every listed length, so only the length decides the result.
    const std::vector<uint8_t> input(32, 0xAB);
    // The lengths leave out 16 for 64-bit callers and 8 for 32-bit callers, the two lengths at
    // which readClientEvents succeeds in the test above.
    struct
    {
        bool from32Bit;
        size_t length;
    } const cases[] = {
        {false, 0}, {false, 8}, {false, 12}, {false, 15}, {false, 17}, {true, 0},
        {true, 4},  {true, 7},  {true, 9},   {true, 12},  {true, 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "32-bit " << c.from32Bit << ", length " << c.length);
        // Non-zero sentinels show that a refused read writes nothing.
        tClientEvents events{1, 2};
        EXPECT_FALSE(readClientEvents(input.data(), c.length, c.from32Bit, events));
        EXPECT_EQ(events.notificationEvent, 1u);
        EXPECT_EQ(events.periodEvent, 2u);

        // The mapping record is 12 bytes from 64-bit and 8 from 32-bit callers.
        const bool mappingLengthRight = c.length == (c.from32Bit ? 8u : 12u);
        tBufferMapping mapping{3, 4};
        EXPECT_EQ(readBufferMapping(input.data(), c.length, c.from32Bit, mapping),
                  mappingLengthRight);
        // The one matching length here is 12 for a 64-bit caller, where the filled bytes overwrite
        // the sentinels, so the sentinels are checked only on refusal.
        if (!mappingLengthRight)
        {
            EXPECT_EQ(uint32_t{mapping.size}, 3u);
            EXPECT_EQ(uint64_t{mapping.address}, 4u);
        }
    }
    tClientEvents events{};
    // A null pointer is refused even with a correct length.
    EXPECT_FALSE(readClientEvents(nullptr, 16, false, events));
    tBufferMapping mapping{};
    EXPECT_FALSE(readBufferMapping(nullptr, 12, false, mapping));
}

TEST(ControlRecords, BufferMappingAddressFollowsTheSizeDirectly)
{
    // 64-bit: size at 0, address at 4 with no padding.
    std::vector<uint8_t> wide;
    put(wide, 16424, 4);
    // 4 + 8 bytes make the 12-byte record, so the address sits at offset 4 with no alignment
    // padding.
    put(wide, 0x00007FF612345678ull, 8);
    tBufferMapping mapping{};
    ASSERT_TRUE(readBufferMapping(wide.data(), wide.size(), false, mapping));
    EXPECT_EQ(uint32_t{mapping.size}, 16424u);
    EXPECT_EQ(uint64_t{mapping.address}, 0x00007FF612345678ull);

    // 32-bit: the address is zero-extended, so 0x90000000 stays below 4 GiB.
    std::vector<uint8_t> narrow;
    put(narrow, 2088, 4);
    // Unlike a client event handle, a 32-bit address with its top bit set is not sign-extended.
    put(narrow, 0x90000000, 4);
    ASSERT_TRUE(readBufferMapping(narrow.data(), narrow.size(), true, mapping));
    EXPECT_EQ(uint32_t{mapping.size}, 2088u);
    EXPECT_EQ(uint64_t{mapping.address}, 0x90000000ull);
}

TEST(ControlRecords, PackedRecordsMatchTheirByteImages)
{
    std::vector<uint8_t> transfer;
    put(transfer, 1, 1);      // directionIn
    put(transfer, 2, 4);      // requestType: vendor
    put(transfer, 3, 4);      // recipient: other
    put(transfer, 0xA5, 1);   // request
    put(transfer, 0x1234, 2); // value
    put(transfer, 0x5678, 2); // index
    put(transfer, 0x0040, 2); // length
    // The image is 1+4+4+1+2+2+2 = 16 bytes, so the header must be packed to pass the size check
    // in fromBytes.
    const auto header = fromBytes<tControlTransferHeader>(transfer);
    EXPECT_EQ(header.directionIn, 1);
    EXPECT_EQ(uint32_t{header.requestType}, 2u);
    EXPECT_EQ(uint32_t{header.recipient}, 3u);
    EXPECT_EQ(header.request, 0xA5);
    EXPECT_EQ(uint16_t{header.value}, 0x1234);
    EXPECT_EQ(uint16_t{header.index}, 0x5678);
    EXPECT_EQ(uint16_t{header.length}, 0x40);

    std::vector<uint8_t> report;
    put(report, 1, 2);                     // version
    put(report, 1, 1);                     // running
    put(report, 0, 1);                     // zero
    put(report, 0x0000000102030405ull, 8); // overall maximum, unaligned at 4
    put(report, 0, 8);                     // sixteen zero bytes
    put(report, 0, 8);
    put(report, 2, 4);    // count
    put(report, 250, 8);  // oldest second
    put(report, 1250, 8); // newest second
    // The fields written take 32 bytes, so the per-second array starts at offset 32. The rest is
    // zero-filled up to the struct's full size so that fromBytes accepts it.
    report.resize(sizeof(tLatencyReport), 0);
    const auto latency = fromBytes<tLatencyReport>(report);
    EXPECT_EQ(uint16_t{latency.version}, LATENCY_REPORT_VERSION);
    EXPECT_EQ(latency.running, 1);
    EXPECT_EQ(uint64_t{latency.overallMaxUs}, 0x0000000102030405ull);
    EXPECT_EQ(uint32_t{latency.count}, 2u);
    EXPECT_EQ(uint64_t{latency.secondMaxUs[0]}, 250u);
    EXPECT_EQ(uint64_t{latency.secondMaxUs[1]}, 1250u);
    // 32 bytes before the array plus two 8-byte entries give 48.
    EXPECT_EQ(latencyReportSize(uint32_t{latency.count}), 48u);
    EXPECT_EQ(latencyReportSize(1), LATENCY_REPORT_MIN_SIZE);
    // The size for the largest count equals sizeof(tLatencyReport), so a report never claims more
    // bytes than the struct holds.
    EXPECT_EQ(latencyReportSize(LATENCY_REPORT_MAX_SECONDS), sizeof(tLatencyReport));
}

TEST(ControlRecords, DriverVersionAndDescriptorRequestByteImages)
{
    uint8_t version[sizeof(tDriverVersion)];
    // Compares the constant's raw bytes with a fixed 12-byte image, which pins both its layout and
    // its value.
    std::memcpy(version, &DRIVER_VERSION, sizeof(version));
    const uint8_t expectedVersion[12] = {2, 0, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(version, expectedVersion, sizeof(version)));

    std::vector<uint8_t> request;
    put(request, 2, 4);      // endpoint
    put(request, 0x03, 1);   // string descriptor
    put(request, 0x02, 1);   // index
    put(request, 0x0409, 2); // language
    // 4+1+1+2 = 8 bytes, so the request has no padding between the endpoint word and the byte
    // fields.
    const auto descriptor = fromBytes<tDescriptorRequest>(request);
    EXPECT_EQ(descriptor.recipient, 2u);
    EXPECT_EQ(descriptor.descriptorType, 3);
    EXPECT_EQ(descriptor.index, 2);
    EXPECT_EQ(descriptor.languageId, 0x0409);
}
