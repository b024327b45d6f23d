// Starting values for the curve fit, computed from the points just read: offsets and amplitudes
// from the extremes, centres and widths from the x statistics, and for the periodic models a
// frequency from an FFT of the y values and a phase from a scan for the first clear extreme.
#pragma once

#include "data/bundles/curve_fit_function.h"

// The usable points of a fit in reading order, with their statistics.
struct CurveFitSamples {
    const double* x = nullptr;
    const double* y = nullptr;
    unsigned count = 0;
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
    double meanX = 0.0;
    double meanY = 0.0;
    // (yMax − yMin) × 0.5 + yMin
    double midY = 0.0;
    // Sample standard deviation of x; computed for the Gaussian models only.
    double sdX = 0.0;
};

// Replaces the value of every record whose guess flag is set by the model type's guess.
void ApplyInitialGuesses(unsigned type, const CurveFitSamples& samples,
                         CurveFitParameters& parameters);

// The angular frequency of the strongest bin in the spectrum of the first power-of-two count of
// y values (at most 4096), for samples dx apart; 0 when no estimate is possible.
double EstimateFrequencyByFft(const double* y, unsigned n, double dx);

// The phase of a sinusoid through the points, measured from the first x of the scan. When omega
// is 0 on entry it is estimated too and returned through omega.
double EstimatePhase(const double* x, const double* y, unsigned n, double xMin, double xMax,
                     double yMid, double& omega);
