// Running work on another thread's event loop with a bound on the wait, as the Qt Bluetooth host
// does for every call: work that has not begun when the caller gives up never runs afterwards.
#pragma once

#include <functional>

class QObject;

namespace Platform {

// Runs `work` on the thread of `context` (at once when the caller is on it) and waits for it at
// most limitMs. When the wait runs out before the work began, the work is dropped: it may use
// the caller's frame, which is gone by the time the thread gets to it. Work already under way
// is waited for to its end. True when the work ran.
bool RunPosted(QObject* context, std::function<void()> work, int limitMs);

} // namespace Platform
