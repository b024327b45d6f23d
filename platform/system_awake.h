// Keeping the computer, and on request its screen, awake while data are collected: the modes the
// experiment control asks for, the desktop session's inhibitors behind them, and the keeper that
// holds at most one inhibitor of each kind.
#pragma once

#include <memory>

namespace Platform {

// 0 nothing (an earlier request ends), 1 the system, 2 the system and the display.
class ISystemAwake {
public:
    virtual ~ISystemAwake() = default;
    virtual void KeepAwake(int mode) = 0;

protected:
    ISystemAwake() = default;
};

// The two inhibitors of a desktop session; Take answers whether the inhibitor is now held.
class IAwakeInhibitors {
public:
    virtual ~IAwakeInhibitors() = default;
    // Keeps the system from sleeping and from idling into sleep.
    virtual bool TakeSleepInhibitor() = 0;
    virtual void ReleaseSleepInhibitor() = 0;
    // Keeps the screen saver and the display's power saving away.
    virtual bool TakeScreenInhibitor() = 0;
    virtual void ReleaseScreenInhibitor() = 0;

protected:
    IAwakeInhibitors() = default;
};

class ZSystemAwake final : public ISystemAwake {
public:
    explicit ZSystemAwake(std::unique_ptr<IAwakeInhibitors> inhibitors);
    // Releases whatever is still held.
    ~ZSystemAwake() override;
    ZSystemAwake(const ZSystemAwake&) = delete;
    ZSystemAwake& operator=(const ZSystemAwake&) = delete;

    // Modes other than 1 and 2 count as 0. An inhibitor that could not be taken is asked for
    // again at the next request.
    void KeepAwake(int mode) override;

private:
    std::unique_ptr<IAwakeInhibitors> m_inhibitors;
    bool m_sleepHeld = false;
    bool m_screenHeld = false;
};

// logind's sleep and idle inhibitor on the system bus and the screen saver's inhibition on the
// session bus, over D-Bus; without a bus nothing is held.
std::unique_ptr<IAwakeInhibitors> CreateDesktopInhibitors();

// The process-wide keeper over the desktop's inhibitors, created on first use.
ISystemAwake& SystemAwake();

} // namespace Platform
