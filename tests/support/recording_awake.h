// A keeper of the computer's sleep that keeps nothing awake and records what it was asked, for
// tests of whatever collects data: they have no desktop session to ask.
#pragma once

#include "platform/system_awake.h"

#include <vector>

namespace TestSupport {

class RecordingAwake final : public Platform::ISystemAwake {
public:
    void KeepAwake(int mode) override { modes.push_back(mode); }
    // Every mode asked for, in order.
    std::vector<int> modes;
};

} // namespace TestSupport
