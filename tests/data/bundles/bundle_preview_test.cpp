// The collection preview: which preview adapter each input of a bundle gets while data are
// recorded by hand or before a start condition, the current entry of a manual-sampling target in
// its column, and the removal of every preview when the collection ends.
#include "data/bundles/calculation_input_test.h"
#include "data/bundles/data_bundle_1d.h"
#include "data/bundles/data_bundle_2d.h"
#include "data/bundles/data_input.h"
#include "data/bundles/preview_adapters.h"
#include "data/measurements/time_measurement.h"
#include "data/measurements/user_entered_measurement.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "foundation/text_value.h"
#include "tests/data/bundles/bundle_fixture.h"
#include "tests/data/bundles/chain_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <utility>

namespace {

using BundleTest::RunMeasurement;

// Adapter type numbers the tests compare against, with kNone for an input that has no preview. The
// factory test at the end ties each of the other four to the request that creates it, so a changed
// number fails there as well as in the preview tests.
constexpr qint32 kNone = 0;
constexpr qint32 kFixedValue = 1013;
constexpr qint32 kFixedLength = 1014;
constexpr qint32 kSlidingWindow = 1015;
constexpr qint32 kFixedText = 1016;

// A measurement of any type whose generic type (1 time) the test sets.
class PreviewMeasurement : public RunMeasurement {
public:
    explicit PreviewMeasurement(qint32 type) : RunMeasurement(type) {}
    // The answer comes from a public field, so a test can turn a plain measurement into a time
    // column after it has been added, as the start-condition tests do by setting 1. Elsewhere it
    // stays 0.
    qint32 GetGenericType() const override { return genericType; }
    qint32 genericType = 0;
};

// A calculated column whose answer to the bundle's question is canned.
class FakeCalculation : public PreviewMeasurement, public ZData::ICalculationInputTest {
public:
    FakeCalculation() : PreviewMeasurement(1007) {}
    // Notes how it was asked before giving the canned reply. The method is const, which is why the
    // recording fields are mutable.
    bool TestInputs(qint32 depth, bool testInputs, qint32& flag) const override
    {
        asked = true;
        askedDepth = depth;
        askedWithInputs = testInputs;
        flag = answerFlag;
        return answer;
    }
    // The reply stays true in both calculation cases and only answerFlag differs: 1 leads to a
    // fixed value, 0 to a sliding window.
    bool answer = true;
    qint32 answerFlag = 1;
    mutable bool asked = false;
    // Starts at -1 so that the depth of 0 the test expects can only come from a real call.
    mutable qint32 askedDepth = -1;
    mutable bool askedWithInputs = false;
};

// Drives previews the way a collection does: a test binds run sets to a bundle, raises the
// repository's events through Collection, Targets and CollectionEnds, and then reads the resulting
// adapters back from the inputs. The bundle is never called directly for this, so its
// subscriptions to the repository are exercised too. Inputs have to be bound before the event is
// raised, because the choice of preview depends on what they hold at that moment.
class BundlePreview : public BundleTest::BundleFixture {
protected:
    // One run id per test, shared by RunSet, EvenTimeSet and the arguments of Collection. Sets
    // made with it belong to the run being collected; a set with another id would not.
    BundlePreview() : runId(QUuid::createUuid()) {}

