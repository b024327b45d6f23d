// Measurement data transports: windows of a measurement's set captured as text, bounded by the
// block size or a requested count, and applied into an empty set bit for bit.
#include "data/measurements/measurement_data_transport.h"

#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "tests/data/repository/repository_fixture.h"
#include "tests/data/repository/storage_fixture.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using RepositoryTest::RepositoryFixture;

// AddPoints gives a measurement a set with predictable values, and Decoded turns a window's text
// back into bytes so that single records can be checked. A record takes 12 bytes, the last 8 of
// them a double. As 12 is a multiple of 3, Base64 turns each record into 16 characters without
// padding.
class MeasurementDataTransportTest : public RepositoryFixture {
protected:
    // A set of count points (x = i, y = 10 + i); the last count - committed points provisional.
    ZDataSet* AddPoints(ZDataMeasurement& measurement, quint32 count, quint32 committed,
                        double interval = 0.0, const QUuid& id = QUuid::createUuid())
    {
        auto set = std::make_unique<ZDataSet>(
            id, 1, ZDataSet::kNoGroup, false, ZDataSet::kTimeIndependent,
            interval > 0 ? ZStorageFactory::CreateIntervalCache(interval)
                         : ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), &measurement);
        QVector<ZDataValue> xs, ys;
        for (quint32 i = 0; i < count; ++i) {
            // With an interval the x values start at 2.0 instead of 0, so 0.25 gives 2.0, 2.25,
            // 2.5. The non-zero start lets a test see whether a window carries it.
            xs.append(ZDataValue(interval > 0 ? 2.0 + i * interval : double(i)));
            ys.append(i < committed ? ZDataValue(10.0 + i)
                                    : ZDataValue(StorageTest::kProvisional, 10.0 + i));
        }
        // A count of 0 leaves the set empty, as a target for applying needs. The check is an
        // EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
        if (count > 0) {
            EXPECT_EQ(set->AppendValues(xs, ys), 0u);
        }
        // The pointer is taken before the move, which leaves set null.
        ZDataSet* added = set.get();
        measurement.AddDataSet(std::move(set));
        return added;
    }

    // The records a window's text decodes to.
    static QByteArray Decoded(const ZData::IMeasurementDataTransport& transport)
    {
        return QByteArray::fromBase64(QByteArray(transport.GetData()));
    }
};

TEST_F(MeasurementDataTransportTest, WindowsWithoutRequestedCountAreHeldToTheBlockSize)
{
    ZDataMeasurement* measurement = AddMeasurement(1001);
    ZDataSet* set = AddPoints(*measurement, 1000, 1000);
    struct Case {
        bool noLimit;
        qint32 length;
    };
    // From start 100, 900 of the 1000 points remain. The block size cuts them to 512 unless
    // noLimit is set, and then all 900 are taken.
    for (const Case& c : {Case{false, 512}, Case{true, 900}}) {
        ZMultiMeasurementDataTransport multi(c.noLimit);
        multi.Add(*measurement, *set, 100, 0);
        ASSERT_EQ(multi.GetCount(), 1);
        const auto* window = multi.GetAt(0);
        EXPECT_EQ(window->GetLength(), c.length);
        EXPECT_EQ(window->GetStart(), 100);
        EXPECT_EQ(window->GetKind(), 2);
        // Both columns: 16 characters per record each.
        EXPECT_EQ(std::strlen(window->GetData()), size_t(c.length) * 32);
        EXPECT_TRUE(multi.HasData());
        EXPECT_EQ(window->GetMeasurement(), measurement->GetDataSourceInterface());
    }
}

TEST_F(MeasurementDataTransportTest, RequestedCountAddsTheUncommittedTail)
{
    ZDataMeasurement* measurement = AddMeasurement(1001);
    ZDataSet* set = AddPoints(*measurement, 460, 400);
    ZMultiMeasurementDataTransport multi(false);
    // The 100 requested points run from 300 to the committed end at 400. The 60 provisional points
    // after it are added on top, which makes 160.
    multi.Add(*measurement, *set, 300, 100);
    const auto* window = multi.GetAt(0);
    ASSERT_EQ(window->GetLength(), 160);
    const QByteArray records = Decoded(*window);
    ASSERT_EQ(records.size(), 2 * 160 * 12);
    // The dependent column follows the independent one: 100 committed, then 60 provisional.
    double first = 0.0;
    double last = 0.0;
    // The independent column fills the first 160 * 12 = 1920 bytes, and 4 more bytes lead to the
    // double of the first dependent record. Point 300 holds 10 + 300 = 310, and the last point,
    // 459, holds 469. memcpy is used because the doubles need not be aligned.
    std::memcpy(&first, records.constData() + 160 * 12 + 4, 8);
    std::memcpy(&last, records.constData() + 2 * 160 * 12 - 8, 8);
    EXPECT_EQ(first, 310.0);
    EXPECT_EQ(last, 469.0);
}

