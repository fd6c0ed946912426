// The fixed-size node pool: nodes of one size handed out from large blocks, with a free list
// per block. Blocks double in size as the pool grows (up to a cap); a block whose nodes are all
// free again is released, except the pool's first block, which stays until freeAll.
//
// The pool takes no lock; each pool's owner guards it with a lock of its own.
#pragma once

#include "qx/gp/Types.h"

#include <cstddef>
#include <new>

namespace QX::GP
{
namespace DETAIL
{
// Resource trackers record nothing in this system.
class ResourceTrackerBase
{
};

class TUResourceTracker : public ResourceTrackerBase
{
};

class RegularAllocatorBase
{
public:
    enum eFlags : u32
    {
        eSingleBlock = 0x01,    // no growth once a block exists
        eAlignFirstNode = 0x04, // the first node of a block starts on 32 bytes
    };

    // Header at the start of every block.
    struct tBlockHeader
    {
        tBlockHeader* m_pPrev;
        tBlockHeader* m_pNext;
        tBlockHeader* m_pNextFree;       // free-block list
        tBlockHeader** m_ppPrevFreeLink; // the link that points at this block there
        std::byte* m_pFirstFreeNode;     // start (header word) of the first free node
        u32 m_nNodesInUse;
        u32 m_nNodeCapacity;
    };

    RegularAllocatorBase() = default;
    RegularAllocatorBase(const RegularAllocatorBase&) = delete;
    RegularAllocatorBase& operator=(const RegularAllocatorBase&) = delete;
    virtual ~RegularAllocatorBase() = default;

    // Obtains and releases the memory of one block.
    virtual void* allocateBlock(std::size_t size) = 0;
    virtual void freeBlock(void* block) = 0;

    // Sets the pool up for nodes of nodeSize payload bytes and allocates its first block of
    // firstBlockCount nodes; later blocks double up to maxBlockCount nodes. False (and the
    // pool left uninitialised) when the first block cannot be had.
    bool setup(std::size_t nodeSize, u32 firstBlockCount, u32 maxBlockCount, u32 flags);

    // Adds a block; null when refused (uninitialised pool, or a single-block pool that has one)
    // or when its memory cannot be had.
    tBlockHeader* grow();
    // A node's payload; throws std::bad_alloc ("bad allocation") when no block can be added.
    void* allocate();
    // Returns a node (null: nothing).
    void free(void* node);
    // Releases every block; the pool is uninitialised afterwards.
    void freeAll();

    bool isInitialised() const { return m_bInitialised; }
    std::size_t getNodeSize() const { return m_nNodeSize; }
    std::size_t getStride() const { return m_nStride; }
    u32 getNextBlockCount() const { return m_nNextBlockCount; }
    u32 getLargestBlockCount() const { return m_nLargestBlockCount; }
    std::size_t getBytesInUse() const { return m_nBytesInUse; }
    // Blocks currently held, and how many of them have free nodes.
    std::size_t getBlockCount() const;
    std::size_t getFreeBlockCount() const;
    // Nodes handed out and not yet returned.
    std::size_t getNodesInUse() const;

    // The header word in front of each node holds a pointer (its block, or the next free
    // node), so its size and the node layout follow the pointer size of the build.
    static constexpr std::size_t kHeaderOffset = sizeof(void*);
    static constexpr std::size_t kBlockHeaderSize =
        (sizeof(tBlockHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
        alignof(std::max_align_t);
    static constexpr std::size_t kFirstNodeAlignment = 32;

private:
    std::size_t blockSize(u32 nodeCount) const;
    void appendFreeBlock(tBlockHeader* block);
    void unlinkFreeBlock(tBlockHeader* block);
    void releaseBlock(tBlockHeader* block);

    std::size_t m_nNodeSize = 0;
    std::size_t m_nStride = 0;
    u32 m_nNextBlockCount = 0;
    u32 m_nLargestBlockCount = 0;
    u32 m_nMaxBlockCount = 0;
    std::size_t m_nBytesInUse = 0;
    std::size_t m_nBlockHeaderSize = kBlockHeaderSize;
    std::size_t m_nHeaderOffset = kHeaderOffset;
    u32 m_nFlags = 0;
    bool m_bInitialised = false;
    tBlockHeader* m_pFirstBlock = nullptr;
    tBlockHeader* m_pLastBlock = nullptr;
    tBlockHeader* m_pFirstFreeBlock = nullptr;
    tBlockHeader* m_pLastFreeBlock = nullptr;
};

// The pool with its (recording nothing) resource tracker.
class TURegularAllocatorWT : public RegularAllocatorBase
{
protected:
    TUResourceTracker m_tracker;
};

class TURegularAllocator : public TURegularAllocatorWT
{
};
} // namespace DETAIL

namespace DA
{
// The pool on the general heap: blocks come from operator new[] and go back to delete[].
class RegularAllocator : public DETAIL::TURegularAllocator
{
public:
    RegularAllocator() = default;
    ~RegularAllocator() override;

    void* allocateBlock(std::size_t size) override;
    void freeBlock(void* block) override;
};
} // namespace DA

// What a pool throws when it cannot supply a node.
class PoolBadAlloc : public std::bad_alloc
{
public:
    const char* what() const noexcept override { return "bad allocation"; }
};
} // namespace QX::GP
