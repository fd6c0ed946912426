#include "qx/gp/Region.h"

#include "RegionPool.h"

#include <algorithm>
#include <limits>

namespace QX::GP
{
namespace
{
using tNode = Region::tNode;

// The node after the band that begins at node.
template <class Node> Node* bandEnd(Node* node)
{
    const s32 top = node->m_rect.top;
    while (node && node->m_rect.top == top)
        node = node->m_pNext;
    return node;
}

// Whether the bands beginning at a and b have the same columns (left and right edges, in the
// same number).
bool sameColumns(const tNode* a, const tNode* b)
{
    const s32 topA = a->m_rect.top;
    const s32 topB = b->m_rect.top;
    for (;;)
    {
        const bool inA = a && a->m_rect.top == topA;
        const bool inB = b && b->m_rect.top == topB;
        if (!inA || !inB)
            return inA == inB;
        if (a->m_rect.left != b->m_rect.left || a->m_rect.right != b->m_rect.right)
            return false;
        a = a->m_pNext;
        b = b->m_pNext;
    }
}
} // namespace

// Appends the bands of a sweep to a region, one at a time, joining touching columns and merging
// each finished band into the one above it when they are adjacent and have the same columns.
// Columns of a band must arrive ordered by their left edge.
class Region::BandWriter
{
public:
    explicit BandWriter(Region& out) : m_out(out) {}

    void begin(s32 top, s32 bottom)
    {
        m_pBand = nullptr;
        m_nTop = top;
        m_nBottom = bottom;
    }

    void add(s32 left, s32 right)
    {
        if (m_pBand && m_out.m_pLast->m_rect.right >= left)
        {
            m_out.m_pLast->m_rect.right = std::max(m_out.m_pLast->m_rect.right, right);
            return;
        }
        tNode* node = m_out.appendNode(Rect(left, m_nTop, right, m_nBottom));
        if (!m_pBand)
            m_pBand = node;
    }

    void end()
    {
        if (!m_pBand)
            return; // nothing in this stretch: no band
        if (m_pPrevBand && m_pPrevBand->m_rect.bottom == m_nTop &&
            sameColumns(m_pPrevBand, m_pBand))
        {
            for (tNode* node = m_pPrevBand; node != m_pBand; node = node->m_pNext)
                node->m_rect.bottom = m_nBottom;
            m_out.removeNodesFrom(m_pBand);
        }
        else
        {
            m_pPrevBand = m_pBand;
        }
        m_pBand = nullptr;
    }

