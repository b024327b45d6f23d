// The sensor measurement: what it takes from the hardware measurement it is bound to, the
// hardware's colour and digit changes, names decorated with the channel, the customizable
// measurement written back to the device, run control, and the saved user settings.
#include "tests/data/measurements/measurement_fixture.h"

#include "data/repository/run_parameters.h"
#include "tests/data/repository/data_set_fixture.h"
#include "tests/support/data/test_units.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <limits>

using namespace MeasurementTest;

namespace {

using SensorNameRecorder =
    TestSupport::EventRecorder<ZData::IDataSource*, ZData::ZNameChangedEventArgs&>;
using HardwareRecorder =
    TestSupport::EventRecorder<ZData::ISensorMeasurement*, ZData::ZSensorMeasurementEventArgs&>;

constexpr double kNoStop = std::numeric_limits<double>::max();

std::vector<double> Values(const ZDataSet& set)
{
    std::vector<double> values;
    for (quint32 i = 0; i < set.GetFullCount(); ++i) {
        ZDataValue v;
        EXPECT_EQ(set.GetValueFull(i, v), quint32(ZData::NoError));
        values.push_back(v.ToDouble());
    }
    return values;
}

} // namespace

class SensorMeasurementTest : public SensorFixture {};

TEST_F(SensorMeasurementTest, BindingTakesTheHardwaresDescription)
{
    EXPECT_FALSE(measurement->AttachHardwareMeasurement(nullptr));
    ASSERT_TRUE(measurement->AttachHardwareMeasurement(&hardware));
    TestSupport::FakeMeasurement other;
    EXPECT_FALSE(measurement->AttachHardwareMeasurement(&other)) << "bound already";

    EXPECT_EQ(measurement->GetDataGroupKind(), 1);
    EXPECT_EQ(measurement->GetBaseUnit(), 512);
    EXPECT_EQ(measurement->GetUnit(), 512);
    EXPECT_EQ(measurement->GetGenericType(), 34);
    EXPECT_EQ(measurement->GetLongName(), QStringLiteral("Temperature"));
    EXPECT_EQ(measurement->GetMeasurementName(), QStringLiteral("Temperature"));
    EXPECT_EQ(measurement->GetShortName(), QStringLiteral("Temp"));
    EXPECT_EQ(measurement->GetSymbolName(), QStringLiteral("T"));
    EXPECT_EQ(measurement->GetDefaultMinimumDisplayValue(), -5.0);
    EXPECT_EQ(measurement->GetDefaultMaximumDisplayValue(), 45.0);
    EXPECT_EQ(measurement->GetDefaultAccuracy(), 0.25);
    EXPECT_EQ(measurement->GetNumberFormatter().GetOutputFormatMode(), 2);
    EXPECT_EQ(measurement->GetNumberFormatter().GetDigits(), 3);
    EXPECT_EQ(measurement->GetResolution(), 1e-6);
    ZDataValue low, high;
    EXPECT_EQ(measurement->GetValueRange(low, high), ZData::NoError);
    EXPECT_EQ(high.ToDouble(), 10.0);

    measurement->DetachHardwareMeasurement();
    EXPECT_EQ(measurement->GetValueRange(low, high), ZData::NoDataConnection);
    EXPECT_EQ(measurement->GetResolution(), 1e-8);
    EXPECT_FALSE(measurement->IsReadyToCollect());
}

TEST_F(SensorMeasurementTest, TheUnitPreferenceChoosesTheDisplayUnit)
{
    TestUnits::Install();
    sensor.id = TestUnits::SensorType;
    hardware.measurementId = TestUnits::TemperatureMeasurement;
    struct Case {
        int preference;
        int unit;
    };
    // The hardware shows kelvin; the catalogue's units of the measurement are Celsius, and
    // Fahrenheit in the second unit system.
    hardware.defaultUnit = TestUnits::Kelvin;
    for (const Case c : {Case{-1, TestUnits::Kelvin}, Case{0, TestUnits::Celsius},
                         Case{1, TestUnits::Fahrenheit}}) {
        SCOPED_TRACE(c.preference);
        repository.unitPreference = c.preference;
        ZSensorMeasurement bound(hardware.uuid);
        ASSERT_TRUE(bound.AttachHardwareMeasurement(&hardware));
        EXPECT_EQ(bound.GetUnit(), c.unit);
    }
}

