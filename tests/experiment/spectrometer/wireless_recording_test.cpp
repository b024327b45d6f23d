// Simulated wireless sensors on the program's road: selected by their model names, found by name
// through a scanner and connected by the hardware root's wireless back-end, recorded by the
// experiment control into a run, a log the sensor kept harvested into a run at its own period,
// and the weather sensor's compass given the declination of an authored magnetic model.
#include "backends/ble_interface.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/experiment_settings.h"
#include "experiment/settings/settings_factory.h"
#include "foundation/namespace_factory.h"
#include "foundation/settings.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/root/interface_factory.h"
#include "platform/ble/simulated_ble_peripheral.h"
#include "platform/devices/simulated_wireless_sensor.h"
#include "platform/key_state.h"
#include "platform/magnetic/geoid_grid.h"
#include "platform/magnetic/magnetic_model.h"
#include "tests/support/ble/peripheral_ble_device.h"
#include "tests/support/event_recorder.h"
#include "tests/support/recording_awake.h"
#include "tests/support/spectrometer/repository_rig.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "transports/blebase/ble_scanner.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QtEndian>

using ExperimentControls::ZExperimentControl;
using Platform::SimulatedWirelessSensor;

namespace {

// Takes simulated sensors from advertisement to stored data and checks the outcome against values
// worked out in the tests. The fixture puts its own scanner in the scanner list and links an
// experiment control to the hardware root and the repository. Past the selection test, a sensor is
// advertised first, then connected by name through the root, and only then recorded, harvested or
// asked for its compass constant. Samples are read back from the repository by measurement UUID
// and run number. Held keys come from a fixture member, so a test decides whether Shift is down
// while a connection is made.
class WirelessRoadScanner : public ZBLEScanner {
public:
    bool Advertise(const QString&) override { return false; }
    // Nothing is discovered here; devices come in through AddDevice, which the using declaration
    // below makes callable from the fixture.
    void UpdateDeviceList(QList<DeviceDescription>&) override {}
    using ZBLEScanner::AddDevice;
};

class WirelessRoadKeys : public Platform::IKeyStateProvider {
public:
    // Any key other than Shift reads as released, so the real keyboard has no influence on a
    // connection.
    bool IsKeyHeld(Qt::Key key) const override { return key == Qt::Key_Shift && shift; }
    bool shift = false;
};

// Cuts the advertised name at the first '>', so "Name 12>XY" would give "Name 12". Without a '>'
// indexOf returns -1, and left(-1) keeps the whole string.
QString WirelessRoadName(SimulatedWirelessSensor::Model model)
{
    const QString advertised = SimulatedWirelessSensor::AdvertisedNameOf(model);
    return advertised.left(advertised.indexOf(QLatin1Char('>')));
}

class WirelessRecording : public SpectrometerTest::RepositoryRig {
protected:
    void SetUp() override
    {
        RepositoryRig::SetUp();
        RegisterWirelessInterfaces();
        BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
        Platform::SetKeyStateProvider(&keys);
        // The recording test looks its run up as number 1, so numbers used by earlier tests must
        // not carry over.
        ZNumberedObjectID::ClearNumbering();
        ExperimentControls::ZExperimentControlLinks links;
        links.hardware = VarnicHardware::GetInstance();
        links.repository = ZDataRepository::Instance();
        links.runControl = ZDataRepository::RunControl();
        links.parameters = ZDataRepository::ParameterControl();
        links.settings = &factory;
        links.awake = &awake;
        control = std::make_unique<ZExperimentControl>(links);
        control->Start();
        control->CreateSettings(1, false);
        control->SetActiveSettings(1);
        // The cast leaves null if the active settings are of another type; a test that uses them
        // has to assert this first.
        settings =
            dynamic_cast<ExperimentControls::ZExperimentSettings*>(control->GetActiveSettings());
    }
    // The control is stopped and destroyed while the hardware and repository it was linked to are
    // still set up. The key provider and the scanner are fixture members known elsewhere by
    // address, so both are withdrawn here, before the fixture is destroyed.
    void TearDown() override
    {
        control->StopCollection();
        control->Stop();
        control.reset();
        RepositoryRig::TearDown();
        Platform::SetKeyStateProvider(nullptr);
        BleScannerList::Remove(&scanner);
        scanner.RemoveDevices(nullptr);
    }

