// A sensor read from its datasheet: rates, gains, flags, its measurements with the default and
// preferred one, the commands it supports, and the operations on its measurement list.
#include "hardware/macros/computed_macros.h"
#include "tests/hardware/sensor_fixture.h"
#include "tests/support/event_recorder.h"

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

using SensorRecorder = EventRecorder<Kestrom::IKestrom&, Kestrom::SensorEventArgs&>;
using AddedRecorder = EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementAddedEventArgs&>;
using RemovedRecorder = EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementRemovedEventArgs&>;
using MeasurementRecorder = EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementEventArgs&>;

QString SensorXml(int id, const QString& attributes, const QString& children = {})
{
    return QStringLiteral("<Sensor ID=\"%1\" %2>%3</Sensor>").arg(id).arg(attributes, children);
}

QString Measurement(int id, const QString& attributes = {})
{
    return QStringLiteral("<Measurement ID=\"%1\" Type=\"Constant\" %2/>").arg(id).arg(attributes);
}

} // namespace

class VarnicSensorTest : public SensorFixture {};

TEST_F(VarnicSensorTest, RateTextsBecomePeriods)
{
    const struct {
        const char* text;
        double period;
    } cases[] = {
        {"20Hz", 0.05}, {"0Hz", 0.0}, {"10s", 10.0}, {"", 0.1},  {"100ms", 0.0},
        {"1.5Hz", 0.0}, {"0s", 0.0},  {"5", 0.1},    {"z", 0.1}, {"2Hz", 0.5},
    };
    for (const auto& row : cases)
        EXPECT_DOUBLE_EQ(VarnicSensor::PeriodFromRate(QLatin1String(row.text)), row.period)
            << row.text;
}

TEST_F(VarnicSensorTest, DatasheetWithoutRatesTakesTheDefaults)
{
    auto sensor = Sensor(SensorXml(500, {}));
    EXPECT_DOUBLE_EQ(sensor->GetPeriod(true), 0.1);
    EXPECT_DOUBLE_EQ(sensor->GetPeriod(false), 0.1);
    EXPECT_DOUBLE_EQ(sensor->GetDefaultPeriod(), 0.1);
    EXPECT_DOUBLE_EQ(sensor->GetMaxRatePeriod(), 0.1);
    EXPECT_DOUBLE_EQ(sensor->GetMinRatePeriod(), 0.0);
    EXPECT_DOUBLE_EQ(sensor->GetMaxBurstPeriod(), 0.1) << "burst falls back to the maximum rate";
    EXPECT_FALSE(sensor->GetZeroOnStart()) << "a datasheet without ZeroOnStart turns it off";
    EXPECT_EQ(sensor->GetNumInputs(), 1);

    auto rated = Sensor(SensorXml(500, QStringLiteral("DefaultRate=\"20Hz\" MaxRate=\"100Hz\" "
                                                      "MinRate=\"60s\" MaxBurstRate=\"1000Hz\" "
                                                      "ZeroOnStart=\"1\" NumInputs=\"2\"")));
    EXPECT_DOUBLE_EQ(rated->GetPeriod(true), 0.05);
    EXPECT_DOUBLE_EQ(rated->GetMaxRatePeriod(), 0.01);
    EXPECT_DOUBLE_EQ(rated->GetMinRatePeriod(), 60.0);
    EXPECT_DOUBLE_EQ(rated->GetMaxBurstPeriod(), 0.001);
    EXPECT_TRUE(rated->GetZeroOnStart());
    EXPECT_EQ(rated->GetNumInputs(), 2);
}

TEST_F(VarnicSensorTest, GainAttributeGivesGainCode)
{
    const struct {
        const char* gain;
        int code;
    } cases[] = {{"10", 1}, {"100", 2}, {"1000", 3}, {"5", 0}, {"", 0}};
    for (const auto& row : cases) {
        auto sensor = Sensor(SensorXml(500, QStringLiteral("Gain=\"%1\"").arg(row.gain)));
        EXPECT_EQ(sensor->GetGain1(), row.code) << row.gain;
    }
}

