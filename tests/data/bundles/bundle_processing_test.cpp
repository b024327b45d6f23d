// The bundle's change queue, its processing steps and the alignment of its inputs.
#include "tests/data/bundles/bundle_fixture.h"

#include "data/bundles/interpolation.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "foundation/stopwatch.h"
#include "tests/data/bundles/chain_fixture.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

using namespace BundleTest;

namespace {

using Record = ZDataBundle::ChangeRecord;

// Flattens the queue to first index, last index, kind and reason per record, so that a whole queue
// can be compared at once. The indexes pass through qint32, which makes an end of -1 read as -1 in
// the expected lists.
std::vector<std::array<qint64, 4>> Queue(const ZDataBundle& bundle)
{
    std::vector<std::array<qint64, 4>> records;
    for (const auto& record : bundle.GetChangeQueue())
        records.push_back(
            {qint32(record->first), qint32(record->last), record->kind, record->reason});
    return records;
}

// Every reading of the stopwatch's counter is one millisecond later than the one before.
std::atomic<std::int64_t> g_ticks{0};
std::int64_t SteppingCounter()
{
    // fetch_add returns the old count, so the step is added once more to give the new one. The
    // counter is not reset between tests; only the differences between readings matter.
    return g_ticks.fetch_add(1000000) + 1000000;
}

} // namespace

// Adds a shared pair of aligned inputs to the bundle fixture. The values are 10 or 20 plus the
// time, so any number in a result tells which input and which time it came from.
class BundleProcessingTest : public BundleFixture {
protected:
    // Two run inputs of one run over times; the second lacks the time 1.
    void AddTwoRunInputs(ManyInputBundle& bundle, int mode)
    {
        // The mode is set before the inputs arrive, so the first processing already aligns them.
        // Both sets get the same run id.
        bundle.SetAlignmentMode(mode);
        RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
        RunMeasurement* b = AddRunMeasurement(QStringLiteral("B"));
        const QUuid run = QUuid::createUuid();
        ZDataSet* first = AddRun(*a, {0, 1, 2, 3}, {10, 11, 12, 13}, 1, run);
        ZDataSet* second = AddRun(*b, {0, 2, 3}, {20, 22, 23}, 1, run);
        bundle.AddInput(TokenOf(*a, first));
        bundle.AddInput(TokenOf(*b, second));
    }
};

// Follows one queue through a series of changes. The order of the calls is part of the test, since
// each one meets the records left by those before it.
TEST_F(BundleProcessingTest, ChangesMergeOnlyWithRecordsOfTheirKindAndOrder)
{
    ManyInputBundle bundle;
    bundle.QueueChange(0, 4, 1, 1);
    bundle.QueueChange(5, 9, 1, 1);
    EXPECT_EQ(Queue(bundle), (std::vector<std::array<qint64, 4>>{{0, 9, 1, 1}}))
        << "appends grow one record";
    bundle.QueueChange(3, 12, 1, 3);
    EXPECT_EQ(Queue(bundle), (std::vector<std::array<qint64, 4>>{{0, 12, 1, 3}}))
        << "a change following an append merges and makes it a change";
    // Directly follows the record 0 to 12 but is not merged into it, because that record has
    // become a change and this is an append.
    bundle.QueueChange(13, 14, 1, 1);
    bundle.QueueChange(0, -1, 5, 0);
    bundle.QueueChange(2, 3, 1, 4);
    // The flagged removal goes ahead of the unflagged one and does not merge with it, although
    // they overlap at 2. The next call has the same flag and widens 1 to 2 into 0 to 2.
    bundle.QueueChange(1, 2, 1, 4, -1, ZDataBundle::OwnFlag);
    bundle.QueueChange(0, 1, 1, 4, -1, ZDataBundle::OwnFlag);
    EXPECT_EQ(Queue(bundle),
              (std::vector<std::array<qint64, 4>>{
                  {0, 2, 1, 4}, {2, 3, 1, 4}, {0, 12, 1, 3}, {13, 14, 1, 1}, {0, -1, 5, 0}}))
        << "an append after a change starts a record; removals go first and merge by flag";
    bundle.FlushChanges();
    EXPECT_TRUE(bundle.GetChangeQueue().empty());
    EXPECT_TRUE(bundle.IsUpToDate());
}