    // The measurement is handed to the repository and not deleted here. A refused measurement
    // gives null, so a test that dereferences the result relies on the repository having accepted
    // it.
    PreviewMeasurement* Add(qint32 type)
    {
        auto* measurement = new PreviewMeasurement(type);
        return repository->AddDataSource(measurement) ? measurement : nullptr;
    }
    // A run set of the current run, collecting when live.
    ZDataSet* RunSet(ZDataMeasurement& measurement, const std::vector<double>& ys, bool live)
    {
        // The x values are simply the row numbers, so {4, 5, 6} is stored at 0, 1 and 2.
        std::vector<double> xs;
        for (size_t i = 0; i < ys.size(); ++i)
            xs.push_back(double(i));
        ZDataSet* set = AddRun(measurement, xs, ys, 1, runId);
        // The flag is set after the points are in, so a live set already has its rows when a
        // bundle is bound to it.
        set->SetCollecting(live);
        return set;
    }
    // A time column of the current run whose values are evenly spaced by step.
    ZDataSet* EvenTimeSet(ZDataMeasurement& measurement, double step, int count)
    {
        // Both columns use interval storage with the given step, which is what gives the set a
        // known period. The duration tests divide by this step to work out how many rows a preview
        // needs; a set from RunSet is built without one.
        auto set = std::make_unique<ZDataSet>(
            runId, 1, ZDataSet::kRunGroup, false, ZDataSet::kTimeIndependent,
            ZStorageFactory::CreateIntervalCache(step), ZStorageFactory::CreateIntervalCache(step),
            &measurement);
        // The plain pointer is taken before the move, because the unique_ptr is empty once the
        // measurement has the set.
        ZDataSet* added = set.get();
        measurement.AddDataSet(std::move(set));
        std::vector<double> values;
        // Times start at 0, so step 0.5 and count 4 give 0, 0.5, 1 and 1.5. The same values serve
        // as x and y.
        for (int i = 0; i < count; ++i)
            values.push_back(i * step);
        ChainTest::ChainFixture::Append(*added, values, values);
        added->SetCollecting(true);
        return added;
    }
    // Binds the input and lets the bundle take in the set's points.
    void Bind(ZDataBundle& bundle, int input, const ZData::IDataSource& measurement, ZDataSet* set)
    {
        // The flush matters: binding only queues work, and the collection event should meet a
        // bundle that has already taken in its points.
        bundle.SetInputToken(input, TokenOf(measurement, set));
        bundle.FlushChanges();
    }
    // Mode 2 is recording by hand and mode 4 is waiting for a start condition. The duration
    // travels in startTime and the window flag in useStartOffset; both matter only to the tests of
    // mode 4.
    void Collection(qint32 mode, double duration = 0.0, bool window = false)
    {
        ZData::DataCollectionEventArgs args;
        args.recordingState = mode;
        args.startTime = duration;
        args.useStartOffset = window;
        args.runId = runId;
        repository->DataCollectionEvent.Raise(*repository, args);
    }
    // The end is announced on the second collection event, not on the one that Collection raises.
    // Only the previous state is filled in, as 2, so the bundle sees a recording by hand that has
    // just finished.
    void CollectionEnds()
    {
        ZData::DataCollectionEventArgs args;
        args.previousRecordingState = 2;
        repository->SecondDataCollectionEvent.Raise(*repository, args);
    }
    // Announces the complete new list of sampling targets. The bundle picks its manual index from
    // the target whose token matches its entered column.
    void Targets(const QVector<ZData::SamplingTarget>& targets)
    {
        ZData::ManualSamplingTargetsChangedEventArgs args;
        args.newTargets = targets;
        repository->ManualSamplingTargetsChangedEvent.Raise(*repository, args);
    }
    // What the input itself reports as its preview. The tests compare it with ChainPreview, since
    // the reported type and the adapter really sitting in the chain could drift apart.
    static qint32 PreviewOf(const ZDataBundle& bundle, int input)
    {
        return bundle.GetInputAt(input)->GetPreviewAdapterType();
    }
    // The type of the preview adapter in the chain, 0 when the chain holds none.
    static qint32 ChainPreview(const ZDataBundle& bundle, int input)
    {
        // The first type found wins, so a chain holding two previews would show only the earlier
        // one in this list.
        for (const qint32 type : {kFixedValue, kFixedLength, kSlidingWindow, kFixedText}) {
            if (bundle.GetInputAt(input)->FindAdapterOfType(type, true))
                return type;
        }
        return kNone;
    }
    static AdapterChangeRequest OptionOf(const ZDataBundle& bundle, int input, qint32 type)
    {
        // The result of the lookup is not checked here, so callers compare the adapter type first
        // and read the parameters afterwards.
        AdapterChangeRequest option;
        bundle.GetInputAdapterOption(input, type, option);
        return option;
    }
    // The rows the input's chain delivers to it.
    static std::vector<double> Column(const ZDataInput& input)
    {
        std::vector<double> values;
        // An input without a chain has no head, and the column is then empty. Empty cells become
        // NaN, which keeps the row count intact.
        const ZDataAdapter* head = input.GetUpstream();
        for (quint32 i = 0; head && i < head->GetCount(); ++i) {
            ZDataValue value;
            head->GetValue(i, value);
            values.push_back(value.IsEmpty() ? std::numeric_limits<double>::quiet_NaN()
                                             : value.ToDouble());
        }
        return values;
    }

