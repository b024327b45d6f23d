// The index and frequency axes: their length from the associated data sets and constants, the
// values and searches of their pseudo data set, its empty last value, retargeting and removal,
// the adapter a bundle reads them through, and their fixed answers.
#include "data/measurements/frequency_measurement.h"
#include "data/measurements/index_measurement.h"

#include "data/bundles/index_source_adapters.h"
#include "data/repository/data_storage.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "data/repository/storage_factory.h"
#include "foundation/text_value.h"
#include "tests/data/measurements/axis_fixture.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>

using namespace AxisTest;

// Shared set-up for the axis tests. A test builds its axis as a local and calls
// AssociateFiveAndTwelve when it needs a length, which then comes out as 12, the longer of the two
// sets. five and twelve are null until that call.
class IndexMeasurementTest : public AxisFixture {
protected:
    // Two sets of 5 and 12 points, each tracked by an association of the axis.
    void AssociateFiveAndTwelve(ZIndexMeasurement& axis)
    {
        // The order matters: the retargeting test reaches the source of the 12-point set as
        // sources[1].
        PlainMeasurement& a = AddSource(1);
        PlainMeasurement& b = AddSource(1);
        five = AddExplicitSet(a, QUuid::createUuid(), 1, {0, 1, 2, 3, 4});
        twelve = AddExplicitSet(b, QUuid::createUuid(), 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        axis.AddAssociation(five->GetDataToken());
        axis.AddAssociation(twelve->GetDataToken());
    }

    ZDataSet* five = nullptr;
    ZDataSet* twelve = nullptr;
};

TEST_F(IndexMeasurementTest, TheLongestAssociatedSetGivesTheCountAndPointsCountFromOne)
{
    ZIndexMeasurement index(QUuid::createUuid());
    ZFrequencyMeasurement frequency(QUuid::createUuid());
    EXPECT_EQ(index.GetCount(), 0u);
    AssociateFiveAndTwelve(index);
    frequency.AddAssociation(five->GetDataToken());
    frequency.AddAssociation(twelve->GetDataToken());

    // The frequency axis is handled through a ZIndexMeasurement pointer, so one loop checks both.
    // eleventh is the value at zero-based index 11, the twelfth point: 11 + 1 = 12 on the index
    // axis, but 1.1 on the frequency axis.
    const struct {
        const char* axis;
        ZIndexMeasurement* measurement;
        double eleventh;
    } cases[] = {{"index", &index, 12.0}, {"frequency", &frequency, 1.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axis);
        EXPECT_EQ(c.measurement->GetCount(), 12u);
        ZDataValue value;
        ASSERT_EQ(c.measurement->GetValue(11, value), ZData::NoError);
        EXPECT_DOUBLE_EQ(value.ToDouble(), c.eleventh);
        // Index 12 is one past the end. value still holds the result of the read before it, so the
        // empty check shows that a failed read clears its output.
        EXPECT_EQ(c.measurement->GetValue(12, value), ZData::InvalidIndex);
        EXPECT_TRUE(value.IsEmpty());
        ZTextValue text;
        EXPECT_EQ(c.measurement->GetValueText(12, text), ZData::InvalidIndex);
        EXPECT_TRUE(text.IsEmpty());
    }

    QVector<ZDataValue> values;
    // count goes in as the number wanted and comes back as the number delivered: 5 wanted from
    // index 10 of 12 leaves indexes 10 and 11, so 2.
    quint32 count = 5;
    ASSERT_EQ(index.GetValues(10, count, values), ZData::NoError);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].ToDouble(), 11.0);
    EXPECT_EQ(values[1].ToDouble(), 12.0);
    count = 5;
    EXPECT_EQ(index.GetValues(12, count, values), ZData::InvalidIndex);

    // Appends to an associated set lengthen the axis.
    Append(*twelve, {12, 13});
    // 12 + 2 = 14, with no call on the axis in between.
    EXPECT_EQ(index.GetCount(), 14u);
    EXPECT_EQ(index.GetCommittedCount(), 14u);
}

