// The wireless sensor back-end against simulated wireless sensors held by a test scanner:
// connection by name, error reporting and resets, sampling set-up on the device, the fan
// accessory, the harvest question, logging and the export of an authored log, calibrations in
// the device's storage, the measurement choice of kind 1026 and the position sensor's
// declination.
#include "backends/ble_interface.h"
#include "backends/wireless_log.h"
#include "backends/wireless_storage.h"
#include "foundation/settings.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/root/interface_factory.h"
#include "hardware/model/varnic_trigger_state.h"
#include "platform/devices/simulated_wireless_sensor.h"
#include "platform/key_state.h"
#include "platform/magnetic/geoid_grid.h"
#include "platform/magnetic/magnetic_model.h"
#include "tests/support/ble/peripheral_ble_device.h"
#include "tests/support/event_recorder.h"
#include "tests/support/log_capture.h"
#include "tests/support/spectrometer/spectrometer_rig.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/usb_driver.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstring>
#include <mutex>
#include <deque>
#include <condition_variable>

using Platform::SimulatedWirelessSensor;

namespace {

using WirelessModel = Platform::SimulatedWirelessSensor::Model;

// A scanner that finds nothing by itself: Advertise refuses and UpdateDeviceList adds nothing. Its
// list therefore holds just what a test puts there through AddDevice, which the using-declaration
// makes public.
class WirelessScanner : public ZBLEScanner {
public:
    bool Advertise(const QString&) override { return false; }
    void UpdateDeviceList(QList<DeviceDescription>&) override {}
    using ZBLEScanner::AddDevice;
};

// Stands in for the keyboard: Shift counts as held while the shift flag is true, and any other key
// counts as up. The fixture installs it for each test, so a Shift held on the real keyboard does
// not decide the harvest question.
class HeldKeys : public Platform::IKeyStateProvider {
public:
    bool IsKeyHeld(Qt::Key key) const override { return key == Qt::Key_Shift && shift; }
    bool shift = false;
};

using ErrorRecorder = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::ErrorEventArgs&>;
using HarvestRecorder =
    TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::ConnectAndHarvestDataQueryEventArgs&>;
using ProgressRecorder =
    TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::HarvestDataProgressEventArgs&>;

// Block bytes of a log image.
QByteArray WirelessLogBlock(int tag, const QByteArray& payload)
{
    // A block is one tag byte, one length byte and the payload, joined to its neighbours with
    // nothing in between.
    QByteArray block;
    block.append(char(tag));
    // The length has a single byte, so a full payload of 256 bytes is written as 0. Payloads must
    // not be longer than that: 257 would be cut down to a length of 1 and the blocks after it
    // would be misread.
    block.append(char(payload.size() == 256 ? 0 : payload.size()));
    block.append(payload);
    return block;
}

// Four bytes, lowest first, whatever the byte order of the host: 500000 (0x0007A120) becomes 20 A1
// 07 00.
QByteArray WirelessLe32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray WirelessLe64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Temperature samples (hundredths of a degree) from a first value.
QByteArray WirelessTemperatureSamples(int first, int count)
{
    // Each sample takes two bytes, low byte first, so 2000 (20.00 degrees) becomes D0 07. The
    // values rise by one per sample, which lets a test compare sample k with 20.0 + k / 100.0 and
    // notice one that was lost, repeated or put together from the wrong bytes.
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        const quint16 value = quint16(first + i);
        bytes.append(char(value & 0xFF));
        bytes.append(char(value >> 8));
    }
    return bytes;
}

// Joins the three parts of a wireless test: the scanner that offers devices, the simulated sensor
// a test steers directly, and the interface under test that reaches this sensor through the
// scanner. Tests that connect more than once must reset the interface and empty the scanner
// between rounds, in that order, as TearDown does.
class BleInterfaceTest : public SpectrometerTest::SpectrometerFixture {
protected:
    void SetUp() override
    {
        SpectrometerFixture::SetUp();
        // The interface looks names up through the global scanner list, so the test scanner has to
        // be in it before any ConnectToDevice.
        BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
        Platform::SetKeyStateProvider(&keys);
    }
    void TearDown() override
    {
        // The interface goes first, while the device it is connected to still exists. The key
        // provider and the scanner are members of this fixture, so their global registrations are
        // withdrawn before the members are destroyed; otherwise the next test would run into
        // dangling pointers.
        interface.reset();
        Platform::SetKeyStateProvider(nullptr);
        BleScannerList::Remove(&scanner);
        scanner.RemoveDevices(nullptr);
        SpectrometerFixture::TearDown();
    }

    VarnicHardware& Root() { return *VarnicHardware::GetInstance(); }

    // Puts a new simulated sensor on the air without connecting to it. The returned pointer lets a
    // test set records, a log image or a position before the interface first sees the device.
    std::shared_ptr<SimulatedWirelessSensor> Advertise(WirelessModel model)
    {
        auto sensor = std::make_shared<SimulatedWirelessSensor>(model);
        scanner.AddDevice(new TestSupport::PeripheralBleDevice(sensor));
        return sensor;
    }

    // The interface of the model, connected by name and polled once.
    BLEInterface* Connect(WirelessModel model)
    {
        // Kept in the fixture because Settle and the tests go on talking to the sensor directly
        // after the connection is made.
        device = Advertise(model);
        interface = std::make_unique<BLEInterface>(SimulatedWirelessSensor::KindOf(model), 0);
        // The advertised name can carry a tail starting at '>', which is not part of the name to
        // connect by. Without a '>' indexOf gives -1, and left(-1) returns the whole string.
        const QString advertised = SimulatedWirelessSensor::AdvertisedNameOf(model);
        if (!interface->ConnectToDevice(advertised.left(advertised.indexOf(QLatin1Char('>')))))
            return nullptr;
        // Sensors are announced, and the harvest question is asked, from this poll rather than
        // from ConnectToDevice. Tests that must watch or influence those steps connect by hand
        // instead of calling this helper.
        interface->PollForConnections();
        return interface.get();
    }

    // Gives null both for a channel the interface does not have and for a channel without a
    // sensor, so callers assert on the result before using it. The interface itself must exist.
    VarnicSensor* SensorOn(int channel) const
    {
        return interface->Channels().size() > channel ? interface->Channels()[channel]->GetSensor()
                                                       : nullptr;
    }

    // Waits until the device has handled everything sent so far.
    void Settle() { ASSERT_TRUE(device->WaitIdle()); }

    WirelessScanner scanner;
    HeldKeys keys;
    std::shared_ptr<SimulatedWirelessSensor> device;
    std::unique_ptr<BLEInterface> interface;
};

