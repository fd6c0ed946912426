// Replays the decoders' fuzzing corpus, and deterministic mutations of it, so the sanitizers
// watch every decoder on each run of the suite. Seeds named "refused-..." are hostile files the
// decoders refuse; every other seed decodes.
#include "DecoderExercise.h"
#include "ImageWriters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
using namespace QX::UIATest;

struct tSeed
{
    std::string name;
    Bytes bytes;
};

// Reads each file of the kind's corpus folder whole, in binary mode. The paths are sorted because
// directory iteration order is unspecified, which keeps the replay the same on every run.
std::vector<tSeed> corpus(const char* kind)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(QX_PICTURE_CORPUS_DIR) / kind))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<tSeed> inputs;
    for (const auto& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        inputs.push_back({file.filename().string(), Bytes(std::istreambuf_iterator<char>(in),
                                                          std::istreambuf_iterator<char>())});
    }
    return inputs;
}

TEST(CorpusReplayTest, EverySeedDecodesAndMutationsStayInside)
{
    const struct
    {
        const char* kind;
        eDecoder decoder;
    } kinds[] = {{"png", eDecoder::Png}, {"jpeg", eDecoder::Jpeg}, {"tga", eDecoder::Tga}};
    for (const auto& kind : kinds)
    {
        const std::vector<tSeed> seeds = corpus(kind.kind);
        // Requires at least four seeds per kind, so a near-empty folder cannot pass unnoticed.
        ASSERT_GE(seeds.size(), 4u) << kind.kind;
        for (const auto& [name, seed] : seeds)
        {
            const bool loads = !name.starts_with("refused-");
            EXPECT_EQ(exerciseDecoder(kind.decoder, seed.data(), seed.size()), loads) << name;
            // eDecoder::Any must reach the same verdict as the kind's own decoder.
            EXPECT_EQ(exerciseDecoder(eDecoder::Any, seed.data(), seed.size()), loads) << name;
            // Mutations: bytes overwritten with extreme values, and chunks duplicated.
            for (std::size_t i = 0; i < seed.size(); i += 5)
                for (std::uint8_t value : {0x00, 0xFF, 0x80})
                {
                    // Every fifth byte is overwritten in turn with 0x00, 0xFF and 0x80. The result
                    // is ignored; only a crash or a sanitizer report fails the test here.
                    Bytes mutated = seed;
                    mutated[i] = value;
                    exerciseDecoder(kind.decoder, mutated.data(), mutated.size());
                }
            // The step is a seventh of the size plus one, so it is never zero. Each copy keeps the
            // first at bytes and then restarts from at / 2, so the bytes from at / 2 up to at
            // appear twice. For a 100-byte seed the step is 15; at 30, bytes 15 to 29 repeat in a
            // 115-byte input, and at 0 the seed is unchanged.
            for (std::size_t at = 0; at < seed.size(); at += seed.size() / 7 + 1)
            {
                Bytes doubled(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(at));
                doubled.insert(doubled.end(), seed.begin() + static_cast<std::ptrdiff_t>(at / 2),
                               seed.end());
                exerciseDecoder(eDecoder::Any, doubled.data(), doubled.size());
            }
        }
    }
}
} // namespace
