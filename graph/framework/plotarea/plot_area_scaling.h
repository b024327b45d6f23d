// The arithmetic of a plot area's automatic scaling with aligned origins: how the render sets'
// data lie about zero decide the kind of common range, and the zero rule of an included range.
#pragma once

#include <QVector>

// How one render set's dependent data lie about zero (RangeOriginSplit).
struct ZOriginSplit {
    int category = 0;
    double positiveShare = 0.0;
    double negativeShare = 0.0;
};

// type 0: all data above zero, 1: all below, 2 and 3: across zero (3 reaching further above);
// positive and negative: the shares the axes give each side.
struct ZAutoScaleDecision {
    int type = 2;
    double positive = 0.0;
    double negative = 0.0;
};

// The decision over every render set's split, the first render set first.
ZAutoScaleDecision DecideAutoScale(const QVector<ZOriginSplit>& splits);

// Widens the range to zero: a range below zero ends at 0, one above zero starts at 0.
void IncludeZero(double& low, double& high);