// The maker's USB-to-Bluetooth LE bridge with a simulated sensor behind it: bulk writes carry
// [CC][KK][data] to characteristic 0x4A00CCKK (read requests with the top bit of CC set), and
// what the sensor sends comes back from the bulk reads in the same framing.
class SensorBehindBridge : public UsbDriver, private IBLEDeviceEvents {
public:
    // Connects to the simulated sensor at once, so the bridge is ready to carry traffic as soon as
    // it is handed to an interface.
    explicit SensorBehindBridge(std::shared_ptr<SimulatedWirelessSensor> sensor)
        : m_device(std::move(sensor))
    {
        // The handler is set before the connection and the subscriptions, so that no notification
        // can arrive with nobody to queue it.
        m_device.SetEventHandler(this);
        m_device.Connect(0);
        // Subscribes to the characteristics ending in 03 for channels 0 to 4 and to those ending
        // in 04 for channels 1 to 4. Channel 2, for example, gives 0x4A000203 and 0x4A000204.
        for (std::uint32_t channel = 0; channel <= 4; ++channel) {
            m_device.SetNotify(0x4A000003 | channel << 8, true);
            if (channel > 0)
                m_device.SetNotify(0x4A000004 | channel << 8, true);
        }
    }
    // m_device is declared first and so destroyed last, after the queue, the condition variable
    // and the mutex. Taking the handler away here keeps a late packet from reaching OnData when
    // those members are gone.
    ~SensorBehindBridge() override { m_device.SetEventHandler(nullptr); }

    int VendorId() const override { return 0x0945; }
    int ProductId() const override { return 0x0031; }
    // Control requests and pipe resets have no counterpart in the simulated sensor, so they simply
    // succeed.
    bool VendorRequestOut(quint8, quint16, quint16, const void*, int) override { return true; }
    bool ResetPipe(quint8) override { return true; }
    bool BulkWrite(quint8, const void* buffer, int length, int* actual) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        // Both framing bytes are needed to form the characteristic id; anything shorter cannot be
        // addressed.
        if (length < 2)
            return false;
        // The top bit of the first byte marks a read request and is masked out of the id. The
        // bytes 81 03 05 thus become a read request with argument 5 on 0x4A000103, while 01 04 AA
        // writes the single byte AA to 0x4A000104.
        const std::uint32_t id = 0x4A000000u | std::uint32_t(bytes[0] & 0x7F) << 8 | bytes[1];
        // A read request needs a third byte for its argument and fails without one. A write may
        // have no data after the two framing bytes, in which case a length of 0 is passed on.
        const bool sent = (bytes[0] & 0x80) != 0
                              ? length >= 3 && m_device.RecvDataReq(id, bytes[2])
                              : m_device.SendData(id, bytes + 2, length - 2, false);
        // The full length, framing included, is reported even when the sensor refused the data;
        // the return value carries the outcome.
        if (actual)
            *actual = length;
        return sent;
    }
    // Blocks with no time limit until a packet is queued or the pipe is aborted, so a reader that
    // is to stop needs an AbortPipe call to wake it.
    bool BulkRead(quint8, void* buffer, int length, int* actual) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The count is noted under the lock when the read begins, so an abort from before this
        // read does not end it; a later one changes the count and does.
        const int aborts = m_aborts;
        m_arrived.wait(lock, [&] { return !m_packets.empty() || m_aborts != aborts; });
        // A packet wins over an abort: if both are there on waking, the packet is delivered, and
        // false is returned just for an empty queue.
        if (m_packets.empty())
            return false;
        // One read takes one packet. A packet longer than the caller's buffer is cut to fit and
        // its rest is dropped, because the whole entry leaves the queue.
        const QByteArray packet = m_packets.front().left(length);
        m_packets.pop_front();
        std::memcpy(buffer, packet.constData(), std::size_t(packet.size()));
        if (actual)
            *actual = packet.size();
        return true;
    }
    bool AbortPipe(quint8) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A counter rather than a flag, so nobody has to clear it: each waiting read compares it
        // with the value it noted itself, and one abort releases them all.
        ++m_aborts;
        m_arrived.notify_all();
        return true;
    }

private:
    // Queues what the sensor sends in the framing BulkRead hands out. Only the low 16 bits of the
    // id are kept, so data from 0x4A000103 starts with 01 03.
    void OnData(std::uint32_t id, const std::uint8_t* data, int length) override
    {
        QByteArray packet;
        packet.append(char(id >> 8 & 0xFF));
        packet.append(char(id & 0xFF));
        packet.append(reinterpret_cast<const char*>(data), length);
        // The packet is complete before the lock is taken, so a reader can never see one that is
        // half built.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_packets.push_back(packet);
        m_arrived.notify_all();
    }

    TestSupport::PeripheralBleDevice m_device;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<QByteArray> m_packets;
    // Guarded by m_mutex, like m_packets. It only grows; readers look at whether it changed, not
    // at its value.
    int m_aborts = 0;
};

} // namespace

TEST_F(BleInterfaceTest, RegisteredForEveryWirelessKind)
{
    ZInterfaceFactoryScope scope;
    RegisterWirelessInterfaces();
    for (int kind : {1024, 1025, 1036, 1279}) {
        // If the factory knows no such kind and gives null, the cast gives null too, so the
        // assertion ends the test before GetKind is called.
        std::unique_ptr<VarnicInterface> created(ZInterfaceFactory::Instance().Create(kind, 0));
        ASSERT_NE(dynamic_cast<BLEInterface*>(created.get()), nullptr) << kind;
        EXPECT_EQ(created->GetKind(), kind);
    }
    // One past the highest kind tried above, to show that registration does not simply claim
    // whatever number follows.
    EXPECT_FALSE(ZInterfaceFactory::Instance().HasKind(1280));
}

TEST_F(BleInterfaceTest, ConnectingByNameAttachesTheCataloguedSensor)
{
    ASSERT_NE(Connect(WirelessModel::Temperature), nullptr);
    EXPECT_TRUE(interface->IsConnected());
    EXPECT_TRUE(interface->SupportsLogging());
    // The interface answers in bytes, while the simulated sensor states its capacity in units of
    // 1024 bytes.
    EXPECT_EQ(interface->LogCapacity(), SimulatedWirelessSensor::LogCapacityKb * 1024);
    VarnicSensor* sensor = SensorOn(0);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->GetId(), SimulatedWirelessSensor::TemperatureSensorId);
    EXPECT_EQ(interface->GetConnectionName(), QStringLiteral("Temperature 025-001"));
    // An empty name disconnects.
    EXPECT_FALSE(interface->ConnectToDevice(QString()));
    EXPECT_FALSE(interface->IsConnected());
    EXPECT_EQ(interface->GetSecondDriver(), nullptr);
}

TEST_F(BleInterfaceTest, AnUnknownNameLeavesNoDriver)
{
    interface = std::make_unique<BLEInterface>(1025, 0);
    EXPECT_FALSE(interface->ConnectToDevice(QStringLiteral("Nobody 000-000")));
    EXPECT_EQ(interface->GetSecondDriver(), nullptr);
    EXPECT_FALSE(interface->IsRestored());
}

