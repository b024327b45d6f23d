// In-memory bundles for the analysis workers' tests: a 2-D point list with selections, error
// values, time offsets and failure switches, a histogram, and a curve-fit owner that records
// its completions.
#pragma once

#include "data/bundles/data_bundle.h"
#include "tests/support/data/fake_bundle_inputs.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace TestSupport {

// Serves points from plain vectors that a test fills, and notes each block read and curve-fit
// callback for the test to look at afterwards. The public fields double as switches: they override
// the reported count, make reads fail or come back uneven, and supply selections and time offsets.
// The mutex covers the read and completion logs only, so points and switches have to be set before
// another thread starts reading, or be changed while none does. The histogram class below serves
// bars the same way, without a log or a lock.
class FakeBundle2D : public FakeBundleInputs<ZData::IDataBundleCurveFit> {
public:
    FakeBundle2D() : id(QUuid::createUuid()) {}

    // Pushes to all three vectors together, so that one index finds a point's x, y and error; a
    // test that fills xs and ys directly leaves the errors behind, and those points then report an
    // error of 0.
    void AddPoint(const ZDataValue& x, const ZDataValue& y, double error = 0.0)
    {
        xs.push_back(x);
        ys.push_back(y);
        errors.push_back(error);
    }
    void AddPoint(double x, double y, double error = 0.0)
    {
        AddPoint(ZDataValue(x), ZDataValue(y), error);
    }

    QUuid GetBundleId() const override { return id; }
    // Only the reported count is overridden: GetPoints still stops at the end of xs, so with 5
    // points and count = 8 a reader is promised 8 and gets 5.
    int GetCount() const override { return count != Unset ? count : static_cast<int>(xs.size()); }
    int GetInputCount() const override { return inputCount; }
    // A switch of its own, not derived from the selections: a test that fills them sets this flag
    // too if the reader asks here first.
    bool HasSelections() const override { return hasSelections; }
    int GetSelectionCount(int input) const override
    {
        return input >= 0 && input < 2 ? static_cast<int>(selections[input].size()) : 0;
    }
    void GetSelections(std::vector<ZSelection>& out, int input) const override
    {
        out.clear();
        if (input >= 0 && input < 2)
            out = selections[input];
    }
    bool IsInputDateTimeSource(int input) const override
    {
        // A zero offset stands for an input that is no date-time source, so a source with an
        // offset of exactly 0 cannot be set up here.
        return input >= 0 && input < 2 && timeOffset[input] != 0.0;
    }
    double GetInputTimeOffset(int input) const override
    {
        return input >= 0 && input < 2 ? timeOffset[input] : 0.0;
    }
    double GetInputErrorAt(int input, int point, int side) const override
    {
        // Errors exist for input 1 on side 0 only; other combinations and points out of range read
        // as 0, the same as a point added without an error.
        if (input != 1 || side != 0 || point < 0 || point >= static_cast<int>(errors.size()))
            return 0.0;
        return errors[point];
    }

    // Called at the start of every block read, before the points are copied.
    std::function<void(int first, int count)> onRead;

    int GetPoints(int first, int& n, std::vector<ZDataValue>& x,
                  std::vector<ZDataValue>& y) override
    {
        {
            // The lock ends with this block, before onRead runs: the callback may then call
            // Reads() or wait on another thread that does, which would deadlock on this
            // non-recursive mutex otherwise. The request is logged even when the read goes on to
            // fail.
            QMutexLocker lock(&mutex);
            reads.emplace_back(first, n);
        }
        if (onRead)
            onRead(first, n);
        x.clear();
        y.clear();
        // A failing read hands back empty vectors but leaves n as the caller set it.
        if (failReads)
            return failReads;
        // Cuts the block at the stored points: with 5 points, first = 3 and n = 4 give last = 5,
        // so points 3 and 4 are copied and n becomes 2. A first at or past the end succeeds with n
        // = 0.
        const int last = std::min<int>(first + n, static_cast<int>(xs.size()));
        for (int i = first; i < last; ++i) {
            x.push_back(xs[i]);
            y.push_back(ys[i]);
        }
        // Drops the last x but no y, and n is taken from y: a block of 2 comes back as n = 2 with
        // a single x.
        if (shortReads && !x.empty())
            x.pop_back();
        n = static_cast<int>(y.size());
        return 0;
    }

