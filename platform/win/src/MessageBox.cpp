/*
 * Answers MessageBoxW calls: the call is bundled into a MessageBoxCall and handed to an installed
 * sink, or else echoed to stderr and shown on a display. The button set picked by the type's
 * MB_TYPEMASK bits decides the possible answers, the default answer (MB_DEFMASK) and the answer
 * for Escape. Showing first asks the display backend to answer the request itself, and if it does
 * not, runs a message-box window. With no display the default answer is returned.
 */
#include "win/MessageBox.h"

#include "Utf8Stderr.h"
#include "window/MessageBoxWindow.h"

#include "ui/DisplayBackend.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace qxwin
{
namespace
{
std::mutex g_sinkLock;
MessageBoxSink g_sink;

// Answers of the buttons of each set, left to right.
struct tButtonSet
{
    int answers[3];
    int count;
};

// Any type value not listed, MB_OK included, gives the single OK button.
tButtonSet buttonSet(UINT type)
{
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        return {{IDOK, IDCANCEL, 0}, 2};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, IDRETRY, IDIGNORE}, 3};
    case MB_YESNOCANCEL:
        return {{IDYES, IDNO, IDCANCEL}, 3};
    case MB_YESNO:
        return {{IDYES, IDNO, 0}, 2};
    case MB_RETRYCANCEL:
        return {{IDRETRY, IDCANCEL, 0}, 2};
    default:
        return {{IDOK, 0, 0}, 1};
    }
}
} // namespace

std::vector<int> MessageBoxCall::answers() const
{
    const tButtonSet set = buttonSet(type);
    return std::vector<int>(set.answers, set.answers + set.count);
}

int MessageBoxCall::defaultAnswer() const
{
    const tButtonSet set = buttonSet(type);
    int index = 0;
    switch (type & MB_DEFMASK)
    {
    case MB_DEFBUTTON2:
        index = 1;
        break;
    case MB_DEFBUTTON3:
        index = 2;
        break;
    default:
        break;
    }
    // A default button beyond the set falls back to the first one.
    return index < set.count ? set.answers[index] : set.answers[0];
}

// Escape gives OK for a one-button box, Cancel when the set has a Cancel button, and otherwise 0,
// as for MB_YESNO or MB_ABORTRETRYIGNORE.
int MessageBoxCall::escapeAnswer() const
{
    const tButtonSet set = buttonSet(type);
    if (set.count == 1)
        return IDOK;
    for (int i = 0; i < set.count; ++i)
    {
        if (set.answers[i] == IDCANCEL)
            return IDCANCEL;
    }
    return 0;
}

MessageBoxSink setMessageBoxSink(MessageBoxSink sink)
{
    // The old sink is returned so that a caller can put it back later.
    std::lock_guard<std::mutex> lock(g_sinkLock);
    MessageBoxSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

int writeMessageBoxToStderr(const MessageBoxCall& call)
{
    std::string block = "[MessageBox] " + toUtf8ForStderr(call.caption) + "\n" +
                        toUtf8ForStderr(call.text) + "\n[/MessageBox]\n";
    std::fwrite(block.data(), 1, block.size(), stderr);
    std::fflush(stderr);
    // With no one to answer on stderr, the default button's answer is the result.
    return call.defaultAnswer();
}
int showMessageBoxOnDisplay(const MessageBoxCall& call)
{
    writeMessageBoxToStderr(call);
    // A process that has not started a display starts the one its environment names; without
    // one there is nothing to show the box on.
    qxui::DisplayBackend* display = qxui::activeDisplay();
    const char* chosen = std::getenv("QX_DISPLAY_BACKEND");
    const char* screen = std::getenv("DISPLAY");
    if (!display && ((chosen && *chosen) || (screen && *screen)))
        display = &qxui::display();
    if (!display)
        return call.defaultAnswer();
    qxui::tMessageBoxRequest request;
    request.owner = reinterpret_cast<qxui::WindowId>(call.owner);
    request.caption = call.caption;
    request.text = call.text;
    request.type = call.type;
    request.answers = call.answers();
    request.defaultAnswer = call.defaultAnswer();
    request.escapeAnswer = call.escapeAnswer();
    // A zero answer from the backend falls through to running the message-box window.
    if (const int answer = display->answerMessageBox(request))
        return answer;
    return detail::runMessageBoxWindow(call);
}
} // namespace qxwin

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    qxwin::MessageBoxCall call;
    call.owner = owner;
    call.text = text ? std::u16string(text) : std::u16string();
    // A null text becomes empty and a null caption becomes "Error".
    call.caption = caption ? std::u16string(caption) : std::u16string(u"Error");
    call.type = type;

    // The sink runs outside the lock: a box may be opened from inside another one's sink.
    qxwin::MessageBoxSink sink;
    {
        std::lock_guard<std::mutex> lock(qxwin::g_sinkLock);
        sink = qxwin::g_sink;
    }
    return sink ? sink(call) : qxwin::showMessageBoxOnDisplay(call);
}
