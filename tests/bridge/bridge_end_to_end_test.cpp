// The two programs end to end over real loopback TCP: the bridge scanner starts the built bridge
// program with a simulated sensor, lists it, the sensor driver connects by name and reads the
// firmware version and a sample stream, and deleting the scanner ends the bridge.
#include "platform/devices/simulated_ble_sensor.h"
#include "platform/process/bridge_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"
#include "tests/support/bridge/fake_bridge.h"
#include "transports/ble/varnic_ble_driver.h"
#include "transports/bridgeclient/ble_socket_scanner.h"

#include <QProcess>
#include <QVector>
#include <gtest/gtest.h>

namespace {

class SimulatedDevicesForTest {
public:
    explicit SimulatedDevicesForTest(const QByteArray& names)
    {
        qputenv("LUMETRA_SIMULATED_DEVICES", names);
    }
    ~SimulatedDevicesForTest() { qunsetenv("LUMETRA_SIMULATED_DEVICES"); }
};

bool Lists(BLESocketScanner& scanner, const QString& name)
{
    QList<DeviceDescription> list;
    scanner.UpdateDeviceList(list);
    for (const DeviceDescription& device : list) {
        if (device.name == name)
            return true;
    }
    return false;
}

// Another copy of the program: a process that starts the bridge as its child, naming itself.
// The bridge's process id once it runs; 0 when it did not start.
qint64 StartAnotherCopy(QProcess& otherCopy, const QString& program)
{
    otherCopy.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("%1=$$ \"$0\" & wait").arg(Platform::BridgeOwnerVariable),
                     program});
    if (!otherCopy.waitForStarted(10000))
        return 0;
    qint64 othersBridge = 0;
    TestSupport::WaitUntil([&] {
        const QList<qint64> running = Platform::FindProcessesRunning(program);
        othersBridge = running.isEmpty() ? 0 : running.first();
        return othersBridge != 0;
    });
    return othersBridge;
}

TEST(BridgeEndToEndTest, TheSensorIsReachedThroughTheBuiltBridge)
{
    const QString program = QStringLiteral(LUMETRA_BRIDGE_PROGRAM);
    TestSupport::BridgePortsForTest ports;
    SimulatedDevicesForTest devices("ble-sensor");
    auto scanner = std::make_unique<BLESocketScanner>(program);
    ASSERT_NE(scanner->ServerPid(), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return scanner->Client()->HasRequestSocket(); }));
    ASSERT_TRUE(scanner->StartScan());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Lists(*scanner, "Sensor 012-345"); }, 3000));

    {
        VarnicBLEDriver driver;
        ASSERT_TRUE(driver.Connect(QStringLiteral("Sensor 012-345")));
        int major = 0, minor = 0;
        QString text;
        ASSERT_TRUE(driver.GetFirmwareVersion(major, minor, text));
        EXPECT_EQ(major, 1);
        EXPECT_EQ(minor, 4);
        EXPECT_EQ(text, QStringLiteral("1.4-sim"));

        ASSERT_TRUE(driver.SetSamplePeriod(0, 1000, 2, true));
        ASSERT_TRUE(driver.StartSampling(nullptr, 0));
        const int wanted = 500;
        QVector<quint16> samples;
        std::uint8_t buffer[256];
        ASSERT_TRUE(TestSupport::WaitFor([&] {
            int bytes = 0;
            driver.ReadChannelData(0, buffer, int(sizeof buffer), 2, bytes);
            for (int i = 0; i + 1 < bytes; i += 2)
                samples.append(quint16(buffer[i] | buffer[i + 1] << 8));
            return samples.size() >= wanted;
        }, 30000));
        for (int i = 0; i < wanted; ++i)
            ASSERT_EQ(samples[i], Platform::SimulatedBleSensor::SampleValue(0, i)) << i;
        EXPECT_TRUE(driver.StopSampling());
    }

    const qint64 pid = scanner->ServerPid();
    scanner.reset();
    EXPECT_FALSE(Platform::FindProcessesRunning(program).contains(pid));
    EXPECT_TRUE(Platform::FindProcessesRunning(program).isEmpty());
}

TEST(BridgeEndToEndTest, AStaleCopyIsEndedBeforeTheBridgeStarts)
{
    const QString program = QStringLiteral(LUMETRA_BRIDGE_PROGRAM);
    TestSupport::BridgePortsForTest ports;
    Platform::BridgeProcess stale;
    int error = 0;
    ASSERT_TRUE(stale.Start(program, error));
    auto scanner = std::make_unique<BLESocketScanner>(program);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !stale.IsRunning(); }));
    EXPECT_EQ(Platform::FindProcessesRunning(program), QList<qint64>({scanner->ServerPid()}));
    scanner.reset();
    EXPECT_TRUE(Platform::FindProcessesRunning(program).isEmpty());
}

