// The repository following the hardware: sensor measurements made for offered measurements,
// deleted and restored with them, kept with their data when their device goes, bound again when
// it returns, and the answers to the hardware's queries.
#include "data/measurements/time_measurement.h"
#include "data/repository/data_set.h"
#include "data/repository/hardware_binding.h"
#include "tests/data/repository/run_fixture.h"

#include <limits>

namespace {

using namespace RunTest;

using SensorStateRecorder =
    TestSupport::EventRecorder<ZData::ISensorMeasurement*, ZData::ZSensorMeasurementEventArgs&>;

class HardwareBindingTest : public RunFixture {
protected:
    // A derived measurement of the source, as a calculation page makes one.
    ZSensorMeasurement* Derive(ZSensorMeasurement* parent, const QString& name)
    {
        ZDataToken token;
        repository->CreateDerivedSensorMeasurement(token, parent, name);
        return SensorSource(token.EUID());
    }
    // A recorded run with one point in every set of a run measurement.
    QUuid Record(TestSupport::FakeMeasurement& measurement, qint32 number)
    {
        control->BeginRun(1, number, QString(), 1, 0.0, false, std::numeric_limits<double>::max());
        const QUuid runId = repository->GetRunState().runId;
        measurement.Start(root);
        Stream(measurement, {{0.0, 21.5}});
        measurement.Stop(root);
        control->EndRun();
        return runId;
    }
    int SensorSourceCount() const { return SourceTypes().count(1000); }
    bool Query(TestSupport::FakeMeasurement& measurement)
    {
        Kestrom::MeasurementQueryEventArgs args(&measurement, false);
        root.MeasurementQuery.Raise(root, args);
        return args.Answer;
    }
};

TEST_F(HardwareBindingTest, AnOfferedMeasurementGetsASourceOfItsIdBoundToIt)
{
    RepositoryTest::SourceAddedRecorder added(repository->SourceAddedEvent);
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Temperature"));
    repository->SetAllSensorMeasurementsInUse(true);

    ZSensorMeasurement* source = Offer(hardware);

    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetHardwareMeasurement(), &hardware);
    EXPECT_EQ(source->GetLongName(), QStringLiteral("Temperature"));
    EXPECT_TRUE(source->IsReadyToCollect());
    EXPECT_EQ(source->GetUseCount(), 1) << "created in use while all are";
    ASSERT_EQ(added.Count(), 1);
    EXPECT_EQ(added.Last().args.source, source->GetDataSourceInterface());
    EXPECT_TRUE(repository->GetMasterTime()->IsAssociatedWith(source->GetDataToken()));

    Offer(hardware);
    EXPECT_EQ(SensorSourceCount(), 1) << "one source per id";
    Kestrom::MeasurementAddedEventArgs none(nullptr, false);
    root.MeasurementAdded.Raise(root, none);
    EXPECT_EQ(added.Count(), 1);
}

TEST_F(HardwareBindingTest, AMeasurementThatMayComeBackKeepsItsOneSourceDataAndDerivedOnes)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("pH"));
    ZSensorMeasurement* source = Offer(hardware);
    ZSensorMeasurement* derived = Derive(source, QStringLiteral("pH change"));
    ASSERT_NE(derived, nullptr);
    const QUuid runId = Record(hardware, 1);
    RepositoryTest::SourceDeletedRecorder deleted(repository->SourceDeletedEvent);
    RepositoryTest::SourceUndeletedRecorder undeleted(repository->SourceUndeletedEvent);

    Remove(hardware, true);

    ASSERT_EQ(deleted.Count(), 2);
    EXPECT_EQ(deleted.Raises()[0].args.source, derived->GetDataSourceInterface());
    EXPECT_EQ(deleted.Raises()[1].args.source, source->GetDataSourceInterface());
    EXPECT_TRUE(deleted.Last().args.undoable);
    EXPECT_TRUE(source->IsDeleted());
    EXPECT_EQ(source->GetHardwareMeasurement(), nullptr);
    EXPECT_EQ(derived->GetHardwareMeasurement(), nullptr);

    Kestrom::MeasurementEventArgs back(&hardware);
    root.MeasurementChanged.Raise(root, back);

    EXPECT_EQ(SensorSource(hardware.uuid), source) << "the same source returns";
    EXPECT_EQ(SensorSourceCount(), 2);
    EXPECT_FALSE(source->IsDeleted());
    EXPECT_FALSE(derived->IsDeleted());
    EXPECT_EQ(source->GetHardwareMeasurement(), &hardware);
    EXPECT_EQ(derived->GetHardwareMeasurement(), &hardware);
    ASSERT_GE(undeleted.Count(), 1);
    EXPECT_EQ(undeleted.Raises()[0].args.source, source->GetDataSourceInterface());
    ASSERT_NE(source->GetDataSet(runId), nullptr);
    EXPECT_EQ(source->GetDataSet(runId)->GetCount(), 1u);

    // Added again with the comes-back flag after a second removal: the same restore.
    Remove(hardware, true);
    Offer(hardware, true);
    EXPECT_EQ(SensorSource(hardware.uuid), source);
    EXPECT_FALSE(source->IsDeleted());
}

