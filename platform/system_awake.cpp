// The keep-awake keeper and the desktop session's inhibitors over D-Bus.
#include "platform/system_awake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace Platform {

// Turns a requested mode into sleep and screen inhibitors that are held or released. KeepAwake
// compares what the mode wants with the two held flags and calls the inhibitors only where they
// differ, so repeating a mode that is already in force does nothing. The desktop implementation
// asks the system bus for the sleep lock and the session bus for the screen one, and keeps the
// descriptor and cookie needed to give them back. SystemAwake shares one keeper across the
// program.
ZSystemAwake::ZSystemAwake(std::unique_ptr<IAwakeInhibitors> inhibitors)
    : m_inhibitors(std::move(inhibitors))
{
}

ZSystemAwake::~ZSystemAwake()
{
    // Mode 0 wants neither inhibitor, so whatever is still held is released while m_inhibitors
    // exists.
    KeepAwake(0);
}

void ZSystemAwake::KeepAwake(int mode)
{
    if (!m_inhibitors)
        return;
    // Mode 2 includes mode 1: going from 2 to 1 keeps the sleep inhibitor and drops only the
    // screen one. Any other value releases both.
    const bool wantSleep = mode == 1 || mode == 2;
    const bool wantScreen = mode == 2;
    // A failed take leaves the flag false, so the next call with such a mode tries again.
    if (wantSleep && !m_sleepHeld)
        m_sleepHeld = m_inhibitors->TakeSleepInhibitor();
    else if (!wantSleep && m_sleepHeld) {
        m_inhibitors->ReleaseSleepInhibitor();
        m_sleepHeld = false;
    }
    if (wantScreen && !m_screenHeld)
        m_screenHeld = m_inhibitors->TakeScreenInhibitor();
    else if (!wantScreen && m_screenHeld) {
        m_inhibitors->ReleaseScreenInhibitor();
        m_screenHeld = false;
    }
}

namespace {

QString ApplicationName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Lumetra") : name;
}

const QString InhibitReason = QStringLiteral("Collecting data");
// A session that does not answer soon must not hold the program up.
constexpr int CallTimeoutMs = 2000;

class DesktopInhibitors final : public IAwakeInhibitors {
public:
    bool TakeSleepInhibitor() override
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep:idle") << ApplicationName() << InhibitReason
             << QStringLiteral("block");
        // Blocks the caller for up to 2000 ms; with the screen call, a first KeepAwake(2) can wait
        // about 4000 ms.
        const QDBusReply<QDBusUnixFileDescriptor> reply =
            bus.call(call, QDBus::Block, CallTimeoutMs);
        if (!reply.isValid() || !reply.value().isValid())
            return false;
        // The lock lasts while the descriptor is open.
        m_sleepLock = reply.value();
        return true;
    }

    // Replacing the descriptor with an empty one closes it, which ends the lock without a bus
    // call.
    void ReleaseSleepInhibitor() override { m_sleepLock = QDBusUnixFileDescriptor(); }

    bool TakeScreenInhibitor() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        call << ApplicationName() << InhibitReason;
        const QDBusReply<uint> reply = bus.call(call, QDBus::Block, CallTimeoutMs);
        if (!reply.isValid())
            return false;
        // The cookie identifies this request and must be handed back to UnInhibit.
        m_screenCookie = reply.value();
        return true;
    }

    void ReleaseScreenInhibitor() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
        call << m_screenCookie;
        // Sent without waiting for a reply, so releasing does not stall the caller.
        bus.call(call, QDBus::NoBlock);
    }

private:
    QDBusUnixFileDescriptor m_sleepLock;
    uint m_screenCookie = 0;
};

} // namespace

std::unique_ptr<IAwakeInhibitors> CreateDesktopInhibitors()
{
    return std::make_unique<DesktopInhibitors>();
}

ISystemAwake& SystemAwake()
{
    static ZSystemAwake keeper(CreateDesktopInhibitors());
    return keeper;
}

} // namespace Platform
