// The input's read window as an aligned step reads through it: every read answers as
// the input's own read does, bit for bit, and leaves the input's window where the input's own
// read leaves it, across steps, loads, failed searches and data that is not in order.
#include "tests/data/bundles/chain_fixture.h"

#include "data/bundles/aligned_read_window.h"
#include "data/bundles/data_input.h"
#include "data/bundles/interpolation.h"
#include "data/repository/data_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

namespace {

enum class WindowRead {
    Independent, // at: the index
    Value,       // at: the index
    Find,        // at: x
    Last,
    Interpolate, // at: x
    NextStep,    // the step ends; the next takes the window up where it was
    FreshStep,   // the step ends; the next knows nothing of the window
    Append,      // the step ends, a point comes at x = at, and the next step begins
};

struct WindowOp {
    WindowRead read;
    double at;
};

struct WindowAnswer {
    quint32 code = 0;
    quint32 header = 0;
    quint64 bits = 0;
    quint32 index = 0;
    qint32 base = -1;
    qint32 interpolationIndex = -1;

    bool operator==(const WindowAnswer& o) const
    {
        return code == o.code && header == o.header && bits == o.bits && index == o.index &&
               base == o.base && interpolationIndex == o.interpolationIndex;
    }
};

std::ostream& operator<<(std::ostream& out, const WindowAnswer& a)
{
    double number = 0.0;
    std::memcpy(&number, &a.bits, sizeof number);
    return out << "{code " << a.code << ", header 0x" << std::hex << a.header << std::dec
               << ", value " << number << ", index " << qint32(a.index) << ", window base "
               << a.base << ", interpolation index " << a.interpolationIndex << "}";
}

// Reads through the input itself, or through a window copy that lives one step at a time.
template <typename Reader>
WindowAnswer ReadOnce(Reader& reader, ZDataInput& input, const WindowOp& op)
{
    WindowAnswer answer;
    ZDataValue value;
    quint32 index = ZData::NoIndex;
    switch (op.read) {
    case WindowRead::Independent:
        answer.code = reader.GetIndependentValue(quint32(op.at), value);
        break;
    case WindowRead::Value:
        answer.code = reader.GetValueWindowed(quint32(op.at), value);
        break;
    case WindowRead::Find:
        answer.code = reader.FindByIndependent(ZDataValue(op.at), index, value);
        break;
    case WindowRead::Last:
        answer.code = reader.GetLastIndependent(value);
        break;
    case WindowRead::Interpolate:
        answer.code =
            ZInterpolationController::InterpolateInputAt(value, reader, ZDataValue(op.at));
        break;
    default:
        break;
    }
    answer.header = value.header;
    std::memcpy(&answer.bits, &value.number, sizeof answer.bits);
    answer.index = index;
    answer.base = input.GetReadWindowBase();
    answer.interpolationIndex = input.GetInterpolationIndex();
    return answer;
}

struct WindowCase {
    const char* name;
    std::vector<double> xs;
    std::vector<WindowOp> ops;
    // Points excluded before the reads, first and last; -1 for none.
    int excludedFirst = -1;
    int excludedLast = -1;
};

std::vector<double> Rising(int count, double step, double start = 0.0)
{
    std::vector<double> xs;
    for (int k = 0; k < count; ++k)
        xs.push_back(start + k * step);
    return xs;
}

// The reads of an aligned step over reference times: the reference's time at the point, then
// the search, the last time and, now and then, an interpolation; the step ends every so often.
std::vector<WindowOp> AlignmentReads(const std::vector<double>& times, int stepEvery,
                                     int interpolateEvery = 7)
{
    std::vector<WindowOp> ops;
    for (std::size_t k = 0; k < times.size(); ++k) {
        ops.push_back({WindowRead::Independent, double(k)});
        ops.push_back({WindowRead::Find, times[k]});
        ops.push_back({WindowRead::Last, 0.0});
        if (interpolateEvery > 0 && k % std::size_t(interpolateEvery) == 0)
            ops.push_back({WindowRead::Interpolate, times[k] + 0.25e-3});
        if (stepEvery > 0 && k % std::size_t(stepEvery) == std::size_t(stepEvery) - 1)
            ops.push_back({k % 2 ? WindowRead::NextStep : WindowRead::FreshStep, 0.0});
    }
    return ops;
}

std::vector<WindowOp> Searches(const std::vector<double>& xs)
{
    std::vector<WindowOp> ops;
    for (double x : xs)
        ops.push_back({WindowRead::Find, x});
    return ops;
}

std::vector<WindowCase> WindowCases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<WindowCase> cases;