TEST_F(HardwareBindingTest, AMeasurementRemovedForGoodWithoutDataTakesItsSourcesWithIt)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Flow"));
    ZSensorMeasurement* source = Offer(hardware);
    ZSensorMeasurement* derived = Derive(source, QStringLiteral("Flow rate"));
    const ZDataToken token = source->GetDataToken();
    RepositoryTest::SourceDeletedRecorder deleted(repository->SourceDeletedEvent);
    QList<ZData::IDataSource*> order;
    deleted.OnRaise([&](ZData::IRepository&, ZData::ZDataSourceDeletedEventArgs& args) {
        order.append(args.source);
        EXPECT_FALSE(args.undoable);
    });
    const ZData::IDataSource* derivedFace = derived->GetDataSourceInterface();
    const ZData::IDataSource* sourceFace = source->GetDataSourceInterface();

    Remove(hardware, false);

    EXPECT_EQ(order, (QList<ZData::IDataSource*>{const_cast<ZData::IDataSource*>(derivedFace),
                                                 const_cast<ZData::IDataSource*>(sourceFace)}));
    EXPECT_EQ(SensorSourceCount(), 0);
    EXPECT_FALSE(repository->GetMasterTime()->IsAssociatedWith(token));
}

TEST_F(HardwareBindingTest, RecordedDataStaysWhenTheDeviceGoesAndTheSameMeasurementBindsAgain)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Current"));
    TestSupport::FakeMeasurement& unused = NewHardware(sensor, QStringLiteral("Charge"));
    ZSensorMeasurement* source = Offer(hardware);
    ZSensorMeasurement* derived = Derive(source, QStringLiteral("Current squared"));
    const QUuid runId = Record(hardware, 1);
    // Offered after the run, it holds no data set.
    ASSERT_NE(Offer(unused), nullptr);
    RepositoryTest::SourceDeletedRecorder deleted(repository->SourceDeletedEvent);
    SensorStateRecorder unavailable(source->HardwareUnavailable);
    sensor.connected = false;

    // The sensor goes with its interface: its measurements are removed for good.
    Remove(hardware, false);
    Remove(unused, false);

    ASSERT_EQ(SensorSource(hardware.uuid), source) << "kept, not deleted";
    EXPECT_FALSE(source->IsDeleted());
    EXPECT_EQ(source->GetHardwareMeasurement(), nullptr);
    EXPECT_EQ(SensorSource(derived->GetEUID()), derived);
    EXPECT_EQ(derived->GetHardwareMeasurement(), nullptr);
    EXPECT_EQ(SensorSource(unused.uuid), nullptr) << "nothing recorded, nothing kept";
    ASSERT_EQ(deleted.Count(), 1);
    EXPECT_FALSE(deleted.Last().args.undoable);
    EXPECT_EQ(unavailable.Count(), 1);
    ZDataSet* set = source->GetDataSet(runId);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetCount(), 1u);
    EXPECT_EQ(set->GetStreamProvider(), nullptr);
    EXPECT_TRUE(control->HasRunData(1, 1));

    // The same measurement returns (the device's saved identity): bound again, no second one.
    sensor.connected = true;
    SensorStateRecorder available(source->HardwareAvailable);
    Offer(hardware);
    EXPECT_EQ(SensorSourceCount(), 2);
    EXPECT_EQ(source->GetHardwareMeasurement(), &hardware);
    EXPECT_EQ(derived->GetHardwareMeasurement(), &hardware);
    EXPECT_EQ(available.Count(), 1);
    const QUuid second = Record(hardware, 2);
    ASSERT_NE(source->GetDataSet(second), nullptr);
    EXPECT_EQ(source->GetDataSet(second)->GetCount(), 1u);
}

