// One target of manual sampling: the column a kept value goes to and the index it is kept at.
// A target whose source id is the all-sources id stands for every measurement.
#pragma once

#include "foundation/data_token.h"

#include <QtGlobal>

namespace ZData {

struct SamplingTarget {
    ZDataToken token;
    qint32 index = -1;

    // Targets are the same when they name the same source at the same index.
    bool operator==(const SamplingTarget& other) const
    {
        return token.EUID() == other.token.EUID() && index == other.index;
    }
    bool operator!=(const SamplingTarget& other) const { return !(*this == other); }
};

} // namespace ZData
