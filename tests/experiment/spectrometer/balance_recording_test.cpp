// A simulated balance on its USB serial adapter on the program's road: the port appears, the
// hardware root makes it a balance interface with the balance sensor, and the experiment
// control records the balance's weights, one per second, into a run. The port leaving takes
// the interface with it. A balance with a Bluetooth LE module is connected by its name and
// records the same way; its dropped link becomes an error raised from the next poll.
#include "backends/ohaus_balance_driver.h"
#include "backends/ohaus_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/services/hardware_services.h"
#include "platform/devices/simulated_balance.h"
#include "platform/devices/simulated_ble_balance.h"
#include "platform/serial/serial_host.h"
#include "tests/experiment/spectrometer/recording_rig.h"
#include "tests/support/ble/peripheral_ble_device.h"
#include "tests/support/wait.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/serial/system_serial_port.h"

using Platform::SimulatedBalance;

namespace {

class BalanceRecording : public SpectrometerTest::RecordingRig {
protected:
    void SetUp() override
    {
        RecordingRig::SetUp();
        ZHardwareServices withPorts = HardwareServices();
        withPorts.systemSerialPorts = &ports;
        portServices = std::make_unique<ZHardwareServicesScope>(withPorts);
        previousSerialHost = Platform::SetSerialHost(serialHost);
        RegisterBalanceInterface();
        StartControl();
    }
    void TearDown() override
    {
        StopControl();
        RecordingRig::TearDown();
        portServices.reset();
        Platform::SetSerialHost(previousSerialHost);
    }

    OhausInterface* Arrive(const std::shared_ptr<SimulatedBalance>& balance)
    {
        serialHost->Add(balance);
        Root().IdleProcess();
        if (Root().Interfaces().size() != 1)
            return nullptr;
        return dynamic_cast<OhausInterface*>(Root().Interfaces().first());
    }

    SystemSerialPortSource ports;
    std::unique_ptr<ZHardwareServicesScope> portServices;
    std::shared_ptr<Platform::SerialPipeHost> serialHost =
        std::make_shared<Platform::SerialPipeHost>();
    std::shared_ptr<Platform::ISerialHost> previousSerialHost;
};

class BalanceScanner : public ZBLEScanner {
public:
    bool Advertise(const QString&) override { return false; }
    void UpdateDeviceList(QList<DeviceDescription>&) override {}
    using ZBLEScanner::AddDevice;
};

class BleBalanceRecording : public BalanceRecording, public ZEventHandlerHost {
public:
    void OnError(Kestrom::IKestrom&, Kestrom::ErrorEventArgs& args) { errors.append(args.Code); }

protected:
    void SetUp() override
    {
        BalanceRecording::SetUp();
        scanner.AddDevice(new TestSupport::PeripheralBleDevice(balance));
        BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
    }
    void TearDown() override
    {
        BalanceRecording::TearDown();
        BleScannerList::Remove(&scanner);
    }

    std::shared_ptr<Platform::SimulatedBleBalance> balance =
        std::make_shared<Platform::SimulatedBleBalance>();
    BalanceScanner scanner;
    QList<int> errors;
};

} // namespace

TEST_F(BalanceRecording, FiveSecondsAtOneSecondRecordTheBalancesWeightsInGrams)
{
    ASSERT_NE(settings, nullptr);
    const auto balance = SimulatedBalance::Create(SimulatedBalance::Adapter::Pid6015);
    // Weights given in pounds reach the run in grams.
    balance->Responder().SetUnit(QStringLiteral("lb"));
    balance->Responder().SetWeights([](quint64 n) { return 453.5923 * (1.0 + 0.25 * double(n)); });
    OhausInterface* interface = Arrive(balance);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->GetKind(), OhausInterface::Kind);
    EXPECT_EQ(interface->GetConnectionName(), balance->PortInfo().name);
    VarnicSensor* sensor = interface->Channels().first()->GetSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->GetId(), OhausInterface::BalanceSensorId);
    VarnicMeasurement* mass = sensor->Measurements().first();
    settings->SetActiveSensor(QUuid(), false);
    settings->SetCommonSamplingRate(SamplingRate(1.0, 256));

    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            Root().PollAllInterfaces();
            const ZDataSet* set = SetOfRun(mass, 1);
            return set && set->GetCount() >= 5;
        },
        10000));
    control->StopCollection();
    EXPECT_FALSE(Root().IsSampling());

    const std::vector<RecordedPoint> points = RecordedPoints(mass, 1);
    ASSERT_GE(points.size(), 5u);
    for (std::size_t k = 0; k < points.size(); ++k) {
        EXPECT_NEAR(points[k].time, double(k), 1e-9) << k;
        // The balance's own rounding of its pound reading to four places.
        EXPECT_NEAR(points[k].value, 453.5923 * (1.0 + 0.25 * double(k)), 0.05) << k;
    }
    // The balance heard the start command and only weight requests afterwards, at its settings.
    QStringList others = balance->Responder().Lines();
    EXPECT_EQ(others.removeAll(QStringLiteral("0P")), 1);
    EXPECT_GE(others.removeAll(QStringLiteral("P")), 5);
    EXPECT_EQ(others, QStringList());
    EXPECT_EQ(balance->LostBytes(), 0);

    // The adapter leaves: the interface and its sensor go with it.
    serialHost->Remove(balance->PortInfo().name);
    balance->PullPort();
    Root().IdleProcess();
    EXPECT_TRUE(Root().Interfaces().isEmpty());
    EXPECT_EQ(Root().GetSensorById(OhausInterface::BalanceSensorId), nullptr);
}

