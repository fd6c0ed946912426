// Hostile pictures made from ordinary ones, for the tests, the seed corpus and the benchmarks:
// files that declare or hold far more work than their own size.
#pragma once

#include "ImageWriters.h"

#include <cstddef>

namespace QX::UIATest
{
// The JPEG with its frame header declaring width x height; its scans stay those of the image.
Bytes jpegWithDeclaredSize(const Bytes& jpeg, int width, int height);
// The JPEG with count more scans before its end, each a copy of its first scan's header
// without any data.
Bytes jpegWithEmptyScans(const Bytes& jpeg, int count);
// The number of scans of a JPEG.
int jpegScanCount(const Bytes& jpeg);
// Where the marker of a JPEG's scan (0 for the first) stands; the file's size when it has
// fewer scans.
std::size_t jpegScanStart(const Bytes& jpeg, int index);

// The PNG with its compressed image data running on past the image: extra bytes of zeros
// follow the image's own data in the one compressed stream, in IDAT chunks of chunkSize bytes.
Bytes pngWithTrailingZeros(const Bytes& png, std::size_t extra, std::size_t chunkSize = 65536);
} // namespace QX::UIATest
