// A simulated heart-rate belt on the program's road: found by a Bluetooth LE scanner and
// connected by name as the device list does, it becomes the standard Bluetooth LE interface
// with the heart-rate sensor, and the experiment control records its rates, given in either
// form of the characteristic, once a second. A dropped link is reported on the next data poll,
// announced on the next connection poll and, once the scanner sees the belt again, taken up
// two seconds after the last attempt.
#include "backends/standard_ble_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "platform/devices/simulated_heart_rate.h"
#include "tests/experiment/spectrometer/recording_rig.h"
#include "tests/support/ble/peripheral_ble_device.h"
#include "tests/support/fake_clock.h"
#include "tests/support/wait.h"
#include "transports/blebase/ble_scanner.h"

using Platform::SimulatedHeartRateBelt;

namespace {

class BeltScanner : public ZBLEScanner {
public:
    bool Advertise(const QString&) override { return false; }
    void UpdateDeviceList(QList<DeviceDescription>&) override {}
    using ZBLEScanner::AddDevice;
};

class HeartRateRecording : public SpectrometerTest::RecordingRig, public ZEventHandlerHost {
protected:
    void SetUp() override
    {
        RecordingRig::SetUp();
        RegisterStandardBleInterface();
        scanner.AddDevice(new TestSupport::PeripheralBleDevice(belt));
        BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
        StartControl();
    }
    void TearDown() override
    {
        StopControl();
        RecordingRig::TearDown();
        BleScannerList::Remove(&scanner);
    }

    // What the device list's connection does: an interface of the device's kind, connected by
    // the device's name.
    StandardBLEInterface* ConnectByName()
    {
        auto* created = dynamic_cast<StandardBLEInterface*>(
            Root().CreateInterface(StandardBLEInterface::Kind, 0));
        if (!created || !created->ConnectToDevice(QStringLiteral("Polar H10 5A1C2E3D")))
            return nullptr;
        created->PollForConnections();
        return created;
    }

public:
    void OnError(Kestrom::IKestrom&, Kestrom::ErrorEventArgs& args) { events.append(args.Code); }
    // Disconnection announcements as -1.
    void OnDisconnected(Kestrom::IKestrom&, Kestrom::InterfaceEventArgs&) { events.append(-1); }

protected:
    TestSupport::FakeClock clock;
    std::shared_ptr<SimulatedHeartRateBelt> belt = std::make_shared<SimulatedHeartRateBelt>();
    BeltScanner scanner;
    QList<int> events;
};

} // namespace

TEST_F(HeartRateRecording, TheBeltsRatesAreRecordedOnceASecondInEitherForm)
{
    ASSERT_NE(settings, nullptr);
    StandardBLEInterface* interface = ConnectByName();
    ASSERT_NE(interface, nullptr);
    EXPECT_TRUE(interface->IsConnected());
    EXPECT_EQ(interface->GetConnectionName(), QStringLiteral("Polar H10 5A1C2E3D"));
    VarnicSensor* sensor = interface->Channels().first()->GetSensor();
    ASSERT_NE(sensor, nullptr);
    VarnicMeasurement* rate = sensor->Measurements().first();

    belt->SendRate(72);
    ASSERT_TRUE(belt->WaitIdle());
    EXPECT_EQ(interface->LatestHeartRate(), 72.0);
    // A notification of flags alone carries no rate, a zero rate is none either.
    belt->SendRaw(QByteArray(1, '\0'));
    belt->SendRaw(SimulatedHeartRateBelt::Measurement(0, false));
    ASSERT_TRUE(belt->WaitIdle());
    EXPECT_EQ(interface->LatestHeartRate(), 72.0);

    settings->SetActiveSensor(QUuid(), false);
    settings->SetCommonSamplingRate(SamplingRate(1.0, 256));
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        const ZDataSet* set = SetOfRun(rate, 1);
        return set && set->GetCount() >= 2;
    }));
    belt->SendRate(300, true);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        const ZDataSet* set = SetOfRun(rate, 1);
        ZDataValue last;
        return set && set->GetCount() > 0 && set->GetValue(set->GetCount() - 1, last) == 0 &&
               last.ToDouble() == 300.0;
    }));
    control->StopCollection();

    bool raised = false;
    const std::vector<RecordedPoint> points = RecordedPoints(rate, 1);
    for (std::size_t k = 0; k < points.size(); ++k) {
        EXPECT_NEAR(points[k].time, double(k), 1e-9) << k;
        // 72 until the belt sent 300, then 300.
        raised = raised || points[k].value == 300.0;
        EXPECT_EQ(points[k].value, raised ? 300.0 : 72.0) << k;
    }
    EXPECT_TRUE(raised);
}

TEST_F(HeartRateRecording, ADroppedLinkIsReportedAnnouncedAndTakenUpAgain)
{
    StandardBLEInterface* interface = ConnectByName();
    ASSERT_NE(interface, nullptr);
    Root().ErrorOccurred.AddDelegate(this, &HeartRateRecording::OnError);
    Root().InterfaceDisconnected.AddDelegate(this, &HeartRateRecording::OnDisconnected);
    ASSERT_TRUE(interface->IsConnected());

    belt->DropLink();
    ASSERT_TRUE(belt->WaitIdle());
    interface->PollForData();
    EXPECT_EQ(events, QList<int>{2});
    interface->PollForData();
    EXPECT_EQ(events, QList<int>{2}) << "reported once";
    interface->PollForConnections();
    EXPECT_EQ(events, (QList<int>{2, -1}));
    EXPECT_FALSE(interface->IsConnected());
    // The scanner let the lost device go; the belt back in range is found again.
    ASSERT_EQ(scanner.FindDevice(QStringLiteral("Polar H10 5A1C2E3D")), nullptr);
    scanner.AddDevice(new TestSupport::PeripheralBleDevice(belt));
    // Not yet two seconds later: no new attempt.
    interface->PollForConnections();
    EXPECT_FALSE(interface->IsConnected());

    // Reconnection is tried no sooner than two seconds after the last attempt.
    clock.Advance(StandardBLEInterface::ReconnectIntervalMs + 1);
    interface->PollForConnections();
    ASSERT_TRUE(interface->IsConnected());
    belt->SendRate(64);
    ASSERT_TRUE(belt->WaitIdle());
    EXPECT_EQ(interface->LatestHeartRate(), 64.0);
    Root().ErrorOccurred.RemoveDelegate(this, &HeartRateRecording::OnError);
    Root().InterfaceDisconnected.RemoveDelegate(this, &HeartRateRecording::OnDisconnected);
}