TEST_F(BalanceRecording, EachAdapterIsSpokenToInItsOwnDialect)
{
    struct Case {
        SimulatedBalance::Adapter adapter;
        const char* startCommand;
        bool adapter6001;
    };
    const Case cases[] = {
        {SimulatedBalance::Adapter::Pid6015, "0P", false},
        {SimulatedBalance::Adapter::Pid6001, "0A", true},
    };
    for (const Case& c : cases) {
        const auto balance = SimulatedBalance::Create(c.adapter);
        OhausInterface* interface = Arrive(balance);
        ASSERT_NE(interface, nullptr);
        ASSERT_NE(interface->Driver(), nullptr);
        EXPECT_EQ(interface->Driver()->IsAdapter6001(), c.adapter6001);
        // A one-shot read is answered at the adapter's line settings.
        VarnicMeasurement* mass =
            interface->Channels().first()->GetSensor()->Measurements().first();
        EXPECT_DOUBLE_EQ(interface->ReadSingleValue(mass), SimulatedBalance::DefaultGrams(0));
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            return balance->Responder().Lines().contains(QString::fromLatin1(c.startCommand));
        }));
        EXPECT_EQ(balance->LostBytes(), 0);

        serialHost->Remove(balance->PortInfo().name);
        Root().IdleProcess();
        ASSERT_TRUE(Root().Interfaces().isEmpty());
    }
}

TEST_F(BalanceRecording, ABalanceThatKeepsSilentGivesZeroAfterTheReplyTimeOut)
{
    const auto balance = SimulatedBalance::Create(SimulatedBalance::Adapter::Pid6015);
    OhausInterface* interface = Arrive(balance);
    ASSERT_NE(interface, nullptr);
    VarnicMeasurement* mass = interface->Channels().first()->GetSensor()->Measurements().first();
    balance->Responder().SilenceNextRequests(1);
    EXPECT_EQ(interface->ReadSingleValue(mass), 0.0);
    balance->Responder().GarbleNextReplies(1);
    EXPECT_EQ(interface->ReadSingleValue(mass), 0.0);
    // The next reply is whole again: the third weight the balance weighed.
    EXPECT_DOUBLE_EQ(interface->ReadSingleValue(mass), SimulatedBalance::DefaultGrams(2));
}

TEST_F(BleBalanceRecording, ABalanceConnectedByNameRecordsAndReportsItsDroppedLinkOnce)
{
    ASSERT_NE(settings, nullptr);
    auto* interface =
        dynamic_cast<OhausInterface*>(Root().CreateInterface(OhausInterface::Kind, 0));
    ASSERT_NE(interface, nullptr);
    ASSERT_TRUE(interface->ConnectToDevice(QStringLiteral("OHBT_5A1C2E")));
    EXPECT_TRUE(interface->IsConnected());
    EXPECT_EQ(interface->GetConnectionName(), QStringLiteral("OHBT_5A1C2E"));
    VarnicSensor* sensor = interface->Channels().first()->GetSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->GetId(), OhausInterface::BalanceSensorId);
    VarnicMeasurement* mass = sensor->Measurements().first();

    settings->SetActiveSensor(QUuid(), false);
    settings->SetCommonSamplingRate(SamplingRate(1.0, 256));
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        const ZDataSet* set = SetOfRun(mass, 1);
        return set && set->GetCount() >= 3;
    }));
    control->StopCollection();
    // Replies split over several notifications arrive whole.
    const std::vector<RecordedPoint> points = RecordedPoints(mass, 1);
    ASSERT_GE(points.size(), 3u);
    for (std::size_t k = 0; k < points.size(); ++k) {
        EXPECT_NEAR(points[k].time, double(k), 1e-9) << k;
        EXPECT_DOUBLE_EQ(points[k].value, SimulatedBalance::DefaultGrams(k)) << k;
    }
    EXPECT_TRUE(balance->Responder().Lines().contains(QStringLiteral("0P")));

    // The module goes out of range: one error, raised by the next poll on this thread.
    Root().ErrorOccurred.AddDelegate(this, &BleBalanceRecording::OnError);
    balance->DropLink();
    ASSERT_TRUE(balance->WaitIdle());
    EXPECT_TRUE(errors.isEmpty());
    interface->PollForData();
    interface->PollForData();
    EXPECT_EQ(errors, QList<int>{1});
    Root().ErrorOccurred.RemoveDelegate(this, &BleBalanceRecording::OnError);
}