    // The root's wireless interface of the model, connected by name and polled once.
    BLEInterface* ConnectThroughRoot(SimulatedWirelessSensor::Model model)
    {
        auto* created = dynamic_cast<BLEInterface*>(
            Root().CreateInterface(SimulatedWirelessSensor::KindOf(model), 0));
        // Covers both a kind for which the root creates no BLEInterface and a name that cannot be
        // connected; callers assert on the null.
        if (!created || !created->ConnectToDevice(WirelessRoadName(model)))
            return nullptr;
        created->PollForConnections();
        return created;
    }

    // The returned handle is the same sensor that the scanner's device wraps, so a test can set
    // its log or position before connecting and make it produce samples afterwards.
    std::shared_ptr<SimulatedWirelessSensor> Advertise(SimulatedWirelessSensor::Model model)
    {
        auto sensor = std::make_shared<SimulatedWirelessSensor>(model);
        scanner.AddDevice(new TestSupport::PeripheralBleDevice(sensor));
        return sensor;
    }

    // Goes from the hardware measurement to its repository counterpart by UUID, then to the data
    // set of the given run. The result can be null, so callers check it before reading a count.
    const ZDataSet* SetOfRun(const VarnicMeasurement* measurement, int run) const
    {
        auto* source = dynamic_cast<ZSensorMeasurement*>(ZDataRepository::ToDataMeasurement(
            ZDataRepository::Instance()->FindSensorMeasurement(measurement->GetUuid())));
        return source ? source->FindDataSet(1, run) : nullptr;
    }

    ExperimentControls::ZSettingsFactory factory;
    TestSupport::RecordingAwake awake;
    // Declared after the factory and the awake object whose addresses it is given, so that it
    // would also be destroyed before them.
    std::unique_ptr<ZExperimentControl> control;
    ExperimentControls::ZExperimentSettings* settings = nullptr;
    ZInterfaceFactoryScope interfaces;
    WirelessRoadScanner scanner;
    WirelessRoadKeys keys;
};

} // namespace

TEST_F(WirelessRecording, TheSimulatedModelsAreSelectedByName)
{
    Platform::RegisterSimulatedWirelessSensors();
    // The peripherals are expected in the order of the names asked for: index 0 is the temperature
    // sensor, index 1 the weather sensor.
    const auto peripherals = Platform::CreateSimulatedBlePeripherals(
        {QStringLiteral("wireless-temperature"), QStringLiteral("wireless-weather")});
    ASSERT_EQ(peripherals.size(), 2);
    auto* temperature = dynamic_cast<SimulatedWirelessSensor*>(peripherals[0].get());
    auto* weather = dynamic_cast<SimulatedWirelessSensor*>(peripherals[1].get());
    ASSERT_TRUE(temperature && weather);
    EXPECT_EQ(temperature->GetModel(), SimulatedWirelessSensor::Model::Temperature);
    EXPECT_EQ(weather->GetModel(), SimulatedWirelessSensor::Model::Weather);
}

