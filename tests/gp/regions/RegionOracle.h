// A bitmap of pixels as the reference for region tests: what a region must cover, and the one
// band form that covering must take.
#pragma once

#include "qx/gp/Region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace QX::GP
{
// Found by argument lookup, so test messages show rectangles.
inline std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}
} // namespace QX::GP

namespace QX::GP::Testing
{
// Pixels of [kMin, kMax) in both directions.
class Bitmap
{
public:
    static constexpr s32 kMin = -24;
    static constexpr s32 kMax = 88;
    static constexpr s32 kSize = kMax - kMin;

    Bitmap() : m_bits(kSize * kSize, 0) {}

    bool at(s32 x, s32 y) const { return m_bits[index(x, y)] != 0; }
    void set(s32 x, s32 y, bool on) { m_bits[index(x, y)] = on ? 1 : 0; }

    void fill(const Rect& r)
    {
        for (s32 y = r.top; y < r.bottom; ++y)
            for (s32 x = r.left; x < r.right; ++x)
                set(x, y, true);
    }

    static Bitmap of(const Region& region)
    {
        Bitmap b;
        region.forEachRect([&](const Rect& r) { b.fill(r); });
        return b;
    }

    Bitmap unitedWith(const Bitmap& other) const
    {
        Bitmap b;
        for (std::size_t i = 0; i < m_bits.size(); ++i)
            b.m_bits[i] = m_bits[i] | other.m_bits[i];
        return b;
    }

    Bitmap intersectedWith(const Bitmap& other) const
    {
        Bitmap b;
        for (std::size_t i = 0; i < m_bits.size(); ++i)
            b.m_bits[i] = m_bits[i] & other.m_bits[i];
        return b;
    }

    Bitmap translated(s32 dx, s32 dy) const
    {
        Bitmap b;
        for (s32 y = kMin; y < kMax; ++y)
            for (s32 x = kMin; x < kMax; ++x)
                if (at(x, y))
                    b.set(x + dx, y + dy, true);
        return b;
    }

    // Covered pixels of r, and all of r's pixels.
    int countIn(const Rect& r) const
    {
        int n = 0;
        for (s32 y = r.top; y < r.bottom; ++y)
            for (s32 x = r.left; x < r.right; ++x)
                n += at(x, y) ? 1 : 0;
        return n;
    }

    Rect bounds() const
    {
        Rect b;
        for (s32 y = kMin; y < kMax; ++y)
            for (s32 x = kMin; x < kMax; ++x)
                if (at(x, y))
                    b.unite(Rect(x, y, x + 1, y + 1));
        return b;
    }

    // The only band form of these pixels: each row as maximal runs, consecutive rows with the
    // same runs in one band, bands from top to bottom and runs from left to right.
    std::vector<Rect> canonicalRects() const
    {
        std::vector<Rect> result;
        std::vector<std::pair<s32, s32>> band;
        s32 bandTop = 0;
        auto flush = [&](s32 bottom)
        {
            for (const auto& [l, r] : band)
                result.emplace_back(l, bandTop, r, bottom);
            band.clear();
        };
        for (s32 y = kMin; y <= kMax; ++y)
        {
            std::vector<std::pair<s32, s32>> row;
            if (y < kMax)
            {
                for (s32 x = kMin; x < kMax; ++x)
                {
                    if (!at(x, y))
                        continue;
                    if (!row.empty() && row.back().second == x)
                        row.back().second = x + 1;
                    else
                        row.emplace_back(x, x + 1);
                }
            }
            if (row != band)
            {
                flush(y);
                band = row;
                bandTop = y;
            }
        }
        return result;
    }

    bool operator==(const Bitmap&) const = default;

private:
    static std::size_t index(s32 x, s32 y)
    {
        EXPECT_TRUE(x >= kMin && x < kMax && y >= kMin && y < kMax)
            << "pixel " << x << "," << y << " outside the test bitmap";
        const s32 cx = std::clamp(x, kMin, kMax - 1);
        const s32 cy = std::clamp(y, kMin, kMax - 1);
        return static_cast<std::size_t>((cy - kMin) * kSize + (cx - kMin));
    }

    std::vector<std::uint8_t> m_bits;
};

inline std::vector<Rect> rectsOf(const Region& region)
{
    std::vector<Rect> rects;
    region.forEachRect([&](const Rect& r) { rects.push_back(r); });
    return rects;
}

// The region covers exactly the bitmap's pixels, in the one band form, with consistent links,
// count and bounds.
inline ::testing::AssertionResult isCanonicalFormOf(const Region& region, const Bitmap& expected)
{
    int count = 0;
    const Region::tNode* prev = nullptr;
    Rect nodeBounds;
    for (const Region::tNode* n = region.getFirstNode(); n; n = n->m_pNext)
    {
        if (n->m_pPrev != prev)
            return ::testing::AssertionFailure() << "broken back link at node " << count;
        nodeBounds.unite(n->m_rect);
        prev = n;
        ++count;
    }
    if (region.getLastNode() != prev)
        return ::testing::AssertionFailure() << "last node is not the end of the list";
    if (region.getNodeCount() != count)
        return ::testing::AssertionFailure()
               << "node count " << region.getNodeCount() << " but " << count << " nodes";
    if (count > 0 && !(nodeBounds == region.getBounds()))
        return ::testing::AssertionFailure()
               << "bounds " << region.getBounds() << " but nodes span " << nodeBounds;

    const Rect expectedBounds = expected.bounds();
    if (!(region.getBounds() == expectedBounds))
        return ::testing::AssertionFailure()
               << "bounds " << region.getBounds() << ", expected " << expectedBounds;

    const std::vector<Rect> actual = rectsOf(region);
    const std::vector<Rect> canonical = expected.canonicalRects();
    if (actual != canonical)
    {
        auto failure = ::testing::AssertionFailure() << "rectangles:";
        for (const Rect& r : actual)
            failure << " " << r;
        failure << "\n   expected:";
        for (const Rect& r : canonical)
            failure << " " << r;
        return failure;
    }
    return ::testing::AssertionSuccess();
}

// Random rectangles inside [0, 56), some of them empty.
class RectSource
{
public:
    explicit RectSource(std::uint32_t seed) : m_engine(seed) {}

    s32 number(s32 lo, s32 hi) // inclusive
    {
        return lo + static_cast<s32>(m_engine() % static_cast<std::uint32_t>(hi - lo + 1));
    }

    Rect next()
    {
        const s32 left = number(0, 48);
        const s32 top = number(0, 48);
        if (number(0, 15) == 0) // now and then an empty one
            return Rect(left, top, left - number(0, 3), top + number(0, 8));
        return Rect(left, top, left + number(1, 16), top + number(1, 16));
    }

    // A region of 0 to maxRects rectangles added one by one, and its pixels.
    Region region(int maxRects, Bitmap& pixels)
    {
        Region r;
        pixels = Bitmap();
        const int n = number(0, maxRects);
        for (int i = 0; i < n; ++i)
        {
            const Rect rect = next();
            r.addRect(rect);
            if (!rect.isEmpty())
                pixels.fill(rect);
        }
        return r;
    }

private:
    std::mt19937 m_engine;
};

// Sets the region pool up for one test and checks that every node came back.
class RegionPoolFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(initRegionPool()); }
    void TearDown() override
    {
        EXPECT_EQ(DETAIL::getRegionPool().getNodesInUse(), 0u) << "region nodes were not returned";
        exitRegionPool();
    }
};
} // namespace QX::GP::Testing