// A second copy of the program must not end the bridge the first copy still uses (the ports are
// fixed, so only one can have Bluetooth LE); once the first copy is gone its bridge is stale.
TEST(BridgeEndToEndTest, ABridgeServingAnotherRunningCopyIsLeftAlone)
{
    const QString program = QStringLiteral(LUMETRA_BRIDGE_PROGRAM);
    TestSupport::BridgePortsForTest ports;
    QProcess otherCopy;
    const qint64 othersBridge = StartAnotherCopy(otherCopy, program);
    ASSERT_NE(othersBridge, 0);
    EXPECT_EQ(Platform::FindBridgeCopies(program).inUse, QList<qint64>({othersBridge}));

    {
        TestSupport::LogCapture log;
        BLESocketScanner second(program);
        EXPECT_EQ(second.ServerPid(), 0);
        EXPECT_EQ(second.Client(), nullptr);
        EXPECT_TRUE(second.StartScan());
        EXPECT_EQ(log.Texts().filter("Bluetooth LE is in use by another copy").size(), 1);
        EXPECT_EQ(Platform::FindProcessesRunning(program), QList<qint64>({othersBridge}));
    }

    // The other copy ends without ending its bridge, as after a crash.
    otherCopy.kill();
    ASSERT_TRUE(otherCopy.waitForFinished(10000));
    auto next = std::make_unique<BLESocketScanner>(program);
    EXPECT_NE(next->ServerPid(), 0);
    EXPECT_EQ(Platform::FindProcessesRunning(program), QList<qint64>({next->ServerPid()}));
    next.reset();
    EXPECT_TRUE(Platform::FindProcessesRunning(program).isEmpty());
}

// A bridge that stopped serving this program, because it ended or because another copy of the
// program held it until now, is started again by the next scan, which then finds devices again.
TEST(BridgeEndToEndTest, TheNextScanStartsABridgeThatStoppedServing)
{
    const QString program = QStringLiteral(LUMETRA_BRIDGE_PROGRAM);
    const QString sensor = QStringLiteral("Sensor 012-345");
    TestSupport::BridgePortsForTest ports;
    SimulatedDevicesForTest devices("ble-sensor");

    // The bridge ends under the program.
    auto scanner = std::make_unique<BLESocketScanner>(program);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return scanner->Client()->HasRequestSocket(); }));
    EXPECT_EQ(scanner->State(), BleBridgeState::Serving);
    const qint64 ended = scanner->ServerPid();
    ASSERT_EQ(Platform::EndProcessesRunning(program), 1);
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return scanner->State() == BleBridgeState::NotRunning; }));
    ASSERT_TRUE(scanner->StartScan());
    EXPECT_EQ(scanner->State(), BleBridgeState::Serving);
    EXPECT_NE(scanner->ServerPid(), ended);
    EXPECT_EQ(Platform::FindProcessesRunning(program), QList<qint64>({scanner->ServerPid()}));
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Lists(*scanner, sensor); }));
    scanner.reset();

    // Another copy holds the bridge, then ends without ending it, as after a crash.
    QProcess otherCopy;
    ASSERT_NE(StartAnotherCopy(otherCopy, program), 0);
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return Platform::FindBridgeCopies(program).inUse.size() == 1; }));
    scanner = std::make_unique<BLESocketScanner>(program);
    EXPECT_EQ(scanner->State(), BleBridgeState::HeldByAnotherCopy);
    EXPECT_TRUE(scanner->StartScan());
    EXPECT_EQ(scanner->State(), BleBridgeState::HeldByAnotherCopy);
    EXPECT_EQ(scanner->ServerPid(), 0);
    otherCopy.kill();
    ASSERT_TRUE(otherCopy.waitForFinished(10000));
    ASSERT_TRUE(scanner->StartScan());
    EXPECT_EQ(scanner->State(), BleBridgeState::Serving);
    EXPECT_EQ(Platform::FindProcessesRunning(program), QList<qint64>({scanner->ServerPid()}));
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Lists(*scanner, sensor); }));
    scanner.reset();
    EXPECT_TRUE(Platform::FindProcessesRunning(program).isEmpty());
}

} // namespace