// Two sets of 10 and 12 points without alignment. The bundle has 10 points in either range mode;
// the modes differ in how far the longer input goes on.
TEST_F(BundleProcessingTest, UnalignedInputsEndTogetherOnlyInTheCommonRange)
{
    for (const int rangeMode : {1, 2}) {
        ManyInputBundle bundle;
        bundle.SetRangeMode(rangeMode);
        RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
        std::vector<double> xs(12);
        for (size_t i = 0; i < xs.size(); ++i)
            xs[i] = double(i);
        ZDataSet* ten = AddRun(*a, std::vector<double>(xs.begin(), xs.begin() + 10),
                               std::vector<double>(10, 1.0));
        ZDataSet* twelve = AddRun(*a, xs, std::vector<double>(12, 2.0), 2);
        bundle.AddInput(TokenOf(*a, ten));
        bundle.AddInput(TokenOf(*a, twelve));
        DataChangedRecorder changes(bundle.BundleDataChanged);

        bundle.FlushChanges();

        ASSERT_EQ(bundle.GetEffectiveAlignmentMode(), 1);
        EXPECT_EQ(bundle.GetCount(), 10) << "range mode " << rangeMode;
        EXPECT_EQ(bundle.GetLastIndex(), 9);
        ASSERT_EQ(changes.Count(), 1);
        EXPECT_EQ(changes.Last().args.FirstIndex, 0);
        // Range mode 1 cuts the longer input at the common end, 9. Range mode 2 lets it run to its
        // own end, 11, and the announcement covers those extra points too.
        EXPECT_EQ(changes.Last().args.LastIndex, rangeMode == 1 ? 9 : 11);
        EXPECT_EQ(bundle.GetInputAt(0)->GetLastIndex(), 9);
        EXPECT_EQ(bundle.GetInputAt(1)->GetLastIndex(), rangeMode == 1 ? 9 : 11);
    }
}

TEST_F(BundleProcessingTest, ARemovalFromTheFirstPointEmptiesTheBundleBeforeItIsAnnounced)
{
    RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
    ZDataSet* run = AddRun(*a, {0, 1, 2}, {1, 2, 3});
    ZDataBundle1D bundle(nullptr);
    bundle.SetInputToken(0, TokenOf(*a, run));
    bundle.FlushChanges();
    ASSERT_EQ(bundle.GetCount(), 3);
    // Starts at -1, so the test also fails if the announcement never comes.
    int countWhileAnnounced = -1;
    DataChangedRecorder changes(bundle.BundleDataChanged);
    // Reads the count inside the handler. A count taken after the flush could not show whether
    // listeners still saw the old three points.
    changes.OnRaise([&](ZData::IDataBundle& b, ZData::ZBundleDataChangedEventArgs&) {
        countWhileAnnounced = b.GetCount();
    });

    QUuid transaction;
    ASSERT_EQ(static_cast<ZData::IDataEdit&>(*run).DeleteRange(transaction, 0, 2, false), 0u);
    bundle.FlushChanges();

    EXPECT_EQ(Announced(changes), (std::vector<Announcement>{{0, 2, 4, 1, 4}}));
    EXPECT_EQ(countWhileAnnounced, 0);
    EXPECT_EQ(bundle.GetCount(), 0);
    // An empty bundle has -1 as its last index, one less than its count as usual.
    EXPECT_EQ(bundle.GetLastIndex(), -1);
}

// Points that arrive during a burst are taken in but not announced. The end of the collection
// completes the burst and brings one announcement for all of it.
TEST_F(BundleProcessingTest, InBurstModeOnlyCompletedBurstsAreAnnounced)
{
    RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
    ZDataSet* run = AddRun(*a, {}, {});
    ZDataBundle1D bundle(nullptr);
    bundle.SetInputToken(0, TokenOf(*a, run));
    bundle.SetBurstMode(1);
    bundle.FlushChanges();
    DataChangedRecorder changes(bundle.BundleDataChanged);
    // Starts the collection directly at the input. From here until the matching stop, the bundle's
    // inputs do not all count as cleared.
    bundle.GetInputAt(0)->OnUpstreamCollectionStarted(nullptr);
    ASSERT_FALSE(bundle.AreAllInputsCleared());

    ChainTest::ChainFixture::Append(*run, {0, 1, 2}, {5, 6, 7});
    bundle.FlushChanges();
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_EQ(bundle.GetCount(), 3) << "the count is the input's own";

    // No flush follows: the stop itself has to release the announcement for points 0 to 2.
    bundle.GetInputAt(0)->OnUpstreamCollectionStopped(nullptr);
    EXPECT_TRUE(bundle.AreAllInputsCleared());
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_EQ(Announced(changes).front(), (Announcement{0, 2, 1, 1, 8}));
}

