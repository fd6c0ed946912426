/*
 * Keeps a process-wide list of message listeners, each tagged with an id from a counter that
 * starts at 1 and only grows, and hands every reported message to each listener in the order it
 * was added. addMessageListener returns the id that removeMessageListener later takes.
 */
#include "qx/qwl/Messages.h"

#include <utility>
#include <vector>

namespace QX::QWL
{
namespace
{
struct tListenerEntry
{
    int id;
    tMessageListener listener;
};

std::vector<tListenerEntry>& listeners()
{
    static std::vector<tListenerEntry> s_listeners;
    return s_listeners;
}

int g_nextListenerId = 1;
} // namespace

void reportMessage(const QX::GP::String& text)
{
    // A listener may add or remove listeners while it runs: walk a copy.
    const std::vector<tListenerEntry> current = listeners();
    for (const tListenerEntry& entry : current)
    {
        QX::GP::String copy(text);
        entry.listener(copy);
    }
}

int addMessageListener(tMessageListener listener)
{
    const int id = g_nextListenerId++;
    listeners().push_back({id, std::move(listener)});
    return id;
}

// Removes only the first entry with this id; an id that was never handed out, or was already
// removed, changes nothing.
void removeMessageListener(int id)
{
    auto& all = listeners();
    for (auto it = all.begin(); it != all.end(); ++it)
    {
        if (it->id == id)
        {
            all.erase(it);
            return;
        }
    }
}
} // namespace QX::QWL