TEST_F(WirelessRecording, RecordingThreeSecondsAtATenthGivesTheSimulatedTemperatures)
{
    ASSERT_NE(settings, nullptr);
    auto device = Advertise(SimulatedWirelessSensor::Model::Temperature);
    BLEInterface* interface = ConnectThroughRoot(SimulatedWirelessSensor::Model::Temperature);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->GetKind(), 1025);
    VarnicSensor* sensor = interface->Channels().first()->GetSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->GetId(), SimulatedWirelessSensor::TemperatureSensorId);
    VarnicMeasurement* temperature = sensor->FindMeasurementById(1);
    ASSERT_NE(temperature, nullptr);
    settings->SetActiveSensor(QUuid(), false);
    // A period of 0.1 s, which has to arrive at the sensor as 100000 microseconds.
    settings->SetCommonSamplingRate(SamplingRate(0.1, 256));

    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    // The sensor must have worked through what the start sent before its sampling state and period
    // are read.
    ASSERT_TRUE(device->WaitIdle());
    ASSERT_TRUE(device->IsSampling());
    EXPECT_EQ(device->SamplePeriodUs(0), 100000u);
    // Three seconds of samples at a tenth of a second.
    device->Produce(30);
    // Each try polls the interfaces itself and looks the set up afresh, since the set may not
    // exist on the first tries. Waiting for 29 rather than 30 leaves room for one sample at the
    // edge of the run.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        const ZDataSet* set = SetOfRun(temperature, 1);
        return set && set->GetCount() >= 29;
    }));
    control->StopCollection();
    ASSERT_TRUE(device->WaitIdle());
    EXPECT_FALSE(device->IsSampling());

    const ZDataSet* set = SetOfRun(temperature, 1);
    ASSERT_NE(set, nullptr);
    ASSERT_GE(set->GetCount(), 29u);
    ASSERT_LE(set->GetCount(), 31u);
    for (quint32 k = 0; k < set->GetCount(); ++k) {
        ZDataValue time;
        ZDataValue value;
        set->GetIndependentValue(k, time);
        set->GetValue(k, value);
        // Time counts from the first sample: k = 29 gives 2.9 s and a value of 20.29.
        EXPECT_NEAR(time.ToDouble(), 0.1 * k, 1e-9) << k;
        EXPECT_NEAR(value.ToDouble(), 20.0 + k / 100.0, 1e-9) << k;
    }
}

TEST_F(WirelessRecording, AHarvestedLogBecomesARunAtItsPeriodAndStartTime)
{
    auto device = Advertise(SimulatedWirelessSensor::Model::Temperature);
    const quint64 start = 1767225600000ull; // 2026-01-01 00:00 UTC
    QByteArray log;
    // A block is a tag byte, a length byte and the payload. The length has one byte, so a payload
    // may not exceed 255 bytes.
    const auto block = [&log](int tag, const QByteArray& payload) {
        log.append(char(tag));
        log.append(char(payload.size()));
        log.append(payload);
    };
    QByteArray startBytes(8, '\0');
    qToLittleEndian<quint64>(start, startBytes.data());
    QByteArray period(5, '\0');
    // The first of the five bytes stays zero and the period follows little-endian: 500000
    // microseconds, or 0.5 s.
    qToLittleEndian<quint32>(500000, period.data() + 1);
    QByteArray samples;
    for (int i = 0; i < 12; ++i) {
        // Hundredths of a degree, low byte first: 2150 goes out as 0x66 0x08 and stands for 21.50.
        const quint16 value = quint16(2150 + 5 * i);
        samples.append(char(value & 0xFF));
        samples.append(char(value >> 8));
    }
    block(1, QByteArray(1, '\x01'));
    block(2, startBytes);
    block(4, period);
    // The 24 sample bytes are split after an odd count on purpose: the sixth sample has its low
    // byte at the end of this block and its high byte at the start of the next. Reading the blocks
    // separately would garble it and what follows.
    block(64, samples.left(11));
    block(64, samples.mid(11));
    block(3, QByteArray());
    // Logged, but not flagged as new: Shift held at the connection asks all the same.
    device->SetLogImage(log, false);
    keys.shift = true;
    // Has to listen before the connection is made, because the question is raised while
    // connecting.
    TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::ConnectAndHarvestDataQueryEventArgs&>
        asked(Root().ConnectAndHarvestDataQuery);
    BLEInterface* interface = ConnectThroughRoot(SimulatedWirelessSensor::Model::Temperature);
    // Shift matters only during the connection, so it is released before the harvest.
    keys.shift = false;
    ASSERT_NE(interface, nullptr);
    ASSERT_EQ(asked.Count(), 1);
    EXPECT_NE(interface->GetSecondDriver(), nullptr);

    VarnicSensor* sensor = interface->Channels().first()->GetSensor();
    ASSERT_NE(sensor, nullptr);
    VarnicMeasurement* temperature = sensor->FindMeasurementById(1);
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartHarvestingData({sensor}, run, false));
    EXPECT_EQ(sensor->GetLogStartTime(), qint64(start));
    EXPECT_DOUBLE_EQ(sensor->GetPeriod(true), 0.5);

    // No polling loop comes first: the harvested samples must already be in the repository when
    // StartHarvestingData returns.
    const ZDataSet* set = SetOfRun(temperature, run.Number());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetCount(), 12u);
    for (quint32 k = 0; k < set->GetCount(); ++k) {
        ZDataValue time;
        ZDataValue value;
        set->GetIndependentValue(k, time);
        set->GetValue(k, value);
        // The last sample, k = 11, was logged as 2205 and is expected at 5.5 s with 22.05.
        EXPECT_NEAR(time.ToDouble(), 0.5 * k, 1e-9) << k;
        EXPECT_NEAR(value.ToDouble(), 21.5 + 0.05 * k, 1e-9) << k;
    }
}

