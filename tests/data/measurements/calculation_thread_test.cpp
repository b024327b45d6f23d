// The calculation worker: the merge rule of its queue, the evaluation of ranges, the hand-back
// of results in order, stopping, idling, the synchronous form and a request that runs out of
// memory.
#include "data/measurements/calculation_thread.h"

#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "platform/allocation_failure.h"
#include "tests/support/wait.h"
#include "tests/support/worker_sync.h"
#include "tests/support/working_folder.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace {

using ZCalculationSupport::ZCalculationValuePair;

// One column of doubles; activity as the test sets it.
class ColumnInputs : public ICalculationInputs {
public:
    explicit ColumnInputs(std::vector<double> values) : m_values(std::move(values)) {}

    int ReadValue(int column, int row, ZDataValue& value) override
    {
        ++reads;
        if (column != 0 || row < 0 || row >= int(m_values.size()))
            return 2;
        value = ZDataValue(m_values[std::size_t(row)]);
        return 0;
    }
    int RowCount(const QUuid&) override { return int(m_values.size()); }
    bool HasActiveInput() const override { return active.load(); }

    std::atomic<bool> active{false};
    std::atomic<int> reads{0};

private:
    std::vector<double> m_values;
};

// Counts the workers inside it.
class CountingGate : public ZCalculationSupport::IEvaluationGate {
public:
    void Enter() override { ++inside; }
    void Leave() override { --inside; }
    std::atomic<int> inside{0};
};

// y = 2 * column 0, x = the row; rows listed as gaps give no value, the failing row an error,
// the row out of memory a failed allocation, and the gated row waits at the gate while the
// worker evaluates it.
class DoublingExpression : public ZCalculationSupport::ICalculationExpression {
public:
    int EvaluateAt(ZDataValue, ZDataValue&) override { return 0; }
    bool GetImmediateValue(bool&, ZDataValue&) override { return false; }
    bool SuggestFormatter(ZNumberFormatter&) override { return false; }
    bool IsDataBound() const override { return true; }

    int ValueAtIndex(const QUuid&, int row, ZCalculationSupport::ICalculationInputReader* reader,
                     bool, ZCalculationValuePair& values) override
    {
        if (row == outOfMemoryRow)
            throw std::bad_alloc();
        ++inside;
        if (row == gatedRow)
            gate.Pass();
        int status = 0;
        ZDataValue input;
        if (row == failingRow)
            status = 11;
        else if (row == gapRow)
            status = 1;
        else if (reader->ReadValue(0, row, input) != 0)
            status = 4;
        else
            values = {ZDataValue(double(row)), ZDataValue(2.0 * input.number)};
        ++evaluations;
        --inside;
        return status;
    }

    ZCalculationSupport::IEvaluationGate* EvaluationGate() override
    {
        return useEvaluationGate ? &evaluationGate : nullptr;
    }

    int failingRow = -1;
    int gapRow = -1;
    int gatedRow = -1;
    std::atomic<int> outOfMemoryRow{-1};
    bool useEvaluationGate = false;
    CountingGate evaluationGate;
    TestSupport::ThreadGate gate;
    std::atomic<int> inside{0};
    std::atomic<int> evaluations{0};
};

// The doubling expression taking rows together: runs of up to `most` rows, each row as
// ValueAtIndex gives it, ending after a row that ends the range; a run that would begin at a
// row listed as declined is declined, and that row is asked for by itself.
class DoublingInRuns : public DoublingExpression {
public:
    int ValuesAtIndices(const QUuid& id, int first, int count,
                        ZCalculationSupport::ICalculationInputReader* reader, bool option,
                        ZCalculationValuePair* values, int* statuses) override
    {
        ++runs;
        if (declined.count(first) != 0)
            return 0;
        count = std::min(count, most);
        for (int i = 0; i < count; ++i) {
            statuses[i] = ValueAtIndex(id, first + i, reader, option, values[i]);
            if (statuses[i] != 0 && statuses[i] != 1)
                return i + 1;
        }
        return count;
    }

    int most = 4;
    std::set<int> declined;
    std::atomic<int> runs{0};
};

class RecordingOwner : public ICalculationThreadOwner {
public:
    bool OnResultsApplied(ZDataSet*, quint32 first, quint32 last) override
    {
        applied.push_back({first, last});
        if (thread)
            moreToCome.push_back(thread->HasWorkInFlight());
        return false;
    }
    std::vector<std::pair<quint32, quint32>> applied;
    // When set: whether that thread had work in flight at each write.
    const ZCalculationThread* thread = nullptr;
    std::vector<bool> moreToCome;
};

