// The balance driver: reply lines and weights, the command dialects, requests spaced on the
// wire, the reply wait, and the sampler's grid, against a scripted serial port whose balance
// answers inside the write, with the driver's clock and waits under the test's control.
#include "backends/ohaus_balance_driver.h"
#include "tests/support/ble/scripted_ble_device.h"
#include "tests/support/log_capture.h"
#include "transports/ble/varnic_ble_driver.h"
#include "transports/blebase/ble_scanner.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Time moves only when the driver sleeps or waits with a limit; waits without limit are real.
class SteppedTiming : public IBalanceTiming {
public:
    double NowMs() override { return now.load(); }
    void SleepMs(int milliseconds) override { Advance(milliseconds); }
    bool Wait(QWaitCondition& condition, QMutex& mutex, int milliseconds) override
    {
        if (milliseconds < 0)
            return condition.wait(&mutex);
        Advance(milliseconds);
        return false;
    }
    void Advance(double ms)
    {
        double expected = now.load();
        while (!now.compare_exchange_weak(expected, expected + ms)) {
        }
    }
    std::atomic<double> now{100000.0};
};

// A serial port whose balance answers each "P" with the next scripted line during the write;
// a line "" stays silent; a write may take time on the link.
class ScriptedBalancePort : public ISerialPort {
public:
    explicit ScriptedBalancePort(SteppedTiming& timing, QString friendly)
        : m_timing(timing), m_friendly(std::move(friendly))
    {
    }
    bool Open() override { return opens = true; }
    bool IsOpen() override { return opens; }
    bool SetParams(int baud, int parity, int dataBits, int stopBits) override
    {
        params = {baud, parity, dataBits, stopBits};
        return acceptParams;
    }
    QString PortName() override { return QStringLiteral("COM7"); }
    QString FriendlyName() override { return m_friendly; }
    bool ReadData(char*, int, int* actual, int) override
    {
        if (actual)
            *actual = 0;
        return true;
    }
    bool WriteData(const char* data, int length) override
    {
        QString reply;
        {
            std::lock_guard<std::mutex> lock(mutex);
            writes.append(QString::fromUtf8(data, length));
            times.append(m_timing.NowMs());
            if (QByteArray(data, length).startsWith("P\r")) {
                if (!replies.isEmpty())
                    reply = replies.takeFirst();
                m_timing.Advance(firstWeightCostMs);
                firstWeightCostMs = 0.0;
            }
        }
        if (!reply.isEmpty() && receiver)
            receiver->OnData(reply.toLatin1().constData(), reply.size());
        return true;
    }
    bool StartThread(ISerialPortEvents* events) override
    {
        receiver = events;
        return true;
    }
    bool WaitThread() override { return true; }

    QStringList Writes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return writes;
    }
    QList<double> Times()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times;
    }

    std::mutex mutex;
    QStringList writes;
    QList<double> times;
    QStringList replies;
    // How long the link takes to carry the next weight request.
    double firstWeightCostMs = 0.0;
    bool opens = false;
    bool acceptParams = true;
    QList<int> params;
    ISerialPortEvents* receiver = nullptr;

private:
    SteppedTiming& m_timing;
    QString m_friendly;
};

const QString Adapter6015 = QStringLiteral("FTDIBUS\\COMPORT&VID_0403&PID_6015");

} // namespace

TEST(BalanceWeight, RepliesParseToGrams)
{
    const struct {
        const char* line;
        bool parsed;
        double grams;
    } cases[] = {
        {"  -12.50 g", true, -12.5},
        {"1.5000 lb", true, 680.38845},
        {"10.00 ozt", true, 311.034},
        {"2.000 oz", true, 56.699},
        {"100 dwt", true, 155.517384},
        {"- 3.25 g ?", true, -3.25},
        {"5.0 pcs", true, 5.0},
        {"abc g", true, 0.0},
        {"12.50g", false, 0.0},
        {"", false, 0.0},
        {" g", false, 0.0},
    };
    for (const auto& c : cases) {
        double grams = -1.0;
        EXPECT_EQ(OhausBalanceDriver::ParseWeight(QString::fromLatin1(c.line), grams), c.parsed)
            << c.line;
        EXPECT_NEAR(grams, c.grams, 1e-9) << c.line;
    }
}

