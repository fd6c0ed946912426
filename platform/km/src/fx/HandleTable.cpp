/*
 * Gives out opaque handles for framework objects and resolves them back. Each handle packs a slot
 * index and that slot's generation, and `find` decodes both. `retire` empties a slot, bumps its
 * generation and records why the object went, so `find` can tell a just-retired handle from an
 * older stale one or from a value that was never a handle. Freed slots go on a first-in, first-out
 * list so a slot is reused as late as possible. A second map ties context pointers to their
 * objects, and one mutex guards all of it.
 */
#include "HandleTable.h"

namespace km::fx
{
namespace
{
// Low four bits of every handle; `find` rejects any value whose low nibble is not 0x8.
constexpr uint64_t HANDLE_MARK = 0x8;

// Generation in bits 32 to 63, index in bits 4 to 31, mark in bits 0 to 3; e.g. index 3,
// generation 1 gives 0x100000038.
uint64_t encode(uint32_t index, uint32_t generation)
{
    return (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(index) << 4) |
           HANDLE_MARK;
}
} // namespace

// Reuses the oldest retired slot if there is one, otherwise appends a new slot with generation 1.
// The slot's generation is not changed here, because `retire` already bumped it.
WDFOBJECT HandleTable::insert(FxObject* object)
{
    std::lock_guard lock(m_mutex);
    uint32_t index;
    if (m_freeHead < m_free.size())
    {
        index = m_free[m_freeHead++];
        // Drops the consumed prefix of the free list once it is large and makes up most of the
        // list; e.g. size 2000 with head at 1025 gives 2050 > 2000, so 1025 entries are erased and
        // head goes back to 0.
        if (m_freeHead > 1024 && m_freeHead * 2 > m_free.size())
        {
            m_free.erase(m_free.begin(), m_free.begin() + static_cast<ptrdiff_t>(m_freeHead));
            m_freeHead = 0;
        }
    }
    else
    {
        index = static_cast<uint32_t>(m_slots.size());
        m_slots.emplace_back();
    }
    Slot& slot = m_slots[index];
    slot.object = object;
    // Clears the reason left by the slot's previous object, so `find` reports an old handle to
    // this slot as stale.
    slot.retiredReason = nullptr;
    return reinterpret_cast<WDFOBJECT>(encode(index, slot.generation));
}

// Bumping the generation makes every copy of the old handle stop matching. The reason stays in the
// slot until it is reused, and the index joins the back of the free list.
void HandleTable::retire(WDFOBJECT handle, const char* reason)
{
    std::lock_guard lock(m_mutex);
    uint64_t value = reinterpret_cast<uint64_t>(handle);
    uint32_t index = static_cast<uint32_t>((value >> 4) & 0x0FFFFFFF);
    Slot& slot = m_slots[index];
    slot.object = nullptr;
    ++slot.generation;
    slot.retiredReason = reason;
    m_free.push_back(index);
}

// Example: a handle of generation 5 against a slot at generation 6 that still has a reason names
// that reason; at generation 7, or after reuse, it is only "stale".
FxObject* HandleTable::find(const void* handle, std::string& reason)
{
    uint64_t value = reinterpret_cast<uint64_t>(handle);
    // Null is answered before taking the lock.
    if (value == 0)
    {
        reason = "a null handle";
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    uint32_t index = static_cast<uint32_t>((value >> 4) & 0x0FFFFFFF);
    uint32_t generation = static_cast<uint32_t>(value >> 32);
    if ((value & 0xF) != HANDLE_MARK || index >= m_slots.size())
    {
        reason = "a value that is no framework handle";
        return nullptr;
    }
    const Slot& slot = m_slots[index];
    if (slot.generation == generation && slot.object != nullptr)
    {
        return slot.object;
    }
    if (slot.generation == generation + 1 && slot.retiredReason != nullptr)
    {
        reason = std::string("the handle of a ") + slot.retiredReason;
    }
    else
    {
        reason = "a stale handle";
    }
    return nullptr;
}

// A second registration of the same context replaces the first.
void HandleTable::registerContext(void* context, FxObject* object)
{
    std::lock_guard lock(m_mutex);
    m_contexts[context] = object;
}

void HandleTable::forgetContext(void* context)
{
    std::lock_guard lock(m_mutex);
    m_contexts.erase(context);
}

FxObject* HandleTable::objectOfContext(void* context)
{
    std::lock_guard lock(m_mutex);
    auto it = m_contexts.find(context);
    return it == m_contexts.end() ? nullptr : it->second;
}

// Walks every slot, so the cost grows with the most slots ever used, not with the live objects.
size_t HandleTable::liveCount()
{
    std::lock_guard lock(m_mutex);
    size_t count = 0;
    for (const Slot& slot : m_slots)
    {
        count += slot.object != nullptr ? 1 : 0;
    }
    return count;
}

std::string HandleTable::describeLive()
{
    std::lock_guard lock(m_mutex);
    std::string kinds;
    for (const Slot& slot : m_slots)
    {
        if (slot.object != nullptr)
        {
            kinds += (kinds.empty() ? "" : ", ") + std::string(kindName(slot.object->kind()));
        }
    }
    return kinds;
}

// Collects the live objects under the lock but deletes them after it is dropped, so a destructor
// that calls back into the table does not block on `m_mutex`. Retirement is skipped: slots, free
// list and contexts are simply cleared.
void HandleTable::reset()
{
    std::vector<FxObject*> objects;
    {
        std::lock_guard lock(m_mutex);
        for (Slot& slot : m_slots)
        {
            if (slot.object != nullptr)
            {
                objects.push_back(slot.object);
            }
        }
        m_slots.clear();
        m_free.clear();
        m_freeHead = 0;
        m_contexts.clear();
    }
    for (FxObject* object : objects)
    {
        delete object;
    }
}

// One table for the process, built on first use.
HandleTable& handleTable()
{
    static HandleTable table;
    return table;
}

} // namespace km::fx
