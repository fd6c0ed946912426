// Framework handles: a slot per live object, with a generation so that a stale handle is told
// from a live one, and what the handle's object was when it went away.
#pragma once

#include <km/fx/FxObject.h>

#include <string>
#include <unordered_map>

namespace km::fx
{

class HandleTable
{
public:
    WDFOBJECT insert(FxObject* object);
    void retire(WDFOBJECT handle, const char* reason);
    // The live object, or null with why in reason.
    FxObject* find(const void* handle, std::string& reason);

    void registerContext(void* context, FxObject* object);
    void forgetContext(void* context);
    FxObject* objectOfContext(void* context);

    size_t liveCount();
    // The kinds of the live objects, e.g. "Request, FileObject".
    std::string describeLive();
    // Deletes every object still registered, without callbacks (kernel shutdown).
    void reset();

private:
    struct Slot
    {
        FxObject* object = nullptr;
        uint32_t generation = 1;
        const char* retiredReason = nullptr;
    };

    std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_free; // reused oldest first, so stale handles stay detectable
    size_t m_freeHead = 0;
    std::unordered_map<void*, FxObject*> m_contexts;
};

HandleTable& handleTable();

} // namespace km::fx