std::unique_ptr<ZDataSet> MakeOutput()
{
    return std::make_unique<ZDataSet>(
        QUuid::createUuid(), 1, ZDataSet::kNoGroup, true, 2,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, 1e-9), nullptr);
}

std::vector<double> Ramp(int count)
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(i + 0.5);
    return values;
}

std::vector<double> Dependents(const ZDataSet& set)
{
    std::vector<double> values;
    for (quint32 i = 0; i < set.GetCount(); ++i) {
        ZDataValue y;
        set.GetValue(i, y);
        const double number = y.number;
        values.push_back(number);
    }
    return values;
}

struct MergeCase {
    const char* name;
    std::vector<ZCalculationRequest> added;
    std::vector<std::pair<quint32, quint32>> queued;
};

ZCalculationRequest Req(qint32 kind, quint32 first, quint32 last)
{
    ZCalculationRequest request;
    request.kind = kind;
    request.first = first;
    request.last = last;
    return request;
}

// The output's values live in files of the working folder.
class CalculationThreadTest : public TestSupport::WorkingFolderTest {
protected:
    TestSupport::CurrentThreadQueue queue;
    DoublingExpression expression;
    RecordingOwner owner;
    std::unique_ptr<ZDataSet> output = MakeOutput();
};

} // namespace

TEST_F(CalculationThreadTest, QueuedRequestsMergeOnlyWithTheLastOneOfTheSameKind)
{
    const std::vector<MergeCase> cases = {
        {"touching ranges", {Req(1, 10, 20), Req(1, 21, 30)}, {{10, 30}}},
        {"overlapping ranges", {Req(1, 10, 20), Req(1, 15, 30)}, {{10, 30}}},
        {"contained range", {Req(1, 10, 20), Req(1, 12, 15)}, {{10, 20}}},
        {"touching from below", {Req(1, 10, 20), Req(1, 5, 9)}, {{5, 20}}},
        {"overlapping from below", {Req(1, 10, 20), Req(1, 5, 25)}, {{5, 25}}},
        {"gap after", {Req(1, 10, 20), Req(1, 25, 30)}, {{10, 20}, {25, 30}}},
        {"gap before", {Req(1, 10, 20), Req(1, 0, 5)}, {{10, 20}, {0, 5}}},
        {"different kinds", {Req(1, 10, 20), Req(2, 15, 30)}, {{10, 20}, {15, 30}}},
        {"deletions never merge", {Req(4, 10, 20), Req(4, 10, 20)}, {{10, 20}, {10, 20}}},
        {"only the last is looked at",
         {Req(1, 10, 20), Req(3, 40, 50), Req(1, 21, 30)},
         {{10, 20}, {40, 50}, {21, 30}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Never started: requests stay queued where the test can read them.
        ZCalculationThread thread(false, nullptr);
        for (const ZCalculationRequest& r : c.added)
            thread.Enqueue(r.kind, r.first, r.last, false, false);
        const QList<ZCalculationRequest> queued = thread.QueuedRequests();
        ASSERT_EQ(queued.size(), int(c.queued.size()));
        for (int i = 0; i < queued.size(); ++i) {
            EXPECT_EQ(queued[i].first, c.queued[std::size_t(i)].first);
            EXPECT_EQ(queued[i].last, c.queued[std::size_t(i)].second);
        }
    }
}

TEST_F(CalculationThreadTest, AMergedRequestNotifiesWhenAnyPartDidAndKeepsItsOwnOption)
{
    ZCalculationThread thread(false, nullptr);
    thread.Enqueue(1, 10, 20, false, true);
    thread.Enqueue(1, 21, 30, true, false);
    const QList<ZCalculationRequest> queued = thread.QueuedRequests();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_TRUE(queued[0].notify);
    EXPECT_TRUE(queued[0].option);
}

TEST_F(CalculationThreadTest, WorkerComputesRangesAndWritesThemOnTheCreatingThreadInOrder)
{
    ColumnInputs inputs(Ramp(40));
    ZCalculationThread thread(false, &owner);
    ASSERT_TRUE(thread.Start(&expression, &inputs, output.get()));
    thread.Enqueue(1, 0, 19, false, false);
    thread.Enqueue(1, 20, 39, false, false);
    thread.Enqueue(4, 0, 9, false, false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return owner.applied.size() >= 2; }));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return output->GetCount() == 30; }));
    const std::vector<double> ys = Dependents(*output);
    for (int i = 0; i < 30; ++i)
        EXPECT_DOUBLE_EQ(ys[std::size_t(i)], 2.0 * (i + 10 + 0.5));
    // The deletion was the last written.
    EXPECT_EQ(owner.applied.back(), std::make_pair(0u, 9u));
    // The calculation's own deletion is no user edit.
    EXPECT_FALSE(output->HasDeletionTransaction());
}