TEST_F(WirelessRecording, TheWeatherSensorsCompassGetsTheAuthoredModelsDeclination)
{
    // A tilted dipole: the declination it gives differs from zero and from the shipped model.
    TestSupport::TempFolder resources;
    ASSERT_TRUE(QDir(resources.Path()).mkpath(QStringLiteral("WorldMagneticModel")));
    QFile file(resources.Path() + QStringLiteral("/WorldMagneticModel/WMM.COF"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first row is the axial term; the second adds the equatorial terms that tilt the dipole.
    // The yearly rates are zero, so the field does not drift with the date of the test run. The
    // row of nines ends the table.
    file.write("2025.0  TEST-DIPOLE  01/01/2025\n"
               "  1  0  -29000.0      0.0      0.0      0.0\n"
               "  1  1   -3000.0   6000.0      0.0      0.0\n" +
               QByteArray(48, '9') + '\n');
    file.close();
    // The resource path and the sensor's position are both set before connecting, because the
    // declination is already expected to be settled after the connection.
    SetCommonResourcePath(resources.Path());

    auto device = Advertise(SimulatedWirelessSensor::Model::Weather);
    device->SetPosition(40.0, -105.0, 1600.0);
    BLEInterface* interface = ConnectThroughRoot(SimulatedWirelessSensor::Model::Weather);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->GetKind(), 1036);
    EXPECT_FALSE(interface->IsDeclinationPending());
    VarnicSensor* compass = interface->Channels()[1]->GetSensor();
    ASSERT_NE(compass, nullptr);
    ASSERT_EQ(compass->GetId(), SimulatedWirelessSensor::CompassSensorId);
    VarnicMeasurement* declination =
        compass->FindMeasurementByType(VarnicMeasurement::ConstDeclination);
    ASSERT_NE(declination, nullptr);

    QString error;
    // Longitude comes before latitude here, and the height is in kilometres: the 1600 m given to
    // the sensor become 1.6.
    const std::optional<double> expected =
        MagneticDeclination(resources.Path(), -105.0, 40.0, 1.6, QDate::currentDate(),
                            Egm96Geoid(), &error);
    ASSERT_TRUE(expected.has_value()) << error.toStdString();
    // Keeps the next comparison meaningful: a compass constant left at zero could not pass for the
    // expected value.
    EXPECT_GT(std::abs(*expected), 1.0);
    EXPECT_NEAR(declination->GetConstant(), *expected, 1e-9);
}