TEST_F(HardwareBindingTest, ADeviceThatGoesWhileRecordingClosesTheRunOfItsKeptSource)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Angle"));
    ZSensorMeasurement* source = Offer(hardware);
    control->BeginRun(1, 1, QString(), 1, 0.0, false, std::numeric_limits<double>::max());
    ZDataSet* set = source->GetCurrentDataSet();
    ASSERT_NE(set, nullptr);
    hardware.Start(root);
    Stream(hardware, {{0.0, 1.0}, {0.5, 2.0}});

    Remove(hardware, false);

    EXPECT_EQ(source->GetCurrentDataSet(), nullptr);
    EXPECT_EQ(set->GetStreamProvider(), nullptr) << "nothing listens to a stream that is gone";
    EXPECT_EQ(set->GetCount(), 2u) << "the collection that never ended is kept";
    control->EndRun();
    EXPECT_EQ(set->GetCount(), 2u);
}

TEST_F(HardwareBindingTest, TheHardwareMayChangeOnlyWhatHoldsNothingAndIsUnused)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Mass"));
    TestSupport::FakeMeasurement stranger;
    ZSensorMeasurement* source = Offer(hardware);
    auto sensorQuery = [&] {
        Kestrom::SensorQueryEventArgs args(&sensor, false);
        root.SensorDiscardQuery.Raise(root, args);
        return args.Answer;
    };

    EXPECT_TRUE(Query(stranger));
    EXPECT_TRUE(Query(hardware));
    EXPECT_TRUE(sensorQuery());
    source->AddUse();
    EXPECT_FALSE(Query(hardware)) << "in use, even without data";
    EXPECT_FALSE(sensorQuery());
    source->RemoveUse();
    Record(hardware, 1);
    EXPECT_FALSE(Query(hardware));
    EXPECT_FALSE(sensorQuery());

    TestSupport::FakeSensor bare;
    Kestrom::SensorQueryEventArgs noMeasurements(&bare, false);
    root.SensorDiscardQuery.Raise(root, noMeasurements);
    EXPECT_TRUE(noMeasurements.Answer);
}

TEST_F(HardwareBindingTest, StateLabelAndBatchNoticesReachTheBoundSources)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Distance"));
    ZSensorMeasurement* source = Offer(hardware);
    SensorStateRecorder available(source->HardwareAvailable);

    Kestrom::MeasurementEventArgs enabled(&hardware);
    root.MeasurementEnabled.Raise(root, enabled);
    root.MeasurementDisabled.Raise(root, enabled);
    Kestrom::SensorEventArgs attached(&sensor);
    root.SensorAttached.Raise(root, attached);
    root.SensorChannelsChanged.Raise(root, attached);
    EXPECT_EQ(available.Count(), 4);

    hardware.channelLabel = QStringLiteral("CH 2");
    root.SensorLocationChanged.Raise(root, attached);
    EXPECT_EQ(source->GetQualifierText(), QStringLiteral("CH 2"));
    hardware.channelLabel.clear();
    sensor.channelLabel = QStringLiteral("B");
    root.SensorLocationChanged.Raise(root, attached);
    EXPECT_EQ(source->GetQualifierText(), QStringLiteral("B")) << "the sensor's label stands in";

    root.MeasurementListChanging.Raise(root, attached);
    EXPECT_TRUE(repository->GetMasterTime()->IsInBulkChange());
    EXPECT_TRUE(repository->GetMasterDateTime()->IsInBulkChange());
    root.MeasurementListChanged.Raise(root, attached);
    EXPECT_FALSE(repository->GetMasterTime()->IsInBulkChange());
    root.SensorNotice1.Raise(root, attached);
    EXPECT_TRUE(repository->GetMasterDateTime()->IsInBulkChange());
    root.SensorNotice2.Raise(root, attached);
    EXPECT_FALSE(repository->GetMasterDateTime()->IsInBulkChange());
}