// Puts each error in through the callback the transport would use, then lets one kind of poll
// handle it. What is checked is the code raised and whether that poll dropped the driver; an error
// may be reported by either poll and yet reset the connection in just one of them.
TEST_F(BleInterfaceTest, EachErrorIsRaisedOnceAndResetsAsItsPollSays)
{
    // The two OnDeviceLost rows differ in their first argument alone: 7 is reported as code 2 and
    // resets in the connection poll, while 123456 is reported as code 6 and resets in both polls.
    const struct {
        const char* what;
        std::function<void(BLEInterface&)> inject;
        int code;
        bool connectionPollResets;
        bool dataPollResets;
    } cases[] = {
        {"link dropped", [](BLEInterface& i) { i.OnInterfaceDisconnected(8); }, 1, true, true},
        {"device error", [](BLEInterface& i) { i.OnError(0, 5); }, 2, true, false},
        {"stream error", [](BLEInterface& i) { i.OnError(0, 3); }, 3, false, false},
        {"device lost", [](BLEInterface& i) { i.OnDeviceLost(7, 0, 0); }, 2, true, false},
        {"device gone", [](BLEInterface& i) { i.OnDeviceLost(123456, 0, 0); }, 6, true, true},
    };
    for (const auto& c : cases) {
        // Each pairing of error and poll starts from a new connection, since the round before may
        // have dropped its driver.
        for (bool dataPoll : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (dataPoll ? " (data poll)" : " (connection poll)"));
            ASSERT_NE(Connect(WirelessModel::Temperature), nullptr);
            // Created after connecting, so the count covers the injected error and nothing raised
            // while the connection was set up.
            ErrorRecorder errors(Root().ErrorOccurred);
            c.inject(*interface);
            if (dataPoll)
                interface->PollForData();
            else
                interface->PollForConnections();
            ASSERT_EQ(errors.Count(), 1);
            EXPECT_EQ(errors.Last().args.Code, c.code);
            const bool resets = dataPoll ? c.dataPollResets : c.connectionPollResets;
            EXPECT_EQ(interface->GetSecondDriver() == nullptr, resets);
            // Raised once: the next poll is quiet.
            interface->PollForConnections();
            EXPECT_EQ(errors.Count(), 1);
            // The old device must leave the scanner before the next round advertises another one
            // under the same name, and the interface must let go of it first.
            interface.reset();
            scanner.RemoveDevices(nullptr);
        }
    }
}

// Here the error travels the whole way from the sensor over the link instead of being put in by a
// direct callback. The outcome must match the stream error row of the table above: reported once,
// driver kept.
TEST_F(BleInterfaceTest, ADeviceErrorEventFromTheSensorReachesTheNextPoll)
{
    ASSERT_NE(Connect(WirelessModel::Temperature), nullptr);
    ErrorRecorder errors(Root().ErrorOccurred);
    device->SendDeviceError(3);
    // Without this wait the poll could run before the event has arrived and find nothing to
    // report.
    Settle();
    interface->PollForConnections();
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors.Last().args.Code, BLEInterface::ErrorStream);
    EXPECT_NE(interface->GetSecondDriver(), nullptr);
}

TEST_F(BleInterfaceTest, SamplingSetUpSendsPeriodsDecimationAndTheCompressionFlag)
{
    ASSERT_NE(Connect(WirelessModel::Temperature), nullptr);
    VarnicSensor* sensor = SensorOn(0);
    ASSERT_NE(sensor, nullptr);
    sensor->SetUserTurnedOn(true);
    // Periods are in seconds, and the device gets microseconds. 0.05 s and 0.2 s go out unchanged
    // as 50000 and 200000, whereas 75 s goes out as 10 s with a decimation of 8 on the sensor. The
    // order of the rows counts: 0.05 s switches compression on, so the 0.2 s row shows that it is
    // switched off again.
    const struct {
        double period;
        quint32 deviceUs;
        int decimation;
        bool compressed;
    } cases[] = {{75.0, 10000000, 8, false}, {0.05, 50000, 0, true}, {0.2, 200000, 0, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(sensor->SetPeriod(c.period), 0) << c.period;
        // Whatever is sent to the device, the sensor must go on answering the period it was asked
        // for.
        ASSERT_DOUBLE_EQ(sensor->GetPeriod(true), c.period);
        // Connecting may already have sent this command, so the checks below use the difference
        // from this count and not the total.
        const int compressionCommands = device->CommandCount(58);
        ASSERT_TRUE(interface->PrepareSampling()) << c.period;
        Settle();
        EXPECT_EQ(device->SamplePeriodUs(0), c.deviceUs) << c.period;
        EXPECT_EQ(sensor->GetDecimation(), c.decimation) << c.period;
        // An undecimated period sends the command exactly once, also when the flag in it is off. A
        // decimated one sends none, which is why the flag on the device is not looked at in that
        // case.
        EXPECT_EQ(device->CommandCount(58) - compressionCommands, c.decimation ? 0 : 1) << c.period;
        if (c.decimation == 0) {
            EXPECT_EQ(device->IsCompressed(0), c.compressed) << c.period;
        }
    }
    // An inactive sensor's channel is switched off on the device.
    sensor->SetUserTurnedOn(false);
    ASSERT_TRUE(interface->PrepareSampling());
    Settle();
    EXPECT_EQ(device->SamplePeriodUs(0), 0u);
}

TEST_F(BleInterfaceTest, SamplesStreamedByTheSensorReachItsMeasurement)
{
    ASSERT_NE(Connect(WirelessModel::Temperature), nullptr);
    VarnicSensor* sensor = SensorOn(0);
    ASSERT_NE(sensor, nullptr);
    sensor->SetUserTurnedOn(true);
    ASSERT_EQ(sensor->SetPeriod(0.1), 0);
    // Attached before sampling starts, so that the first sample is recorded too.
    SpectrometerTest::StreamLog temperature(sensor->FindMeasurementById(1));
    ASSERT_TRUE(interface->PrepareSampling());
    ASSERT_TRUE(interface->StartSampling(VarnicInterface::NoStartFrame));
    Settle();
    // Produce is called only once the device has taken the start command, so that its samples
    // belong to a running measurement.
    ASSERT_TRUE(device->IsSampling());
    device->Produce(10);
    Settle();
    // Received samples reach the measurement from PollForData, so the poll has to be part of the
    // condition; merely waiting would never make the points appear.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        interface->PollForData();
        return temperature.Points().size() >= 10;
    }));
    const QVector<Kestrom::DataPoint> points = temperature.Points();
    // The wait ends at ten or more points, so this exact count is what catches a sample delivered
    // twice.
    ASSERT_EQ(points.size(), 10);
    for (int k = 0; k < points.size(); ++k)
        EXPECT_NEAR(points[k].y, 20.0 + k / 100.0, 1e-9) << k;
    EXPECT_TRUE(interface->StopAllSensors());
    Settle();
    EXPECT_FALSE(device->IsSampling());
}