TEST_F(SensorMeasurementTest, AStandInKeepsItsOwnNamesAndShowsItself)
{
    hardware.visible = false;
    hardware.unitType = 0;
    hardware.channelLabel = QStringLiteral("CH1");
    ZSensorMeasurement standIn(hardware.uuid, QUuid::createUuid());
    standIn.SetLongName(QStringLiteral("Own"));
    ASSERT_TRUE(standIn.AttachHardwareMeasurement(&hardware));
    EXPECT_EQ(standIn.GetLongName(), QStringLiteral("Own"));
    EXPECT_TRUE(standIn.GetShortName().isEmpty());
    EXPECT_TRUE(standIn.IsVisible());
    EXPECT_TRUE(standIn.GetQualifierText().isEmpty());
    EXPECT_FALSE(standIn.GetShowUnits()) << "a measurement without unit shows none";
}

TEST_F(SensorMeasurementTest, HardwareColoursAndDigitsAreFollowedUntilTheirOwnAreSet)
{
    Attach();
    ZDataSet* set = Begin(ZDataMeasurement::kModeContinuous);
    measurement->EndRun(kNoStop);

    hardware.ChangePreferredColor(true, 0xFF123456u);
    EXPECT_TRUE(measurement->GetUsePreferredColor());
    EXPECT_EQ(set->GetColor(), 0xFF123456u) << "the run sets take the colour";
    hardware.ChangePreferredColor(true, 0xFF654321u);
    EXPECT_EQ(measurement->GetPreferredColor(), 0xFF123456u)
        << "ignored while the measurement already uses its preferred colour";

    hardware.ChangeDigits(5);
    EXPECT_EQ(measurement->GetNumberFormatter().GetDigits(), 5);
    ZNumberFormatter own = measurement->GetNumberFormatter();
    own.SetDigits(1);
    measurement->SetNumberFormatter(own);
    EXPECT_TRUE(measurement->GetUserChangedDigitsCount());
    EXPECT_FALSE(measurement->GetUserChangedOutputFormatMode());
    hardware.ChangeDigits(4);
    EXPECT_EQ(measurement->GetNumberFormatter().GetDigits(), 1);
}

TEST_F(SensorMeasurementTest, NamesAreDecoratedWithTheChannel)
{
    hardware.channelLabel = QStringLiteral("CH2");
    Attach();
    EXPECT_EQ(measurement->GetDisplayLongName(), QStringLiteral("Temperature"));
    measurement->SetQualifierFlag(true);
    EXPECT_EQ(measurement->GetDisplayLongName(), QStringLiteral("Temperature (CH2)"));
    EXPECT_EQ(measurement->GetDisplayShortName(), QStringLiteral("Temp (CH2)"));
    EXPECT_TRUE(measurement->MatchesLongName(QStringLiteral("Temperature (CH2)")));
    EXPECT_TRUE(measurement->MatchesLongName(QStringLiteral("Temperature")));

    SensorNameRecorder names(measurement->NameChanged);
    measurement->SetQualifierOption(true);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names.Last().args.oldName, QStringLiteral("T"));
    EXPECT_EQ(names.Last().args.newName, QStringLiteral("T\n(CH2)"));
    EXPECT_EQ(names.Last().args.nameKind, 3);

    EXPECT_EQ(measurement->GetName(ZDataSource::kShortName, 0x1 | ZDataSource::kWithSymbol),
              QStringLiteral("Temp (CH2) (T)"));
    sensor.channelLabel = QStringLiteral("Port A");
    EXPECT_EQ(measurement->GetDisplayLongName(), QStringLiteral("Temperature\n(Port A)"))
        << "the sensor's channel label comes first";
}

