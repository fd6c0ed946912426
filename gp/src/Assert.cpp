#include "qx/gp/Assert.h"

#include "qx/gp/ApplicationName.h"

#include "win/MessageBox.h"
#include "win/Process.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace QX::GP
{
namespace
{
// Starts at 1: the first report and one raised while the first one's box is open go on; a
// third finds it below zero.
std::atomic<int> g_reentryCounter{1};
std::atomic<bool> g_throwSwitch{false};
std::atomic<Assertion::tHook> g_beforeBox{nullptr};
std::atomic<Assertion::tHook> g_afterBox{nullptr};

constexpr size_t kMessageCapacity = 1024;
} // namespace

namespace Assertion
{
struct exception::tStorage
{
    std::string file;
    std::string text;
    bool hasText = false;
    std::string message;
};

exception::exception(const char* file, int line, const char* text)
{
    auto storage = std::make_shared<tStorage>();
    storage->file = file ? file : "";
    storage->hasText = text != nullptr;
    if (text)
        storage->text = text;
    storage->message = "Assertion in " + storage->file + ":" + std::to_string(line);
    if (text)
        storage->message += " " + storage->text;
    m_pFile = storage->file.c_str();
    m_nLine = line;
    m_pText = storage->hasText ? storage->text.c_str() : nullptr;
    m_pStorage = std::move(storage);
}

exception::~exception() = default;

const char* exception::what() const noexcept
{
    return m_pStorage->message.c_str();
}

void setThrowSwitch(bool on)
{
    g_throwSwitch = on;
}

bool throwSwitch()
{
    return g_throwSwitch;
}

void setHooks(tHook beforeBox, tHook afterBox)
{
    g_beforeBox = beforeBox;
    g_afterBox = afterBox;
}
} // namespace Assertion

void reportAssertion(const char* file, int line, const char* text)
{
    if (g_throwSwitch)
        throw Assertion::exception(file, line, text);

    if (g_reentryCounter.fetch_sub(1) < 0)
    {
        // A third report while two are in progress: no further box, end at once.
        g_reentryCounter.fetch_add(1);
        std::fflush(nullptr);
        ExitProcess(1);
    }

    if (Assertion::tHook hook = g_beforeBox.load())
        hook();

    char message[kMessageCapacity];
    if (text)
        std::snprintf(message, sizeof message, "Error %s:%d\n\n%s", file ? file : "", line, text);
    else
        std::snprintf(message, sizeof message, "Error %s:%d", file ? file : "", line);

    // Widened byte by byte, as the message is meant to be ASCII.
    char16_t wideMessage[kMessageCapacity];
    size_t i = 0;
    for (; message[i] != '\0' && i + 1 < kMessageCapacity; ++i)
        wideMessage[i] = static_cast<unsigned char>(message[i]);
    wideMessage[i] = 0;

    MessageBoxW(nullptr, wideMessage, applicationName, MB_TASKMODAL | MB_SETFOREGROUND);

    if (Assertion::tHook hook = g_afterBox.load())
        hook();

    fcloseall();
    ExitProcess(1);
}
} // namespace QX::GP
