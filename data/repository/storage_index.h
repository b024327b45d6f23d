// Numbers that storages take as indexes or counts: only finite, whole-range values become
// integers, so that no NaN or out-of-range double is ever converted.
#pragma once

#include "data/repository/data_results.h"

#include <QtGlobal>

#include <cmath>

// trunc(x) as an index below the all-ones "none" answer; NoIndex for anything else.
inline quint32 TruncatedIndex(double x)
{
    if (!(x > -1.0 && x < double(ZData::NoIndex)))
        return ZData::NoIndex;
    return quint32(std::trunc(x));
}