TEST(BalanceWeight, UnitCodes)
{
    const std::pair<const char*, int> cases[] = {{"g", 0},     {"ozt", 2}, {"oz", 1},
                                                 {"lb", 5},    {"dwt", 3}, {"Pcs", 4},
                                                 {"kg", 0},    {"", 999},  {"N", 999}};
    for (const auto& [text, code] : cases)
        EXPECT_EQ(OhausBalanceDriver::ParseUnitCode(QString::fromLatin1(text)), code) << text;
}

TEST(BalanceLines, EndOfLineBytesSplitAndLongLinesAreCut)
{
    BalanceLineAssembler assembler;
    QStringList lines;
    const auto collect = [&](const QString& line) { lines.append(line); };
    const QByteArray forty(40, 'A');
    assembler.Feed("\r\n12.5 G\r", 9, collect);
    assembler.Feed(forty.constData(), forty.size(), collect);
    assembler.Feed("\n\n7", 3, collect);
    assembler.Feed(" g\n", 3, collect);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("12.5 g"), QString(31, QLatin1Char('a')),
                                  QStringLiteral("7 g")}));
}

TEST(BalanceDialects, CommandsAndLineSettingsPerConnection)
{
    const auto& adapter6001 = OhausBalanceDriver::DialectFor(true, false);
    EXPECT_EQ(adapter6001.baud, 2400);
    EXPECT_EQ(adapter6001.dataBits, 7);
    EXPECT_EQ(adapter6001.stopBits, 2);
    EXPECT_STREQ(adapter6001.terminator, "\r");
    EXPECT_STREQ(adapter6001.startCommand, "0A");
    EXPECT_STREQ(adapter6001.versionCommand, "V");
    const auto& serial = OhausBalanceDriver::DialectFor(false, false);
    EXPECT_EQ(serial.baud, 9600);
    EXPECT_EQ(serial.dataBits, 8);
    EXPECT_EQ(serial.stopBits, 1);
    EXPECT_STREQ(serial.terminator, "\r\n");
    EXPECT_STREQ(serial.startCommand, "0P");
    EXPECT_STREQ(serial.versionCommand, "PV");
    const auto& ble = OhausBalanceDriver::DialectFor(false, true);
    EXPECT_STREQ(ble.terminator, "\r\n");
    EXPECT_STREQ(ble.startCommand, "0P");
    EXPECT_STREQ(ble.versionCommand, "PV");
}

class BalanceDriverTest : public ::testing::Test {
protected:
    void OpenOn(const QString& friendly)
    {
        driver.reset();
        port = std::make_unique<ScriptedBalancePort>(timing, friendly);
        driver = std::make_unique<OhausBalanceDriver>(&timing);
        driver->AttachPort(port.get());
        ASSERT_TRUE(driver->Open(QString()));
        // The start command goes out first.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return !port->Writes().isEmpty(); }));
    }
    void TearDown() override
    {
        if (driver)
            driver->Close();
        driver.reset();
    }

    SteppedTiming timing;
    std::unique_ptr<ScriptedBalancePort> port;
    std::unique_ptr<OhausBalanceDriver> driver;
};

TEST_F(BalanceDriverTest, PortAdaptersChooseLineSettingsAndTerminators)
{
    OpenOn(Adapter6015);
    EXPECT_EQ(driver->GetName(), QStringLiteral("COM7"));
    EXPECT_EQ(port->params, (QList<int>{9600, 0, 8, 1}));
    EXPECT_TRUE(driver->Tare());
    EXPECT_TRUE(driver->SendModeCommand(12));
    EXPECT_TRUE(driver->RequestVersion(nullptr));
    EXPECT_EQ(port->Writes(), (QStringList{"0P\r\n", "T\r\n", "12M\r\n", "PV\r\n"}));
    driver->Close();

    OpenOn(QString::fromLatin1(OhausBalanceDriver::Adapter6001));
    EXPECT_EQ(port->params, (QList<int>{2400, 0, 7, 2}));
    EXPECT_TRUE(driver->RequestVersion(nullptr));
    EXPECT_EQ(port->Writes(), (QStringList{"0A\r", "V\r"}));
}

TEST_F(BalanceDriverTest, RefusedLineSettingsFailTheOpen)
{
    driver.reset();
    port = std::make_unique<ScriptedBalancePort>(timing, Adapter6015);
    port->acceptParams = false;
    driver = std::make_unique<OhausBalanceDriver>(&timing);
    driver->AttachPort(port.get());
    TestSupport::LogCapture log;
    EXPECT_FALSE(driver->Open(QString()));
    EXPECT_TRUE(log.HasFragment(QStringLiteral("Ohaus balance failed to set port params")));
    EXPECT_FALSE(driver->isRunning());
}