// The owner of an edited set waits for the last write of what was asked before it moves rows:
// a request queued while the worker evaluates another, the one being evaluated and a result
// not yet written all count as work in flight.
TEST_F(CalculationThreadTest, WorkInFlightCoversQueuedEvaluatingAndUnwrittenRequests)
{
    ColumnInputs inputs(Ramp(20));
    expression.gatedRow = 4;
    ZCalculationThread thread(false, &owner);
    owner.thread = &thread;
    EXPECT_FALSE(thread.HasWorkInFlight());
    ASSERT_TRUE(thread.Start(&expression, &inputs, output.get()));
    thread.Enqueue(1, 0, 9, false, false);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return expression.gate.Waiting(); }));
    // Taken from the queue and evaluating.
    EXPECT_TRUE(thread.QueuedRequests().isEmpty());
    EXPECT_TRUE(thread.HasWorkInFlight());
    // Queued behind it, not merged into the request the worker holds.
    thread.Enqueue(1, 9, 9, false, false);
    expression.gate.Open();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return owner.applied.size() == 2; }));
    EXPECT_EQ(owner.applied[1], std::make_pair(9u, 9u));
    EXPECT_EQ(owner.moreToCome, (std::vector<bool>{true, false}));
    EXPECT_FALSE(thread.HasWorkInFlight());
    EXPECT_EQ(output->GetCount(), 10u);
}

TEST_F(CalculationThreadTest, RangeWithLastBelowFirstIsPostedEmptyAndWritesNothing)
{
    ColumnInputs inputs(Ramp(10));
    ZCalculationThread thread(false, &owner);
    ASSERT_TRUE(thread.Start(&expression, &inputs, output.get()));
    thread.Enqueue(1, 5, 2, false, false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return owner.applied.size() == 1; }));
    EXPECT_EQ(output->GetCount(), 0u);
    EXPECT_EQ(expression.evaluations.load(), 0);
}

TEST_F(CalculationThreadTest, FailingRowEndsTheRangeAndKeepsTheRowsBeforeIt)
{
    ColumnInputs inputs(Ramp(20));
    expression.failingRow = 7;
    expression.gapRow = 3;
    ZCalculationThread thread(false, &owner);
    ASSERT_TRUE(thread.Start(&expression, &inputs, output.get()));
    thread.Enqueue(1, 0, 19, false, false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return owner.applied.size() == 1; }));
    // Rows 0..6 without the gap at 3.
    const std::vector<double> expected = {1.0, 3.0, 5.0, 9.0, 11.0, 13.0};
    EXPECT_EQ(Dependents(*output), expected);
}

// A request whose evaluation runs out of memory is dropped and reported; the worker lets go of
// the evaluation gate and the inputs and serves the next request.
TEST_F(CalculationThreadTest, ARequestThatRunsOutOfMemoryIsDroppedAndTheWorkerGoesOn)
{
    ColumnInputs inputs(Ramp(20));
    expression.useEvaluationGate = true;
    expression.outOfMemoryRow = 5;
    const int failures = Platform::AllocationFailureCount();
    ZCalculationThread thread(false, &owner);
    ASSERT_TRUE(thread.Start(&expression, &inputs, output.get()));
    thread.Enqueue(1, 0, 9, false, false);
    ASSERT_TRUE(
        TestSupport::WaitFor([&] { return Platform::AllocationFailureCount() > failures; }));
    expression.outOfMemoryRow = -1;
    thread.Enqueue(1, 10, 19, false, false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return owner.applied.size() == 1; }));
    EXPECT_EQ(owner.applied[0], std::make_pair(10u, 19u));
    EXPECT_EQ(Platform::AllocationFailureCount() - failures, 1);
    EXPECT_EQ(expression.evaluationGate.inside.load(), 0);
    // The rows of the dropped request stay without values.
    ASSERT_EQ(output->GetCount(), 20u);
    for (quint32 row = 0; row < 20; ++row) {
        ZDataValue y;
        output->GetValue(row, y);
        if (row < 10)
            EXPECT_TRUE(y.IsEmpty()) << row;
        else
            EXPECT_DOUBLE_EQ(y.number, 2.0 * (row + 0.5)) << row;
    }
}