TEST_F(SensorMeasurementTest, TheCustomizableMeasurementWritesItsNamesAndUnitToTheDevice)
{
    TestSupport::RecordingCalibration calibration;
    hardware.calibration = &calibration;
    Attach();
    measurement->SetCustomGenMeasTypeString(QStringLiteral("Dose"));
    measurement->SetCustomUnit(QStringLiteral("Gy"), 0);
    EXPECT_TRUE(calibration.calls.isEmpty()) << "only one measurement may be customised";
    EXPECT_NE(measurement->GetUnitName(), QStringLiteral("Gy"));

    sensor.id = ZSensorMeasurement::kCustomizableSensorType;
    hardware.measurementId = ZSensorMeasurement::kCustomizableMeasurementId;
    ASSERT_TRUE(measurement->HasCustomizableMeasurement());
    measurement->SetCustomGenMeasTypeString(QStringLiteral("Dose"));
    measurement->SetCustomUnit(QStringLiteral("Gy"), 0);
    measurement->SetGenericTypeAndUnit(35, 513, true, 0);
    EXPECT_EQ(calibration.calls, QStringList({QStringLiteral("SetCustomText 1000 Dose"),
                                              QStringLiteral("SetCustomUnitText Gy"),
                                              QStringLiteral("SetCustomText 35 "),
                                              QStringLiteral("SetUnitCode 513")}));
    EXPECT_EQ(measurement->GetGenericType(), 35);
    EXPECT_EQ(measurement->GetUnit(), 513);
}

