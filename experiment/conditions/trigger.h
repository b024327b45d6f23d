// The base of every trigger: a condition that frames data instead of starting or stopping a
// recording. It adds nothing to the condition; it names what the trigger classes share.
#pragma once

#include "experiment/conditions/condition.h"

namespace Conditions {

class ZTrigger : public ZCondition {
public:
    using ZCondition::ZCondition;
};

} // namespace Conditions