// An expression that takes rows together writes what it writes row by row: rows without a
// value are left out, the row that fails ends the range, and rows it declines are asked for one
// by one, on the worker and on the creating thread alike.
TEST_F(CalculationThreadTest, RowsTakenTogetherAreWrittenAsRowsTakenOneByOne)
{
    ColumnInputs inputs(Ramp(40));
    for (const bool synchronous : {false, true}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "worker");
        std::vector<std::vector<double>> written;
        for (const bool together : {false, true}) {
            DoublingInRuns doubling;
            doubling.gapRow = 6;
            doubling.failingRow = 30;
            doubling.declined = {0, 9, 10};
            DoublingExpression one;
            one.gapRow = 6;
            one.failingRow = 30;
            ZCalculationSupport::ICalculationExpression* expression =
                together ? static_cast<ZCalculationSupport::ICalculationExpression*>(&doubling)
                         : &one;
            auto set = MakeOutput();
            RecordingOwner recorder;
            ZCalculationThread thread(synchronous, &recorder);
            ASSERT_TRUE(thread.Start(expression, &inputs, set.get()));
            thread.Enqueue(1, 0, 39, false, false);
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return recorder.applied.size() == 1; }));
            written.push_back(Dependents(*set));
            if (together) {
                EXPECT_GT(doubling.runs.load(), 0);
            }
        }
        EXPECT_EQ(written[0].size(), 29u);
        EXPECT_EQ(written[1], written[0]);
    }
}

TEST_F(CalculationThreadTest, EachResultHoldsOnlyItsOwnRowsWhenItsVectorsAreReused)
{
    ColumnInputs inputs(Ramp(100));
    for (bool synchronous : {false, true}) {
        std::unique_ptr<ZDataSet> written = MakeOutput();
        RecordingOwner recorder;
        expression.gapRow = -1;
        expression.failingRow = -1;
        ZCalculationThread thread(synchronous, &recorder);
        ASSERT_TRUE(thread.Start(&expression, &inputs, written.get()));
        // A long range, then shorter ones written into its emptied vectors, the last with a
        // gap and ended early by a failing row.
        thread.Enqueue(1, 0, 49, false, false);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return recorder.applied.size() == 1; }));
        thread.Enqueue(1, 50, 54, false, false);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return recorder.applied.size() == 2; }));
        expression.gapRow = 57;
        expression.failingRow = 58;
        thread.Enqueue(1, 55, 59, false, false);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return recorder.applied.size() == 3; }));
        std::vector<double> expected;
        for (int row = 0; row < 57; ++row)
            expected.push_back(2.0 * (row + 0.5));
        EXPECT_EQ(Dependents(*written), expected) << "synchronous=" << synchronous;
        thread.Stop();
    }
}

TEST_F(CalculationThreadTest, StopDropsResultsWaitingToBeWritten)
{
    ColumnInputs inputs(Ramp(20));
    ZCalculationThread thread(false, &owner);
    ASSERT_TRUE(thread.Start(&expression, &inputs, output.get()));
    thread.Enqueue(1, 0, 19, false, false);
    // The event loop is not run, so the result stays waiting.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return thread.PendingResultCount() == 1; }));
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.PendingResultCount(), 0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(output->GetCount(), 0u);
    EXPECT_TRUE(owner.applied.empty());
}

TEST_F(CalculationThreadTest, StopReturnsOnlyAfterTheWorkerLeftTheExpression)
{
    ColumnInputs inputs(Ramp(20));
    expression.gatedRow = 4;
    ZCalculationThread thread(false, &owner);
    ASSERT_TRUE(thread.Start(&expression, &inputs, output.get()));
    thread.Enqueue(1, 0, 19, false, false);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return expression.gate.Waiting(); }));
    std::atomic<bool> stopped{false};
    std::atomic<int> insideAfterStop{-1};
    std::thread stopper([&] {
        thread.Stop();
        insideAfterStop = expression.inside.load();
        stopped = true;
    });
    // Stop has cleared running and now waits for the worker held inside row 4.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !thread.IsRunning(); }));
    EXPECT_FALSE(stopped.load());
    expression.gate.Open();
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(insideAfterStop.load(), 0);
    EXPECT_TRUE(thread.isFinished());
    // Stopped after the gated row: rows beyond it were never evaluated.
    EXPECT_LE(expression.evaluations.load(), 5);
    EXPECT_EQ(thread.PendingResultCount(), 0);
}