// The fan is found and lost by polling: the device reports a change, and the next connection poll
// adds or removes the output. An accessory channel of -1 stands for no accessory.
TEST_F(BleInterfaceTest, TheFanAccessoryBecomesAnOutputWhoseSpeedIsClamped)
{
    ASSERT_NE(Connect(WirelessModel::Cart), nullptr);
    EXPECT_EQ(interface->AccessoryChannel(), -1);
    EXPECT_TRUE(interface->GetOutputs().isEmpty());
    device->SetFanPresent(true);
    Settle();
    interface->PollForConnections();
    ASSERT_EQ(interface->GetOutputs().size(), 1);
    // The accessory takes the last channel of the interface, after those of the cart's own
    // sensors.
    EXPECT_EQ(interface->AccessoryChannel(), interface->Channels().size() - 1);
    auto* output = static_cast<VarnicOutput*>(interface->GetOutputs().first());

    output->SetEnabled(true);
    // Levels are limited to the range -100 to 100 and sent as whole numbers. The fraction is cut
    // off, not rounded: 55.5 is sent as 55.
    const struct {
        double level;
        int sent;
    } cases[] = {{150.0, 100}, {-150.0, -100}, {55.5, 55}};
    for (const auto& c : cases) {
        output->SetAmplitude(c.level);
        ASSERT_TRUE(interface->ApplyDCVoltage(output));
        Settle();
        EXPECT_EQ(device->FanSpeed(), c.sent) << c.level;
    }

    // Unplugged, the output goes when the program lets it.
    device->SetFanPresent(false);
    Settle();
    interface->PollForConnections();
    EXPECT_EQ(interface->AccessoryChannel(), -1);
    EXPECT_TRUE(interface->GetOutputs().isEmpty());
}

TEST_F(BleInterfaceTest, Command53CarriesTheCo2ZeroCalibrationInOnePacket)
{
    EXPECT_FALSE(BLEInterface(SimulatedWirelessSensor::KindOf(WirelessModel::Temperature), 0)
                     .SendCommand53())
        << "no driver, nothing to send";
    ASSERT_NE(Connect(WirelessModel::Temperature), nullptr);
    ASSERT_TRUE(interface->SendCommand53());
    Settle();
    // The expected write is ten bytes, the nine in the hex string and a closing zero byte. One
    // write holding all of them shows that the record was not split.
    EXPECT_EQ(device->AccessoryWritten(), QByteArray::fromHex("ff0187000000000078") + '\0');
}

// Whether the root keeps an interface whose device went: its sensors and outputs may need it,
// and while the root keeps every interface it stays whatever they say.
TEST_F(BleInterfaceTest, TheRootKeepingEveryInterfaceKeepsThisOne)
{
    // Disconnected by the user: no longer the restored interface of a document, and nothing
    // on its channels.
    interface = std::make_unique<BLEInterface>(
        SimulatedWirelessSensor::KindOf(WirelessModel::Temperature), 0);
    EXPECT_FALSE(interface->ConnectToDevice(QString()));
    EXPECT_FALSE(interface->StaysAfterDisconnect());
    Root().SetKeepAllInterfaces(true);
    EXPECT_TRUE(interface->StaysAfterDisconnect());
    // The answer follows the root's present setting and is not fixed at the moment of
    // disconnecting. Switching it back also keeps the setting from leaking into later tests, as
    // the root is a shared instance.
    Root().SetKeepAllInterfaces(false);
    EXPECT_FALSE(interface->StaysAfterDisconnect());
}

// Bridge mode: the sensor is reached through the maker's USB bridge. The interface announces
// its sensor without asking the sensor's log, and samples through the bridge.
TEST_F(BleInterfaceTest, InBridgeModeTheSensorIsReachedThroughTheUsbBridge)
{
    device = std::make_shared<SimulatedWirelessSensor>(WirelessModel::Temperature);
    // A local of this test, while the interface is a fixture member that outlives it. That is why
    // the driver is taken away again at the end of the test.
    SensorBehindBridge bridge(device);
    interface = std::make_unique<BLEInterface>(
        SimulatedWirelessSensor::KindOf(WirelessModel::Temperature), 0);
    ASSERT_TRUE(interface->SetDriver(&bridge));
    EXPECT_EQ(interface->GetDriver(), &bridge);
    interface->PollForConnections();
    EXPECT_TRUE(interface->IsConnected());
    VarnicSensor* sensor = SensorOn(0);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->GetId(), SimulatedWirelessSensor::TemperatureSensorId);
    EXPECT_EQ(device->CommandCount(34), 0) << "no log status in bridge mode";

    sensor->SetUserTurnedOn(true);
    ASSERT_EQ(sensor->SetPeriod(0.1), 0);
    // From here on the steps are those of a direct connection, which is the point: sampling must
    // not depend on which way the sensor is reached.
    SpectrometerTest::StreamLog temperature(sensor->FindMeasurementById(1));
    ASSERT_TRUE(interface->PrepareSampling());
    ASSERT_TRUE(interface->StartSampling(VarnicInterface::NoStartFrame));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return device->IsSampling(); }));
    device->Produce(20);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        interface->PollForData();
        return temperature.Points().size() >= 20;
    }));
    EXPECT_NEAR(temperature.Points().first().y, 20.0, 1e-9);
    interface->StopAllSensors();
    // The bridge is let go before it goes.
    interface->SetDriver(nullptr);
    EXPECT_EQ(interface->GetDriver(), nullptr);
}

// Covers both cases: with no record stored the cart answers sub-kind 1, and with a record the
// stored value is used.
TEST_F(BleInterfaceTest, TheCartTakesItsSubKindFromItsStorage)
{
    ASSERT_NE(Connect(WirelessModel::Cart), nullptr);
    EXPECT_EQ(interface->GetSubType(), 1);
    interface.reset();
    scanner.RemoveDevices(nullptr);
    device = Advertise(WirelessModel::Cart);
    // Has to be stored before connecting: the sub-kind is checked right after ConnectToDevice,
    // with no poll in between.
    device->SetRecord(WirelessStorageTags::SubKind, QByteArray(1, '\x02'));
    interface = std::make_unique<BLEInterface>(1029, 1);
    ASSERT_TRUE(interface->ConnectToDevice(QStringLiteral("Cart 029-001")));
    EXPECT_EQ(interface->GetSubType(), 2);
}

