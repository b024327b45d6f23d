// The logging status broadcaster.
#include "platform/status_broadcast.h"

#include <QDebug>

namespace Platform {
namespace {

// Passes announcements to the installed broadcaster through one shared pointer, or to a logging
// fallback while that pointer is null.
class LoggingStatusBroadcaster : public IStatusBroadcaster {
public:
    void Broadcast(const QString& message, quintptr wParam, qintptr lParam) override
    {
        qInfo().noquote() << "Broadcast" << message << wParam << lParam;
    }
};

IStatusBroadcaster* g_broadcaster = nullptr;

} // namespace

IStatusBroadcaster& StatusBroadcaster()
{
    static LoggingStatusBroadcaster logging;
    return g_broadcaster ? *g_broadcaster : logging;
}

void SetStatusBroadcaster(IStatusBroadcaster* broadcaster)
{
    // Only the pointer is kept, so the broadcaster must stay alive until another or null is
    // installed.
    g_broadcaster = broadcaster;
}

} // namespace Platform
