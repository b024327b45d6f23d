// Smoothing of data-value series one point at a time: the kernel holds the weights of a window
// (polynomial or moving average), the sliding window caches the values of consecutive rows so
// that a window moving along a series reads each row about once.
#pragma once

#include "foundation/data_value.h"

#include <cstdint>
#include <vector>

class ZCalcSmoothingKernel {
public:
    enum Mode { MovingAverage = 0, Polynomial = 1 };

    ZCalcSmoothingKernel();

    // False below 2; otherwise configures the span to `span` (true, also when nothing changed).
    bool SetMaximumSpan(int span, int mode);
    // Fits the span to a series of `rowCount` rows (never above the maximum span); true when the
    // weights changed.
    bool SetSpan(int rowCount);
    // The extent of the window at `row`, shifted inwards near the ends; false when the series is
    // shorter than the window.
    bool GetWindow(int row, int rowCount, int& left, int& right) const;
    // The weighted sum of the left + right + 1 window values. An empty or imaginary value makes
    // the result empty, a NaN makes it NaN; the result keeps only the attribute bits that the
    // centre value carries too. Real 0.0 when the window values do not match the extent.
    ZDataValue Apply(ZDataValue& out, int row, int left, int right,
                     const std::vector<ZDataValue>& values);
    // Smooths a run of consecutive rows whose polynomial windows are all whole (Half() rows each
    // side): `held` is the window of the run's first row, `following` the rows after it, and
    // out receives followingCount + 1 values, bit for bit what Apply gives for each window. Every
    // input is read before the first output is written, so out may overlap the inputs. False
    // (nothing written) in moving-average mode or when `held` is not one window.
    bool ApplyRun(const ZDataValue* held, int heldCount, const ZDataValue* following,
                  int followingCount, ZDataValue* out);
    void EnsureCapacity(int span);

    int MaximumSpan() const { return m_maximumSpan; }
    int Span() const { return m_span; }
    int WindowSize() const { return m_window; }
    int Half() const { return m_half; }
    int GetMode() const { return m_mode; }
    // Weight k (1-based, wrap-around layout) of the symmetric polynomial window; in moving-average
    // mode weight k - 1 from the left.
    double Weight(int k) const { return m_weights[m_centre + k]; }

private:
    bool Configure(int span);
    void ComputeWeights(double* weights, int span, int nl, int nr) const;

    int m_maximumSpan = 5;
    int m_span = 5;
    int m_window = 5;
    int m_half = 2;
    int m_mode = Polynomial;
    int m_degree = 4;
    int m_centre = 0;
    bool m_hasWeights = false;
    std::vector<double> m_weights;
    // Scratch of ApplyRun, kept between runs so that a run allocates nothing once it has grown.
    std::vector<double> m_runNumbers;
    std::vector<std::uint32_t> m_runHeaders;
    std::vector<int> m_runBlanks;
};

class ZCalcSlidingWindow {
public:
    void SetCapacity(int capacity);
    void Clear() { m_values.clear(); }
    // Narrows [from, to] to the rows that still have to be read and drops held rows that the
    // range no longer covers; `needsValues` is false when every row is held already. False when
    // the range is reversed or longer than the capacity.
    bool PrepareRange(int& from, int& to, bool& needsValues);
    // Appends the value of `row`, which must follow the held rows; a full window drops its oldest.
    bool Append(int row, const ZDataValue& value);
    bool AppendValues(int row, const ZDataValue* values, int count);
    bool AppendValues(int row, const std::vector<ZDataValue>& values)
    {
        return AppendValues(row, values.data(), static_cast<int>(values.size()));
    }

    int FirstRow() const { return m_first; }
    int Capacity() const { return m_capacity; }
    int Count() const { return static_cast<int>(m_values.size()); }
    const std::vector<ZDataValue>& Values() const { return m_values; }

private:
    int m_first = -1;
    int m_capacity = 0;
    std::vector<ZDataValue> m_values;
};