    QUuid runId;
};

// The entered set is at rest and the sensor's set is live. The one live input is enough to start
// the preview, and the entered column then gets a fixed value instead of a window.
TEST_F(BundlePreview, ByHandAnEnteredColumnShowsItsCurrentEntryAndARecordedColumnItsNewestPoints)
{
    PreviewMeasurement* entered = Add(1001);
    PreviewMeasurement* sensor = Add(1011);
    ZDataSet* entries = RunSet(*entered, {4.0, 5.0, 6.0}, false);
    ZDataSet* samples = RunSet(*sensor, {1.0, 2.0, 3.0, 4.0}, true);
    ZDataBundle2D bundle(nullptr);
    Bind(bundle, 0, *entered, entries);
    Bind(bundle, 1, *sensor, samples);

    Collection(2);

    ASSERT_EQ(PreviewOf(bundle, 0), kFixedValue);
    ASSERT_EQ(ChainPreview(bundle, 0), kFixedValue);
    EXPECT_EQ(PreviewOf(bundle, 1), kSlidingWindow);
    // The second parameter is the number of rows in the window. The fixed value column below has
    // the same 25 rows, so the two columns pair up row by row.
    EXPECT_EQ(OptionOf(bundle, 1, kSlidingWindow).secondParameter.toUInt(), 25u);
    // The entered column is the entry at the manual index (0 until a target names another).
    EXPECT_EQ(Column(*bundle.GetInputAt(0)), std::vector<double>(25, 4.0));
    // The bundle has chosen the entered column as its manual target on its own, before any target
    // was announced.
    EXPECT_EQ(bundle.GetManualIndex(), 0);
    EXPECT_EQ(bundle.GetManualToken().EUID(), entered->GetEUID());

    ZData::SamplingTarget target;
    target.token = TokenOf(*entered, entries);
    // Index 2 is the third entry, so all 25 rows change from 4 to 6 without another collection
    // event.
    target.index = 2;
    Targets({target});
    EXPECT_EQ(bundle.GetManualIndex(), 2);
    EXPECT_EQ(Column(*bundle.GetInputAt(0)), std::vector<double>(25, 6.0));
}

// Readings kept by hand stay at their own entries; the preview starts after them and shows the
// newest readings at the entry the next one is kept for, whatever rows follow.
TEST_F(BundlePreview, ByHandTheKeptPointsStayAtTheirEntriesAndThePreviewFollowsThem)
{
    PreviewMeasurement* entered = Add(1001);
    PreviewMeasurement* sensor = Add(1011);
    // The entries are a typed-in group of their own, no run.
    auto typed = std::make_unique<ZDataSet>(
        QUuid::createUuid(), 10001, DataGroup::UserEnteredData, false, ZDataSet::kTimeIndependent,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), entered);
    ZDataSet* entries = typed.get();
    entered->AddDataSet(std::move(typed));
    // The entries sit at x 1 to 4. Only the values 0.2, 0.4 and 0.6 can turn up in the checks
    // below; 0.8 belongs to the entry after the target and must not appear.
    ChainTest::ChainFixture::Append(*entries, {1, 2, 3, 4}, {0.2, 0.4, 0.6, 0.8});
    // Two readings are already kept, 0.3 for the first entry and 0.55 for the second. The next one
    // is due at index 2, whose entry is 0.6.
    ZDataSet* samples = RunSet(*sensor, {0.3, 0.55}, true);
    ZDataBundle2D bundle(nullptr);
    Bind(bundle, 0, *entered, entries);
    Bind(bundle, 1, *sensor, samples);
    Collection(2);
    ZData::SamplingTarget target;
    target.token = TokenOf(*entered, entries);
    target.index = 2;
    Targets({target});

    // Readings since the last keep, the newest last; some of them more than the window holds.
    ZData::IDataEdit& edit = *samples;
    // Mirrors what was appended, so that the expected window can be cut from its end.
    std::vector<double> readings;
    for (int i = 0; i < 30; ++i) {
        readings.push_back(0.7 + 0.001 * i);
        // PreviewFlag marks a reading that has not been kept. Without it the reading would count
        // as a third kept point and the preview would have to begin one entry later.
        ASSERT_EQ(edit.AppendValue(ZDataValue(double(2 + i)),
                                   ZDataValue(ZDataValue::PreviewFlag, readings.back())),
                  ZData::NoError);
        bundle.FlushChanges();
        SCOPED_TRACE(testing::Message() << (i + 1) << " readings");
        // The window grows with the readings until it is full at 25. After 30 readings the bundle
        // still has 2 + 25 = 27 points.
        const int shown = std::min(i + 1, 25);
        ASSERT_EQ(bundle.GetCount(), 2 + shown);
        const std::pair<double, double> kept[] = {{0.2, 0.3}, {0.4, 0.55}};
        for (int row = 0; row < 2; ++row) {
            ZDataValue x;
            ZDataValue y;
            ASSERT_EQ(bundle.GetPoint(row, x, y), 0);
            EXPECT_EQ(x.ToDouble(), kept[row].first);
            EXPECT_EQ(y.ToDouble(), kept[row].second);
            // The flag must be missing from both x and y, so the kept rows cannot be preview rows
            // that happen to show the right numbers.
            EXPECT_FALSE((x.header | y.header) & ZDataValue::PreviewFlag);
        }
        for (int row = 2; row < 2 + shown; ++row) {
            ZDataValue x;
            ZDataValue y;
            ASSERT_EQ(bundle.GetPoint(row, x, y), 0);
            EXPECT_EQ(x.ToDouble(), 0.6) << row;
            // Takes the last readings in their order. With 30 readings and 25 shown, row 2 is
            // readings[5] = 0.705 and row 26 is readings[29] = 0.729.
            EXPECT_EQ(y.ToDouble(), readings[readings.size() - shown + (row - 2)]) << row;
        }
    }
}