// While the creating thread changes what the inputs read through, it holds the worker off them:
// a held-off worker reads nothing until the last of the nested holds ends, and a stop lets it
// go without reading.
TEST_F(CalculationThreadTest, HeldOffWorkerReadsNothingUntilTheLastHoldEndsOrItStops)
{
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "let go");
        ColumnInputs inputs(Ramp(20));
        DoublingExpression doubling;
        auto set = MakeOutput();
        ZCalculationThread thread(false, &owner);
        ASSERT_TRUE(thread.Start(&doubling, &inputs, set.get()));
        thread.HoldOffReader();
        thread.HoldOffReader();
        thread.Enqueue(1, 0, 19, false, false);
        // The worker has taken the request and waits for the inputs.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return thread.QueuedRequests().isEmpty(); }));
        thread.EndHoldOff();
        if (stop) {
            EXPECT_TRUE(thread.Stop());
            EXPECT_EQ(inputs.reads.load(), 0);
            EXPECT_EQ(doubling.evaluations.load(), 0);
            thread.EndHoldOff();
            continue;
        }
        // One hold is left: the worker still reads nothing.
        EXPECT_EQ(inputs.reads.load(), 0);
        thread.EndHoldOff();
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return set->GetCount() == 20u; }));
        EXPECT_EQ(Dependents(*set), [] {
            std::vector<double> doubled;
            for (double v : Ramp(20))
                doubled.push_back(2.0 * v);
            return doubled;
        }());
        EXPECT_TRUE(thread.Stop());
    }
}

TEST_F(CalculationThreadTest, DeletedThreadLeavesItsPostedResultsUnwritten)
{
    ColumnInputs inputs(Ramp(20));
    auto thread = std::make_unique<ZCalculationThread>(false, &owner);
    ASSERT_TRUE(thread->Start(&expression, &inputs, output.get()));
    thread->Enqueue(1, 0, 9, false, false);
    thread->Enqueue(4, 0, 0, false, false);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return thread->PendingResultCount() == 2; }));
    thread.reset();
    // Both posted calls are still in this thread's queue; running them must touch nothing.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(output->GetCount(), 0u);
    EXPECT_TRUE(owner.applied.empty());
}

TEST_F(CalculationThreadTest, SynchronousThreadHasWrittenBeforeEnqueueReturns)
{
    ColumnInputs inputs(Ramp(10));
    ZCalculationThread thread(true, &owner);
    ASSERT_TRUE(thread.Start(&expression, &inputs, output.get()));
    thread.Enqueue(1, 0, 9, false, false);
    EXPECT_EQ(output->GetCount(), 10u);
    EXPECT_EQ(owner.applied.size(), 1u);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.QueuedRequests().isEmpty());
}

TEST_F(CalculationThreadTest, IdleWorkerEndsWhenNoInputIsActiveAndStartRestartsIt)
{
    ColumnInputs inputs(Ramp(10));
    ZCalculationThread thread(false, &owner);
    ASSERT_TRUE(thread.Start(&expression, &inputs, output.get()));
    thread.Enqueue(1, 0, 4, false, false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return thread.isFinished(); }));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(output->GetCount(), 5u);

    ASSERT_TRUE(thread.Start(&expression, &inputs, output.get()));
    EXPECT_TRUE(thread.IsRunning());
    // A running worker refuses a second start.
    EXPECT_FALSE(thread.Start(&expression, &inputs, output.get()));
    thread.Enqueue(1, 5, 9, false, false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return output->GetCount() == 10u; }));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return thread.isFinished(); }));
}

TEST_F(CalculationThreadTest, WorkerStaysWhileAnInputIsActiveAndARequestAfterIdleRestartsIt)
{
    ColumnInputs inputs(Ramp(10));
    inputs.active = true;
    ZCalculationThread thread(false, &owner);
    ASSERT_TRUE(thread.Start(&expression, &inputs, output.get()));
    thread.Enqueue(1, 0, 4, false, false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return output->GetCount() == 5u; }));
    EXPECT_TRUE(thread.IsRunning());
    inputs.active = false;
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return thread.isFinished(); }));
    // No Start in between: the late request is not left waiting.
    thread.Enqueue(1, 5, 9, false, false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return output->GetCount() == 10u; }));
}

// The output is marked as being calculated when its computation starts; the worker takes the
// mark away when it ends, whether it went idle or was stopped.
TEST_F(CalculationThreadTest, EndingWorkerClearsItsOutputsCalculatingMark)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "idle");
        ColumnInputs inputs(Ramp(10));
        inputs.active = stopped;
        auto set = MakeOutput();
        set->SetUpdating(true);
        ZCalculationThread thread(false, &owner);
        ASSERT_TRUE(thread.Start(&expression, &inputs, set.get()));
        thread.Enqueue(1, 0, 9, false, false);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return set->GetCount() == 10u; }));
        if (stopped) {
            // An active input keeps the worker waiting for more until it is stopped.
            EXPECT_TRUE(set->IsUpdating());
            thread.Stop();
        }
        ASSERT_TRUE(thread.wait());
        EXPECT_FALSE(set->IsUpdating());
    }
}
