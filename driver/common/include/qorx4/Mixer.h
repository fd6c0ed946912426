// Sample-word arithmetic of the mix: runs of 24-bit samples held right-aligned in 32-bit words.
// Sums of earlier clients are kept within 32 bits by saturation; only the last client's sum is
// clipped to the 24-bit range, so partial sums may exceed it on the way.
#pragma once

#include <cstdint>

inline constexpr int32_t SAMPLE_MAX = 0x7FFFFF;
inline constexpr int32_t SAMPLE_MIN = -0x800000;

constexpr int32_t clipSample(int64_t value)
{
    return value > SAMPLE_MAX ? SAMPLE_MAX : (value < SAMPLE_MIN ? SAMPLE_MIN : int32_t(value));
}

constexpr int32_t saturateWord(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : int32_t(value));
}

// Run kernels, word for word what the two functions above give. dst and src are runs of count
// words at any alignment; they either do not overlap or are the same run.

// dst := src, clipped to 24 bits.
void mixCopyClipped(int32_t* dst, const int32_t* src, uint32_t count);
// dst := dst + src, kept within 32 bits.
void mixAdd(int32_t* dst, const int32_t* src, uint32_t count);
// dst := dst + src, clipped to 24 bits.
void mixAddClipped(int32_t* dst, const int32_t* src, uint32_t count);
// dst := dst, clipped to 24 bits.
void mixClip(int32_t* dst, uint32_t count);

// Words `position` onwards of a ring's channel arrays: one client's part of a run.
struct tMixSource
{
    const int32_t* const* channels;
    uint32_t position;
};

// Several clients' runs in one pass, for `channels` channels: for every channel ch, the count
// words at dst[ch] + dstPosition become (startsRun ? 0 : those words) + the words of every
// source's channel ch in order, each addition kept within 32 bits, and the result is clipped to
// 24 bits when endsRun. Word for word what the kernels above give applied one source after the
// other; no source run overlaps a dst run.
void mixSum(int32_t* const* dst, uint32_t dstPosition, const tMixSource* sources,
            uint32_t sourceCount, uint32_t channels, uint32_t count, bool startsRun, bool endsRun);
