// The toolkit message channel: style-sheet errors, missing resources and layout warnings go to
// every registered listener. Nothing in the system registers one, so by default the messages
// are produced and dropped.
#pragma once

#include "qx/gp/String.h"

#include <functional>

namespace QX::QWL
{
using tMessageListener = std::function<void(const QX::GP::String&)>;

// Passes a copy of the text to each listener in turn, in the order they were added.
void reportMessage(const QX::GP::String& text);

// Adds a listener; the returned number removes it again.
int addMessageListener(tMessageListener listener);
void removeMessageListener(int id);
} // namespace QX::QWL