    std::vector<std::pair<int, int>> Reads() const
    {
        QMutexLocker lock(&mutex);
        return reads;
    }

    // The owner's side: completions with the thread they arrived on.
    struct Completion {
        bool finished;
        int evaluations;
        QThread* thread;
    };
    void OnCurveFitProgress(ZData::ZCurveFitUpdateCallbackArgs& args) override
    {
        QMutexLocker lock(&mutex);
        completions.push_back({false, args.Evaluations, QThread::currentThread()});
    }
    void OnCurveFitFinished(ZData::ZCurveFitUpdateCallbackArgs&) override
    {
        QMutexLocker lock(&mutex);
        completions.push_back({true, 0, QThread::currentThread()});
        // Raised after the entry is stored, so a thread that sees the new count also finds the
        // completion in Completions().
        finishedCount.fetch_add(1);
    }
    std::vector<Completion> Completions() const
    {
        QMutexLocker lock(&mutex);
        return completions;
    }

    // Raising the bundle's events as the bundle would.
    void RaiseDataChanged(std::int32_t kind = ZData::ZBundleDataChangedEventArgs::PointsChanged)
    {
        ZData::ZBundleDataChangedEventArgs args;
        args.ChangeKind = kind;
        BundleDataChanged.Raise(*this, args);
    }

    // A negative value far from 0 and -1, so that a test can report either of those as the count.
    static constexpr int Unset = -1000;

    QUuid id;
    std::vector<ZDataValue> xs, ys;
    std::vector<double> errors;
    int count = Unset; // overrides the point count when set
    int inputCount = 2;
    bool hasSelections = false;
    std::vector<ZSelection> selections[2];
    double timeOffset[2] = {0.0, 0.0};
    int failReads = 0;
    bool shortReads = false;
    std::atomic<int> finishedCount{0};

private:
    mutable QMutex mutex;
    std::vector<std::pair<int, int>> reads;
    std::vector<Completion> completions;
};

// A histogram: first-series bars in xs/ys, second-series bars in baseXs/baseYs, and the bin
// values that GetBin reports.
class FakeHistogram : public FakeBundleInputs<ZData::IDataBundleHistogram> {
public:
    QUuid GetBundleId() const override { return id; }
    int GetCount() const override { return static_cast<int>(xs.size()); }
    int GetPoints(int first, int& n, std::vector<ZDataValue>& x,
                  std::vector<ZDataValue>& y) override
    {
        return GetBarPoints(first, n, x, y, false);
    }
    std::int32_t GetBinMode() const override { return mode; }
    bool HasBaseCounts() const override { return !baseYs.empty(); }
    int GetBarPoints(int first, int& n, std::vector<ZDataValue>& x, std::vector<ZDataValue>& y,
                     bool top) override
    {
        x.clear();
        y.clear();
        if (failReads)
            return failReads;
        // `top` picks the second series. The x vector alone bounds the loop, so the y vector of
        // the same series must be at least as long.
        const std::vector<ZDataValue>& sx = top ? baseXs : xs;
        const std::vector<ZDataValue>& sy = top ? baseYs : ys;
        const int last = std::min<int>(first + n, static_cast<int>(sx.size()));
        for (int i = first; i < last; ++i) {
            x.push_back(sx[i]);
            y.push_back(sy[i]);
        }
        n = static_cast<int>(x.size());
        return 0;
    }
    int GetBin(int index, ZDataValue& x, ZDataValue& y) const override
    {
        x.Clear();
        y.Clear();
        // The bin values bound the index, not xs, so xs needs an entry for each of them. Past the
        // end the call returns 2 with x and y already cleared; failReads has no effect here.
        if (index < 0 || index >= static_cast<int>(binValues.size()))
            return 2;
        x = xs[index];
        y = binValues[index];
        return 0;
    }

    QUuid id = QUuid::createUuid();
    std::int32_t mode = 1;
    std::vector<ZDataValue> xs, ys, baseXs, baseYs, binValues;
    int failReads = 0;
};

} // namespace TestSupport