TEST_F(VarnicSensorTest, NameComesFromTheStringsOrTheElement)
{
    auto known = Sensor(SensorXml(500, QStringLiteral("Name=\"Raw name\" Model=\"VP-1\"")));
    EXPECT_EQ(known->GetName(), QStringLiteral("Voltage Probe"));
    EXPECT_EQ(known->GetModel(), QStringLiteral("VP-1"));

    auto unknown = Sensor(SensorXml(501, QStringLiteral("Name=\"Raw name\"")));
    EXPECT_EQ(unknown->GetName(), QStringLiteral("Raw name"));

    auto nameless = Sensor(SensorXml(501, QStringLiteral("Name=\"\"")));
    EXPECT_EQ(nameless->GetName(), HardwareStrings().SensorName(501))
        << "an empty Name keeps the localized text";
}

TEST_F(VarnicSensorTest, DefaultMeasurementFollowsTheIdRanges)
{
    const QString internalAB =
        Measurement(1, QStringLiteral("Internal=\"1\"")) + Measurement(2) + Measurement(3);
    const QString internalA = Measurement(1, QStringLiteral("Internal=\"1\"")) + Measurement(2);
    const QString onlyInternal = Measurement(1, QStringLiteral("Internal=\"1\""));
    const struct {
        int id;
        QString children;
        int expectedDefault; // measurement id, 0 for none
    } cases[] = {
        {20100, internalAB, 3}, {30050, internalAB, 3}, {500, internalAB, 2},
        {20100, internalA, 2},  {500, internalA, 2},    {500, onlyInternal, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.id);
        auto sensor = Sensor(SensorXml(row.id, {}, row.children));
        const QVector<Kestrom::IMeasurement*> defaults = sensor->GetDefaultMeasurements();
        if (row.expectedDefault == 0) {
            EXPECT_TRUE(defaults.isEmpty());
            continue;
        }
        ASSERT_EQ(defaults.size(), 1);
        EXPECT_EQ(defaults.first()->GetMeasurementId(), row.expectedDefault);
    }

    auto chosen =
        Sensor(SensorXml(500, {}, Measurement(1) + Measurement(2, "IsDefaultMeas=\"1\"")));
    ASSERT_EQ(chosen->GetDefaultMeasurements().size(), 1);
    EXPECT_EQ(chosen->GetDefaultMeasurements().first()->GetMeasurementId(), 2);

    auto none = Sensor(SensorXml(500, QStringLiteral("NoDefaultMeas=\"1\""), internalAB));
    EXPECT_TRUE(none->GetDefaultMeasurements().isEmpty());
    ASSERT_EQ(none->GetPreferredMeasurements().size(), 1);
    EXPECT_EQ(none->GetPreferredMeasurements().first()->GetMeasurementId(), 2);
}

TEST_F(VarnicSensorTest, OnlyTheTimingAdaptersHideEveryMeasurement)
{
    const QString children = Measurement(1) + Measurement(2);
    for (int id : {1128, 1129, 266, 2055}) {
        SCOPED_TRACE(id);
        auto sensor = Sensor(SensorXml(id, {}, children));
        const bool hidden = id == 1128 || id == 1129;
        EXPECT_TRUE(sensor->IsDigitalAdapter());
        for (VarnicMeasurement* measurement : sensor->Measurements())
            EXPECT_EQ(measurement->IsInternal(), hidden);
    }
}

