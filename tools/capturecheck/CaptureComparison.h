// Finds a played WAV file in the capture of the device's outputs and says, per output, whether
// the device received it bit for bit. The capture holds 24-bit samples: a played sample arrives
// as its top 24 bits. Channel n of the played file is expected on output outputs[n].
//
// The file is looked for where it lies in the capture, which may hold other sound before or
// after it (a tone played earlier, say): the signal starts where the capture holds the file's
// first frames that are not silent, or, when those did not arrive as they were, where it holds a
// later stretch of the file. From there each played channel must follow the file sample for
// sample to its end. Outputs nothing was played on must be silent while the file plays, and the
// file's own frames must not come again after its end (a stale period played once more); other
// sound before and after the file is counted, and is no fault.
#pragma once

#include "WavFile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace capturecheck
{
struct tOutputMatch
{
    unsigned output = 0;             // 0-based
    std::optional<unsigned> channel; // the played channel, none when nothing was played here
    std::uint64_t expected = 0;      // frames of the file from its start
    std::uint64_t matched = 0;       // frames received bit for bit from the start
    // The first difference: the file's frame, the capture's frame, both samples (24-bit).
    std::optional<std::uint64_t> mismatchFrame;
    std::uint64_t mismatchCaptureFrame = 0;
    std::int32_t expectedSample = 0;
    std::int32_t receivedSample = 0;
    std::uint64_t noiseFrames = 0; // frames not silent where silence belongs
    // Frames of other sound before and after the file's place in the capture.
    std::uint64_t otherBefore = 0;
    std::uint64_t otherAfter = 0;

    bool ok() const { return matched == expected && noiseFrames == 0; }
};

struct tComparison
{
    bool rateMatches = false;
    bool signalFound = false; // the capture holds sound
    // The file's frames were found in the capture; otherwise its signal is taken to start at
    // the capture's first sound.
    bool located = false;
    std::uint64_t captureStart = 0; // the capture's frame where the file's signal starts
    std::uint64_t fileStart = 0;    // the file's first frame that is not silent
    std::uint64_t captureFrames = 0;
    std::vector<tOutputMatch> outputs; // one per output of the capture
    // Played channels that no output of the capture holds (mapped to none, or to one the
    // capture lacks): nothing shows they arrived, so the capture cannot match.
    unsigned unplacedChannels = 0;

    bool ok() const;
};

// The top 24 bits of a left-aligned 32-bit sample, sign-extended.
inline std::int32_t as24Bits(std::int32_t sample)
{
    return sample >> 8;
}

tComparison compareCapture(const asiohost::WavFile& played, const std::vector<unsigned>& outputs,
                           const asiohost::WavFile& capture);

// Output n for channel n.
std::vector<unsigned> directOutputs(unsigned channels);
} // namespace capturecheck

namespace capturecheck
{
// How the played signal runs through the capture after its start, on all played outputs at
// once: frames that arrived in order, breaks (places where the capture leaves the file's order:
// a stale, repeated or silent stretch, or a jump ahead), frames out of place and frames of the
// file that never came.
struct tBreaks
{
    std::uint64_t inOrder = 0;
    std::uint64_t breaks = 0;
    std::uint64_t outOfPlace = 0; // stale, repeated or silent frames, or noise, inside the signal
    std::uint64_t missing = 0;    // frames of the file the capture skipped or ended before
};

tBreaks findBreaks(const asiohost::WavFile& played, const std::vector<unsigned>& outputs,
                   const asiohost::WavFile& capture, const tComparison& comparison);
} // namespace capturecheck
