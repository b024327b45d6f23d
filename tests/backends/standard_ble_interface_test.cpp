// The standard Bluetooth LE back-end against a scripted heart-rate belt held by a test scanner:
// connecting by name, the notification format, the sampler and the delivery that keeps the
// newest sample back, sample periods, and the loss of the device with its reconnection.
#include "backends/standard_ble_interface.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/root/interface_factory.h"
#include "tests/support/ble/scripted_ble_device.h"
#include "tests/support/event_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/spectrometer/spectrometer_rig.h"
#include "tests/support/wait.h"
#include "transports/blebase/ble_scanner.h"

#include <vector>

namespace {

const QString BeltName = QStringLiteral("Polar H10 8C2A1F");

class BeltScanner : public ZBLEScanner {
public:
    bool Advertise(const QString&) override { return false; }
    void UpdateDeviceList(QList<DeviceDescription>&) override {}
    using ZBLEScanner::AddDevice;
};

using RootInterfaceRecorder =
    TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::InterfaceEventArgs&>;
using RootSensorRecorder = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::SensorEventArgs&>;
using RootErrorRecorder = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::ErrorEventArgs&>;

class StandardBleTest : public SpectrometerTest::SpectrometerFixture {
protected:
    void SetUp() override
    {
        SpectrometerFixture::SetUp();
        belt = new TestSupport::ScriptedBleDevice(BeltName, 24);
        scanner.AddDevice(belt);
        BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
        heart = std::make_unique<StandardBLEInterface>();
    }
    void TearDown() override
    {
        heart.reset();
        BleScannerList::Remove(&scanner);
        scanner.RemoveDevices(nullptr);
        SpectrometerFixture::TearDown();
    }

    VarnicHardware& Root() { return *VarnicHardware::GetInstance(); }

    void Notify(const QByteArray& bytes)
    {
        belt->Inject(StandardBLEInterface::HeartRateCharacteristic, bytes);
        ASSERT_TRUE(belt->WaitDelivered());
    }

    // Connected, with the heart-rate sensor on its channel.
    VarnicSensor* ConnectedSensor()
    {
        EXPECT_TRUE(heart->ConnectToDevice(BeltName));
        heart->PollForConnections();
        return heart->Channels().isEmpty() ? nullptr : heart->Channels()[0]->GetSensor();
    }

    BeltScanner scanner;
    TestSupport::ScriptedBleDevice* belt = nullptr;
    std::unique_ptr<StandardBLEInterface> heart;
};

} // namespace

TEST_F(StandardBleTest, RegisteredForHeartRateBelts)
{
    ZInterfaceFactoryScope scope;
    RegisterStandardBleInterface();
    std::unique_ptr<VarnicInterface> created(ZInterfaceFactory::Instance().Create(24, 0));
    ASSERT_NE(dynamic_cast<StandardBLEInterface*>(created.get()), nullptr);
    EXPECT_EQ(created->GetKind(), 24);
    EXPECT_EQ(created->GetConnectionKind(), 0);
    EXPECT_TRUE(created->IsOverBluetooth());
}

TEST_F(StandardBleTest, ConnectsByNameSubscribesAndAnnouncesWithItsSensor)
{
    RootInterfaceRecorder connected(Root().InterfaceConnected);
    RootSensorRecorder sensorConnected(Root().SensorConnected);
    EXPECT_FALSE(heart->IsConnected());
    VarnicSensor* sensor = ConnectedSensor();

    EXPECT_TRUE(heart->IsConnected());
    EXPECT_EQ(heart->GetConnectionName(), BeltName);
    EXPECT_EQ(belt->NotifyRequests(), (QList<std::uint32_t>{0x372A}));
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->GetId(), 3003);
    ASSERT_EQ(connected.Count(), 1);
    EXPECT_EQ(connected.Last().args.Interface, heart.get());
    ASSERT_EQ(sensorConnected.Count(), 1);
    EXPECT_EQ(sensorConnected.Last().args.Sensor, sensor);

    heart->PollForConnections();
    EXPECT_EQ(connected.Count(), 1);
    EXPECT_FALSE(heart->ConnectToDevice(QStringLiteral("Polar H7 000000")));
    EXPECT_FALSE(heart->IsConnected());
}

