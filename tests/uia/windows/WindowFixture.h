// Windows of the layer for tests: the application of the test program with the layer's window
// classes, a window that records its events, and a message pump.
#pragma once

#include "ApplicationFixture.h"

#include "qx/uia/ChildWindow.h"
#include "qx/uia/StandaloneWindow.h"
#include "qx/uia/WindowClasses.h"

#include "win/Messages.h"

#include <functional>
#include <map>
#include <vector>

namespace uiatest
{
// Records every event; a handler per event id may answer it.
template <class Base> class RecordingWindow : public Base
{
public:
    bool handleEvent(int eventId, void* data) override
    {
        events.push_back(eventId);
        if (const auto it = handlers.find(eventId); it != handlers.end())
            return it->second(data);
        return Base::handleEvent(eventId, data);
    }
    int count(int eventId) const
    {
        int n = 0;
        for (int e : events)
            n += e == eventId;
        return n;
    }

    std::vector<int> events;
    std::map<int, std::function<bool(void*)>> handlers;
};

using TestStandaloneWindow = RecordingWindow<QX::UIA::StandaloneWindow>;
using TestChildWindow = RecordingWindow<QX::UIA::ChildWindow>;
using tCreateParams = QX::UIA::WindowBase::tCreateParams;

inline tCreateParams sizedParams(QX::GP::u32 fields, int left, int top, int right, int bottom)
{
    tCreateParams params;
    params.fields = fields;
    params.left = left;
    params.top = top;
    params.right = right;
    params.bottom = bottom;
    return params;
}

// Handles every message waiting for the thread, paints included.
inline void pumpMessages()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

class WindowFixture : public ApplicationFixture
{
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        ASSERT_TRUE(QX::UIA::registerWindowClasses());
    }
    void TearDown() override
    {
        pumpMessages();
        application->setMainWindow(nullptr);
        ApplicationFixture::TearDown();
    }
};
} // namespace uiatest