// The interface stays while its device goes and comes back, and its sensor with it: the bound
// source hears each change, so what shows its state (an axis caption's warning) follows.
TEST_F(HardwareBindingTest, ASensorThatGoesAndComesBackWithItsInterfaceTellsItsSources)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Intensity"));
    ZSensorMeasurement* source = Offer(hardware);
    SensorStateRecorder available(source->HardwareAvailable);
    SensorStateRecorder unavailable(source->HardwareUnavailable);
    Kestrom::SensorEventArgs args(&sensor);

    sensor.connected = false;
    root.SensorDisconnected.Raise(root, args);
    EXPECT_EQ(unavailable.Count(), 1);
    EXPECT_EQ(available.Count(), 0);
    EXPECT_FALSE(source->IsReadyToCollect());

    sensor.connected = true;
    root.SensorConnected.Raise(root, args);
    EXPECT_EQ(available.Count(), 1);
    EXPECT_EQ(unavailable.Count(), 1);
    EXPECT_EQ(source->GetHardwareMeasurement(), &hardware);
}

TEST_F(HardwareBindingTest, TwoMeasurementsOfOneKindFromTwoSensorsShowTheirLabels)
{
    TestSupport::FakeSensor& first = NewSensor(1500);
    TestSupport::FakeSensor& second = NewSensor(1500);
    TestSupport::FakeMeasurement& a = NewHardware(first, QStringLiteral("Temperature"));
    TestSupport::FakeMeasurement& b = NewHardware(second, QStringLiteral("Temperature"));
    a.channelLabel = QStringLiteral("CH 1");
    b.channelLabel = QStringLiteral("CH 2");
    ZSensorMeasurement* one = Offer(a);
    EXPECT_FALSE(one->GetQualifierFlag());
    ZSensorMeasurement* two = Offer(b);
    EXPECT_TRUE(one->GetQualifierFlag());
    EXPECT_TRUE(two->GetQualifierFlag());
    Remove(b, false);
    EXPECT_FALSE(one->GetQualifierFlag());
}

TEST_F(HardwareBindingTest, ATwoColourDeviceSwitchesTheColourOfMeasurementsWithoutData)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& left = NewHardware(sensor, QStringLiteral("Left"));
    TestSupport::FakeMeasurement& right = NewHardware(sensor, QStringLiteral("Right"));
    for (TestSupport::FakeMeasurement* m : {&left, &right}) {
        m->usesPreferredColor = true;
        m->preferredColor = ZRepositoryHardwareBinding::kRed;
    }
    ZSensorMeasurement* a = Offer(left);
    ZSensorMeasurement* b = Offer(right);
    TestSupport::FakeInterface device;
    device.kind = ZRepositoryHardwareBinding::kTwoColourInterfaceKind;
    device.sensors = {&sensor};
    auto change = [&](int oldSubtype, int newSubtype) {
        Kestrom::InterfaceSubtypeChangedEventArgs args(&device, oldSubtype, newSubtype);
        root.InterfaceSubtypeChanged.Raise(root, args);
    };

    change(1, 2);
    EXPECT_EQ(a->GetPreferredColor(), ZRepositoryHardwareBinding::kRed) << "red is subtype 1's";
    change(2, 1);
    EXPECT_EQ(a->GetPreferredColor(), ZRepositoryHardwareBinding::kBlue);
    EXPECT_EQ(b->GetPreferredColor(), ZRepositoryHardwareBinding::kBlue);
    change(1, 2);
    EXPECT_EQ(a->GetPreferredColor(), ZRepositoryHardwareBinding::kRed);

    device.kind = 1028;
    change(2, 1);
    EXPECT_EQ(a->GetPreferredColor(), ZRepositoryHardwareBinding::kRed) << "another kind";
    device.kind = ZRepositoryHardwareBinding::kTwoColourInterfaceKind;

    Record(left, 1);
    change(2, 1);
    EXPECT_EQ(a->GetPreferredColor(), ZRepositoryHardwareBinding::kRed) << "one holds data";
    EXPECT_EQ(b->GetPreferredColor(), ZRepositoryHardwareBinding::kRed);
}

TEST_F(HardwareBindingTest, TheBindingEndsWithTheRepository)
{
    ZDataRepository::Shutdown();
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Gone"));
    Kestrom::MeasurementAddedEventArgs args(&hardware, false);
    root.MeasurementAdded.Raise(root, args);
    EXPECT_EQ(root.MeasurementAdded.Count(), 0u);
}

} // namespace