TEST_F(StandardBleTest, NotificationsKeepTheLatestNonZeroRate)
{
    ASSERT_TRUE(heart->ConnectToDevice(BeltName));
    const struct {
        QByteArray bytes;
        double expected;
    } cases[] = {
        {QByteArray::fromHex("0048"), 72.0},
        {QByteArray::fromHex("012C01"), 300.0},
        {QByteArray::fromHex("0148"), 72.0}, // the 16-bit flag without the second byte
        {QByteArray::fromHex("0000"), 72.0},
        {QByteArray::fromHex("01"), 72.0},
        {QByteArray::fromHex("1E5A00"), 90.0},
    };
    for (const auto& c : cases) {
        Notify(c.bytes);
        EXPECT_EQ(heart->LatestHeartRate(), c.expected) << c.bytes.toHex().constData();
    }
}

TEST_F(StandardBleTest, OneByteNotificationReadsNothingBeyondIt)
{
    // The byte after the notification holds what would be a rate; it is not the device's.
    const std::uint8_t buffer[2] = {0x00, 0x55};
    heart->OnData(StandardBLEInterface::HeartRateCharacteristic, buffer, 1);
    EXPECT_EQ(heart->LatestHeartRate(), 0.0);
    EXPECT_EQ(StandardBLEInterface::HeartRateFromNotification(buffer, 2), 0x55);
}

TEST_F(StandardBleTest, SamplePeriodsAreAtLeastOneSecond)
{
    VarnicSensor* sensor = ConnectedSensor();
    ASSERT_NE(sensor, nullptr);
    const std::pair<double, double> cases[] = {
        {0.25, 1.0}, {2.5, 2.5}, {1.0, 1.0}, {3.1234567, 3.123456}, {60.0, 60.0}};
    for (const auto& [requested, adjusted] : cases)
        EXPECT_DOUBLE_EQ(heart->ConvertValue(sensor, requested, false), adjusted) << requested;

    StandardBLEInterface other;
    EXPECT_EQ(other.ConvertValue(sensor, 2.5, false), 0.0);
}

TEST_F(StandardBleTest, DeliveryKeepsTheNewestSampleBack)
{
    VarnicSensor* sensor = ConnectedSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->SetPeriod(1.0), 0);
    ASSERT_TRUE(heart->PrepareSampling());
    EXPECT_EQ(heart->SamplePeriodMs(), 1000);
    SpectrometerTest::StreamLog stream(sensor->Measurements().at(0));

    Notify(QByteArray::fromHex("0048"));
    heart->AppendLatestSample();
    heart->PollForData();
    EXPECT_TRUE(stream.Points().isEmpty());
    EXPECT_EQ(heart->BufferedSamples(), 1);

    Notify(QByteArray::fromHex("0050"));
    heart->AppendLatestSample();
    Notify(QByteArray::fromHex("01A000"));
    heart->AppendLatestSample();
    heart->PollForData();
    const QVector<Kestrom::DataPoint> points = stream.Points();
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0].y, 72.0);
    EXPECT_EQ(points[1].y, 80.0);
    EXPECT_EQ(heart->BufferedSamples(), 1);
}

TEST_F(StandardBleTest, SamplerAppendsUntilStoppedAndStopAnswersFalse)
{
    VarnicSensor* sensor = ConnectedSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->SetPeriod(1.0), 0);
    Notify(QByteArray::fromHex("0041"));
    ASSERT_TRUE(heart->PrepareSampling());
    ASSERT_TRUE(heart->StartSampling(VarnicInterface::NoStartFrame));
    // The first sample is due at once.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return heart->BufferedSamples() >= 1; }));
    EXPECT_FALSE(heart->StopAllSensors());
    const int kept = heart->BufferedSamples();
    EXPECT_FALSE(heart->StopAllSensors());
    EXPECT_EQ(heart->BufferedSamples(), kept);
}

TEST_F(StandardBleTest, ReadingOneValueFeedsTheLatestRate)
{
    VarnicSensor* sensor = ConnectedSensor();
    ASSERT_NE(sensor, nullptr);
    Notify(QByteArray::fromHex("004E"));
    EXPECT_EQ(heart->ReadSingleValue(sensor->Measurements().at(0)), 78.0);

    StandardBLEInterface other;
    EXPECT_EQ(other.ReadSingleValue(sensor->Measurements().at(0)), 0.0);
}

