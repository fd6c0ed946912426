// The stand-in's drag-image service: objects that record what a drop target tells them.
#include "DragDropHelper.h"

#include "../com/BuiltInClassFactory.h"
#include "../com/SingleInterfaceQuery.h"

#include "win/ComCreation.h"
#include "win/DragImages.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace
{
// Process-wide record shared by all helpers and by the qxwin query functions; every field is read
// and written under lock.
struct tService
{
    std::mutex lock;
    // When false, the class object refuses creation with REGDB_E_CLASSNOTREG.
    bool available = true;
    std::vector<qxwin::DragImageCall> calls;
    // Incremented in each helper's constructor and decremented in its destructor;
    // liveDragImageHelperCount reports it.
    int liveHelpers = 0;
};

tService& service()
{
    static tService* instance = new tService; // lives until the process ends
    return *instance;
}

void record(const qxwin::DragImageCall& call)
{
    tService& state = service();
    std::lock_guard guard(state.lock);
    state.calls.push_back(call);
}

// A null point is recorded as (0, 0).
POINT pointOf(const POINT* point)
{
    return point ? *point : POINT{0, 0};
}

// Records each IDropTargetHelper call in order and returns S_OK without drawing anything; data
// objects are ignored.
class DropTargetHelper final : public IDropTargetHelper
{
public:
    DropTargetHelper()
    {
        tService& state = service();
        std::lock_guard guard(state.lock);
        ++state.liveHelpers;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return qxwin::detail::querySingleInterface<IDropTargetHelper>(this, IID_IDropTargetHelper,
                                                                      riid, ppv);
    }
    // The count starts at 1 for the creator, and Release deletes the object at 0, so the private
    // destructor is reached only through Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nReferences; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_nReferences;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE DragEnter(HWND target, IDataObject*, POINT* point,
                                        DWORD effect) override
    {
        record({qxwin::eDragImageCall::enter, target, pointOf(point), effect, FALSE});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override
    {
        // Calls without a window, point or effect record null and zero in those fields; only Show
        // fills the last field.
        record({qxwin::eDragImageCall::leave, nullptr, {0, 0}, 0, FALSE});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(POINT* point, DWORD effect) override
    {
        record({qxwin::eDragImageCall::over, nullptr, pointOf(point), effect, FALSE});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, POINT* point, DWORD effect) override
    {
        record({qxwin::eDragImageCall::drop, nullptr, pointOf(point), effect, FALSE});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Show(BOOL show) override
    {
        record({qxwin::eDragImageCall::show, nullptr, {0, 0}, 0, show});
        return S_OK;
    }

private:
    ~DropTargetHelper()
    {
        tService& state = service();
        std::lock_guard guard(state.lock);
        --state.liveHelpers;
    }

    std::atomic<ULONG> m_nReferences{1};
};
} // namespace

namespace qxwin
{
void setDragImageServiceAvailable(bool available)
{
    tService& state = service();
    std::lock_guard guard(state.lock);
    state.available = available;
}

std::vector<DragImageCall> takeDragImageCalls()
{
    tService& state = service();
    std::lock_guard guard(state.lock);
    // Returns every call recorded since the last take and leaves the list empty, so each call is
    // returned once.
    return std::exchange(state.calls, {});
}

int liveDragImageHelperCount()
{
    tService& state = service();
    std::lock_guard guard(state.lock);
    return state.liveHelpers;
}
} // namespace qxwin

namespace qxwin::detail
{
HRESULT getDragDropHelperClassObject(REFIID riid, void** ppv)
{
    // One static factory serves every request; availability is checked on each request before the
    // factory is queried.
    static BuiltInClassFactory<DropTargetHelper, IDropTargetHelper> factory;
    *ppv = nullptr;
    {
        tService& state = service();
        std::lock_guard guard(state.lock);
        // The lock is scoped so that QueryInterface runs after it is released.
        if (!state.available)
            return REGDB_E_CLASSNOTREG;
    }
    return factory.QueryInterface(riid, ppv);
}
} // namespace qxwin::detail