TEST_F(BundleProcessingTest, AlignedInputsGetGapsOrInterpolatedValuesWhereTheyLackATime)
{
    // In mode 2 the time missing from the second input becomes a gap. In mode 3 it is
    // interpolated: 20 at time 0 and 22 at time 2 give 21 at time 1.
    const double gap = std::nan("");
    const std::pair<int, std::vector<double>> cases[] = {
        {2, {20, gap, 22, 23}},
        {3, {20, 21, 22, 23}},
    };
    for (const auto& c : cases) {
        ManyInputBundle bundle;
        AddTwoRunInputs(bundle, c.first);
        DataChangedRecorder changes(bundle.BundleDataChanged);

        bundle.FlushChanges();

        ASSERT_EQ(bundle.GetEffectiveAlignmentMode(), c.first);
        ASSERT_NE(bundle.GetReferenceInput(), nullptr);
        EXPECT_EQ(bundle.GetCount(), 4);
        EXPECT_EQ(InputValues(bundle, 0), (std::vector<double>{10, 11, 12, 13}));
        const std::vector<double> second = InputValues(bundle, 1);
        // Checked before the loop, which indexes both lists by the same position.
        ASSERT_EQ(second.size(), 4u) << "mode " << c.first;
        for (size_t i = 0; i < second.size(); ++i) {
            // NaN compares unequal even to itself, so a gap needs its own check.
            if (std::isnan(c.second[i]))
                EXPECT_TRUE(std::isnan(second[i])) << "mode " << c.first << " point " << i;
            else
                EXPECT_DOUBLE_EQ(second[i], c.second[i]) << "mode " << c.first << " point " << i;
        }
        ASSERT_GE(changes.Count(), 1);
        EXPECT_EQ(changes.Last().args.LastIndex, 3);
    }
}

// Mode 3 is asked for in both parts, yet the effective mode is 1: first because a single input has
// nothing to be aligned with, then because the run was sampled by hand.
TEST_F(BundleProcessingTest, OneCountedInputOrARunSampledByHandStaysUnaligned)
{
    {
        ManyInputBundle bundle;
        bundle.SetAlignmentMode(3);
        RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
        bundle.AddInput(TokenOf(*a, AddRun(*a, {0, 1}, {1, 2})));
        bundle.FlushChanges();
        EXPECT_EQ(bundle.GetCountedInputs(), 1);
        EXPECT_EQ(bundle.GetEffectiveAlignmentMode(), 1);
        EXPECT_EQ(bundle.GetCount(), 2);
    }
    ManyInputBundle bundle;
    const QUuid run = QUuid::createUuid();
    repository->RegisterRunForDataSet(run, 1, QStringLiteral("Manual"));
    // Marks the run as sampled by hand. It is set before the inputs are added, so it is known when
    // the bundle decides about alignment.
    ZDataParameterManager::Instance()->SetParameterValue(run, RunParameterIds::Mode, 2, true);
    AddTwoRunInputs(bundle, 3);
    RunMeasurement* c = AddRunMeasurement(QStringLiteral("C"));
    bundle.AddInput(TokenOf(*c, AddRun(*c, {0, 1}, {1, 2}, 1, run)));
    bundle.FlushChanges();
    EXPECT_EQ(bundle.GetCountedInputs(), 3);
    EXPECT_EQ(bundle.GetEffectiveAlignmentMode(), 1);
    // An unaligned input needs no stored mapping to reference points, so none may have been
    // created.
    EXPECT_FALSE(bundle.GetInputAt(0)->HasReferenceStorage());
}

// A wavelength x and a spectrometer's y: neither input is timed nor answers the reference
// query, and the aligned bundle still fills.
TEST_F(BundleProcessingTest, AlignedInputsOverAnotherXStillFill)
{
    ManyInputBundle bundle;
    bundle.SetAlignmentMode(3);
    RunMeasurement* x = AddRunMeasurement(QStringLiteral("Wavelength"));
    RunMeasurement* y = AddRunMeasurement(QStringLiteral("Intensity"));
    x->independentKind = 6;
    y->independentKind = 6;
    const QUuid run = QUuid::createUuid();
    bundle.AddInput(TokenOf(*x, AddRun(*x, {400, 500, 600}, {400, 500, 600}, 1, run)));
    bundle.AddInput(TokenOf(*y, AddRun(*y, {400, 500, 600}, {1, 2, 3}, 1, run)));
    DataChangedRecorder changes(bundle.BundleDataChanged);

    bundle.FlushChanges();

    ASSERT_EQ(bundle.GetEffectiveAlignmentMode(), 3);
    // With no input answering the reference query, the first one serves as the reference.
    EXPECT_EQ(bundle.GetReferenceInput(), bundle.GetInputAt(0));
    EXPECT_EQ(bundle.GetCount(), 3);
    EXPECT_EQ(InputValues(bundle, 1), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Announced(changes), (std::vector<Announcement>{{0, 2, 1, 5, 0}}));
}

