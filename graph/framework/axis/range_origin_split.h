// How a value range lies about zero: the zero class that axes, their scale values and the plot
// area's auto-scaling compare ranges by, and the shares of the range on each side of zero.
#pragma once

// 3 when the range holds zero and reaches at least as far above it as below, 2 when it holds
// zero and reaches further below, 1 when it lies wholly below zero, 0 wholly above.
int RangeZeroClass(double minimum, double maximum);

// The zero class as category; the positive and negative shares are each side's length relative
// to the longer side (1 for the longer side, 0 for a side the range does not reach).
void RangeOriginSplit(double minimum, double maximum, int& category, double& positiveShare,
                      double& negativeShare);