// The column under test goes into input 1 with a set at rest, next to a live sensor in input 0.
// The sensor keeps the preview going and gets its sliding window in each case, so only the kind of
// column changes what input 1 gets.
TEST_F(BundlePreview, ByHandEachKindOfInputGetsItsPreview)
{
    struct Case {
        const char* name;
        qint32 type;
        // The entries typed into a real typed-in column; none for a calculation.
        QStringList entries;
        // Becomes the flag that the fake calculation answers with; it has no effect on the
        // typed-in cases.
        bool calculationFollowsEntries;
        qint32 expected;
    };
    // One entry that is not a number is enough to make the whole column text, as "cloudy" does
    // after "1.5".
    const Case cases[] = {
        {"user-entered numbers", 1001, {"1.5", "2"}, false, kFixedValue},
        {"user-entered texts", 1001, {"1.5", "cloudy"}, false, kFixedText},
        {"calculation over entries", 1007, {}, true, kFixedValue},
        {"calculation over a recording", 1007, {}, false, kSlidingWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZData::IDataSource* column = nullptr;
        ZDataSet* own = nullptr;
        FakeCalculation* calculation = nullptr;
        // Type 1007 takes the fake calculation. The other cases need the real typed-in class,
        // because the decision between number and text is made from its stored entries.
        if (c.type == 1007) {
            calculation = new FakeCalculation;
            calculation->answerFlag = c.calculationFollowsEntries ? 1 : 0;
            ASSERT_TRUE(repository->AddDataSource(calculation));
            column = calculation;
            own = RunSet(*calculation, {1.0, 2.0}, false);
        } else {
            // Judged from its entries (3), row-indexed (2), its run set made by hand. The
            // repository finds the real class behind the face (the fixture takes it away again).
            ZDataMakers::RegisterSourceClass<ZUserEnteredDataMeasurement>(
                DataSourceType::UserEnteredData,
                [](const ZSourceRecipe&) { return std::unique_ptr<ZDataSource>(); });
            auto* typed = new ZUserEnteredDataMeasurement(QUuid::createUuid(), 3, 2, false);
            ASSERT_TRUE(repository->AddDataSource(typed));
            column = typed;
            // A copy is passed, so the fixture's runId stays as it is whatever the call does with
            // its argument.
            QUuid id = runId;
            own = typed->CreateUserDataSet(1, 1, QString(), QUuid(), id);
            ASSERT_NE(own, nullptr);
            // Each entry goes in at the current row count, which puts them at rows 0 and 1.
            for (const QString& entry : c.entries)
                own->AppendValueText(ZDataValue(double(own->GetCount())), ZTextValue(entry));
        }
        PreviewMeasurement* sensor = Add(1011);
        ZDataSet* live = RunSet(*sensor, {1.0, 2.0}, true);
        ZDataBundle2D bundle(nullptr);
        Bind(bundle, 0, *sensor, live);
        Bind(bundle, 1, *column, own);

        Collection(2);

        EXPECT_EQ(PreviewOf(bundle, 1), c.expected);
        EXPECT_EQ(ChainPreview(bundle, 1), c.expected);
        EXPECT_EQ(PreviewOf(bundle, 0), kSlidingWindow);
        if (c.expected == kFixedText) {
            // The column shows the entry at the manual index as text.
            ZTextValue shown;
            // Row 24 is the last row of a 25-row column. No target was announced, so the manual
            // index is still 0 and even this last row shows the first entry.
            bundle.GetInputAt(1)->GetUpstream()->GetValueText(24, shown);
            EXPECT_EQ(shown.text, c.entries.front());
        }
        // The calculation has to be asked from depth 0 with its inputs included. Otherwise the
        // right preview could have been picked without looking at what it is calculated from.
        if (calculation) {
            EXPECT_TRUE(calculation->asked);
            EXPECT_EQ(calculation->askedDepth, 0);
            EXPECT_TRUE(calculation->askedWithInputs);
        }
    }
}

// Both sets are live in both rounds. When time inputs do not count, the sensor beside the time
// column loses its preview as well, so the switch acts on the whole bundle and not just on the
// time input.
TEST_F(BundlePreview, ByHandATimeColumnPreviewsOnlyWhenTimeInputsCount)
{
    for (const bool countTime : {false, true}) {
        SCOPED_TRACE(countTime);
        ZTimeMeasurement* time = repository->GetMasterTime();
        ASSERT_NE(time, nullptr);
        PreviewMeasurement* sensor = Add(1011);
        ZDataSet* times = RunSet(*time, {0.0, 1.0}, true);
        ZDataSet* samples = RunSet(*sensor, {1.0, 2.0}, true);
        ZDataBundle2D bundle(nullptr);
        // This flag decides whether time inputs count. It is set before binding and before the
        // collection event.
        bundle.SetUserFlag(countTime);
        Bind(bundle, 0, *time, times);
        Bind(bundle, 1, *sensor, samples);

        Collection(2);

        const qint32 expected = countTime ? kSlidingWindow : kNone;
        EXPECT_EQ(PreviewOf(bundle, 0), expected);
        EXPECT_EQ(PreviewOf(bundle, 1), expected);
        EXPECT_EQ(ChainPreview(bundle, 1), expected);
    }
}

// Both sets carry the current run's id and have points, yet neither is collecting. Belonging to
// the run is therefore not enough to start a preview.
TEST_F(BundlePreview, ByHandNothingPreviewsWithoutALiveInputOfTheCurrentRun)
{
    PreviewMeasurement* sensor = Add(1011);
    PreviewMeasurement* other = Add(1011);
    ZDataSet* resting = RunSet(*sensor, {1.0, 2.0}, false);
    ZDataSet* resting2 = RunSet(*other, {1.0, 2.0}, false);
    ZDataBundle2D bundle(nullptr);
    Bind(bundle, 0, *sensor, resting);
    Bind(bundle, 1, *other, resting2);

    Collection(2);

    EXPECT_EQ(ChainPreview(bundle, 0), kNone);
    EXPECT_EQ(ChainPreview(bundle, 1), kNone);
}

// The data would qualify for a preview in a two-dimensional bundle: an entered column beside a
// live sensor. Here the kind of bundle alone has to prevent it, both by hand (2) and before a
// start condition (4).
TEST_F(BundlePreview, BundlesThatDoNotPreviewGetNoPreviewAdapters)
{
    PreviewMeasurement* entered = Add(1001);
    PreviewMeasurement* sensor = Add(1011);
    ZDataSet* entries = RunSet(*entered, {4.0}, false);
    ZDataSet* samples = RunSet(*sensor, {1.0}, true);
    ZDataBundle1D single(nullptr);
    Bind(single, 0, *sensor, samples);
    BundleTest::ManyInputBundle many;
    many.AddInput(TokenOf(*entered, entries));
    many.AddInput(TokenOf(*sensor, samples));

    for (const qint32 mode : {2, 4}) {
        Collection(mode);
        EXPECT_EQ(ChainPreview(single, 0), kNone);
        EXPECT_EQ(ChainPreview(many, 0), kNone);
        EXPECT_EQ(ChainPreview(many, 1), kNone);
    }
}

TEST_F(BundlePreview, BeforeAStartConditionATimeColumnCoversTheDuration)
{
    // The parameters expected for the time column are, for a fixed length, the row count and the
    // shift of the times. For a fixed value they are 0 and the 25 rows.
    struct Case {
        const char* name;
        double duration;
        bool window;
        qint32 samplingOption;
        qint32 expected;
        QVariant first;
        QVariant second;
    };
    // A duration of 10 s at a step of 0.5 s needs 10 / 0.5 + 1 = 21 rows, both ends included,
    // shifted by -10. With the window flag the count is the largest quint32 instead, so it sets no
    // limit of its own. A duration of 0 or sampling option 1 falls back to the fixed value, and a
    // negative or NaN duration gives no preview at all.
    const Case cases[] = {
        {"window of 10 s", 10.0, true, 0, kFixedLength, QVariant(quint32(0xFFFFFFFFu)),
         QVariant(-10.0)},
        {"10 s at 0.5 s", 10.0, false, 0, kFixedLength, QVariant(21u), QVariant(-10.0)},
        {"window with sampling option 1", 10.0, true, 1, kFixedValue, QVariant(0u), QVariant(25u)},
        {"no duration", 0.0, false, 0, kFixedValue, QVariant(0u), QVariant(25u)},
        {"negative duration", -1.0, false, 0, kNone, QVariant(), QVariant()},
        {"undefined duration", std::numeric_limits<double>::quiet_NaN(), false, 0, kNone,
         QVariant(), QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewMeasurement* time = Add(1011);
        // This makes the column count as time; its type number is the same as the sensor's.
        time->genericType = 1;
        PreviewMeasurement* sensor = Add(1011);
        ZDataSet* times = EvenTimeSet(*time, 0.5, 4);
        ZDataSet* samples = RunSet(*sensor, {1.0, 2.0, 3.0, 4.0}, true);
        ZDataBundle2D bundle(nullptr);
        // Set before the collection event, since the option takes part in choosing the preview.
        bundle.SetSamplingOption(c.samplingOption);
        Bind(bundle, 0, *time, times);
        Bind(bundle, 1, *sensor, samples);

        Collection(4, c.duration, c.window);

        ASSERT_EQ(PreviewOf(bundle, 0), c.expected);
        ASSERT_EQ(ChainPreview(bundle, 0), c.expected);
        // Without an adapter there are no parameters to compare.
        if (c.expected == kNone)
            continue;
        const AdapterChangeRequest option = OptionOf(bundle, 0, c.expected);
        EXPECT_EQ(option.firstParameter.toUInt(), c.first.toUInt());
        EXPECT_DOUBLE_EQ(option.secondParameter.toDouble(), c.second.toDouble());
    }
}

// The time column and the sensor have different steps, which shows that each input's row count
// comes from its own period.
TEST_F(BundlePreview, BeforeAStartConditionASensorWindowCoversTheDurationAtItsPeriod)
{
    PreviewMeasurement* time = Add(1011);
    time->genericType = 1;
    PreviewMeasurement* sensor = Add(1011);
    ZDataSet* times = EvenTimeSet(*time, 0.5, 4);
    ZDataSet* samples = EvenTimeSet(*sensor, 0.25, 4);
    ZDataBundle2D bundle(nullptr);
    Bind(bundle, 0, *time, times);
    Bind(bundle, 1, *sensor, samples);

    Collection(4, 2.0, false);

    ASSERT_EQ(PreviewOf(bundle, 1), kSlidingWindow);
    // 2 s at a period of 0.25 s gives 2 / 0.25 + 1 = 9 rows. Using the time column's step of 0.5 s
    // would give 5.
    EXPECT_EQ(OptionOf(bundle, 1, kSlidingWindow).secondParameter.toUInt(), 9u);
    // The fixed-length time column shows its first rows shifted back by the duration.
    ASSERT_EQ(PreviewOf(bundle, 0), kFixedLength);
    // The stored times 0, 0.5, 1 and 1.5 each move back by 2. The set has only four points, so
    // only four rows come out.
    EXPECT_EQ(Column(*bundle.GetInputAt(0)), (std::vector<double>{-2.0, -1.5, -1.0, -0.5}));
}

// Covers the life of the adapters: the first event creates them, a second identical event must
// leave the same objects in place, and the end of the collection takes them out and resets the
// bundle's manual state.
TEST_F(BundlePreview, TheSameOptionAgainKeepsTheAdapterAndTheEndOfCollectionRemovesThemAll)
{
    PreviewMeasurement* entered = Add(1001);
    PreviewMeasurement* sensor = Add(1011);
    ZDataSet* entries = RunSet(*entered, {4.0, 5.0}, false);
    ZDataSet* samples = RunSet(*sensor, {1.0, 2.0}, true);
    ZDataBundle2D bundle(nullptr);
    Bind(bundle, 0, *entered, entries);
    Bind(bundle, 1, *sensor, samples);

    Collection(2);
    // Kept to compare identity, not content. The pointers are used only up to the end of the
    // collection, because the adapters are gone after it.
    const ZDataAdapter* first = bundle.GetInputAt(1)->FindAdapterOfType(kSlidingWindow, true);
    const ZDataAdapter* entry = bundle.GetInputAt(0)->FindAdapterOfType(kFixedValue, true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(entry, nullptr);
    Collection(2);
    EXPECT_EQ(bundle.GetInputAt(1)->FindAdapterOfType(kSlidingWindow, true), first);
    EXPECT_EQ(bundle.GetInputAt(0)->FindAdapterOfType(kFixedValue, true), entry);

    CollectionEnds();
    for (int input : {0, 1}) {
        EXPECT_EQ(PreviewOf(bundle, input), kNone);
        EXPECT_EQ(ChainPreview(bundle, input), kNone);
        EXPECT_TRUE(bundle.GetInputAt(input)->IsCollectionStopped());
    }
    // With the fixed value gone, the column is again the two stored entries and no longer 25
    // copies of one of them.
    EXPECT_EQ(Column(*bundle.GetInputAt(0)), (std::vector<double>{4.0, 5.0}));
    EXPECT_TRUE(bundle.GetCollectionRunId().isNull());
    EXPECT_TRUE(bundle.GetManualToken().EUID().isNull());
    // No manual target is -1. Index 0 would name the first entry, as it does while a collection
    // runs.
    EXPECT_EQ(bundle.GetManualIndex(), -1);
}

// Statistics that note, at each suspension, which preview adapter their input's chain holds,
// and at each hold which one their x/y partner's chain holds: the real ones read both chains on
// their own thread until a suspension or hold has waited for them.
class ChainWatchingStatistics : public IInputStatistics {
public:
    // Per input, the preview its chain held at each call, in order.
    struct Log {
        // The first value shows whether the adapter was still in place when the statistics were
        // made to wait.
        std::map<const ZDataInput*, std::vector<qint32>> previewAtSuspension;
        // The last value shows which chain the final count was made on.
        std::map<const ZDataInput*, std::vector<qint32>> previewAtRecalculation;
        std::map<const ZDataInput*, std::vector<qint32>> partnerPreviewAtHold;
        // Holds under way per input, and at each suspension whether the partner's were held.
        std::map<const ZDataInput*, int> holds;
        std::map<const ZDataInput*, std::vector<bool>> partnerHeldAtSuspension;
    };
    // The log is only referenced, so it has to outlive every statistics object. The tests declare
    // it before the bundle, which is therefore destroyed first.
    explicit ChainWatchingStatistics(Log& log) : m_log(log) {}
    void SetInput(ZData::IDataRead* input, qint32, ZData::IDataRead* partner) override
    {
        // An input that is missing or of another class becomes null. Preview then reports kNone
        // for it.
        m_input = dynamic_cast<ZDataInput*>(input);
        m_partner = dynamic_cast<ZDataInput*>(partner);
    }
    void SetBundle(ZData::IDataBundle*) override {}
    void SetDisabled(bool) override {}
    void SetIncludeFlagged(bool) override {}
    void Recalculate(qint32, const QString&) override
    {
        m_log.previewAtRecalculation[m_input].push_back(Preview(m_input));
    }
    void Suspend() override
    {
        // Both notes are taken inside the call, while the chain is still as the caller left it.
        // Looking later would show only the finished change.
        m_log.previewAtSuspension[m_input].push_back(Preview(m_input));
        m_log.partnerHeldAtSuspension[m_input].push_back(m_log.holds[m_partner] > 0);
    }
    void Hold(bool held) override
    {
        // Holds are counted, so they may nest; the partner is free again only at 0. The preview is
        // noted when a hold begins and not when it is released, because only the beginning must
        // come before the change.
        m_log.holds[m_input] += held ? 1 : -1;
        if (held)
            m_log.partnerPreviewAtHold[m_input].push_back(Preview(m_partner));
    }
    bool ReadsAsPartner(const ZData::IDataRead* input) const override
    {
        // The null check keeps a missing input from matching a partner that was never set.
        return input && input == m_partner;
    }
    void ReleaseWorker() override {}
    void GetStats(ZDataStatsValues&) const override {}
    void GetCurrentValues(QList<ZPhysicalQuantity>&) override {}
    // There is no worker behind these statistics, so nothing is ever outstanding.
    bool IsComplete() const override { return true; }

private:
    // Looks for the same types in the same order as the fixture's ChainPreview, and also accepts a
    // null input.
    static qint32 Preview(const ZDataInput* input)
    {
        for (const qint32 type : {kFixedValue, kFixedLength, kSlidingWindow, kFixedText}) {
            if (input && input->FindAdapterOfType(type, true))
                return type;
        }
        return kNone;
    }
    Log& m_log;
    ZDataInput* m_input = nullptr;
    ZDataInput* m_partner = nullptr;
};

// The order under test is: hold the partner's statistics, suspend the input's own, remove the
// adapter, count again. It is read from what the chain held at each of these calls.
TEST_F(BundlePreview, TheStatisticsWaitBeforeAPreviewLeavesTheirOrTheirPartnersChainAndCountAgainAfter)
{
    ChainWatchingStatistics::Log log;
    // The factory has to be in place before the bundle is created, so that its inputs get the
    // watching statistics.
    ZDataInput::SetStatisticsFactory(
        [&log] { return std::make_unique<ChainWatchingStatistics>(log); });
    // Takes the factory away even when an assertion leaves the test early. It is declared after
    // the log and so runs before the log is destroyed, which keeps the factory from holding a
    // dangling reference.
    struct FactoryReset {
        ~FactoryReset() { ZDataInput::SetStatisticsFactory(nullptr); }
    } reset;
    PreviewMeasurement* entered = Add(1001);
    PreviewMeasurement* sensor = Add(1011);
    ZDataSet* entries = RunSet(*entered, {4.0, 5.0}, false);
    ZDataSet* samples = RunSet(*sensor, {1.0, 2.0}, true);
    ZDataBundle2D bundle(nullptr);
    Bind(bundle, 0, *entered, entries);
    Bind(bundle, 1, *sensor, samples);
    Collection(2);
    ASSERT_EQ(ChainPreview(bundle, 0), kFixedValue);
    ASSERT_EQ(ChainPreview(bundle, 1), kSlidingWindow);

    // Drops what binding and the start of the collection wrote, so that the entries checked below
    // come from the removal alone. The statistics keep their reference, since the log object
    // itself stays.
    log = {};
    CollectionEnds();
    for (const auto& [input, preview] : {std::pair<int, qint32>{0, kFixedValue}, {1, kSlidingWindow}}) {
        SCOPED_TRACE(input);
        // Each input is the other's x/y partner: its statistics read the other chain as well.
        const qint32 partnerPreview = input == 0 ? kSlidingWindow : kFixedValue;
        // An input whose statistics were never held gives an empty list here, and the search below
        // then fails as it should.
        const std::vector<qint32>& held = log.partnerPreviewAtHold[bundle.GetInputAt(input)];
        EXPECT_NE(std::find(held.begin(), held.end(), partnerPreview), held.end())
            << "the statistics must wait before their partner's adapter is deleted";
        const ZDataInput* watched = bundle.GetInputAt(input);
        ASSERT_EQ(ChainPreview(bundle, input), kNone);
        const std::vector<qint32>& suspended = log.previewAtSuspension[watched];
        ASSERT_FALSE(suspended.empty());
        // The first suspension counts: at that point the preview must still be in the chain. Later
        // suspensions may already see it gone.
        EXPECT_EQ(suspended.front(), preview)
            << "the statistics must wait before the adapter they may be reading is deleted";
        const std::vector<qint32>& counted = log.previewAtRecalculation[watched];
        ASSERT_FALSE(counted.empty()) << "the statistics must count the whole chain again";
        // The last count is the one that stays, so it must have run on the chain without the
        // preview.
        EXPECT_EQ(counted.back(), kNone);
    }
}

// Every change of an input's chain (a rebinding to another data set, an adapter added or removed)
// holds the statistics of its x/y partner first, which read the chain on their own thread, and
// lets them go after.
TEST_F(BundlePreview, EveryChangeOfAChainHoldsThePartnersStatistics)
{
    ChainWatchingStatistics::Log log;
    ZDataInput::SetStatisticsFactory(
        [&log] { return std::make_unique<ChainWatchingStatistics>(log); });
    struct FactoryReset {
        ~FactoryReset() { ZDataInput::SetStatisticsFactory(nullptr); }
    } reset;
    PreviewMeasurement* x = Add(1011);
    PreviewMeasurement* y = Add(1011);
    ZDataSet* xs = RunSet(*x, {1.0, 2.0}, false);
    ZDataSet* ys = RunSet(*y, {4.0, 5.0}, false);
    // A second set of the same measurement from another run, used as the target of the rebinding.
    ZDataSet* otherYs = AddRun(*y, {0.0, 1.0}, {6.0, 7.0}, 1, QUuid::createUuid());
    ZDataBundle2D bundle(nullptr);
    Bind(bundle, 0, *x, xs);
    Bind(bundle, 1, *y, ys);
    // Only input 1 is changed. Input 0 is its x/y partner, and its statistics are the ones that
    // must be held.
    const ZDataInput* changed = bundle.GetInputAt(1);
    const ZDataInput* partner = bundle.GetInputAt(0);

    // The order matters: the last change removes the offset adapter that the one before it added.
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"rebinding", [&] { Bind(bundle, 1, *y, otherYs); }},
        {"an adapter added",
         [&] { ASSERT_TRUE(bundle.SetInputAdapterOption(1, AdapterChangeRequest::OffsetRequest(2))); }},
        {"an adapter removed",
         [&] {
             ASSERT_TRUE(bundle.SetInputAdapterOption(
                 1, AdapterChangeRequest::RemoveAdapterRequest(ZDataAdapter::OffsetAdapterType)));
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        // Only the suspensions are cleared. The hold counts carry on, so a hold left over from an
        // earlier change would still be seen.
        log.partnerHeldAtSuspension.clear();
        c.change();
        const std::vector<bool>& held = log.partnerHeldAtSuspension[changed];
        // Needed before the check below, which would hold trivially for an empty list.
        ASSERT_FALSE(held.empty()) << "the changed input's statistics are suspended";
        EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](bool h) { return h; }))
            << "the partner's statistics must wait before the chain changes";
        // Each hold must have been matched by a release, or the partner's statistics would stay
        // stopped.
        EXPECT_EQ(log.holds[partner], 0) << "and count on after";
    }
}