    // One band of the columns of [first, end), clipped to top..bottom.
    void copyBand(const tNode* first, const tNode* end, s32 top, s32 bottom)
    {
        begin(top, bottom);
        for (const tNode* node = first; node != end; node = node->m_pNext)
            add(node->m_rect.left, node->m_rect.right);
        this->end();
    }

private:
    Region& m_out;
    tNode* m_pPrevBand = nullptr;
    tNode* m_pBand = nullptr;
    s32 m_nTop = 0;
    s32 m_nBottom = 0;
};

Region::Region(const Region& other)
{
    other.copyTo(*this);
}

Region::Region(Region&& other) noexcept
{
    other.moveTo(*this);
}

Region& Region::operator=(const Region& other)
{
    other.copyTo(*this);
    return *this;
}

Region& Region::operator=(Region&& other) noexcept
{
    other.moveTo(*this);
    return *this;
}

Region::~Region()
{
    clear();
}

void Region::makeEmpty()
{
    clear();
    m_rcBounds = Rect();
}

void Region::clear()
{
    tNode* node = m_pFirst;
    m_pFirst = m_pLast = nullptr;
    m_nCount = 0;
    while (node)
    {
        tNode* next = node->m_pNext;
        DETAIL::freeRegionNode(node);
        node = next;
    }
}

void Region::removeNode(tNode* node)
{
    if (!node)
        return;
    if (node->m_pPrev)
        node->m_pPrev->m_pNext = node->m_pNext;
    else
        m_pFirst = node->m_pNext;
    if (node->m_pNext)
        node->m_pNext->m_pPrev = node->m_pPrev;
    else
        m_pLast = node->m_pPrev;
    --m_nCount;
    DETAIL::freeRegionNode(node);
}

void Region::removeNodesFrom(tNode* first)
{
    while (first)
    {
        tNode* next = first->m_pNext;
        removeNode(first);
        first = next;
    }
}

Region::tNode* Region::insertNodeBefore(tNode* position, const Rect& rect)
{
    tNode* node = DETAIL::allocateRegionNode();
    node->m_rect = rect;
    node->m_pNext = position;
    node->m_pPrev = position ? position->m_pPrev : m_pLast;
    if (node->m_pPrev)
        node->m_pPrev->m_pNext = node;
    else
        m_pFirst = node;
    if (position)
        position->m_pPrev = node;
    else
        m_pLast = node;
    ++m_nCount;
    return node;
}

void Region::setRect(const Rect& rect)
{
    clear();
    m_rcBounds = rect.isEmpty() ? Rect() : rect;
}

void Region::copyTo(Region& target) const
{
    if (&target == this)
        return;
    if (!m_pFirst)
    {
        target.clear();
        target.m_rcBounds = m_rcBounds;
        return;
    }
    if (target.m_nCount < m_nCount)
    {
        // The missing nodes are taken first, so a failing pool leaves the target as it was.
        Region extra;
        for (int i = target.m_nCount; i < m_nCount; ++i)
            extra.appendNode(Rect());
        extra.m_pFirst->m_pPrev = target.m_pLast;
        if (target.m_pLast)
            target.m_pLast->m_pNext = extra.m_pFirst;
        else
            target.m_pFirst = extra.m_pFirst;
        target.m_pLast = extra.m_pLast;
        target.m_nCount = m_nCount;
        extra.m_pFirst = extra.m_pLast = nullptr;
        extra.m_nCount = 0;
    }
    while (target.m_nCount > m_nCount)
        target.removeNode(target.m_pLast);
    tNode* to = target.m_pFirst;
    for (const tNode* from = m_pFirst; from; from = from->m_pNext, to = to->m_pNext)
        to->m_rect = from->m_rect;
    target.m_rcBounds = m_rcBounds;
}

void Region::moveTo(Region& target)
{
    if (&target == this)
        return;
    target.clear();
    target.m_pFirst = m_pFirst;
    target.m_pLast = m_pLast;
    target.m_nCount = m_nCount;
    target.m_rcBounds = m_rcBounds;
    m_pFirst = m_pLast = nullptr;
    m_nCount = 0;
    m_rcBounds = Rect();
}

void Region::translate(s32 dx, s32 dy)
{
    if (isEmpty())
        return;
    auto move = [dx, dy](Rect& r)
    {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    };
    move(m_rcBounds);
    for (tNode* node = m_pFirst; node; node = node->m_pNext)
        move(node->m_rect);
}

// ---- union and intersection ----------------------------------------------------------------

void Region::sweep(Region& out, const Region& a, const Region& b, bool isUnion)
{
    // A one-rectangle region takes part as a list of one node.
    tNode oneA{nullptr, nullptr, a.m_rcBounds};
    tNode oneB{nullptr, nullptr, b.m_rcBounds};
    const tNode* pa = a.m_pFirst ? a.m_pFirst : (a.m_rcBounds.isEmpty() ? nullptr : &oneA);
    const tNode* pb = b.m_pFirst ? b.m_pFirst : (b.m_rcBounds.isEmpty() ? nullptr : &oneB);

    // The result is built apart and moved into out at the end: out may be an input, and out's
    // old contents (a single rectangle above all) never leak into the result.
    Region result;
    BandWriter writer(result);
    s32 y = std::numeric_limits<s32>::min(); // everything above y is done

    while (pa && pb)
    {
        const tNode* endA = bandEnd(pa);
        const tNode* endB = bandEnd(pb);
        const s32 topA = std::max(pa->m_rect.top, y);
        const s32 topB = std::max(pb->m_rect.top, y);
        const s32 bottomA = pa->m_rect.bottom;
        const s32 bottomB = pb->m_rect.bottom;

        if (topA < topB)
        {
            // Only a has a band here.
            const s32 bottom = std::min(bottomA, topB);
            if (isUnion)
                writer.copyBand(pa, endA, topA, bottom);
            y = bottom;
        }
        else if (topB < topA)
        {
            const s32 bottom = std::min(bottomB, topA);
            if (isUnion)
                writer.copyBand(pb, endB, topB, bottom);
            y = bottom;
        }
        else
        {
            // Both have a band here: one result band for the stretch.
            const s32 bottom = std::min(bottomA, bottomB);
            writer.begin(topA, bottom);
            const tNode* i = pa;
            const tNode* j = pb;
            if (isUnion)
            {
                // Merge the two column lists by left edge; the writer joins what overlaps or
                // touches.
                while (i != endA || j != endB)
                {
                    const tNode* next;
                    if (j == endB || (i != endA && i->m_rect.left <= j->m_rect.left))
                    {
                        next = i;
                        i = i->m_pNext;
                    }
                    else
                    {
                        next = j;
                        j = j->m_pNext;
                    }
                    writer.add(next->m_rect.left, next->m_rect.right);
                }
            }
            else
            {
                while (i != endA && j != endB)
                {
                    const s32 left = std::max(i->m_rect.left, j->m_rect.left);
                    const s32 right = std::min(i->m_rect.right, j->m_rect.right);
                    if (left < right)
                        writer.add(left, right);
                    const s32 rightI = i->m_rect.right;
                    const s32 rightJ = j->m_rect.right;
                    if (rightI <= rightJ)
                        i = i->m_pNext;
                    if (rightJ <= rightI)
                        j = j->m_pNext;
                }
            }
            writer.end();
            y = bottom;
        }
        if (y >= bottomA)
            pa = endA;
        if (y >= bottomB)
            pb = endB;
    }

    if (isUnion)
    {
        for (const tNode* rest = pa ? pa : pb; rest;)
        {
            const tNode* end = bandEnd(rest);
            const s32 top = std::max(rest->m_rect.top, y);
            if (top < rest->m_rect.bottom)
                writer.copyBand(rest, end, top, rest->m_rect.bottom);
            rest = end;
        }
    }

    // Bounds from the nodes; a result without nodes is empty.
    Rect bounds;
    for (const tNode* node = result.m_pFirst; node; node = node->m_pNext)
        bounds.unite(node->m_rect);
    result.m_rcBounds = bounds;
    result.moveTo(out);
}

void Region::unite(Region& out, const Region& a, const Region& b)
{
    if (&a == &b || a.isEmpty())
        b.copyTo(out);
    else if (b.isEmpty())
        a.copyTo(out);
    else if (a.isSingleRect() && a.m_rcBounds.contains(b.m_rcBounds))
        a.copyTo(out);
    else if (b.isSingleRect() && b.m_rcBounds.contains(a.m_rcBounds))
        b.copyTo(out);
    else
        sweep(out, a, b, true);
}

void Region::intersect(Region& out, const Region& a, const Region& b)
{
    if (a.isEmpty() || b.isEmpty() || !a.m_rcBounds.intersects(b.m_rcBounds))
    {
        out.makeEmpty();
        return;
    }
    if (&a == &b)
    {
        a.copyTo(out);
        return;
    }
    if (a.isSingleRect())
    {
        if (b.isSingleRect())
        {
            Rect r = a.m_rcBounds;
            r.intersect(b.m_rcBounds);
            out.setRect(r);
            return;
        }
        if (a.m_rcBounds.contains(b.m_rcBounds))
        {
            b.copyTo(out);
            return;
        }
    }
    if (b.isSingleRect() && b.m_rcBounds.contains(a.m_rcBounds))
    {
        a.copyTo(out);
        return;
    }
    sweep(out, a, b, false);
}

// ---- adding one rectangle --------------------------------------------------------------------

void Region::addRect(const Rect& rect)
{
    if (rect.isEmpty())
        return;
    if (isEmpty())
    {
        setRect(rect);
        return;
    }
    if (isSingleRect())
    {
        if (m_rcBounds.contains(rect))
            return;
        if (rect.contains(m_rcBounds))
        {
            setRect(rect);
            return;
        }
    }
    if (!m_pFirst)
        appendNode(m_rcBounds);
    m_rcBounds.unite(rect);
    if (rect.top >= m_pLast->m_rect.bottom)
    {
        // Below every band, the common case of regions built from top to bottom: a new last
        // band, or a longer last band when it is adjacent with the same single column.
        const bool lastBandIsOneColumn =
            !m_pLast->m_pPrev || m_pLast->m_pPrev->m_rect.top != m_pLast->m_rect.top;
        if (lastBandIsOneColumn && rect.top == m_pLast->m_rect.bottom &&
            rect.left == m_pLast->m_rect.left && rect.right == m_pLast->m_rect.right)
            m_pLast->m_rect.bottom = rect.bottom;
        else
            appendNode(rect);
        return;
    }
    insertRect(rect);
    coalesceBands();
}

Region::tNode* Region::splitBand(tNode* bandFirst, s32 y)
{
    // The upper part [top, y) is a copy of the band's columns put in front of it; the band
    // itself keeps [y, bottom). The copies are taken first, so a failing pool changes nothing.
    const tNode* end = bandEnd(bandFirst);
    Region upper;
    for (const tNode* node = bandFirst; node != end; node = node->m_pNext)
        upper.appendNode(Rect(node->m_rect.left, node->m_rect.top, node->m_rect.right, y));

    tNode* first = upper.m_pFirst;
    upper.m_pFirst->m_pPrev = bandFirst->m_pPrev;
    if (bandFirst->m_pPrev)
        bandFirst->m_pPrev->m_pNext = first;
    else
        m_pFirst = first;
    upper.m_pLast->m_pNext = bandFirst;
    bandFirst->m_pPrev = upper.m_pLast;
    m_nCount += upper.m_nCount;
    upper.m_pFirst = upper.m_pLast = nullptr;
    upper.m_nCount = 0;

    for (tNode* node = bandFirst; node != end; node = node->m_pNext)
        node->m_rect.top = y;
    return first;
}

Region::tNode* Region::mergeIntoBand(tNode* bandFirst, s32 left, s32 right)
{
    tNode* end = bandEnd(bandFirst);
    tNode* node = bandFirst;
    while (node != end && node->m_rect.right < left)
        node = node->m_pNext;
    if (node == end || node->m_rect.left > right)
    {
        // Touches no column: a column of its own, in order.
        tNode* created = insertNodeBefore(
            node, Rect(left, bandFirst->m_rect.top, right, bandFirst->m_rect.bottom));
        return node == bandFirst ? created : bandFirst;
    }
    node->m_rect.left = std::min(node->m_rect.left, left);
    s32 newRight = std::max(node->m_rect.right, right);
    for (tNode* next = node->m_pNext; next != end && next->m_rect.left <= newRight;)
    {
        newRight = std::max(newRight, next->m_rect.right);
        tNode* after = next->m_pNext;
        removeNode(next);
        next = after;
    }
    node->m_rect.right = newRight;
    return bandFirst;
}

void Region::insertRect(const Rect& rect)
{
    s32 y = rect.top; // the part of rect above y is placed
    tNode* band = m_pFirst;
    while (y < rect.bottom)
    {
        while (band && band->m_rect.bottom <= y)
            band = bandEnd(band);
        if (!band || band->m_rect.top >= rect.bottom)
        {
            // No band below y within rect: the rest becomes a band of its own.
            insertNodeBefore(band, Rect(rect.left, y, rect.right, rect.bottom));
            return;
        }
        if (band->m_rect.top > y)
        {
            // A gap between bands.
            insertNodeBefore(band, Rect(rect.left, y, rect.right, band->m_rect.top));
            y = band->m_rect.top;
            continue;
        }
        if (band->m_rect.top < y)
            splitBand(band, y);
        if (band->m_rect.bottom > rect.bottom)
            band = splitBand(band, rect.bottom);
        band = mergeIntoBand(band, rect.left, rect.right);
        y = band->m_rect.bottom;
        band = bandEnd(band);
    }
}

void Region::coalesceBands()
{
    if (!m_pFirst)
        return;
    tNode* above = m_pFirst;
    for (tNode* band = bandEnd(above); band;)
    {
        tNode* next = bandEnd(band);
        if (above->m_rect.bottom == band->m_rect.top && sameColumns(above, band))
        {
            for (tNode* node = above; node != band; node = node->m_pNext)
                node->m_rect.bottom = band->m_rect.bottom;
            while (band != next)
            {
                tNode* after = band->m_pNext;
                removeNode(band);
                band = after;
            }
        }
        else
        {
            above = band;
        }
        band = next;
    }
}

// ---- queries ---------------------------------------------------------------------------------

const Region::tNode* Region::findIntersecting(const tNode* after, const Rect& rect) const
{
    for (const tNode* node = after ? after->m_pNext : m_pFirst; node; node = node->m_pNext)
    {
        if (node->m_rect.top >= rect.bottom)
            return nullptr;
        if (node->m_rect.intersects(rect))
            return node;
    }
    return nullptr;
}

int Region::classifyRect(const Rect& rect) const
{
    if (!m_rcBounds.intersects(rect))
        return eOutside;
    if (isSingleRect())
        return m_rcBounds.contains(rect) ? eInside : ePartlyInside;

    // Walk the bands over rect from top to bottom, covering each band's part of rect from the
    // left; a gap above or to the left of a covered part shows that part of rect is outside.
    s32 x = rect.left;
    s32 y = rect.top;
    bool partIn = false;
    bool partOut = false;
    for (const tNode* node = m_pFirst; node; node = node->m_pNext)
    {
        const Rect& r = node->m_rect;
        if (r.bottom <= y)
            continue; // above, or the rest of a band already done
        if (r.top > y)
        {
            partOut = true; // a gap above this band
            if (partIn || r.top >= rect.bottom)
                break;
            y = r.top;
        }
        if (r.right <= x)
            continue; // left of what is still to cover
        if (r.left > x)
        {
            partOut = true; // a gap left of this column
            if (partIn)
                break;
        }
        if (r.left < rect.right)
        {
            partIn = true;
            if (partOut)
                break;
        }
        if (r.right >= rect.right)
        {
            y = r.bottom; // this band covers rect's row range to its right edge
            if (y >= rect.bottom)
                break;
            x = rect.left;
        }
        else
        {
            // Columns are maximal, so the rest of this row range is not covered.
            partOut = true;
            break;
        }
    }
    if (!partIn)
        return eOutside;
    return y < rect.bottom ? ePartlyInside : eInside;
}
} // namespace QX::GP
