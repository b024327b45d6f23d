// The statistics of one bundle input as the statistics component hands them around: how far the
// calculation got, which input and data set they describe, and nine quantities.
#pragma once

#include "foundation/physical_quantity.h"

#include <QList>
#include <QUuid>
#include <QVector>

#include <cstdint>

struct ZDataStatsValues {
    static constexpr int ValueCount = 9;

    // The values describe every point of the input.
    bool complete = false;
    // Filled by the input from its data set.
    bool collecting = false;
    bool streaming = false;
    bool hasUserSelections = false;
    // Progress of the running calculation, 0 to 100.
    std::int32_t percent = 0;
    std::int32_t inputIndex = 0;
    QUuid dataSetId;
    QVector<double> vector;
    QList<ZPhysicalQuantity> values = ResetValues();

    // The nine quantities before anything was computed, all of unit 0 with the valid flag
    // cleared: the largest double and its negative (where a running minimum and maximum start),
    // six empty values, and a real 0.
    static QList<ZPhysicalQuantity> ResetValues();
};