// Both inputs are live and would get sliding windows by hand, so the frozen state is the only
// thing that can keep the chains empty. The recording mode stays 0 too, which means the event is
// ignored as a whole and not just its previews.
TEST_F(BundlePreview, AFrozenBundleIgnoresTheCollection)
{
    PreviewMeasurement* sensor = Add(1011);
    PreviewMeasurement* other = Add(1011);
    ZDataSet* samples = RunSet(*sensor, {1.0, 2.0}, true);
    ZDataSet* samples2 = RunSet(*other, {1.0, 2.0}, true);
    ZDataBundle2D bundle(nullptr);
    Bind(bundle, 0, *sensor, samples);
    Bind(bundle, 1, *other, samples2);
    // Frozen only after binding, so the inputs have their points and nothing but the collection
    // event is held off.
    bundle.SetFrozen(true);

    Collection(2);

    EXPECT_EQ(ChainPreview(bundle, 0), kNone);
    EXPECT_EQ(bundle.GetRecordingMode(), 0);
}

TEST_F(BundlePreview, TheAdapterFactoryMakesEveryKnownTypeAndNothingElse)
{
    struct Case {
        AdapterChangeRequest option;
        qint32 expected;
    };
    const Case cases[] = {
        {AdapterChangeRequest::QuickCalcRequest(2), 1006},
        {AdapterChangeRequest::OffsetRequest(1.5), 1007},
        {AdapterChangeRequest::SmoothingRequest(5), 1010},
        {AdapterChangeRequest::FixedValuePreviewRequest(0, 25, ZDataValue(1.0)), kFixedValue},
        {AdapterChangeRequest::FixedLengthPreviewRequest(4, -2.0), kFixedLength},
        {AdapterChangeRequest::SlidingWindowPreviewRequest(0, 25), kSlidingWindow},
        {AdapterChangeRequest::FixedStringPreviewRequest(0, 25, ZTextValue("a")), kFixedText},
    };
    for (const Case& c : cases) {
        // The caller owns what the factory returns, so the plain pointer goes straight into a
        // unique_ptr.
        std::unique_ptr<ZDataAdapter> made(ZDataBundle::CreateAdapter(c.option));
        ASSERT_NE(made, nullptr) << c.expected;
        EXPECT_EQ(made->GetAdapterType(), c.expected);
    }
    AdapterChangeRequest unknown;
    // A type that no adapter has. The factory answers null rather than falling back to some
    // default adapter.
    unknown.adapterType = 1099;
    EXPECT_EQ(ZDataBundle::CreateAdapter(unknown), nullptr);
}

} // namespace