TEST_F(BleInterfaceTest, HoldingShiftAsksToHarvestALogThatIsNotFlaggedNew)
{
    const QByteArray log = WirelessLogBlock(1, QByteArray(1, '\x01')) + WirelessLogBlock(64, WirelessTemperatureSamples(2000, 4));
    // The question is raised when the log is flagged as new or when Shift is held. The first row,
    // with neither, shows that the mere presence of a log is not enough.
    const struct {
        bool flagged;
        bool shift;
        bool asked;
    } cases[] = {{false, false, false}, {false, true, true}, {true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flagged " << c.flagged << " shift " << c.shift);
        device = Advertise(WirelessModel::Temperature);
        device->SetLogImage(log, c.flagged);
        HarvestRecorder asked(Root().ConnectAndHarvestDataQuery);
        // Set before the interface connects and polls, as the key is looked at on the way to the
        // question.
        keys.shift = c.shift;
        interface = std::make_unique<BLEInterface>(1025, 0);
        ASSERT_TRUE(interface->ConnectToDevice(QStringLiteral("Temperature 025-001")));
        interface->PollForConnections();
        EXPECT_EQ(asked.Count(), c.asked ? 1 : 0);
        keys.shift = false;
        interface.reset();
        scanner.RemoveDevices(nullptr);
    }
}

TEST_F(BleInterfaceTest, ADeclinedHarvestDisconnects)
{
    device = Advertise(WirelessModel::Temperature);
    device->SetLogImage(WirelessLogBlock(64, WirelessTemperatureSamples(2000, 2)), true);
    HarvestRecorder asked(Root().ConnectAndHarvestDataQuery);
    asked.OnRaise([](Kestrom::IKestrom&, Kestrom::ConnectAndHarvestDataQueryEventArgs& args) {
        // An answer of 0 declines the harvest; the next test uses 1 to accept it.
        args.Answer = 0;
    });
    interface = std::make_unique<BLEInterface>(1025, 0);
    ASSERT_TRUE(interface->ConnectToDevice(QStringLiteral("Temperature 025-001")));
    interface->PollForConnections();
    EXPECT_EQ(asked.Count(), 1);
    // The driver is already gone when the poll that asked the question returns; no further poll is
    // needed.
    EXPECT_EQ(interface->GetSecondDriver(), nullptr);
}

TEST_F(BleInterfaceTest, ADeclinedHarvestParksTheSensorsWhoseDataIsInUse)
{
    // Whether the experiment still needs the sensor decides where it goes: kept among the
    // root's unconnected sensors (and found again by the next connection) or deleted.
    for (bool inUse : {true, false}) {
        SCOPED_TRACE(inUse ? "in use" : "discardable");
        device = Advertise(WirelessModel::Temperature);
        device->SetLogImage(WirelessLogBlock(64, WirelessTemperatureSamples(2000, 2)), true);
        TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::SensorQueryEventArgs&> discard(
            Root().SensorDiscardQuery);
        discard.OnRaise([inUse](Kestrom::IKestrom&, Kestrom::SensorQueryEventArgs& args) {
            // The query asks whether the sensor may be discarded, so true gives it up and false
            // keeps it.
            args.Answer = !inUse;
        });
        // Captured by reference, so the same handler declines on the first connection and accepts
        // once the test sets this to true.
        bool harvest = false;
        HarvestRecorder asked(Root().ConnectAndHarvestDataQuery);
        asked.OnRaise([&harvest](Kestrom::IKestrom&, Kestrom::ConnectAndHarvestDataQueryEventArgs& args) {
            args.Answer = harvest ? 1 : 0;
        });
        interface = std::make_unique<BLEInterface>(1025, 0);
        ASSERT_TRUE(interface->ConnectToDevice(QStringLiteral("Temperature 025-001")));
        QUuid uuid;
        int id = 0;
        TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::SensorEventArgs&> added(
            Root().SensorAdded);
        // The uuid and the id are copied while the event is raised. By the time the poll returns,
        // the sensor has left its channel and may have been deleted, so a kept pointer could not
        // be used to identify it.
        added.OnRaise([&](Kestrom::IKestrom&, Kestrom::SensorEventArgs& args) {
            uuid = args.Sensor->GetUuid();
            id = args.Sensor->GetId();
        });
        interface->PollForConnections();
        ASSERT_EQ(asked.Count(), 1);
        ASSERT_GE(added.Count(), 1);
        EXPECT_EQ(id, SimulatedWirelessSensor::TemperatureSensorId);

        EXPECT_EQ(interface->GetSecondDriver(), nullptr);
        EXPECT_EQ(SensorOn(0), nullptr);
        EXPECT_FALSE(interface->StaysAfterDisconnect());
        const QList<Kestrom::ISensor*> parked = Root().GetUnconnectedSensors();
        if (!inUse) {
            EXPECT_TRUE(parked.isEmpty());
            EXPECT_EQ(Root().FindSensorByUuid(uuid), nullptr);
        } else {
            ASSERT_EQ(parked.size(), 1);
            EXPECT_EQ(parked.first()->GetUuid(), uuid);
            auto* sensor = dynamic_cast<VarnicSensor*>(parked.first());
            ASSERT_NE(sensor, nullptr);
            // A parked sensor belongs to no interface, but it keeps the uuid by which the next
            // connection is matched to it.
            EXPECT_EQ(sensor->GetInterface(), nullptr);
            // Connected again with the harvest taken, the device gets the same sensor back.
            harvest = true;
            ASSERT_TRUE(interface->ConnectToDevice(QStringLiteral("Temperature 025-001")));
            interface->PollForConnections();
            ASSERT_NE(SensorOn(0), nullptr);
            EXPECT_EQ(SensorOn(0)->GetUuid(), uuid);
            EXPECT_TRUE(Root().GetUnconnectedSensors().isEmpty());
        }
        interface.reset();
        scanner.RemoveDevices(nullptr);
    }
}

// The record in the device's storage follows the log: it is set to 1 when logging starts and is
// gone once logging stops.
TEST_F(BleInterfaceTest, StartingAndClearingALogMarksAndUnmarksNewData)
{
    ASSERT_NE(Connect(WirelessModel::Temperature), nullptr);
    ASSERT_TRUE(interface->StartDataLogging({}, false));
    Settle();
    EXPECT_TRUE(device->IsLogging());
    EXPECT_EQ(device->Record(WirelessStorageTags::NewLoggedData), QByteArray(1, '\x01'));

    ASSERT_TRUE(interface->StopDataLogging());
    Settle();
    EXPECT_FALSE(device->IsLogging());
    EXPECT_TRUE(device->Record(WirelessStorageTags::NewLoggedData).isEmpty());
}

TEST_F(BleInterfaceTest, ExportingTheLogFeedsItsSamplesAtItsPeriodAndStartTime)
{
    ASSERT_NE(Connect(WirelessModel::Temperature), nullptr);
    VarnicSensor* sensor = SensorOn(0);
    ASSERT_NE(sensor, nullptr);
    const quint64 start = 1700000000000ull;
    // Three samples, then a block cut inside a sample whose rest comes with the next block of
    // the channel; a block of channel 2, which this interface lacks, is passed over; a length
    // byte of 0 carries 256 bytes.
    const QByteArray samples = WirelessTemperatureSamples(2000, 3 + 128 + 2);
    // In this image tag 2 holds the start time, tag 4 a zero byte and the period in microseconds
    // (500000, read back as 0.5 s), and tag 5 an amount added to the start time, which gives
    // 1700000000250.
    QByteArray log = WirelessLogBlock(1, QByteArray(1, '\x01')) + WirelessLogBlock(2, WirelessLe64(start)) +
                     WirelessLogBlock(4, QByteArray(1, '\0') + WirelessLe32(500000)) + WirelessLogBlock(5, WirelessLe32(250));
    // Seven bytes are three samples and the low byte of the fourth. That byte has to be kept until
    // the next block of the same channel.
    log += WirelessLogBlock(64, samples.left(7));
    // Sample blocks carry 64 plus the channel number as their tag. This one lies between the two
    // halves of a sample on purpose: if its bytes were mixed into channel 0, the values after it
    // would come out wrong.
    log += WirelessLogBlock(66, QByteArray(9, '\x7F'));
    // The first of these 256 bytes completes the fourth sample, 127 whole samples follow, and the
    // last byte starts another. The three bytes of the next block finish that one and add the
    // final sample, 266 bytes or 133 samples in all.
    log += WirelessLogBlock(64, samples.mid(7, 256));
    log += WirelessLogBlock(64, samples.mid(263));
    log += WirelessLogBlock(3, QByteArray());
    device->SetLogImage(log, true);

    SpectrometerTest::StreamLog temperature(sensor->FindMeasurementById(1));
    ProgressRecorder progress(Root().HarvestDataProgress);
    ASSERT_TRUE(interface->ExportLogData(false));
    EXPECT_DOUBLE_EQ(sensor->GetPeriod(true), 0.5);
    EXPECT_EQ(interface->GetLogStartTime(), qint64(start) + 250);
    // The points are there as soon as ExportLogData returns; unlike live sampling, an export needs
    // no PollForData to deliver them.
    const QVector<Kestrom::DataPoint> points = temperature.Points();
    ASSERT_EQ(points.size(), samples.size() / 2);
    for (int k = 0; k < points.size(); ++k)
        EXPECT_NEAR(points[k].y, 20.0 + k / 100.0, 1e-9) << k;
    ASSERT_GE(progress.Count(), 2);
    // A progress of -1 comes first, before any percentage; the cancelling test further down relies
    // on it.
    EXPECT_EQ(progress.Raises().front().args.Progress, -1);
    EXPECT_EQ(progress.Last().args.Progress, 100);
    EXPECT_TRUE(progress.Last().args.Finished);
    EXPECT_FALSE(progress.Last().args.Failed);
}

TEST_F(BleInterfaceTest, AMetadataExportStopsAtTheFirstSampleBlock)
{
    ASSERT_NE(Connect(WirelessModel::Temperature), nullptr);
    VarnicSensor* sensor = SensorOn(0);
    ASSERT_NE(sensor, nullptr);
    // Set to a value that is not in the log, so that the 0.2 s found afterwards can only have come
    // from the period block.
    ASSERT_EQ(sensor->SetPeriod(1.0), 0);
    // The second period block lies behind the samples. Reading on past them would leave 0.9 s
    // instead of 0.2 s and so give itself away.
    const QByteArray log = WirelessLogBlock(2, WirelessLe64(1234)) + WirelessLogBlock(4, QByteArray(1, '\0') + WirelessLe32(200000)) +
                           WirelessLogBlock(64, WirelessTemperatureSamples(2000, 4)) +
                           WirelessLogBlock(4, QByteArray(1, '\0') + WirelessLe32(900000));
    device->SetLogImage(log, true);
    SpectrometerTest::StreamLog temperature(sensor->FindMeasurementById(1));
    ProgressRecorder progress(Root().HarvestDataProgress);
    ASSERT_TRUE(interface->ExportLogData(true));
    // With no tag 5 block in the image, the start time is the value of tag 2 unchanged.
    EXPECT_EQ(interface->GetLogStartTime(), 1234);
    EXPECT_DOUBLE_EQ(sensor->GetPeriod(true), 0.2);
    EXPECT_TRUE(temperature.Points().isEmpty());
    EXPECT_EQ(progress.Count(), 0);
}

TEST_F(BleInterfaceTest, ACancelledExportAnswersFalseAndTheNextPollReportsIt)
{
    ASSERT_NE(Connect(WirelessModel::Temperature), nullptr);
    device->SetLogImage(WirelessLogBlock(64, WirelessTemperatureSamples(2000, 100)), true);
    ProgressRecorder progress(Root().HarvestDataProgress);
    // Cancels at the opening raise, so the export is stopped before it has run through the log.
    progress.OnRaise([](Kestrom::IKestrom&, Kestrom::HarvestDataProgressEventArgs& args) {
        if (args.Progress == -1)
            args.Cancel = 1;
    });
    EXPECT_FALSE(interface->ExportLogData(false));
    // Created after the export has returned, so the error counted here is one raised by the poll
    // and not by ExportLogData.
    ErrorRecorder errors(Root().ErrorOccurred);
    interface->PollForConnections();
    EXPECT_EQ(errors.Count(), 1);
}

TEST_F(BleInterfaceTest, AUserCalibrationIsKeptInTheDeviceAndNothingIsWrittenWithoutOne)
{
    // The temperature sensor has nothing to keep: nothing is written, and that is a success.
    ASSERT_NE(Connect(WirelessModel::Temperature), nullptr);
    EXPECT_TRUE(interface->SaveUserCalibration(0));
    Settle();
    EXPECT_TRUE(device->Record(WirelessStorageTags::UserCalibration).isEmpty());
    interface.reset();
    scanner.RemoveDevices(nullptr);

    ASSERT_NE(Connect(WirelessModel::PH), nullptr);

    VarnicMeasurement* calibrated = SensorOn(0)->FindMeasurementById(3);
    ASSERT_NE(calibrated, nullptr);
    ASSERT_TRUE(calibrated->SetPoint1(1000, 4));
    ASSERT_TRUE(calibrated->SetPoint2(3000, 10));
    ASSERT_TRUE(interface->SaveUserCalibration(0));
    Settle();
    const QByteArray record = device->Record(WirelessStorageTags::UserCalibration);
    // One byte for the type, one for the measurement id and four floats of four bytes each: 2 + 16
    // = 18.
    ASSERT_EQ(record.size(), 18);
    EXPECT_EQ(quint8(record[0]), 1);
    EXPECT_EQ(quint8(record[1]), 3);
    float x2 = 0;
    // The floats are x1, y1, x2 and y2, starting at offset 2, so x2 lies at 2 + 2 * 4 = 10. It is
    // copied out because that offset is not aligned for a float.
    std::memcpy(&x2, record.constData() + 10, 4);
    EXPECT_EQ(x2, 3000.0f);

    // Read back into a sensor whose points were lost.
    ASSERT_TRUE(calibrated->SetPoint1(0, 0));
    ASSERT_TRUE(interface->RestoreUserCalibration(0));
    double raw = 0;
    double value = 0;
    ASSERT_TRUE(calibrated->GetPoint1(raw, value));
    EXPECT_DOUBLE_EQ(raw, 1000);
    EXPECT_DOUBLE_EQ(value, 4);
}

// Records are applied one after another and not undone, so a result of false does not mean that
// the sensor is unchanged: the records ahead of the unknown one stay in force.
TEST_F(BleInterfaceTest, ARestoreStopsAtAMeasurementTheSensorLacksKeepingEarlierRecords)
{
    ASSERT_NE(Connect(WirelessModel::PH), nullptr);
    VarnicMeasurement* calibrated = SensorOn(0)->FindMeasurementById(3);
    ASSERT_NE(calibrated, nullptr);
    UserCalibrationRecord first;
    first.type = UserCalibrationRecord::TwoPoint;
    first.measurementId = 3;
    first.x1 = 1000;
    first.y1 = 10;
    first.x2 = 3000;
    first.y2 = 30;
    UserCalibrationRecord unknown = first;
    unknown.measurementId = 9;
    UserCalibrationRecord later = first;
    // Differs from the first record in x1, so reading 1000 and not 5 at the end proves that
    // nothing after the unknown id was applied.
    later.x1 = 5;
    device->SetRecord(WirelessStorageTags::UserCalibration,
                      EncodeUserCalibration({first, unknown, later}));
    TestSupport::LogCapture log;
    EXPECT_FALSE(interface->RestoreUserCalibration(0));
    EXPECT_TRUE(log.Has(QStringLiteral("Warning: Unexpected user cal measurement restore ID: chan=0, id=9")));
    double raw = 0;
    double value = 0;
    ASSERT_TRUE(calibrated->GetPoint1(raw, value));
    EXPECT_DOUBLE_EQ(raw, 1000);
    EXPECT_DOUBLE_EQ(value, 10);
}

TEST_F(BleInterfaceTest, AFactoryGroupWithEqualRawPointsRejectsTheRead)
{
    ASSERT_NE(Connect(WirelessModel::Temperature), nullptr);
    const auto groups = [](std::initializer_list<float> values) {
        QByteArray bytes;
        for (float v : values)
            bytes.append(reinterpret_cast<const char*>(&v), 4);
        return bytes;
    };
    // Each group is two points of raw value and reading. The second group has 7 as the raw value
    // of both, and no line can be drawn through two readings at one raw value.
    device->SetRecord(WirelessStorageTags::FactoryCalibration,
                      groups({0, 0, 100, 50, 7, 1, 7, 2}));
    QList<double> values;
    TestSupport::LogCapture log;
    EXPECT_FALSE(interface->ReadFactoryCalibrationData(0, 2, values));
    // All or nothing: the first group is valid, yet none of its values are handed out once a later
    // group is refused.
    EXPECT_TRUE(values.isEmpty());
    EXPECT_TRUE(log.HasFragment(QStringLiteral("Invalid calibration values")));

    device->SetRecord(WirelessStorageTags::FactoryCalibration, groups({0, 0, 100, 50}));
    ASSERT_TRUE(interface->ReadFactoryCalibrationData(0, 1, values));
    EXPECT_EQ(values, (QList<double>{0, 0, 100, 50}));
}

TEST_F(BleInterfaceTest, TheStoredMeasurementChoiceOfThePHSensorIsRestoredUnlessRefused)
{
    ASSERT_NE(Connect(WirelessModel::PH), nullptr);
    VarnicSensor* sensor = SensorOn(0);
    ASSERT_NE(sensor, nullptr);
    VarnicMeasurement* ph = sensor->FindMeasurementById(1);
    VarnicMeasurement* potential = sensor->FindMeasurementById(2);
    ASSERT_TRUE(ph && potential);
    // Connecting without a stored choice stores the one shown.
    Settle();
    EXPECT_EQ(device->Record(WirelessStorageTags::SelectedMeasurement), QByteArray(1, '\x01'));

    // Changed behind the interface's back, so that RestoreCalibrationInfo finds a choice other
    // than the one on show.
    device->SetRecord(WirelessStorageTags::SelectedMeasurement, QByteArray(1, '\x02'));
    TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementQueryEventArgs&> asked(
        Root().MeasurementQuery);
    // Refuses for the pH measurement alone; a query about another measurement keeps the answer it
    // came with.
    asked.OnRaise([ph](Kestrom::IKestrom&, Kestrom::MeasurementQueryEventArgs& args) {
        if (args.Measurement == ph)
            args.Answer = false;
    });
    // Success even though one change was refused. The stored choice is shown all the same, which
    // leaves both measurements enabled for now.
    ASSERT_TRUE(interface->RestoreCalibrationInfo());
    EXPECT_TRUE(potential->IsDataEnabled());
    EXPECT_FALSE(potential->IsInternal());
    // Refused, pH stays as it was.
    EXPECT_TRUE(ph->IsDataEnabled());
    EXPECT_FALSE(ph->IsInternal());

    // With the handler gone nobody refuses any more, so the same restore now hides pH as well.
    asked.OnRaise(nullptr);
    ASSERT_TRUE(interface->RestoreCalibrationInfo());
    EXPECT_FALSE(ph->IsDataEnabled());
    EXPECT_TRUE(ph->IsInternal());
}

class BleDeclinationTest : public BleInterfaceTest {
protected:
    // Reads the value from the compass on channel 1. If the compass or its declination is missing
    // the answer is NaN, which fails any EXPECT_NEAR instead of passing for a declination of 0.
    double Declination() const
    {
        VarnicSensor* compass = SensorOn(1);
        VarnicMeasurement* declination =
            compass ? compass->FindMeasurementByType(VarnicMeasurement::ConstDeclination) : nullptr;
        return declination ? declination->GetConstant() : qQNaN();
    }
    // Asks the same magnetic model for today's date, so these tests check which position and units
    // are handed over, not the model itself. Latitude comes first here, while MagneticDeclination
    // takes longitude first.
    double Expected(double latitude, double longitude, double altitudeKm) const
    {
        QString error;
        const std::optional<double> value =
            MagneticDeclination(GetCommonResourcePath(), longitude, latitude, altitudeKm,
                                QDate::currentDate(), Egm96Geoid(), &error);
        return value ? *value : qQNaN();
    }
};

TEST_F(BleDeclinationTest, ThePositionSensorsDeclinationIsHandedToTheCompass)
{
    device = Advertise(WirelessModel::Weather);
    device->SetPosition(47.6, -122.3, 1500.0);
    interface = std::make_unique<BLEInterface>(1036, 0);
    ASSERT_TRUE(interface->ConnectToDevice(QStringLiteral("Weather 036-001")));
    // Connecting just marks the work as due; the position is read and the declination set in the
    // next poll.
    EXPECT_TRUE(interface->IsDeclinationPending());
    interface->PollForConnections();
    EXPECT_FALSE(interface->IsDeclinationPending());
    // The device reports 1500 metres, and the model wants kilometres, hence 1.5.
    const double expected = Expected(47.6, -122.3, 1.5);
    // Stops here if the model gave no value, for instance because its coefficients could not be
    // read; the comparisons below would say nothing useful then.
    ASSERT_FALSE(std::isnan(expected));
    EXPECT_NEAR(Declination(), expected, 1e-6);
    // East positive: the Pacific Northwest lies east of magnetic north's meridian.
    EXPECT_GT(Declination(), 10.0);
    // The altitude went in kilometres, not metres.
    EXPECT_GT(std::abs(Expected(47.6, -122.3, 1500.0) - expected), 1e-3);
}

// A latitude of exactly 0 is taken as no position yet, so the declination stays at 0 and pending
// however often it is polled. The first poll that sees another latitude sets it.
TEST_F(BleDeclinationTest, ALatitudeOfZeroIsRetriedAtEveryPoll)
{
    device = Advertise(WirelessModel::Weather);
    device->SetPosition(0.0, 10.0, 0.0);
    interface = std::make_unique<BLEInterface>(1036, 0);
    ASSERT_TRUE(interface->ConnectToDevice(QStringLiteral("Weather 036-001")));
    interface->PollForConnections();
    interface->PollForConnections();
    EXPECT_TRUE(interface->IsDeclinationPending());
    EXPECT_DOUBLE_EQ(Declination(), 0.0);
    device->SetPosition(-33.9, 151.2, 0.0);
    interface->PollForConnections();
    EXPECT_FALSE(interface->IsDeclinationPending());
    EXPECT_NEAR(Declination(), Expected(-33.9, 151.2, 0.0), 1e-6);
}

TEST_F(BleDeclinationTest, WithoutTheCoefficientFileThePollGoesOnAfterOneLine)
{
    TestSupport::TempFolder empty;
    // Points the resource path at an empty folder, so that the coefficient file cannot be found
    // when the poll looks for it.
    SetCommonResourcePath(empty.Path());
    device = Advertise(WirelessModel::Weather);
    device->SetPosition(47.6, -122.3, 0.0);
    interface = std::make_unique<BLEInterface>(1036, 0);
    ASSERT_TRUE(interface->ConnectToDevice(QStringLiteral("Weather 036-001")));
    TestSupport::LogCapture log;
    interface->PollForConnections();
    interface->PollForConnections();
    // The text is compared as a whole, so its spelling here has to stay the same as in the message
    // that is logged.
    EXPECT_EQ(log.Count(QStringLiteral("WMM.COF not found.  Magnetic Declenation can not be found.")), 1);
    // Giving up clears the pending mark too. That is what keeps the second poll from trying again
    // and logging the line once more.
    EXPECT_FALSE(interface->IsDeclinationPending());
    EXPECT_DOUBLE_EQ(Declination(), 0.0);
    EXPECT_NE(interface->GetSecondDriver(), nullptr);
}

TEST_F(BleDeclinationTest, WithoutACompassTheDeclinationIsComputedAndDropped)
{
    device = Advertise(WirelessModel::Weather);
    device->SetPosition(47.6, -122.3, 0.0);
    interface = std::make_unique<BLEInterface>(1036, 0);
    ASSERT_TRUE(interface->ConnectToDevice(QStringLiteral("Weather 036-001")));
    interface->PollForConnections();
    // The compass leaves; a new position is taken without one.
    interface->RemoveSensor(interface->Channels()[1], false, false, nullptr);
    ASSERT_EQ(SensorOn(1), nullptr);
    // The arguments are longitude, latitude and altitude, the reverse of the latitude-first order
    // used by SetPosition and Expected.
    interface->UpdateDeclination(-122.3, 47.6, 0.0);
    EXPECT_FALSE(interface->IsDeclinationPending());
}

// The sensor-bus adapter (kind 1024): it is asked for the id of each port's sensor when it
// connects; sampling sets its sample size with its own command and, with no trigger, sends the
// empty trigger record through the sensor-bus tunnel.
TEST_F(BleInterfaceTest, TheSensorBusAdapterAsksForIdsAndSetsItsSampleSize)
{
    ASSERT_NE(Connect(WirelessModel::Adapter), nullptr);
    Settle();
    EXPECT_EQ(device->CommandCount(8), int(interface->Channels().size()))
        << "one sensor id request per port";
    // The replies to the id requests have arrived by now; this poll turns them into attached
    // sensors.
    interface->PollForConnections();
    VarnicSensor* sensor = SensorOn(0);
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->GetId(), SimulatedWirelessSensor::AdapterSensorId);
    sensor->SetUserTurnedOn(true);
    ASSERT_EQ(sensor->SetPeriod(0.01), 0);
    // Taken just before PrepareSampling, so that the check below counts exactly the one command it
    // must add.
    const int sizeCommands = device->CommandCount(2);
    ASSERT_TRUE(interface->PrepareSampling());
    Settle();
    EXPECT_EQ(device->CommandCount(2), sizeCommands + 1);
    EXPECT_EQ(device->SampleSize(0), sensor->GetRecordLength());
    const QList<QByteArray> writes = device->SensorBusWrites();
    // Connecting may have used the tunnel as well, so it is the last write that is compared.
    ASSERT_FALSE(writes.isEmpty());
    EXPECT_EQ(writes.last(), QByteArray::fromHex("0a000000000000ffff0000"))
        << "level, points 0 and 0, 0xFFFF, no flags";
}

