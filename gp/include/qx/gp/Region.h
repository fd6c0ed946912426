// Regions: sets of pixels kept as non-overlapping rectangles in bands, on nodes of the region
// pool.
//
// Forms: empty (no nodes, zero bounds); one rectangle without a list (no nodes, the bounds are
// the rectangle); a list of nodes ordered by top, then left. Nodes with the same top form a
// band with one top and bottom; inside a band rectangles neither overlap nor touch, bands do not
// overlap, and two adjacent bands with the same columns are merged, so each set of pixels has
// one form. The operations keep that form.
//
// Regions belong to one thread at a time; their nodes come from the region pool, which must be
// set up (initRegionPool) while a region holds nodes. Operations that need a node throw
// std::bad_alloc when the pool cannot supply one.
#pragma once

#include "qx/gp/Rect.h"
#include "qx/gp/RegularAllocator.h"

namespace QX::GP
{
class Region
{
public:
    struct tNode
    {
        tNode* m_pPrev;
        tNode* m_pNext;
        Rect m_rect;
    };

    // Results of classifyRect.
    enum eClassification
    {
        eInside = 0,
        eOutside = 1,
        ePartlyInside = 2,
    };

    Region() = default;
    Region(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(const Region& other);
    Region& operator=(Region&& other) noexcept;
    ~Region();

    // Zero bounds, all nodes returned.
    void makeEmpty();
    // All nodes returned; the bounds are left to the caller.
    void clear();
    // Unlinks one node and returns it to the pool; the bounds are left to the caller.
    void removeNode(tNode* node);
    // The one-rectangle form, or empty for an empty rectangle.
    void setRect(const Rect& rect);

    bool isEmpty() const { return !m_pFirst && m_rcBounds.isEmpty(); }
    // Non-empty bounds and at most one node.
    bool isSingleRect() const { return !m_rcBounds.isEmpty() && m_nCount <= 1; }

    // Union with one rectangle, in place.
    void addRect(const Rect& rect);

    // out = a | b and out = a & b; out may be a or b.
    static void unite(Region& out, const Region& a, const Region& b);
    static void intersect(Region& out, const Region& a, const Region& b);

    // target becomes a copy, keeping its own nodes and taking more only when needed.
    void copyTo(Region& target) const;
    // target takes the nodes over; this region becomes empty.
    void moveTo(Region& target);
    // Moves the bounds and every node; an empty region stays as it is.
    void translate(s32 dx, s32 dy);

    // The next node after `after` (or from the first when null) that overlaps rect; the scan
    // ends at the first band below rect. Only the list form has nodes.
    const tNode* findIntersecting(const tNode* after, const Rect& rect) const;
    // eInside, eOutside or ePartlyInside.
    int classifyRect(const Rect& rect) const;

    const Rect& getBounds() const { return m_rcBounds; }
    const tNode* getFirstNode() const { return m_pFirst; }
    tNode* getFirstNode() { return m_pFirst; }
    const tNode* getLastNode() const { return m_pLast; }
    tNode* getLastNode() { return m_pLast; }
    int getNodeCount() const { return m_nCount; }

    // Calls f(const Rect&) for every rectangle of the region, in band order: the nodes, or the
    // bounds of the one-rectangle form.
    template <class F> void forEachRect(F&& f) const
    {
        if (!m_pFirst)
        {
            if (!m_rcBounds.isEmpty())
                f(m_rcBounds);
            return;
        }
        for (const tNode* node = m_pFirst; node; node = node->m_pNext)
            f(node->m_rect);
    }

private:
    class BandWriter;

    tNode* insertNodeBefore(tNode* position, const Rect& rect);
    tNode* appendNode(const Rect& rect) { return insertNodeBefore(nullptr, rect); }
    void removeNodesFrom(tNode* first);
    tNode* splitBand(tNode* bandFirst, s32 y);
    tNode* mergeIntoBand(tNode* bandFirst, s32 left, s32 right);
    void insertRect(const Rect& rect);
    void coalesceBands();
    static void sweep(Region& out, const Region& a, const Region& b, bool isUnion);

    tNode* m_pFirst = nullptr;
    tNode* m_pLast = nullptr;
    int m_nCount = 0;
    Rect m_rcBounds;
};

// Reference-counted set-up and tear-down of the region pool: the first init sets the pool up
// and allocates its first block (false when that fails), the last exit releases every block.
bool initRegionPool();
void exitRegionPool();

namespace DETAIL
{
// The region pool, for inspection.
const DA::RegularAllocator& getRegionPool();
} // namespace DETAIL
} // namespace QX::GP