TEST_F(VarnicSensorTest, SupportedCommandsAndGroupsSetTheSensorUp)
{
    auto masked = Sensor(SensorXml(500, {},
                                   Measurement(1) + QStringLiteral("<SupportedCmd ID=\"64\" "
                                                                   "Size=\"3\"/><SupportedCmd "
                                                                   "ID=\"65\"/>")));
    EXPECT_EQ(masked->GetMaskSize(), 3);
    EXPECT_TRUE(masked->SupportsCmd65());
    EXPECT_FALSE(masked->Measurements().first()->IsAvailable())
        << "a masked sensor waits for its device's mask";

    auto plain = Sensor(SensorXml(500, {}, Measurement(1)));
    EXPECT_EQ(plain->GetMaskSize(), 0);
    EXPECT_TRUE(plain->Measurements().first()->IsAvailable());

    auto ranged = Sensor(SensorXml(650, {}));
    EXPECT_TRUE(ranged->HasGainRanges());
    EXPECT_EQ(ranged->GetRangeKind(), 1);
    EXPECT_EQ(ranged->GetMaxGain(), 100);

    auto ranged3 = Sensor(SensorXml(335, {}));
    EXPECT_FALSE(ranged3->HasGainRanges()) << "only 235 and 243 of group 3 have gain ranges";
    EXPECT_TRUE(ranged3->GetGroup3Flag());

    auto off = Sensor(SensorXml(2200, {}));
    EXPECT_FALSE(off->IsUserTurnedOn()) << "group 22 sensors start switched off";
}

TEST_F(VarnicSensorTest, CalibrationKindsOfTheMeasurementsAreSummarised)
{
    const struct {
        const char* attributes;
        bool calibration;
        bool polynomial;
    } cases[] = {
        {"Type=\"UserCal\"", true, false},
        {"Type=\"FactoryCal\"", false, false},
        {"Type=\"Direct\" UserCalType=\"Polynomial:1\"", true, true},
        {"Type=\"Direct\" UserCalType=\"Ysi\"", true, false},
        {"Type=\"Direct\" UserCalType=\"Constant\"", true, false},
        {"Type=\"Direct\"", false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.attributes);
        auto sensor = Sensor(SensorXml(
            500, {},
            QStringLiteral("<Measurement ID=\"1\" %1/>").arg(QLatin1String(row.attributes))));
        EXPECT_EQ(sensor->HasCalibration(), row.calibration);
        EXPECT_EQ(sensor->HasPolynomialCalibration(), row.polynomial);
    }
}

TEST_F(VarnicSensorTest, MacroListFollowsDependenciesAndGivesTheRecordLength)
{
    auto sensor = Sensor(
        SensorXml(500, {},
                  QStringLiteral("<Measurement ID=\"3\" Type=\"LinearConv\" Inputs=\"1\"/>"
                                 "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\"/>"
                                 "<Measurement ID=\"2\" Type=\"RawAnalog\" DataSize=\"4\"/>")));
    EXPECT_EQ(sensor->GetRecordLength(), 6);
    ASSERT_EQ(sensor->Macros().size(), 3);
    QVector<int> order;
    for (const VarnicMeasurementMacro* macro : sensor->Macros())
        order.append(macro->measurement->GetMeasurementId());
    EXPECT_EQ(order, (QVector<int>{1, 2, 3}));
    EXPECT_EQ(sensor->IndexOfRawMeasurement(sensor->FindMeasurementById(2)), 1);
    EXPECT_EQ(sensor->IndexOfRawMeasurement(sensor->FindMeasurementById(3)), -1);
}

TEST_F(VarnicSensorTest, RenameAnnouncesOnlyAChange)
{
    auto sensor = Sensor(SensorXml(500, {}));
    SensorRecorder renamed(Root().SensorRenamed);
    sensor->SetName(sensor->GetName());
    EXPECT_EQ(renamed.Count(), 0);
    sensor->SetName(QStringLiteral("Left probe"));
    ASSERT_EQ(renamed.Count(), 1);
    EXPECT_EQ(renamed.Last().args.Sensor, sensor.get());
}

