// A hardware measurement's data stream played from a script: collection starts, blocks of
// points and stops, in order, as a sensor delivers them.
#pragma once

#include "tests/support/kestrom/fake_hardware.h"

#include <vector>

namespace TestSupport {

struct StreamStep {
    enum Kind { Start, Block, Stop } kind;
    std::vector<Kestrom::DataPoint> points;
};

inline void Play(FakeMeasurement& hardware, Kestrom::IKestrom& root,
                 const std::vector<StreamStep>& script)
{
    for (const StreamStep& step : script) {
        if (step.kind == StreamStep::Start)
            hardware.Start(root);
        else if (step.kind == StreamStep::Stop)
            hardware.Stop(root);
        else
            hardware.Stream(step.points);
    }
}

} // namespace TestSupport