TEST_F(StandardBleTest, LostDeviceReportsErrorThenDisconnectsOnTheGuiThread)
{
    TestSupport::FakeClock clock;
    RootErrorRecorder errors(Root().ErrorOccurred);
    RootInterfaceRecorder disconnected(Root().InterfaceDisconnected);
    RootSensorRecorder sensorDisconnected(Root().SensorDisconnected);
    VarnicSensor* sensor = ConnectedSensor();
    ASSERT_NE(sensor, nullptr);

    belt->InjectDisconnect(8);
    ASSERT_TRUE(belt->WaitDelivered());
    // Nothing is raised from the transport thread.
    EXPECT_EQ(errors.Count(), 0);
    EXPECT_EQ(disconnected.Count(), 0);
    EXPECT_FALSE(heart->IsConnected());

    heart->PollForData();
    heart->PollForData();
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors.Last().args.Code, 2);
    EXPECT_EQ(disconnected.Count(), 0);

    clock.Advance(1);
    heart->PollForConnections();
    ASSERT_EQ(disconnected.Count(), 1);
    EXPECT_EQ(disconnected.Last().args.Interface, heart.get());
    ASSERT_EQ(sensorDisconnected.Count(), 1);
    EXPECT_EQ(sensorDisconnected.Last().args.Sensor, sensor);
    // The scanners forget the lost device.
    EXPECT_EQ(scanner.DeviceCount(), 0);
    belt = nullptr;
}

// A new scan lets go of every device that is not connected, the lost belt among them, before
// the interface's next poll takes its loss over.
TEST_F(StandardBleTest, ALostBeltTheScannerLetsGoOfStaysUntilThePollLetsGo)
{
    TestSupport::FakeClock clock;
    ASSERT_NE(ConnectedSensor(), nullptr);
    belt->InjectDisconnect(8);
    ASSERT_TRUE(belt->WaitDelivered());
    scanner.RemoveDevices(belt);
    belt = nullptr;
    EXPECT_EQ(scanner.DeviceCount(), 0);
    clock.Advance(1);
    heart->PollForConnections();
    EXPECT_FALSE(heart->IsConnected());
    EXPECT_TRUE(heart->GetConnectionName().isEmpty());
}

TEST_F(StandardBleTest, FailedConnectionIsRetriedNoSoonerThanTwoSecondsLater)
{
    TestSupport::FakeClock clock;
    belt->SetConnectResult(false);
    EXPECT_FALSE(heart->ConnectToDevice(BeltName));
    EXPECT_EQ(belt->ConnectCount(), 1);
    // The name is remembered only once a connection succeeded.
    belt->SetConnectResult(true);
    ASSERT_TRUE(heart->ConnectToDevice(BeltName));
    belt->SetConnectResult(false);
    belt->InjectDisconnect(8);
    ASSERT_TRUE(belt->WaitDelivered());
    const int before = belt->ConnectCount();

    heart->PollForConnections();
    EXPECT_EQ(belt->ConnectCount(), before + 1);
    clock.Advance(1999);
    heart->PollForConnections();
    EXPECT_EQ(belt->ConnectCount(), before + 1);
    clock.Advance(2);
    heart->PollForConnections();
    EXPECT_EQ(belt->ConnectCount(), before + 2);

    belt->SetConnectResult(true);
    clock.Advance(2001);
    heart->PollForConnections();
    EXPECT_TRUE(heart->IsConnected());

    // An empty name ends reconnection and disconnects.
    EXPECT_FALSE(heart->ConnectToDevice(QString()));
    EXPECT_FALSE(heart->IsConnected());
    const int after = belt->ConnectCount();
    clock.Advance(5000);
    heart->PollForConnections();
    EXPECT_EQ(belt->ConnectCount(), after);
}

TEST_F(StandardBleTest, DisconnectRacingNotificationsAndPollsRunsClean)
{
    for (int round = 0; round < 20; ++round) {
        if (!belt) {
            belt = new TestSupport::ScriptedBleDevice(BeltName, 24);
            scanner.AddDevice(belt);
        }
        TestSupport::FakeClock clock(1000000 + round * 10000);
        ASSERT_TRUE(heart->ConnectToDevice(BeltName));
        // The next reconnection attempt is not due within the round.
        heart->PollForConnections();
        for (int i = 0; i < 20; ++i)
            belt->Inject(StandardBLEInterface::HeartRateCharacteristic, QByteArray::fromHex("0048"));
        belt->InjectDisconnect(8);
        // Polls run while the transport thread delivers; the device goes on the GUI thread.
        ASSERT_TRUE(TestSupport::WaitFor([&] {
            heart->PollForData();
            heart->IsConnected();
            heart->GetConnectionName();
            heart->PollForConnections();
            return scanner.DeviceCount() == 0;
        })) << "round " << round << " connected " << heart->IsConnected();
        belt = nullptr;
    }
}