TEST_F(VarnicSensorTest, CustomTimerTakesTheNextIdAndIsAnnouncedInOrder)
{
    auto sensor = Sensor(SensorXml(500, {}, Measurement(1) + Measurement(2) + Measurement(3)));
    QStringList order;
    SensorRecorder changing(Root().MeasurementListChanging);
    AddedRecorder added(Root().MeasurementAdded);
    SensorRecorder changed(Root().MeasurementListChanged);
    changing.OnRaise([&](auto&, auto&) { order << QStringLiteral("changing"); });
    added.OnRaise([&](auto&, auto&) { order << QStringLiteral("added"); });
    changed.OnRaise([&](auto&, auto&) { order << QStringLiteral("changed"); });

    VarnicMeasurement* timer = sensor->AddCustomTimer(QString(), true);
    EXPECT_EQ(timer->GetName(), QStringLiteral("Custom Timer #4"));
    EXPECT_EQ(timer->GetMeasurementId(), 4);
    EXPECT_EQ(timer->GetUnitType(), 256);
    EXPECT_TRUE(timer->IsVisible());
    EXPECT_TRUE(dynamic_cast<VarnicMacroCustomTimer*>(timer->GetMacro()));
    EXPECT_EQ(order, (QStringList{"changing", "added", "changed"}));
    EXPECT_FALSE(added.Last().args.Flag);
    EXPECT_EQ(sensor->Macros().size(), 4);

    VarnicMeasurement* named = sensor->AddCustomTimer(QStringLiteral("Gate time"), false);
    EXPECT_EQ(named->GetName(), QStringLiteral("Gate time"));
    EXPECT_EQ(order.size(), 3) << "an unannounced timer raises nothing";
}

TEST_F(VarnicSensorTest, MeasurementStateRaisesTheMatchingEvent)
{
    auto sensor = Sensor(SensorXml(500, {}, Measurement(1, QStringLiteral("Internal=\"1\""))));
    VarnicMeasurement* measurement = sensor->FindMeasurementById(1);
    AddedRecorder added(Root().MeasurementAdded);
    RemovedRecorder removed(Root().MeasurementRemoved);
    MeasurementRecorder changed(Root().MeasurementChanged);

    EXPECT_FALSE(sensor->SetMeasurementState(9, true, true, false, 0));
    EXPECT_TRUE(sensor->SetMeasurementState(1, true, true, false, 0));
    ASSERT_EQ(added.Count(), 1);
    EXPECT_TRUE(added.Last().args.Flag);
    EXPECT_FALSE(measurement->IsInternal());
    EXPECT_EQ(changed.Count(), 0);

    EXPECT_TRUE(sensor->SetMeasurementState(1, true, true, true, 0));
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(added.Count(), 1);

    EXPECT_TRUE(sensor->SetMeasurementState(1, false, false, false, 1));
    ASSERT_EQ(removed.Count(), 1);
    EXPECT_TRUE(removed.Last().args.Keep);
    EXPECT_TRUE(measurement->IsInternal());
    EXPECT_FALSE(measurement->IsDataEnabled());

    EXPECT_TRUE(sensor->SetMeasurementState(1, true, false, false, 0));
    EXPECT_EQ(added.Count() + removed.Count() + changed.Count(), 3) << "half states are quiet";
}

TEST_F(VarnicSensorTest, RemovingAMeasurementKeepsOrDeletesIt)
{
    auto sensor = Sensor(SensorXml(500, {}, Measurement(1) + Measurement(2)));
    RemovedRecorder removed(Root().MeasurementRemoved);
    VarnicMeasurement* first = sensor->FindMeasurementById(1);

    EXPECT_TRUE(sensor->RemoveMeasurement(first, true));
    EXPECT_TRUE(first->IsInternal());
    EXPECT_EQ(sensor->Measurements().size(), 2);
    EXPECT_TRUE(removed.Last().args.Keep);

    EXPECT_TRUE(sensor->RemoveMeasurement(sensor->FindMeasurementById(2), false));
    EXPECT_EQ(sensor->Measurements().size(), 1);
    EXPECT_EQ(sensor->Macros().size(), 1) << "the deleted measurement's macro left the list";
    EXPECT_FALSE(removed.Last().args.Keep);

    VarnicMeasurement stranger;
    EXPECT_FALSE(sensor->RemoveMeasurement(&stranger, false));
    EXPECT_TRUE(sensor->ShowMeasurement(first));
    EXPECT_FALSE(first->IsInternal());
}