TEST_F(IndexMeasurementTest, AConstantAloneIsOnePointAndTheFrequencyAxisKeepsNone)
{
    ZIndexMeasurement index(QUuid::createUuid());
    ZFrequencyMeasurement frequency(QUuid::createUuid());
    const ZDataToken constant(QUuid::createUuid(), QUuid(), 100, -1);
    index.AddAssociation(constant);
    // A repeated token must not add a second entry, so one removal below is enough to empty the
    // axis.
    index.AddAssociation(constant);
    frequency.AddAssociation(constant);
    EXPECT_EQ(index.GetSingleValueSources().size(), 1);
    EXPECT_EQ(index.GetCount(), 1u);
    ZDataValue value;
    ASSERT_EQ(index.GetValue(0, value), ZData::NoError);
    EXPECT_EQ(value.ToDouble(), 1.0);
    EXPECT_EQ(frequency.GetCount(), 0u);

    index.RemoveAssociation(constant);
    EXPECT_EQ(index.GetCount(), 0u);
}

TEST_F(IndexMeasurementTest, SearchesTruncateAndStopAtTheEnd)
{
    ZIndexMeasurement index(QUuid::createUuid());
    AssociateFiveAndTwelve(index);
    // The search value is itself taken as the position, without subtracting one: 2.5 truncates to
    // 2, though the point at index 2 reads 3.0, and rounding up gives 3. With 12 points the last
    // index is 11, so a bounded search for 12.0 gives NoIndex, while the unbounded one returns 12.
    const struct {
        double x;
        bool roundUp;
        bool bounded;
        quint32 index;
    } cases[] = {
        {2.5, false, true, 2},   {2.5, true, true, 3},     {12.0, true, true, ZData::NoIndex},
        {11.9, false, true, 11}, {12.0, false, false, 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(index.FindIndex(ZDataValue(c.x), c.roundUp, c.bounded), c.index)
            << c.x << " " << c.roundUp << " " << c.bounded;
    // An imaginary value gives position 0, neither its number 7 nor NoIndex.
    ZDataValue imaginary(7.0);
    imaginary.header = ZDataValue::KindImaginary;
    EXPECT_EQ(index.FindIndex(imaginary, false, true), 0u);
}

TEST_F(IndexMeasurementTest, TheLastValueIsTheCountLessOneAndAnEmptyAxisHasNone)
{
    ZIndexMeasurement index(QUuid::createUuid());
    ZDataValue value(5.0);
    EXPECT_EQ(index.GetLastValue(value), ZData::InvalidIndex);
    // Zero points less one would wrap around to 4294967295 in unsigned 32-bit arithmetic, so an
    // empty axis must be told apart before subtracting.
    EXPECT_TRUE(value.IsEmpty()) << "not 4294967295";
    value = ZDataValue(5.0);
    EXPECT_EQ(index.GetLastValidValue(value), ZData::InvalidIndex);
    EXPECT_TRUE(value.IsEmpty());
    ZTextValue text(QStringLiteral("old"));
    EXPECT_EQ(index.GetLastValueText(text), ZData::InvalidIndex);
    EXPECT_TRUE(text.IsEmpty());

    AssociateFiveAndTwelve(index);
    ASSERT_EQ(index.GetLastValue(value), ZData::NoError);
    // Count less one is 12 - 1 = 11, which differs from the 12.0 that GetValue gives at the last
    // index.
    EXPECT_EQ(value.ToDouble(), 11.0);

    ZFrequencyMeasurement frequency(QUuid::createUuid());
    frequency.AddAssociation(twelve->GetDataToken());
    value = ZDataValue(3.0);
    // This axis has 12 points and still reports no last value. Unlike the empty index axis it
    // leaves the output alone, so a caller must look at the result code.
    EXPECT_EQ(frequency.GetLastValue(value), ZData::UndefinedResult);
    EXPECT_EQ(value.ToDouble(), 3.0) << "left as it was";
}

TEST_F(IndexMeasurementTest, AssociationsFollowRetargetingRemovalAndTheirSourcesDeletion)
{
    ZIndexMeasurement index(QUuid::createUuid());
    AssociateFiveAndTwelve(index);
    ASSERT_EQ(index.CountAssociations(), 2);

    // The association of the 12-point set moves to a set of 3 points of the same source.
    PlainMeasurement& b = *sources[1];
    ZDataSet* three = AddExplicitSet(b, QUuid::createUuid(), 2, {0, 1, 2});
    // The old token finds the association to move. Afterwards the longer of 5 and 3 decides the
    // length, and the 3 points show once the 5-point set is removed.
    index.SetAssociationTrackedDataSet(twelve->GetDataToken(), three->GetDataSetID());
    EXPECT_EQ(index.GetCount(), 5u);

    index.RemoveAssociation(five->GetDataToken());
    EXPECT_EQ(index.CountAssociations(), 1);
    EXPECT_EQ(index.GetCount(), 3u);

    ZData::ZDataSourceDeletedEventArgs deleted;
    deleted.source = &b;
    b.RaiseDataSourceDeleted(deleted);
    EXPECT_EQ(index.CountAssociations(), 0);
    EXPECT_EQ(index.GetCount(), 0u);
}

TEST_F(IndexMeasurementTest, ThePseudoDataSetIsTheMeasurementsOneSet)
{
    ZIndexMeasurement index(QUuid::createUuid());
    const QUuid id = ZIndexMeasurement::kIndexDataSetId;
    EXPECT_EQ(id, QUuid(QStringLiteral("{af301ef8-d96e-4f20-91b8-e0de8a42b7a4}")));
    // The pseudo set is found under kind 7, the number GetDataGroupKind returns, and set number 1.
    // Kind 1 gives a null id.
    EXPECT_TRUE(index.GetLatestDataSetId(1).isNull());
    EXPECT_EQ(index.GetLatestDataSetId(7), id);
    // The axis itself is the reader and the information object of its pseudo set, so the same
    // object comes back from both lookups.
    EXPECT_EQ(index.GetDataSetRead(id), static_cast<ZData::IDataRead*>(&index));
    EXPECT_EQ(index.GetDataSetRead(QUuid::createUuid()), nullptr);
    EXPECT_EQ(index.FindDataSetInfo(7, 1), static_cast<ZData::IDataInfo*>(&index));
    EXPECT_EQ(index.FindDataSetInfo(7, 2), nullptr);
    EXPECT_EQ(index.CountDataSets(13), 1);
    EXPECT_TRUE(index.MatchesToken(ZDataToken(index.GetEUID(), id, 1006, -1)));
    EXPECT_EQ(index.GetSourceType(), 1006);
    EXPECT_EQ(index.GetDataGroupKind(), 7);
    EXPECT_EQ(index.GetIndependentKind(), 3);
    EXPECT_EQ(index.GetIndependentVariableType(), 2);

    AssociateFiveAndTwelve(index);
    // The caller owns the returned adapter. Declared after the axis, it is also destroyed before
    // it.
    std::unique_ptr<ZDataAdapter> adapter(index.CreateDataSetAdapter(id));
    ASSERT_NE(dynamic_cast<ZIndexDataSetAdapter*>(adapter.get()), nullptr);
    EXPECT_EQ(adapter->GetCount(), 12u);
    EXPECT_EQ(index.CreateDataSetAdapter(QUuid::createUuid()), nullptr);

    ZFrequencyMeasurement frequency(QUuid::createUuid());
    const QUuid frequencyId = ZFrequencyMeasurement::kFrequencyDataSetId;
    EXPECT_EQ(frequency.GetSourceType(), 1008);
    EXPECT_EQ(frequency.GetUnit(), 7936);
    EXPECT_EQ(frequency.GetLatestDataSetId(7), frequencyId);
    EXPECT_EQ(frequency.GetName(), QStringLiteral("!Frequency!"));
    std::unique_ptr<ZDataAdapter> frequencyAdapter(frequency.CreateDataSetAdapter(frequencyId));
    EXPECT_NE(dynamic_cast<ZFrequencyDataSetAdapter*>(frequencyAdapter.get()), nullptr);
    // The axes do not share ids: the index id is unknown to the frequency axis, and an unknown id
    // gives null.
    EXPECT_EQ(frequency.CreateDataSetAdapter(id), nullptr);

    index.SetHidden(true);
    EXPECT_FALSE(index.IsSavedWithDocument());
    EXPECT_FALSE(index.IsVisible());
}

TEST_F(IndexMeasurementTest, BlockReadsHandOutNoMoreThanTheBlockLimit)
{
    // A numbered set of computed columns claims far more points than one read may carry.
    PlainMeasurement& source = AddSource(1);
    const quint32 points = kBlockReadLimit + 100;
    auto independent = ZStorageFactory::CreateIndexCache();
    auto dependent = ZStorageFactory::CreateIndexCache();
    // These caches take their length from SetCount, so the set reaches its size without a value
    // being appended. Both columns get the same count.
    independent->SetCount(points);
    dependent->SetCount(points);
    auto set = std::make_unique<ZDataSet>(QUuid::createUuid(), 1, 1, false, 1,
                                          std::move(independent), std::move(dependent), &source);
    ZDataSet* added = set.get();
    source.AddDataSet(std::move(set));
    ZIndexMeasurement index(QUuid::createUuid());
    index.AddAssociation(added->GetDataToken());
    ASSERT_EQ(index.GetCount(), points);

    // The number handed out is the smallest of the number wanted, the points left and the block
    // limit. From 50, kBlockReadLimit + 50 points are left, so the limit decides; from points -
    // 10, ten are left. There first + wanted would wrap around in 32 bits, so the end cannot be
    // found by plain addition.
    const struct {
        quint32 first;
        quint32 wanted;
        quint32 handed;
    } cases[] = {{0, 0xFFFFFFFFu, kBlockReadLimit},
                 {50, points, kBlockReadLimit},
                 {points - 10, 0xFFFFFFFFu, 10},
                 {7, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        QVector<ZDataValue> values;
        quint32 count = c.wanted;
        ASSERT_EQ(index.GetValues(c.first, count, values), ZData::NoError);
        EXPECT_EQ(count, c.handed);
        ASSERT_EQ(quint32(values.size()), c.handed);
        // Values are one more than their index: 3 points from index 7 read 8, 9 and 10, so the
        // last is 7 + 3.
        EXPECT_EQ(values.front().ToDouble(), double(c.first) + 1.0);
        EXPECT_EQ(values.back().ToDouble(), double(c.first) + c.handed);
    }
    QVector<ZTextValue> texts;
    quint32 count = 0xFFFFFFFFu;
    ASSERT_EQ(index.GetValueTexts(points - 3, count, texts), ZData::NoError);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts.back().text, QString::number(points));
}

TEST_F(IndexMeasurementTest, StartAndStopTimesAreThoseOfRunNumberZero)
{
    ZIndexMeasurement index(QUuid::createUuid());
    EXPECT_FALSE(index.GetStartTime().isValid()) << "no run parameters";

    ZDataParameterManager::Create();
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    const QDateTime start(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const QDateTime stop = start.addSecs(90);
    const QUuid zero = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    // Run 3 is added first and starts a day later, so an axis that took the first run, or
    // whichever run it found, would fail the checks on run 0.
    manager->AddRun(other);
    manager->SetParameterValue(other, RunParameterIds::Number, 3u, true);
    manager->SetParameterValue(other, RunParameterIds::StartTime, start.addDays(1), true);
    EXPECT_FALSE(index.GetStartTime().isValid()) << "no run 0 yet";
    manager->AddRun(zero);
    manager->SetParameterValue(zero, RunParameterIds::Number, 0u, true);
    manager->SetParameterValue(zero, RunParameterIds::StartTime, start, true);
    manager->SetParameterValue(zero, RunParameterIds::StopTime, stop, true);

    EXPECT_EQ(index.GetStartTime(), start);
    EXPECT_EQ(index.GetStopTime(), stop);
    ZFrequencyMeasurement frequency(QUuid::createUuid());
    EXPECT_EQ(frequency.GetStopTime(), stop);
    // The manager is a singleton and would outlive this test, so it is destroyed and the parameter
    // store is set to parameters again. The checks above are EXPECT ones, so a failed check does
    // not skip these two lines.
    ZDataParameterManager::Destroy();
    SetRunParameterStore(&parameters);
}
