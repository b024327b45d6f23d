// Aligning a scale's divisions with another axis' pattern, so that dependent axes of one plot
// area can share grid lines: a search over the tick settings for a division size whose pattern
// of the same shape suits the scale's own commanded range. Every loop has a step budget.
#include "graph/framework/axis/linear_scale_values.h"
#include "graph/framework/axis/range_origin_split.h"

#include <functional>

struct ZLinearScaleValues::Candidate {
    double first;
    double last;
};

ZLinearScaleValues::Candidate ZLinearScaleValues::MakeCandidate(double majorCount,
                                                                double firstIndex)
{
    const double size = DecadeStep(CurrentIndex());
    const double first = size * firstIndex;
    return {first, first + majorCount * size};
}

int ZLinearScaleValues::ViewClass(const Candidate& c) const
{
    const double m = m_state.LastCommandedMinimum;
    const double M = m_state.LastCommandedMaximum;
    if (m > c.last)
        return 1;
    if (c.first > M)
        return 5;
    if (m >= c.first && c.last >= M)
        return 0;
    if (c.first >= m && M >= c.last)
        return 3;
    if (m >= c.first && M >= c.last)
        return 2;
    if (c.first >= m && c.last >= M)
        return 4;
    return 3;
}

double ZLinearScaleValues::Coverage(const Candidate& c) const
{
    const double m = m_state.LastCommandedMinimum;
    const double M = m_state.LastCommandedMaximum;
    switch (ViewClass(c)) {
    case 1:
    case 5:
        return 0.0;
    case 0:
    case 3:
        return (c.last - c.first) / (M - m);
    case 2:
        return (c.last - m) / (M - m);
    case 4:
        return (M - c.first) / (M - m);
    default:
        return 1.0;
    }
}

// Widening steps up until the range lies inside the pattern (class 0) or the goal class is
// reached, stopping once a step lowers the coverage; narrowing is the mirror image, stepping
// down. Reaching the goal abandons the search.
void ZLinearScaleValues::Spread(double majorCount, double firstIndex, int goal, bool widen)
{
    const ZLinearScaleState saved = m_state;
    int budget = 5 * int(m_tickSettings.size()) - 1;
    Candidate c = MakeCandidate(majorCount, firstIndex);
    int view = ViewClass(c);
    double coverage = Coverage(c);
    while (view != 0 && view != goal && budget-- > 0) {
        StepTickSetting(widen);
        c = MakeCandidate(majorCount, firstIndex);
        view = ViewClass(c);
        const double next = Coverage(c);
        if (next < coverage)
            break;
        coverage = next;
    }
    if (view == 0)
        return;
    if (view == goal) {
        m_state = saved;
        return;
    }
    StepTickSetting(!widen);
}

// Looks for a size whose pattern holds the value; false when none does.
bool ZLinearScaleValues::FitValue(double majorCount, double firstIndex, double value)
{
    int budget = 50 * int(m_tickSettings.size()) - 1;
    Candidate c = MakeCandidate(majorCount, firstIndex);
    auto valueClass = [&] { return value > c.last ? 1 : value < c.first ? 5 : 0; };
    auto step = [&](bool up) {
        if (budget <= 0)
            return false;
        --budget;
        StepTickSetting(up);
        c = MakeCandidate(majorCount, firstIndex);
        return true;
    };

    const int start = valueClass();
    if (start == 0) {
        while (valueClass() == 0 && step(false)) {
        }
        step(true);
        return true;
    }
    while (valueClass() == start) {
        const bool up = start == 1 || (c.first <= 0.0 && 0.0 <= c.last);
        if (!step(up))
            return false;
    }
    return valueClass() == 0;
}

void ZLinearScaleValues::AlignToReferencePattern(double majorCount, double minorCount,
                                                 double firstIndex, int referenceClass)
{
    if (m_tickSettings.empty())
        return;
    const double m = m_state.LastCommandedMinimum;
    const double M = m_state.LastCommandedMaximum;
    const int own = RangeZeroClass(m, M);
    if (referenceClass < 0 || referenceClass > 3 || (referenceClass == 0 && own == 1) ||
        (referenceClass == 1 && own == 0))
        return;

    const double n = majorCount;
    const double k = firstIndex;
    int budget = 15 * int(m_tickSettings.size()) - 1;
    Candidate c = MakeCandidate(n, k);
    auto step = [&](bool up) {
        if (budget <= 0)
            return false;
        --budget;
        StepTickSetting(up);
        c = MakeCandidate(n, k);
        return true;
    };
    auto stepWhile = [&](bool up, const std::function<bool()>& condition) {
        while (condition() && step(up)) {
        }
    };

    bool found = true;
    if (referenceClass == 0) {
        if (k == 0.0) {
            found = FitValue(n, k, M);
        } else if (m > 0.0) {
            stepWhile(false, [&] { return c.last > m; });
            Spread(n, k, 5, true);
        } else {
            stepWhile(true, [&] { return M > c.first; });
            Spread(n, k, 1, false);
        }
    } else if (referenceClass == 1) {
        if (k + n == 0.0) {
            found = FitValue(n, k, m);
        } else if (M < 0.0) {
            stepWhile(false, [&] { return M > c.first; });
            Spread(n, k, 1, true);
        } else {
            stepWhile(true, [&] { return c.last > m; });
            Spread(n, k, 5, false);
        }
    } else {
        const int view = ViewClass(c);
        if (view == 0) {
            stepWhile(false, [&] { return ViewClass(c) == 0; });
            step(true);
        } else if (view == 1 || view == 2) {
            stepWhile(true, [&] { return ViewClass(c) != 0; });
        } else if (k == 0.0 && m < 0.0) {
            if (c.last > M) {
                stepWhile(false, [&] { return c.last > M; });
                step(true);
            } else if (M > c.last) {
                stepWhile(true, [&] { return M > c.last; });
            }
        } else {
            stepWhile(true, [&] { return ViewClass(c) != 0; });
        }
    }
    if (!found)
        return;

    ZLinearScaleState& s = m_state;
    s.MajorDivisionSize = DecadeStep(CurrentIndex());
    s.NumberOfMajorDivisions = n;
    s.NumberOfMinorDivisions = minorCount;
    s.FirstMajorDivisionValue = s.MajorDivisionSize * k;
}
