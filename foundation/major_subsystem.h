// The life-cycle interface of the process-wide major subsystems (the namespace factory, the
// experiment control): started once, reset for every new or opened document, stopped at exit.
#pragma once

class IMajorSubsystem {
public:
    virtual void Start() = 0;
    virtual void Reset() = 0;
    virtual void Stop() = 0;
    virtual ~IMajorSubsystem() = default;
};