TEST_F(BleInterfaceTest, ATriggeredCaptureProcessesNoMoreThanItsBufferWhateverTheDeviceReports)
{
    ASSERT_NE(Connect(WirelessModel::Adapter), nullptr);
    // The adapter names its sensor on request; the next poll attaches it.
    Settle();
    interface->PollForConnections();
    VarnicSensor* sensor = SensorOn(0);
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->GetId(), SimulatedWirelessSensor::AdapterSensorId);
    ASSERT_TRUE(sensor->SupportsTrigger());
    sensor->SetUserTurnedOn(true);
    ASSERT_EQ(sensor->SetPeriod(0.001), 0);

    // The trigger state belongs to the root and not to the interface. It is put back at the end of
    // the test, so that it does not go on pointing at a measurement of a sensor that is about to
    // be destroyed.
    VarnicTriggerState& trigger = Root().TriggerState();
    trigger.SetSource(sensor->FindMeasurementById(0));
    trigger.SetCondition(1);
    trigger.SetLevel(100);
    // At a period of 0.001 s, 0.6 s would be 600 samples before the trigger, but the record below
    // asks for 512. The 0.2 s that follow the trigger are not requested from the device at all.
    trigger.SetTimes(0.6, 0.2);
    ASSERT_TRUE(interface->PrepareSampling());
    EXPECT_TRUE(trigger.IsHardwareArmed());
    // The record asks for 512 samples before the trigger and none after.
    Settle();
    const QList<QByteArray> writes = device->SensorBusWrites();
    ASSERT_FALSE(writes.isEmpty());
    const QByteArray record = writes.last();
    ASSERT_EQ(record.size(), 11);
    EXPECT_EQ(quint8(record[0]), 10);
    // The record is the byte 10, a two-byte level, the two sample counts at offsets 3 and 5, and
    // four more bytes, with the numbers stored low byte first.
    EXPECT_EQ(qFromLittleEndian<quint16>(record.constData() + 3), 512);
    EXPECT_EQ(qFromLittleEndian<quint16>(record.constData() + 5), 0);

    // A faulty sensor reports a window far beyond what one poll holds.
    device->SetCaptureReport(5000, 60000);
    SpectrometerTest::StreamLog voltage(sensor->FindMeasurementById(1));
    ASSERT_TRUE(interface->StartSampling(VarnicInterface::NoStartFrame));
    Settle();
    // Far fewer samples than the window just reported, so the interface must not take the device's
    // figures as the amount of data it holds.
    device->Produce(64);
    Settle();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        interface->PollForData();
        return trigger.IsTriggered();
    }));
    EXPECT_TRUE(sensor->IsPreTriggerDelivered());
    // A sample takes two bytes, so half the buffer size in bytes is the most that one capture can
    // deliver.
    EXPECT_LE(voltage.Points().size(), WirelessSampling::SampleBufferBytes / 2);
    trigger.SetSource(nullptr);
    trigger.SetCondition(0);
}
