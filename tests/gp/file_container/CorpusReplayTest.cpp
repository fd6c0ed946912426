// Replays the container reader's fuzzing corpus, and deterministic mutations of it, through every
// reading path, so the sanitizers watch the reader on each run of the suite.
#include "ContainerFixture.h"
#include "ContainerReaderExercise.h"

#include <filesystem>
#include <fstream>

using namespace QXTest;

namespace
{
class CorpusReplayTest : public ContainerFixture
{
protected:
    // directory_iterator has no set order, so sorting by path keeps the inputs, and the mutants
    // derived from them, the same on every run.
    static std::vector<Bytes> corpus()
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(QX_CONTAINER_CORPUS_DIR))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::vector<Bytes> inputs;
        for (const auto& file : files)
        {
            std::ifstream in(file, std::ios::binary);
            inputs.emplace_back(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
        }
        return inputs;
    }

    void run(const Bytes& input)
    {
        exerciseContainerReader(input.data(), input.size(), m_folder.native(), m_folder.windows());
    }
};

TEST_F(CorpusReplayTest, TheCorpusHoldsContainersTheReaderAccepts)
{
    const std::vector<Bytes> inputs = corpus();
    // At least four seed files must exist, or the replay would test almost nothing.
    ASSERT_GE(inputs.size(), 4u);
    int containers = 0;
    for (const Bytes& input : inputs)
    {
        m_folder.writeFile("seed.dat", input);
        QX::GP::FileContainerStorage container(QX::GP::FileStorage::eLock_None);
        // Counted only when the open succeeds and finds at least one TOC.
        if (container.open(QX::GP::FilePath(path("seed.dat")), QX::GP::IStorage::eMode_Read, 0,
                           INT64_MAX) &&
            !container.getTocs().empty())
            ++containers;
        run(input);
    }
    EXPECT_GE(containers, 4); // the seeds reach the TOC scan, not only the first checks
}

TEST_F(CorpusReplayTest, MutatedInputsFailCleanly)
{
    // A fixed linear congruential sequence: the same mutants on every run.
    uint32_t state = 0x2545F491u;
    // A linear congruential step that wraps modulo 2^32 through unsigned arithmetic.
    const auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    for (const Bytes& seed : corpus())
    {
        for (int mutant = 0; mutant < 25; ++mutant)
        {
            Bytes input = seed;
            // Between one and four edits per mutant; a truncation can empty the input and end the
            // edits early.
            const int edits = 1 + static_cast<int>(next() % 4);
            for (int e = 0; e < edits && !input.empty(); ++e)
            {
                const std::size_t at = next() % input.size();
                // The four edits are: flip one bit, set a byte to 0xFF, cut the input at the
                // position, or overwrite four bytes with a fresh value when they fit.
                switch (next() % 4)
                {
                case 0:
                    input[at] ^= static_cast<unsigned char>(1u << (next() % 8));
                    break;
                case 1:
                    input[at] = 0xFF;
                    break;
                case 2:
                    input.resize(at);
                    break;
                default:
                    if (at + 4 <= input.size())
                        put32(input, at, next());
                    break;
                }
            }
            // No expectation: a mutant passes as long as the reader neither crashes nor trips a
            // sanitizer.
            run(input);
        }
    }
}
} // namespace
