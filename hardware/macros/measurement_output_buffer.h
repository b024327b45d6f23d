// The face of a measurement's output buffer that the hardware root drives around a run.
#pragma once

class IMeasurementOutputBuffer {
public:
    virtual ~IMeasurementOutputBuffer() = default;
    // Prepares the buffer for a run: capacity in points, batch mode when no trigger is set.
    virtual void ConfigureOutput(int capacity, bool batch) = 0;
    // Passes on the points kept from before the trigger.
    virtual void ReleasePreTrigger() = 0;
};
