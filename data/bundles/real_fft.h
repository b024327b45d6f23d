// In-place magnitude spectrum of N real samples, for the FFT bundle and the frequency guess of
// the sine fits.
#pragma once

// Constructing the object transforms the caller's buffer; nothing else is kept.
//
// Buffer (N + 1 doubles at least, N a power of two of at least 4): positions 1 … N hold the
// samples in time order. Afterwards position 1 holds the DC magnitude |Σ s| / N, positions
// 2 … N/2 the magnitudes 2·|X_k| / N of bins k = 1 … N/2 − 1, position N/2 + 1 the Nyquist
// magnitude 2·|X_{N/2}| / N, and position 0 the position of the strongest bin other than DC
// (ties go to the lower bin; 1 when no bin above DC is larger than 0). Positions above N/2 + 1
// are left-overs. With fewer than 4 samples, or a count that is not a power of two, nothing
// changes.
class RealFft {
public:
    RealFft(double* buffer, int sampleCount);
};