    // Rising times over three windows, searched at every time and at times between them.
    {
        WindowCase c{"rising times", Rising(25000, 1e-3), {}};
        std::vector<double> reference = Rising(25000, 1e-3);
        c.ops = AlignmentReads(reference, 3001);
        const std::vector<WindowOp> between = AlignmentReads(Rising(16000, 1.5e-3, 0.5e-3), 997);
        c.ops.insert(c.ops.end(), between.begin(), between.end());
        cases.push_back(c);
    }
    // Unusable times, an excluded stretch, searches for NaN, below, above and back again.
    {
        std::vector<double> xs = Rising(12000, 1.0);
        xs[40] = nan;
        xs[10500] = nan;
        WindowCase c{"NaN and excluded points", xs, {}};
        c.excludedFirst = 60;
        c.excludedLast = 70;
        c.ops = AlignmentReads(Rising(12000, 1.0), 4999, 0);
        const std::vector<WindowOp> odd =
            Searches({nan, -1.0, 40.0, 41.0, 65.0, 11999.0, 12000.0, 10500.0, 10501.0, 3.0, 2.0,
                      1e-10, 5e-10, -5e-10, 9950.0, 10049.0, 10050.0, 0.0});
        c.ops.insert(c.ops.end(), odd.begin(), odd.end());
        cases.push_back(c);
    }
    // A segment boundary: the first time of the next segment repeats the last one of the one
    // before, exactly or within the tolerance, right where a window ends.
    {
        std::vector<double> xs = Rising(10000, 1.0);
        xs.push_back(9999.0);
        xs.push_back(9999.0 + 4e-10);
        const std::vector<double> more = Rising(10000, 1.0, 10000.0);
        xs.insert(xs.end(), more.begin(), more.end());
        WindowCase c{"segment boundary", xs, {}};
        c.ops = AlignmentReads(Rising(20000, 1.0), 9950, 0);
        const std::vector<WindowOp> odd =
            Searches({9999.0, 9999.0 + 3e-10, 10000.0, 9899.0, 9999.0, 10100.0, 9999.0});
        c.ops.insert(c.ops.end(), odd.begin(), odd.end());
        cases.push_back(c);
    }
    // Times that go back: the second half restarts in the middle of the first.
    {
        std::vector<double> xs = Rising(10500, 1.0);
        const std::vector<double> again = Rising(2000, 1.0, 9000.0);
        xs.insert(xs.end(), again.begin(), again.end());
        WindowCase c{"times that go back", xs, {}};
        c.ops = AlignmentReads(Rising(11200, 1.0), 3000, 0);
        const std::vector<WindowOp> odd =
            Searches({9500.0, 10499.0, 10500.0, 10999.0, 9000.0, 200.0});
        c.ops.insert(c.ops.end(), odd.begin(), odd.end());
        cases.push_back(c);
    }
    // Data that grow between steps while the window is shorter than a full one.
    {
        WindowCase c{"growing data", Rising(10050, 1.0), {}};
        c.ops = AlignmentReads(Rising(10050, 1.0), 0, 0);
        for (int k = 0; k < 300; ++k) {
            c.ops.push_back({WindowRead::Append, 10050.0 + k});
            c.ops.push_back({WindowRead::Find, 10050.0 + k});
            c.ops.push_back({WindowRead::Last, 0.0});
            c.ops.push_back({WindowRead::Independent, 10050.0 + k});
            c.ops.push_back({WindowRead::Find, 9990.0 + k});
        }
        cases.push_back(c);
    }
    // One point, and reads around it.
    {
        WindowCase c{"one point", {5.0}, {}};
        c.ops =
            std::vector<WindowOp>{{WindowRead::Find, 5.0},        {WindowRead::Find, 4.0},
                                  {WindowRead::Independent, 0.0}, {WindowRead::Independent, 1.0},
                                  {WindowRead::Value, 0.0},       {WindowRead::Interpolate, 5.0},
                                  {WindowRead::Interpolate, 6.0}, {WindowRead::Last, 0.0},
                                  {WindowRead::NextStep, 0.0},    {WindowRead::Find, 5.0}};
        cases.push_back(c);
    }
    // No points at all.
    {
        WindowCase c{"empty", {}, {}};
        c.ops = std::vector<WindowOp>{{WindowRead::Find, 0.0},     {WindowRead::Independent, 0.0},
                                      {WindowRead::Last, 0.0},     {WindowRead::Interpolate, 1.0},
                                      {WindowRead::NextStep, 0.0}, {WindowRead::Append, 1.0},
                                      {WindowRead::Find, 1.0},     {WindowRead::Independent, 0.0}};
        cases.push_back(c);
    }
    return cases;
}

class AlignedReadWindowTest : public ChainTest::ChainFixture {};

TEST_F(AlignedReadWindowTest, AnswersAndMovesTheWindowAsTheInputItself)
{
    for (const WindowCase& c : WindowCases()) {
        SCOPED_TRACE(c.name);
        ZDataSet* set = AddSet(measurement, 2, 1);
        std::vector<double> ys;
        for (std::size_t k = 0; k < c.xs.size(); ++k)
            ys.push_back(double(k % 977) * 0.5);
        if (!c.xs.empty())
            Append(*set, c.xs, ys);
        ZDataInput direct(nullptr);
        ZDataInput copied(nullptr);
        direct.SetSource(&measurement, set->GetDataSetID(), false);
        copied.SetSource(&measurement, set->GetDataSetID(), false);
        ASSERT_TRUE(direct.IsReadWindowMode());
        ASSERT_TRUE(copied.IsReadWindowMode());
        if (c.excludedFirst >= 0) {
            QUuid transaction;
            ASSERT_EQ(
                direct.ExludeData(transaction, quint32(c.excludedFirst), quint32(c.excludedLast)),
                ZData::NoError);
        }

        auto window = std::make_unique<ZAlignedReadWindow>(copied);
        window->Begin(nullptr);
        int n = 0;
        for (const WindowOp& op : c.ops) {
            ++n;
            if (op.read == WindowRead::NextStep || op.read == WindowRead::FreshStep ||
                op.read == WindowRead::Append) {
                ZAlignedWindowState state;
                const bool saved = window->Save(state);
                window.reset();
                if (op.read == WindowRead::Append)
                    Append(*set, {op.at}, {1.0});
                window = std::make_unique<ZAlignedReadWindow>(copied);
                window->Begin(saved && op.read != WindowRead::FreshStep ? &state : nullptr);
                continue;
            }
            const WindowAnswer expected = ReadOnce(direct, direct, op);
            const WindowAnswer answer = ReadOnce(*window, copied, op);
            ASSERT_EQ(answer, expected)
                << "read " << n << " of kind " << int(op.read) << " at " << op.at;
        }
    }
}

} // namespace