// Time comes from a counter that moves on with every reading, so the length of a step does not
// depend on the machine. Ten points are aligned in steps of 3, 3, 3 and 1.
TEST_F(BundleProcessingTest, AStepWorksWithinItsBudgetAndAnnouncesItsSlice)
{
    ManyInputBundle bundle;
    bundle.SetAlignmentMode(3);
    RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
    RunMeasurement* b = AddRunMeasurement(QStringLiteral("B"));
    std::vector<double> xs(10);
    for (size_t i = 0; i < xs.size(); ++i)
        xs[i] = double(i);
    const QUuid run = QUuid::createUuid();
    bundle.AddInput(TokenOf(*a, AddRun(*a, xs, xs, 1, run)));
    bundle.AddInput(TokenOf(*b, AddRun(*b, xs, xs, 1, run)));
    DataChangedRecorder changes(bundle.BundleDataChanged);
    // Installed only after the inputs are set up. The source is shared by all stopwatches, so it
    // is put back right after the loop, before anything is checked.
    ZStopwatch::SetCounterSource(&SteppingCounter);
    // Three readings fit in: three points per step.
    bundle.SetTimeBudget(3.5);

    std::vector<size_t> queued;
    for (int step = 0; step < 4; ++step) {
        bundle.ProcessStep();
        queued.push_back(bundle.GetChangeQueue().size());
    }
    ZStopwatch::SetCounterSource(nullptr);

    // The one record stays queued with its remainder through three steps and leaves with the
    // fourth.
    EXPECT_EQ(queued, (std::vector<size_t>{1, 1, 1, 0}));
    EXPECT_EQ(Announced(changes),
              (std::vector<Announcement>{
                  {0, 2, 1, 5, 0}, {3, 5, 1, 5, 0}, {6, 8, 1, 5, 0}, {9, 9, 1, 5, 0}}));
    EXPECT_EQ(bundle.GetCount(), 10);
}

namespace {

// The values that the second input's own per-point reads give the bundle's points: its search
// at each reference time, and where the time is missing a gap (NaN) or its interpolation; stops
// where the time lies beyond the input's data, as the common range does.
std::vector<double> SearchedPointByPoint(ZDataInput& input, const std::vector<double>& times,
                                         bool gaps)
{
    std::vector<double> values;
    ZDataValue last;
    // An input without a last x value has no data, so there is nothing to search.
    if (input.GetLastIndependent(last) != ZData::NoError)
        return values;
    for (double t : times) {
        const ZDataValue x(t);
        quint32 index = ZData::NoIndex;
        ZDataValue y;
        // Any result but ValueNotFound counts as a hit. The point may still have no value, for
        // instance when it is excluded, and is then shown as NaN.
        if (input.FindByIndependent(x, index, y) != ZData::ValueNotFound) {
            values.push_back(y.IsEmpty() ? std::nan("") : y.ToDouble());
            continue;
        }
        // Compared with a tolerance, so a time that differs from the last one only by rounding is
        // not taken as lying beyond the data. A time before the end goes on to the gap or the
        // interpolation.
        if (FuzzyCompare(t, last.ToDouble(), 1e-8) > 0)
            break;
        if (gaps) {
            values.push_back(std::nan(""));
            continue;
        }
        ZDataValue interpolated;
        // A time that cannot be interpolated also ends the list, so the result may be shorter than
        // the given times.
        if (ZInterpolationController::InterpolateInputAt(interpolated, input, x) != ZData::NoError)
            break;
        values.push_back(interpolated.ToDouble());
    }
    return values;
}

} // namespace

