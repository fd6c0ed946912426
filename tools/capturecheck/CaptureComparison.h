// Finds a played WAV file in the capture of the device's outputs and says, per output, whether
// the device received it bit for bit. The capture holds 24-bit samples: a played sample arrives
// as its top 24 bits. Channel n of the played file is expected on output outputs[n].
//
// The file is looked for where it lies in the capture, which may hold other sound before or
// after it (a tone played earlier, say, or the file played more than once): the signal starts
// where the capture first holds the whole file from its first frame that is not silent to its
// end. Without a whole copy it starts where the capture holds the file's first sounding frames,
// or, when those did not arrive as they were, a later stretch of the file; from there each played
// channel must follow the file sample for sample to its end, and the first difference is told.
// Outputs nothing was played on must be silent while the file plays, and the file's own frames
// must not come again after its end (a stale period played once more); other sound before and
// after the file, the file played again among it, is counted and is no fault.
#pragma once

#include "PlacedFrames.h"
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
    // Frames not silent where silence belongs, and the capture's frame of the first of them.
    std::uint64_t noiseFrames = 0;
    std::optional<std::uint64_t> firstNoiseFrame;
    // Frames of other sound before and after the file's place in the capture.
    std::uint64_t otherBefore = 0;
    std::uint64_t otherAfter = 0;

    bool ok() const { return matched == expected && noiseFrames == 0; }
};

struct tComparison
{
    bool rateMatches = false;
    bool fileSounds = false;  // the played file holds a frame that is not silent
    bool signalFound = false; // the played file and the capture both hold sound
    // The file's frames were found in the capture; otherwise its signal is taken to start at
    // the capture's first sound.
    bool located = false;
    bool whole = false;             // where it was found the capture holds the whole file
    std::uint64_t captureStart = 0; // the capture's frame where the file's signal starts
    std::uint64_t fileStart = 0;    // the file's first frame that is not silent
    std::uint64_t captureFrames = 0;
    std::vector<tOutputMatch> outputs; // one per output of the capture
    // Played channels that no output of the capture holds (mapped to none, or to one the
    // capture lacks): nothing shows they arrived, so the capture cannot match.
    unsigned unplacedChannels = 0;
    // The 32-bit file's samples use their low 8 bits, which the device does not take: what can
    // arrive is each sample's top 24 bits.
    bool lowBitsDropped = false;
    // Other plays of the file around a whole copy: whole ones after it, and places where the
    // file's start came without the rest of it (a play stopped, broken, or still being captured).
    std::uint64_t wholeAgain = 0;
    std::uint64_t startsWithoutRest = 0;

    bool ok() const;
};

tComparison compareCapture(const asiohost::WavFile& played, const std::vector<unsigned>& outputs,
                           const asiohost::WavFile& capture);

// Output n for channel n.
std::vector<unsigned> directOutputs(unsigned channels);
} // namespace capturecheck