TEST_F(SensorMeasurementTest, BeginRunMakesTheRunsSetOnlyWhenReady)
{
    AddedRecorder added(measurement->DataSetAdded);
    sensor.connected = false;
    EXPECT_EQ(Begin(ZDataMeasurement::kModeManual), nullptr);
    EXPECT_EQ(measurement->GetRecordingMode(), ZDataMeasurement::kModeNone);
    EXPECT_EQ(added.Count(), 0);
    sensor.connected = true;

    struct Case {
        const char* name;
        qint32 mode, kind;
        double stop;
        bool live;
        qint32 expectedKind;
        int independentStorage;
        double endLimit;
        bool preview;
    };
    const double none = std::numeric_limits<double>::max();
    const Case cases[] = {
        {"continuous", 1, 1, 0.0, true, 1, kIntervalStorage, none, false},
        {"calibration run", 1, 1536, 0.0, true, 1536, kIntervalStorage, none, false},
        {"other kind", 1, 7, 12.5, false, 1, kIntervalStorage, 12.5, false},
        {"manual", 2, 1, 0.0, true, 1, kDataStorage, none, true},
        {"pre-start", 4, 1, 0.0, true, 1, kIntervalStorage, none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runId = QUuid::createUuid();
        ZDataSet* set = Begin(c.mode, c.stop, c.kind, c.live);
        ASSERT_TRUE(set);
        EXPECT_EQ(added.Last().args.dataSet, set);
        EXPECT_EQ(set->GetDataSetID(), runId);
        EXPECT_EQ(set->GetDataGroupKind(), c.expectedKind);
        EXPECT_EQ(set->GetDataGroupNumber(), runNumber);
        EXPECT_TRUE(set->IsReadOnly());
        EXPECT_EQ(set->GetSegment(0)->GetIndependentStorage()->GetStorageType(),
                  c.independentStorage);
        EXPECT_EQ(set->GetEndLimit(), c.endLimit);
        EXPECT_EQ(measurement->HasEndLimit(), c.stop != 0.0);
        EXPECT_EQ(set->IsPreviewAppendMode(), c.preview);
        EXPECT_EQ(set->IsCollecting(), c.live);
        EXPECT_EQ(set->IsUpdating(), !c.live);
        EXPECT_EQ(measurement->IsFixedRate(), c.mode != 2);
        EXPECT_EQ(measurement->GetSamplePeriod(), c.mode == 2 ? 0.0 : 0.5);
        EXPECT_EQ(measurement->KeepPoint(0, ZDataValue(1.0)),
                  c.mode == 2 ? quint32(ZData::InvalidIndex) : quint32(ZData::InvalidOperation));
        measurement->EndRun(kNoStop);
    }
    EXPECT_EQ(repository.estimatedPeriods.first(), 0.5);
}

TEST_F(SensorMeasurementTest, EndPreStartArmsTheTrimAtTheSnappedTriggerTime)
{
    struct Case {
        double period, start, trimmedAt;
    };
    // A trigger time whose grid count no integer holds is taken as it is.
    for (const Case c : {Case{0.5, 3.14159, 3.0}, Case{0.0, 3.14159, 3.14159},
                         Case{0.5, 1e19, 1e19}}) {
        SCOPED_TRACE(testing::Message() << c.period << " " << c.start);
        hardware.samplePeriod = c.period;
        runId = QUuid::createUuid();
        ZDataSet* set = Begin(ZDataMeasurement::kModePreStart);
        ASSERT_TRUE(set);
        measurement->EndPreStart(c.start, 0.5, ZDataMeasurement::kModeContinuous, kNoStop);
        double start = 0, preTime = 0, endLimit = -1;
        ASSERT_TRUE(set->GetPendingTrim(start, preTime, endLimit));
        EXPECT_DOUBLE_EQ(start, c.trimmedAt);
        EXPECT_EQ(preTime, 0.5);
        EXPECT_FALSE(measurement->IsFinishingRun());
        EXPECT_EQ(measurement->GetRecordingMode(), ZDataMeasurement::kModeContinuous);
        measurement->EndRun(kNoStop);
        EXPECT_FALSE(set->IsUpdateTimerActive());
    }
}

TEST_F(SensorMeasurementTest, EndRunClosesTheRunButNotWhileReplaying)
{
    ZDataSet* first = Begin(ZDataMeasurement::kModeContinuous);
    ASSERT_TRUE(first);
    hardware.Stream({{0.0, 20.0}, {0.5, 21.0}});
    measurement->EndRun(kNoStop);
    EXPECT_EQ(first->GetCount(), 2u);
    EXPECT_FALSE(first->IsCollecting());
    EXPECT_EQ(hardware.newData.Count(), 0u) << "the stream is let go";
    EXPECT_EQ(measurement->GetCurrentDataSet(), nullptr);
    hardware.Stream({{1.0, 22.0}});
    EXPECT_EQ(first->GetCount(), 2u);

    const QUuid firstRun = runId;
    runId = QUuid::createUuid();
    ZDataSet* second = Begin(ZDataMeasurement::kModeContinuous);
    DataSetTest::ManualReplayClock clock;
    measurement->StartReplay(firstRun, &clock);
    ASSERT_TRUE(measurement->IsReplaying());
    measurement->EndRun(kNoStop);
    EXPECT_EQ(measurement->GetRecordingMode(), ZDataMeasurement::kModeContinuous);
    EXPECT_EQ(measurement->GetCurrentDataSet(), first);
    hardware.Stream({{0.0, 1.0}});
    EXPECT_EQ(second->GetCount(), 1u) << "the recording run still takes the stream";
    measurement->StopReplay();
}

TEST_F(SensorMeasurementTest, ContinueRunAppendsASegmentToARunThatHoldsValues)
{
    ZDataSet* set = Begin(ZDataMeasurement::kModeContinuous);
    hardware.Stream({{0.0, 1.0}, {0.5, 2.0}});
    measurement->EndRun(kNoStop);

    measurement->DeferDataSetEvents();
    measurement->ContinueRun(runId, ZDataMeasurement::kModeContinuous);
    measurement->DeliverDeferredEvents();
    EXPECT_EQ(measurement->GetCurrentDataSet(), set);
    EXPECT_EQ(set->GetSegmentCount(), 2);
    hardware.Stream({{1.0, 3.0}});
    EXPECT_EQ(set->GetCount(), 3u);
    EXPECT_TRUE(set->IsCollecting());
}

// The end of a run keeps what was recorded, whether or not the stream announced its stop first,
// and a continued run keeps the points of its earlier recording.
TEST_F(SensorMeasurementTest, EndRunKeepsTheRecordedPointsWhetherOrNotTheStreamStopped)
{
    for (const bool stopAnnounced : {true, false}) {
        SCOPED_TRACE(stopAnnounced ? "stop announced" : "stop never announced");
        runId = QUuid::createUuid();
        ZDataSet* set = Begin(ZDataMeasurement::kModeContinuous);
        ASSERT_TRUE(set);
        hardware.Start(root);
        hardware.Stream({{0.0, 1.0}, {0.5, 2.0}});
        if (stopAnnounced)
            hardware.Stop(root);
        measurement->EndRun(kNoStop);
        EXPECT_EQ(Values(*set), (std::vector<double>{1.0, 2.0}));
        EXPECT_EQ(set->GetSegmentCount(), 1);
        EXPECT_FALSE(set->IsCollectionActive());

        measurement->DeferDataSetEvents();
        measurement->ContinueRun(runId, ZDataMeasurement::kModeContinuous);
        measurement->DeliverDeferredEvents();
        ASSERT_EQ(set->GetSegmentCount(), 2);
        hardware.Start(root);
        hardware.Stream({{1.0, 3.0}});
        if (stopAnnounced)
            hardware.Stop(root);
        measurement->EndRun(kNoStop);
        EXPECT_EQ(Values(*set), (std::vector<double>{1.0, 2.0, 3.0}));
        EXPECT_EQ(set->GetSegmentCount(), 2);
    }

    // A continued run that received nothing leaves the run as it was.
    ZDataSet* set = measurement->GetDataSet(runId);
    ASSERT_TRUE(set);
    measurement->DeferDataSetEvents();
    measurement->ContinueRun(runId, ZDataMeasurement::kModeContinuous);
    measurement->DeliverDeferredEvents();
    hardware.Start(root);
    measurement->EndRun(kNoStop);
    EXPECT_EQ(Values(*set), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(set->GetSegmentCount(), 2);
}

TEST_F(SensorMeasurementTest, ARunDeletedFromItsOwnChangeHandlerLetsGoOfTheStream)
{
    ZDataSet* set = Begin(ZDataMeasurement::kModeContinuous);
    ASSERT_TRUE(set);
    int changes = 0;
    TestSupport::EventRecorder<ZDataSet*, ZData::ZDataChangedEventArgs&> own(set->DataChanged);
    own.OnRaise([&](ZDataSet*, ZData::ZDataChangedEventArgs&) {
        ++changes;
        // As the repository deletes a run: deferred, then delivered.
        measurement->DeferDataSetEvents();
        measurement->DeleteDataSet(runId, false);
        measurement->DeliverDeferredEvents();
    });
    hardware.Start(root);
    hardware.Stream({{0.0, 1.0}});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(measurement->GetDataSet(runId), nullptr);
    EXPECT_EQ(measurement->GetCurrentDataSet(), nullptr);
    EXPECT_EQ(hardware.newData.Count(), 0u);
    hardware.Stream({{0.5, 2.0}});
    hardware.Stop(root);
    measurement->EndRun(kNoStop);
    EXPECT_EQ(changes, 1);
}

TEST_F(SensorMeasurementTest, HardwareQueriesAnswerFromTheSensor)
{
    Attach();
    bool state = true;
    sensor.id = ZSensorMeasurement::kReportedSensorType;
    sensor.group3Flag = true;
    EXPECT_TRUE(measurement->QueryHardwareState(state));
    EXPECT_TRUE(state);
    EXPECT_FALSE(measurement->IsSensorUnflagged());

    sensor.group3Flag = false;
    ZDataSet* set = Begin(ZDataMeasurement::kModeContinuous);
    ASSERT_TRUE(set);
    EXPECT_EQ(measurement->GetRunSamplePeriod(runId), 0.0) << "no rates yet";
    parameters.runs[runId][RunParameterIds::Rates] =
        QVariantMap{{sensor.uuid.toString(), 0.25}, {QUuid::createUuid().toString(), 1.0}};
    EXPECT_EQ(measurement->GetRunSamplePeriod(runId), 0.25);
    EXPECT_EQ(measurement->GetRunSamplePeriod(QUuid::createUuid()), 0.0);

    HardwareRecorder available(measurement->HardwareAvailable);
    HardwareRecorder unavailable(measurement->HardwareUnavailable);
    measurement->RaiseHardwareStateEvent();
    sensor.connected = false;
    measurement->RaiseHardwareStateEvent();
    EXPECT_EQ(available.Count(), 1);
    EXPECT_EQ(unavailable.Count(), 1);
    EXPECT_EQ(available.Last().args.measurement, measurement.get());
}

TEST_F(SensorMeasurementTest, SavesTheUsersSideAndReadsItBack)
{
    QDomDocument document;
    QDomElement unbound = document.createElement(QStringLiteral("DataSource"));
    measurement->Save(unbound);
    for (const char* name : {"LongNameDiffers", "ShortNameDiffers", "SymbolNameDiffers"})
        EXPECT_FALSE(unbound.hasAttribute(QLatin1String(name))) << name;

    Attach();
    measurement->SetLongName(QStringLiteral("Bath temperature"));
    measurement->SetQualifierText(QStringLiteral("CH3"));
    measurement->SetQualifierFlag(true);
    QDomElement bound = document.createElement(QStringLiteral("DataSource"));
    measurement->Save(bound);
    EXPECT_EQ(bound.attribute(QStringLiteral("LongNameDiffers")), QStringLiteral("TRUE"));
    EXPECT_FALSE(bound.hasAttribute(QStringLiteral("ShortNameDiffers")));
    EXPECT_EQ(bound.attribute(QStringLiteral("DataGroup")), QStringLiteral("1"));

    // Read while bound to a measurement whose precision differs from the saved format: the
    // format counts as the user's.
    bound.removeAttribute(QStringLiteral("UserChangedDigitsCount"));
    bound.setAttribute(QStringLiteral("GenericType"), 99);
    hardware.precision = 6;
    ZSensorMeasurement loaded(hardware.uuid);
    ASSERT_TRUE(loaded.AttachHardwareMeasurement(&hardware));
    loaded.Load(bound);
    EXPECT_TRUE(loaded.GetUserChangedDigitsCount());
    EXPECT_EQ(loaded.GetLongName(), QStringLiteral("Bath temperature"));
    EXPECT_EQ(loaded.GetQualifierText(), QStringLiteral("CH3"));
    EXPECT_TRUE(loaded.GetQualifierFlag());
    EXPECT_EQ(loaded.GetGenericType(), 34) << "the hardware's type stays";
}

// Opened while its device is away, a measurement still knows what its data is: the saved type
// and which measurement of which sensor it came from. A bound one answers from its hardware.
TEST_F(SensorMeasurementTest, WithoutItsDeviceALoadedMeasurementKeepsItsTypeAndHardwareIdentity)
{
    sensor.id = 237;
    hardware.measurementId = 5;
    hardware.measType = 49;
    ZSensorMeasurement bound(hardware.uuid);
    ASSERT_TRUE(bound.AttachHardwareMeasurement(&hardware));
    int sensorId = -1;
    int measurementId = -1;
    ASSERT_TRUE(bound.GetHardwareIdentity(sensorId, measurementId));
    EXPECT_EQ(sensorId, 237);
    EXPECT_EQ(measurementId, 5);
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("DataSource"));
    bound.Save(saved);
    bound.DetachHardwareMeasurement();
    ASSERT_TRUE(bound.GetHardwareIdentity(sensorId, measurementId)) << "kept after the binding";

    ZSensorMeasurement reopened;
    EXPECT_FALSE(reopened.GetHardwareIdentity(sensorId, measurementId));
    reopened.Load(saved);
    EXPECT_EQ(reopened.GetHardwareMeasurement(), nullptr);
    EXPECT_EQ(reopened.GetGenericType(), 49);
    sensorId = measurementId = -1;
    ASSERT_TRUE(reopened.GetHardwareIdentity(sensorId, measurementId));
    EXPECT_EQ(sensorId, 237);
    EXPECT_EQ(measurementId, 5);
    // Saved again without the device, the identity stays in the document.
    QDomElement again = document.createElement(QStringLiteral("DataSource"));
    reopened.Save(again);
    EXPECT_EQ(again.attribute(QStringLiteral("HardwareSensorID")), QStringLiteral("237"));
    EXPECT_EQ(again.attribute(QStringLiteral("HardwareMeasurementID")), QStringLiteral("5"));
}

TEST_F(SensorMeasurementTest, DestructionAnnouncesTheSetsAndTheSourceDeleted)
{
    ZDataSet* set = Begin(ZDataMeasurement::kModeContinuous);
    ASSERT_TRUE(set);
    measurement->EndRun(kNoStop);
    DeletedRecorder deleted(measurement->DataSetDeleted);
    TestSupport::EventRecorder<ZData::IDataSource*, ZData::ZDataSourceDeletedEventArgs&> gone(
        measurement->DataSourceDeleted);
    measurement->DeferDataSetEvents();
    measurement.reset();
    EXPECT_EQ(deleted.Count(), 1) << "announced at once, also while deferred";
    EXPECT_EQ(gone.Count(), 1);
}
