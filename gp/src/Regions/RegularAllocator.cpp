/*
 * Hands out equal-sized nodes carved from heap blocks. Each block starts with a header and sits on
 * two lists: all blocks in creation order, and the blocks that still have a free node. Each
 * free-list entry keeps a pointer to the link that refers to it, so unlinking needs no search. A
 * node's header word links to the next free node of its block while the node is free, and points
 * back to its block while it is in use, so free finds the owning block at once. setup must run
 * before allocate, block sizes double up to a maximum, and the derived RegularAllocator supplies
 * block memory with new[] and delete[].
 */
#include "qx/gp/RegularAllocator.h"

#include <algorithm>
#include <cstdint>

namespace QX::GP
{
namespace DETAIL
{
namespace
{
constexpr std::size_t roundUp(std::size_t value, std::size_t multiple)
{
    // Example: roundUp(13, 8) = (13 + 7) / 8 * 8 = 16; an exact multiple stays as it is.
    return (value + multiple - 1) / multiple * multiple;
}

// The header word of a node: its block while the node is in use, the next free node while it
// is free.
std::byte*& nextFreeOf(std::byte* nodeStart)
{
    return *reinterpret_cast<std::byte**>(nodeStart);
}

RegularAllocatorBase::tBlockHeader*& blockOf(std::byte* nodeStart)
{
    return *reinterpret_cast<RegularAllocatorBase::tBlockHeader**>(nodeStart);
}
} // namespace

bool RegularAllocatorBase::setup(std::size_t nodeSize, u32 firstBlockCount, u32 maxBlockCount,
                                 u32 flags)
{
    if (m_bInitialised)
        return true;
    if (nodeSize == 0 || firstBlockCount == 0)
        return false;
    // Rounding to pointer alignment keeps every node in a block aligned; with alignof(void*) of 8,
    // a 20-byte node takes 24.
    m_nNodeSize = roundUp(nodeSize, alignof(void*));
    m_nStride = m_nNodeSize + m_nHeaderOffset;
    m_nNextBlockCount = firstBlockCount;
    m_nLargestBlockCount = firstBlockCount;
    // A maximum below the first count is raised to it.
    m_nMaxBlockCount = std::max(maxBlockCount, firstBlockCount);
    m_nBytesInUse = 0;
    m_nFlags = flags;
    // Set before grow, which refuses to run on an uninitialised allocator, and cleared again if
    // the first block cannot be had.
    m_bInitialised = true;
    if (!grow())
    {
        m_bInitialised = false;
        return false;
    }
    return true;
}

std::size_t RegularAllocatorBase::blockSize(u32 nodeCount) const
{
    std::size_t size = static_cast<std::size_t>(nodeCount) * m_nStride + m_nBlockHeaderSize;
    // The extra bytes leave room for grow to slide the first node forward to that alignment.
    if (m_nFlags & eAlignFirstNode)
        size += kFirstNodeAlignment;
    return size;
}

RegularAllocatorBase::tBlockHeader* RegularAllocatorBase::grow()
{
    // With eSingleBlock, a second block is never made.
    if (!m_bInitialised || ((m_nFlags & eSingleBlock) && m_pFirstBlock))
        return nullptr;
    const u32 count = m_nNextBlockCount;
    const std::size_t size = blockSize(count);
    void* memory = nullptr;
    // A thrown bad_alloc and a null result both end in nullptr.
    try
    {
        memory = allocateBlock(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    if (!memory)
        return nullptr;

    auto* block = static_cast<tBlockHeader*>(memory);
    block->m_pPrev = m_pLastBlock;
    block->m_pNext = nullptr;
    block->m_pNextFree = nullptr;
    block->m_ppPrevFreeLink = nullptr;
    block->m_pFirstFreeNode = nullptr;
    block->m_nNodesInUse = 0;
    block->m_nNodeCapacity = count;
    if (m_pLastBlock)
        m_pLastBlock->m_pNext = block;
    else
        m_pFirstBlock = block;
    m_pLastBlock = block;
    appendFreeBlock(block);
    // m_nBytesInUse counts whole block sizes, headers included, not the nodes handed out.
    m_nBytesInUse += size;

    // Nodes are threaded from the first to the last, so the last is handed out first.
    std::byte* node = static_cast<std::byte*>(memory) + m_nBlockHeaderSize;
    if (m_nFlags & eAlignFirstNode)
    {
        const auto payload = reinterpret_cast<std::uintptr_t>(node + m_nHeaderOffset);
        // Shifts the node so that its payload, not its header word, lands on the alignment
        // boundary; the slack reserved by blockSize covers this shift.
        node += roundUp(payload, kFirstNodeAlignment) - payload;
    }
    for (u32 i = 0; i < count; ++i, node += m_nStride)
    {
        nextFreeOf(node) = block->m_pFirstFreeNode;
        block->m_pFirstFreeNode = node;
    }

    // Example: with a first count of 8192, the following blocks hold 16384, then 32768, and so on,
    // capped at m_nMaxBlockCount.
    m_nLargestBlockCount = std::max(m_nLargestBlockCount, count);
    if (count >= m_nLargestBlockCount)
    {
        const u64 doubled = static_cast<u64>(count) * 2;
        m_nNextBlockCount = static_cast<u32>(std::min<u64>(doubled, m_nMaxBlockCount));
    }
    return block;
}

void* RegularAllocatorBase::allocate()
{
    // A new block is made only when no block has a free node; if growing fails, this throws.
    if (!m_pFirstFreeBlock && !grow())
        throw PoolBadAlloc();
    // Takes the head node of the first block on the free-block list.
    tBlockHeader* block = m_pFirstFreeBlock;
    std::byte* node = block->m_pFirstFreeNode;
    block->m_pFirstFreeNode = nextFreeOf(node);
    // The header word now names the block, overwriting the free link that was just read.
    blockOf(node) = block;
    // A block that has just filled leaves the free-block list.
    if (++block->m_nNodesInUse == block->m_nNodeCapacity)
        unlinkFreeBlock(block);
    // The caller gets the address just past the header word.
    return node + m_nHeaderOffset;
}

void RegularAllocatorBase::free(void* payload)
{
    if (!payload)
        return;
    std::byte* node = static_cast<std::byte*>(payload) - m_nHeaderOffset;
    tBlockHeader* block = blockOf(node);
    nextFreeOf(node) = block->m_pFirstFreeNode;
    block->m_pFirstFreeNode = node;
    // A block that was full goes back on the free-block list, at its end.
    if (block->m_nNodesInUse == block->m_nNodeCapacity)
        appendFreeBlock(block);
    // The block at the head of the block list stays allocated even when empty; any other block
    // that empties is given back.
    if (--block->m_nNodesInUse == 0 && block != m_pFirstBlock)
        releaseBlock(block);
}

void RegularAllocatorBase::freeAll()
{
    tBlockHeader* block = m_pFirstBlock;
    // The lists are cleared first, and the blocks are then freed using next pointers saved before
    // each header disappears.
    m_pFirstBlock = m_pLastBlock = nullptr;
    m_pFirstFreeBlock = m_pLastFreeBlock = nullptr;
    while (block)
    {
        tBlockHeader* next = block->m_pNext;
        freeBlock(block);
        block = next;
    }
    m_nBytesInUse = 0;
    // Afterwards setup must run again, because grow refuses to work and allocate throws while the
    // allocator is uninitialised.
    m_bInitialised = false;
}

// Walks the whole list, so the cost grows with the number of blocks.
std::size_t RegularAllocatorBase::getBlockCount() const
{
    std::size_t count = 0;
    for (const tBlockHeader* block = m_pFirstBlock; block; block = block->m_pNext)
        ++count;
    return count;
}

std::size_t RegularAllocatorBase::getFreeBlockCount() const
{
    std::size_t count = 0;
    for (const tBlockHeader* block = m_pFirstFreeBlock; block; block = block->m_pNextFree)
        ++count;
    return count;
}

std::size_t RegularAllocatorBase::getNodesInUse() const
{
    std::size_t count = 0;
    for (const tBlockHeader* block = m_pFirstBlock; block; block = block->m_pNext)
        count += block->m_nNodesInUse;
    return count;
}

void RegularAllocatorBase::appendFreeBlock(tBlockHeader* block)
{
    block->m_pNextFree = nullptr;
    // m_ppPrevFreeLink points at whichever pointer now refers to this block: the list head if the
    // list was empty, otherwise the previous last block's m_pNextFree.
    block->m_ppPrevFreeLink =
        m_pLastFreeBlock ? &m_pLastFreeBlock->m_pNextFree : &m_pFirstFreeBlock;
    *block->m_ppPrevFreeLink = block;
    m_pLastFreeBlock = block;
}

void RegularAllocatorBase::unlinkFreeBlock(tBlockHeader* block)
{
    *block->m_ppPrevFreeLink = block->m_pNextFree;
    // When the block was the last one, a link equal to the head pointer means the list is now
    // empty. Otherwise the link is the previous block's m_pNextFree field, and that block's header
    // lies offsetof bytes before it.
    if (block->m_pNextFree)
        block->m_pNextFree->m_ppPrevFreeLink = block->m_ppPrevFreeLink;
    else if (block->m_ppPrevFreeLink == &m_pFirstFreeBlock)
        m_pLastFreeBlock = nullptr;
    else // the block before it, found through its link field, is the new last one
        m_pLastFreeBlock =
            reinterpret_cast<tBlockHeader*>(reinterpret_cast<std::byte*>(block->m_ppPrevFreeLink) -
                                            offsetof(tBlockHeader, m_pNextFree));
    block->m_pNextFree = nullptr;
    block->m_ppPrevFreeLink = nullptr;
}

void RegularAllocatorBase::releaseBlock(tBlockHeader* block)
{
    m_nBytesInUse -= blockSize(block->m_nNodeCapacity);
    // Releasing a block as large as any made so far resets the next block size to that largest
    // count.
    if (block->m_nNodeCapacity >= m_nLargestBlockCount)
        m_nNextBlockCount = m_nLargestBlockCount;
    // The block is always on the free-block list at this point, because free has just returned its
    // last node to it.
    unlinkFreeBlock(block);
    if (block->m_pPrev)
        block->m_pPrev->m_pNext = block->m_pNext;
    else
        m_pFirstBlock = block->m_pNext;
    if (block->m_pNext)
        block->m_pNext->m_pPrev = block->m_pPrev;
    else
        m_pLastBlock = block->m_pPrev;
    freeBlock(block);
}
} // namespace DETAIL

namespace DA
{
RegularAllocator::~RegularAllocator()
{
    // Frees every block, even while nodes are still handed out.
    freeAll();
}

void* RegularAllocator::allocateBlock(std::size_t size)
{
    return new std::byte[size];
}

void RegularAllocator::freeBlock(void* block)
{
    delete[] static_cast<std::byte*>(block);
}
} // namespace DA
} // namespace QX::GP
