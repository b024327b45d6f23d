// The program's announcement to other programs that it has started (1) or ended (0), which the
// desktop it was made for carries as a registered window message broadcast to every window.
// Here nothing listens for it: the default broadcaster writes it to the log.
#pragma once

#include <QString>

namespace Platform {

class IStatusBroadcaster {
public:
    virtual ~IStatusBroadcaster() = default;
    virtual void Broadcast(const QString& message, quintptr wParam, qintptr lParam) = 0;
};

// The broadcaster in force: the installed one, else the logging one.
IStatusBroadcaster& StatusBroadcaster();
// Installs a broadcaster (null goes back to the logging one); the caller keeps ownership.
void SetStatusBroadcaster(IStatusBroadcaster* broadcaster);

} // namespace Platform