TEST_F(BalanceDriverTest, ReplyInsideTheWriteGivesItsWeight)
{
    OpenOn(Adapter6015);
    port->replies = QStringList{QStringLiteral("  -12.50 g\r\n")};
    double grams = 0.0;
    EXPECT_TRUE(driver->ReadWeight(grams));
    EXPECT_DOUBLE_EQ(grams, -12.5);
}

TEST_F(BalanceDriverTest, SilentBalanceTimesOutToZero)
{
    OpenOn(Adapter6015);
    TestSupport::LogCapture log;
    const double before = timing.NowMs();
    double grams = 5.0;
    EXPECT_TRUE(driver->ReadWeight(grams));
    EXPECT_EQ(grams, 0.0);
    EXPECT_GE(timing.NowMs() - before, 2000.0);
    EXPECT_TRUE(log.HasFragment(QStringLiteral("Timed out waiting for Ohaus response")));
}

TEST_F(BalanceDriverTest, RequestsAreAtLeastTwoHundredMillisecondsApart)
{
    OpenOn(Adapter6015);
    driver->Tare();
    driver->Tare();
    timing.Advance(150);
    driver->Tare();
    const QList<double> times = port->Times();
    ASSERT_EQ(times.size(), 4);
    for (int i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 200.0) << i;
}

// The sampler passed its stop check and waits out the request spacing while the driver is
// being destroyed; its weight request then sits in a port write that only the port's own
// time-out ends. The driver must outlive its thread whatever that write takes.
TEST(BalanceDriverEnd, DestructionWaitsOutAWriteBegunAfterTheStop)
{
    // Time stands still, so each weight request follows the last one too closely and waits
    // out the spacing: here, until the destructor has begun.
    class GatedTiming : public IBalanceTiming {
    public:
        double NowMs() override { return 100000.0; }
        void SleepMs(int) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            asleep = true;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
        }
        bool Wait(QWaitCondition& condition, QMutex& mutex, int milliseconds) override
        {
            return milliseconds < 0 ? condition.wait(&mutex) : false;
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool asleep = false;
        bool open = false;
    };
    // The port opens the gate when the destructor waits for its receive thread, and holds
    // the weight request's write for longer than any bounded wait for the sampler.
    class HeldWritePort : public ISerialPort {
    public:
        explicit HeldWritePort(GatedTiming& timing) : m_timing(timing) {}
        bool Open() override { return true; }
        bool IsOpen() override { return true; }
        bool SetParams(int, int, int, int) override { return true; }
        QString PortName() override { return QStringLiteral("COM7"); }
        bool ReadData(char*, int, int* actual, int) override
        {
            if (actual)
                *actual = 0;
            return true;
        }
        bool WriteData(const char* data, int length) override
        {
            if (QByteArray(data, length).startsWith("P")) {
                std::unique_lock<std::mutex> lock(m_mutex);
                held.wait_for(lock, std::chrono::milliseconds(2500), [] { return false; });
                weightWritten = true;
            }
            return true;
        }
        bool StartThread(ISerialPortEvents*) override { return true; }
        bool WaitThread() override
        {
            std::lock_guard<std::mutex> lock(m_timing.mutex);
            m_timing.open = true;
            m_timing.changed.notify_all();
            return true;
        }
        std::atomic<bool> weightWritten{false};

    private:
        GatedTiming& m_timing;
        std::mutex m_mutex;
        std::condition_variable held;
    };

    GatedTiming timing;
    HeldWritePort port(timing);
    auto driver = std::make_unique<OhausBalanceDriver>(&timing);
    driver->AttachPort(&port);
    ASSERT_TRUE(driver->Open(QString()));
    driver->StartSampling(1);
    {
        std::unique_lock<std::mutex> lock(timing.mutex);
        ASSERT_TRUE(timing.changed.wait_for(lock, std::chrono::seconds(10),
                                            [&] { return timing.asleep; }));
    }
    driver.reset();
    EXPECT_TRUE(port.weightWritten);
}