// Long inputs with awkward times: the second lacks every seventh time, holds a NaN time and an
// excluded stretch, and repeats the time where its second segment begins. Whether the bundle
// aligns them in one go or in slices that end in the middle of a read window, every point is
// what the inputs' own searches give point by point.
TEST_F(BundleProcessingTest, AlignedSlicesGiveWhatTheInputsOwnSearchesGive)
{
    constexpr int kPoints = 12500;
    std::vector<double> times;
    std::vector<double> firstValues;
    std::vector<double> secondTimes;
    std::vector<double> secondValues;
    for (int k = 0; k < kPoints; ++k) {
        times.push_back(k * 0.5);
        firstValues.push_back(k % 101);
        if (k % 7 == 3)
            continue;
        secondTimes.push_back(k == 4000 ? std::nan("") : k * 0.5);
        secondValues.push_back(1000.0 + (k % 89) * 0.25);
        // The time 5000 is stored twice in a row, the second time with -1. That value occurs
        // nowhere else in the column, so a result shows which of the two points was taken.
        if (k == 10000) {
            secondTimes.push_back(k * 0.5);
            secondValues.push_back(-1.0);
        }
    }
    for (const int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        const QUuid run = QUuid::createUuid();
        RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
        RunMeasurement* b = AddRunMeasurement(QStringLiteral("B"));
        // Makes the complete first column the reference, so the times missing from the second one
        // have to be filled.
        a->reference = true;
        ZDataSet* first = AddRun(*a, times, firstValues, 1, run);
        ZDataSet* second = AddRun(*b, secondTimes, secondValues, 1, run);
        QUuid transaction;
        // Leaves the rows in place but takes them out of use, unlike a deletion.
        ASSERT_EQ(second->ExcludeRange(transaction, 200, 230), ZData::NoError);

        for (const bool sliced : {false, true}) {
            SCOPED_TRACE(sliced ? "in slices" : "in one go");
            ManyInputBundle bundle;
            bundle.SetAlignmentMode(mode);
            bundle.AddInput(TokenOf(*a, first));
            bundle.AddInput(TokenOf(*b, second));
            if (sliced) {
                ZStopwatch::SetCounterSource(&SteppingCounter);
                // At one reading per point this allows 1733 points per step, so 12500 points take
                // 8 steps.
                bundle.SetTimeBudget(1733.5);
                // The limit of 20 steps keeps a queue that never empties from hanging the test;
                // the check after the branch then reports it.
                for (int step = 0; step < 20 && !bundle.GetChangeQueue().empty(); ++step)
                    bundle.ProcessStep();
                ZStopwatch::SetCounterSource(nullptr);
            } else {
                bundle.FlushChanges();
            }
            EXPECT_TRUE(bundle.GetChangeQueue().empty());
            ZDataInput* reference = bundle.GetReferenceInput();
            ASSERT_NE(reference, nullptr);
            std::vector<double> referenceTimes;
            for (quint32 i = 0; i < reference->GetUpstream()->GetCount(); ++i) {
                ZDataValue t;
                ASSERT_EQ(reference->GetUpstream()->GetIndependentValue(i, t), ZData::NoError);
                referenceTimes.push_back(t.ToDouble());
            }
            ASSERT_EQ(referenceTimes.size(), std::size_t(kPoints));

            // Each input searched by an input of its own, fresh as the bundle's after a rebuild.
            std::vector<std::vector<double>> expected;
            for (ZDataSet* set : {first, second}) {
                ZDataInput searched(nullptr);
                searched.SetSource(set == first ? static_cast<ZData::IDataSource*>(a) : b,
                                   set->GetDataSetID(), false);
                // The comparison is meant for inputs that read through a window, so the separate
                // input must be in that mode too.
                ASSERT_TRUE(searched.IsReadWindowMode());
                expected.push_back(SearchedPointByPoint(searched, referenceTimes, mode == 2));
            }
            // The bundle ends where the shorter of the two inputs ends, as the common range
            // requires.
            const std::size_t count = std::min(expected[0].size(), expected[1].size());
            // Ensures that the comparison gets past the repeated time at point 10000 instead of
            // passing on a short result.
            ASSERT_GT(count, 10000u);
            EXPECT_EQ(bundle.GetCount(), int(count));
            for (int input = 0; input < 2; ++input) {
                std::vector<double> shown = InputValues(bundle, input);
                ASSERT_GE(shown.size(), count);
                for (std::size_t i = 0; i < count; ++i) {
                    // Compares the bytes, which lets a NaN match a NaN and allows no rounding
                    // difference. Aligning in slices must give exactly the same numbers as the
                    // searches.
                    ASSERT_EQ(std::memcmp(&shown[i], &expected[input][i], sizeof(double)), 0)
                        << "input " << input << " point " << i << ": " << shown[i] << " instead of "
                        << expected[input][i];
                }
            }
        }
    }
}