TEST_F(VarnicSensorTest, ChannelLabelNamesTheUnconnectedPositionOrTheChannels)
{
    ScriptedInterface* interface = AddListed(4);
    VarnicSensor* pair = interface->PlaceSensor(0, 500, 2);
    auto* byOrdinal = new VarnicMeasurement;
    pair->AddMeasurement(byOrdinal);
    byOrdinal->LoadDefinition(Element(Measurement(1, QStringLiteral("Ordinal=\"2\""))));

    EXPECT_EQ(pair->GetChannelLabel(),
              QStringLiteral("%1 and %2")
                  .arg(interface->Channel(0)->GetLongName(), interface->Channel(1)->GetLongName()));
    EXPECT_EQ(byOrdinal->GetChannelLabel(), interface->Channel(1)->GetLongName());

    auto* parked = Sensor(SensorXml(500, {})).release();
    Root().AddUnconnectedSensor(parked);
    EXPECT_EQ(parked->GetChannelLabel(), QStringLiteral("Unconnected 1"));
}

TEST_F(VarnicSensorTest, ReplaceChannelsMovesTheSensorAndItsProbe)
{
    ScriptedInterface* interface = AddListed(4);
    VarnicSensor* sensor = interface->PlaceSensor(0, 500);
    VarnicInterfaceChannel* from = interface->Channel(0);
    VarnicInterfaceChannel* to = interface->Channel(2);
    from->SetProbe(100);

    EXPECT_FALSE(sensor->ReplaceChannels({from}, {to, interface->Channel(3)}));
    EXPECT_EQ(from->GetSensor(), sensor) << "lists of different lengths change nothing";

    EXPECT_TRUE(sensor->ReplaceChannels({from}, {to}));
    EXPECT_EQ(to->GetSensor(), sensor);
    EXPECT_EQ(to->GetProbeId(), 100);
    EXPECT_EQ(from->GetSensor(), nullptr);
    EXPECT_EQ(from->GetProbeId(), 0);
    EXPECT_EQ(sensor->GetChannels(), (QVector<VarnicInterfaceChannel*>{to}));
}

TEST_F(VarnicSensorTest, DiscardQueryDecidesUnlessPinnedOrAPhotogateTimer)
{
    auto sensor = Sensor(SensorXml(500, {}));
    EXPECT_FALSE(sensor->CanBeDiscarded()) << "nobody answered";

    EventRecorder<Kestrom::IKestrom&, Kestrom::SensorQueryEventArgs&> query(
        Root().SensorDiscardQuery);
    query.OnRaise([](auto&, Kestrom::SensorQueryEventArgs& args) { args.Answer = true; });
    EXPECT_TRUE(sensor->CanBeDiscarded());
    sensor->SetPinned(true);
    EXPECT_FALSE(sensor->CanBeDiscarded());
    EXPECT_EQ(query.Count(), 1) << "a pinned sensor is not asked about";

    auto timer = Sensor(SensorXml(500, QStringLiteral("IsPhotogateTimer=\"1\"")));
    EXPECT_FALSE(timer->CanBeDiscarded());
}

TEST_F(VarnicSensorTest, FactoryCalibrationsFillTheFactoryMacrosInOrder)
{
    auto sensor = Sensor(SensorXml(500, {},
                                   QStringLiteral("<Measurement ID=\"1\" Type=\"FactoryCal\"/>"
                                                  "<Measurement ID=\"2\" Type=\"UserCal\"/>"
                                                  "<Measurement ID=\"3\" Type=\"FactoryCal\"/>")));
    EXPECT_EQ(sensor->CountFactoryCalibrated(), 2);
    const double records[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(sensor->ApplyFactoryCalibrations(2, records));
    EXPECT_EQ(sensor->FindMeasurementById(3)->GetMacro()->params[3], 8.0);
    EXPECT_EQ(sensor->FindMeasurementById(2)->GetMacro()->params[0], 0.0);
    EXPECT_FALSE(sensor->ApplyFactoryCalibrations(3, records)) << "only two can take records";
}