TEST_F(MeasurementDataTransportTest, NothingToCaptureGivesAnEmptyWindow)
{
    ZDataMeasurement* measurement = AddMeasurement(1001);
    ZDataSet* set = AddPoints(*measurement, 10, 10);
    ZDataSet* elsewhere = AddPoints(*AddMeasurement(1001), 10, 10);
    ZMultiMeasurementDataTransport multi(false);
    // A start equal to the count is already past the last point, just as 25 is.
    multi.Add(*measurement, *set, 10, 0);
    multi.Add(*measurement, *set, 25, 0);
    // A set the measurement does not hold.
    multi.Add(*measurement, *elsewhere, 0, 0);
    // Negative windows would read as huge unsigned ones.
    multi.Add(*measurement, *set, -3, 0);
    multi.Add(*measurement, *set, 0, -5);
    // Each Add leaves an entry even when it captured nothing, so a reader has to check the length
    // or HasData, not the number of windows.
    ASSERT_EQ(multi.GetCount(), 5);
    for (qint32 i = 0; i < multi.GetCount(); ++i) {
        EXPECT_EQ(multi.GetAt(i)->GetLength(), 0) << i;
        EXPECT_STREQ(multi.GetAt(i)->GetData(), "") << i;
    }
    EXPECT_FALSE(multi.HasData());
    EXPECT_EQ(multi.GetAt(-1), nullptr);
    EXPECT_EQ(multi.GetAt(multi.GetCount()), nullptr);
}

TEST_F(MeasurementDataTransportTest, CapturedWindowsApplyIntoEmptySetsBitForBit)
{
    for (const double interval : {0.25, 0.0}) {
        ZDataMeasurement* from = AddMeasurement(1001);
        ZDataSet* source = AddPoints(*from, 40, 40, interval);
        ZDataMeasurement* to = AddMeasurement(1001);
        const QUuid targetId = QUuid::createUuid();
        ZDataSet* target = AddPoints(*to, 0, 0, interval, targetId);

        ZMultiMeasurementDataTransport captured(false);
        captured.Add(*from, *source, 0, 0);
        const auto* window = captured.GetAt(0);
        ASSERT_EQ(window->GetKind(), interval > 0 ? 1 : 2);
        // Evenly spaced sets are captured as kind 1 and report where x begins, 2.0 here. The
        // others are kind 2 and report 0.0.
        EXPECT_EQ(window->GetIndependentStart(), interval > 0 ? 2.0 : 0.0);

        ZMultiMeasurementDataTransport applied(false);
        // The target is named by measurement id and set id, with the remaining arguments copied
        // from the captured window. captured is declared first and so outlives applied, which
        // keeps the text pointer valid throughout.
        applied.AddFromText(to->GetEUID(), targetId, window->GetStart(), window->GetLength(),
                            window->GetKind(), window->GetData(), window->GetIndependentStart());
        // An id the repository does not know adds nothing.
        applied.AddFromText(QUuid::createUuid(), targetId, 0, 40, 2, window->GetData(), 0.0);
        // An unknown measurement leaves no entry at all, unlike a capture that finds no points.
        ASSERT_EQ(applied.GetCount(), 1);
        repository->ApplyDataTransport(&applied);

        ASSERT_EQ(target->GetFullCount(), 40u) << interval;
        for (quint32 i = 0; i < 40; ++i) {
            ZDataValue x1, x2, y1, y2;
            source->GetIndependentValueFull(i, x1);
            target->GetIndependentValueFull(i, x2);
            source->GetValueFull(i, y1);
            target->GetValueFull(i, y2);
            EXPECT_EQ(x2.ToDouble(), x1.ToDouble()) << interval << " " << i;
            EXPECT_EQ(y2.Kind(), y1.Kind()) << i;
            EXPECT_EQ(y2.ToDouble(), y1.ToDouble()) << i;
        }
    }
}

TEST_F(MeasurementDataTransportTest, RunTransportsTakeTheSensorMeasurementsSetsOfTheRun)
{
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid(), QUuid());
    ASSERT_TRUE(repository->AddDataSource(sensor));
    const QUuid runId = QUuid::createUuid();
    ZDataSet* run = AddRunSet(*sensor, runId, 3);
    QVector<ZDataValue> xs, ys;
    for (int i = 0; i < 20; ++i) {
        xs.append(ZDataValue(double(i)));
        ys.append(ZDataValue(double(i * i)));
    }
    ASSERT_EQ(run->AppendValues(xs, ys), 0u);
    // This set also has 20 points but belongs to no sensor measurement, so the run transport below
    // must leave it out.
    AddPoints(*AddMeasurement(1001), 20, 20);

    std::unique_ptr<ZData::IMultiMeasurementDataTransport> all(
        repository->CreateRunDataTransport(3, false, 0));
    ASSERT_EQ(all->GetCount(), 1);
    EXPECT_EQ(all->GetAt(0)->GetLength(), 20);
    // A run number without sets gives a transport with no windows, not a null pointer.
    std::unique_ptr<ZData::IMultiMeasurementDataTransport> none(
        repository->CreateRunDataTransport(4, false, 0));
    EXPECT_EQ(none->GetCount(), 0);

    // Each pair holds a measurement id and the first point to take: 20 points from 15 leave 5.
    std::unique_ptr<ZData::IMultiMeasurementDataTransport> later(
        repository->CreateRunDataTransportFor(3, false, {{sensor->GetEUID(), 15}}));
    ASSERT_EQ(later->GetCount(), 1);
    EXPECT_EQ(later->GetAt(0)->GetStart(), 15);
    EXPECT_EQ(later->GetAt(0)->GetLength(), 5);
    std::unique_ptr<ZData::IMultiMeasurementDataTransport> empty(
        repository->CreateEmptyDataTransport());
    EXPECT_EQ(empty->GetCount(), 0);
    EXPECT_FALSE(empty->HasData());
}

} // namespace