TEST_F(BalanceDriverTest, SamplesFallOnAFixedGridFromStart)
{
    OpenOn(Adapter6015);
    port->replies = QStringList{QStringLiteral("1.00 g\r\n"), QStringLiteral("2.00 g\r\n"),
                     QStringLiteral("3.00 g\r\n")};
    const double start = timing.NowMs();
    std::vector<double> samples;
    std::vector<double> all;
    // The first weight crosses a slow link: it arrives after the next sample was due.
    port->firstWeightCostMs = 2500.0;
    driver->StartSampling(2);
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        driver->TakeSamples(samples);
        all.insert(all.end(), samples.begin(), samples.end());
        return all.size() >= 3;
    }));
    driver->StopSampling();
    const QList<double> times = port->Times();
    ASSERT_GE(times.size(), 4);
    EXPECT_EQ(times[1] - start, 2000.0);
    // Late: the next request goes as soon as the spacing allows (the first ended at 4.5 s),
    // and the one after is back on the grid.
    EXPECT_EQ(times[2] - start, 4700.0);
    EXPECT_EQ(times[3] - start, 6000.0);
    EXPECT_EQ(std::vector<double>(all.begin(), all.begin() + 3), (std::vector<double>{1, 2, 3}));
}

namespace {

class BalanceBleScanner : public ZBLEScanner {
public:
    bool Advertise(const QString&) override { return false; }
    void UpdateDeviceList(QList<DeviceDescription>&) override {}
    using ZBLEScanner::AddDevice;
};

class RecordingBalanceOwner : public IVarnicBLEDriverEvents {
public:
    void OnBatteryInfo(std::uint16_t, std::uint16_t, bool, bool, bool) override {}
    void OnSensorId(int, std::uint16_t) override {}
    void OnTimeSync() override {}
    void OnInterfaceConnected() override {}
    void OnInterfaceDisconnected(int reason) override { disconnects.push_back(reason); }
    void OnInterfaceRemoved() override {}
    void OnAccessoryDetect(bool) override {}
    void OnDeviceLost(int code, int, int) override { lost.push_back(code); }
    void OnError(int code, int) override { errors.push_back(code); }
    std::vector<int> disconnects;
    std::vector<int> lost;
    std::vector<int> errors;
};

class BalanceBleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = new TestSupport::ScriptedBleDevice(QStringLiteral("OHBT_4412"), 0);
        scanner.AddDevice(device);
        BleScannerList::Add(&scanner, BleScannerList::DongleRank);
        driver.SetEventsReceiver(&owner);
    }
    void TearDown() override
    {
        driver.Close();
        BleScannerList::Remove(&scanner);
        scanner.RemoveDevices(nullptr);
    }
    BalanceBleScanner scanner;
    TestSupport::ScriptedBleDevice* device = nullptr;
    RecordingBalanceOwner owner;
    OhausBalanceDriver driver;
};

} // namespace

TEST_F(BalanceBleTest, WeighsOverTheBalanceCharacteristic)
{
    constexpr std::uint32_t id = OhausBalanceDriver::BalanceCharacteristic;
    device->ExpectWrite(id, QByteArray("0P\r\n"));
    ASSERT_TRUE(driver.Open(QStringLiteral("OHBT_4412")));
    EXPECT_TRUE(driver.IsOpen());
    EXPECT_FALSE(driver.IsAdapter6001());
    EXPECT_EQ(device->NotifyRequests(), (QList<std::uint32_t>{id}));
    EXPECT_FALSE(device->claimed.load());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return device->Remaining() == 0; }));

    device->ExpectWrite(id, QByteArray("P\r\n"), {{id, QByteArray("  10.00 ozt")}, {id, "\r\n"}});
    double grams = 0.0;
    EXPECT_TRUE(driver.ReadWeight(grams));
    EXPECT_DOUBLE_EQ(grams, 311.034);
    device->VerifyAllConsumed();
}

TEST_F(BalanceBleTest, UnknownNameFailsTheOpen)
{
    TestSupport::LogCapture log;
    EXPECT_FALSE(driver.Open(QStringLiteral("OHBT_0000")));
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_TRUE(log.HasFragment(
        QStringLiteral("OhausBalanceDriver failed to find BLE device for OHBT_0000")));
}

TEST_F(BalanceBleTest, DisconnectDuringRequestsLeavesTheDriverClosedAndReported)
{
    constexpr std::uint32_t id = OhausBalanceDriver::BalanceCharacteristic;
    device->AllowWrites(id);
    ASSERT_TRUE(driver.Open(QStringLiteral("OHBT_4412")));
    driver.StartSampling(1);
    device->InjectDisconnect(19);
    // Requests from this thread race the disconnection on the notification thread.
    for (int i = 0; i < 3; ++i)
        driver.Tare();
    ASSERT_TRUE(device->WaitDelivered());
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_EQ(owner.disconnects, std::vector<int>{19});
    EXPECT_FALSE(driver.Tare());
}
