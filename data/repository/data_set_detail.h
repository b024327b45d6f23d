// Shared by the data set's source files: the tolerance of its comparisons and which storage
// kinds compute their values from a rule.
#pragma once

#include "data/repository/data_storage.h"

constexpr double kDataSetTolerance = 1e-9;

// Interval, index and model-range storages: values from a start and a step.
inline bool IsRegularStorageKind(int type)
{
    return type == kIntervalStorage || type == kIndexStorage || type == kModelRangeStorage;
}

inline bool IsComputedStorageKind(int type)
{
    return IsRegularStorageKind(type) || type == kEvaluationStorage;
}
