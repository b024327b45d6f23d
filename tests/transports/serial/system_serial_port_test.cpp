// Serial ports through the serial seam: line settings, open and close, listing, the dongle's
// port, and the receive thread on in-memory and pseudo-terminal ports.
#include "tests/support/log_capture.h"
#include "tests/support/serial/pty_pair.h"
#include "tests/support/serial/serial_host_scope.h"
#include "tests/support/wait.h"
#include "transports/serial/system_serial_port.h"

#include <gtest/gtest.h>
#include <mutex>

using Platform::SerialParity;
using Platform::SerialPeer;
using Platform::SerialPipeHost;
using TestSupport::PortInfo;
using TestSupport::SerialHostScope;

namespace {

class RecordingReceiver : public ISerialPortEvents {
public:
    void OnData(const char* data, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.append(data, length);
    }
    void OnPortFailed(int reason) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(reason);
    }
    QByteArray Received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    std::vector<int> Failures()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return failures;
    }

private:
    std::mutex mutex;
    QByteArray received;
    std::vector<int> failures;
};

class SerialPortTest : public ::testing::Test {
protected:
    SerialPortTest() : m_host(std::make_shared<SerialPipeHost>()), m_scope(m_host)
    {
        m_host->Add(PortInfo("ttyS3"), m_peer);
    }

    std::shared_ptr<SerialPipeHost> m_host;
    SerialHostScope m_scope;
    std::shared_ptr<SerialPeer> m_peer = std::make_shared<SerialPeer>();
};

struct ParamsCase {
    int baud, parity, dataBits, stopBits;
    const char* text;
    SerialParity lineParity;
};

TEST_F(SerialPortTest, SettingsGoToTheLineAsTheirTextSays)
{
    const ParamsCase cases[] = {
        {19200, 0, 8, 1, "baud=19200 parity=N data=8 stop=1", SerialParity::None},
        {9600, 1, 7, 2, "baud=9600 parity=E data=7 stop=2", SerialParity::Even},
        {38400, 2, 8, 1, "baud=38400 parity=O data=8 stop=1", SerialParity::Odd},
        {115200, 5, 8, 1, "baud=115200 parity=N data=8 stop=1", SerialParity::None},
    };
    SerialPort port;
    ASSERT_TRUE(port.OpenPort("ttyS3"));
    for (const ParamsCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SerialPort::ParamsText(c.baud, c.parity, c.dataBits, c.stopBits), c.text);
        ASSERT_TRUE(port.SetParams(c.baud, c.parity, c.dataBits, c.stopBits));
        const Platform::SerialLineSettings applied = m_peer->LastSettings();
        EXPECT_EQ(applied.baud, c.baud);
        EXPECT_EQ(applied.parity, c.lineParity);
        EXPECT_EQ(applied.dataBits, c.dataBits);
        EXPECT_EQ(applied.stopBits, c.stopBits);
    }
}

TEST_F(SerialPortTest, RefusedSettingsCloseThePort)
{
    SerialPort port;
    ASSERT_TRUE(port.OpenPort("ttyS3"));
    EXPECT_FALSE(port.SetParams(9600, 0, 9, 1));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.PortName(), QString());

    ASSERT_TRUE(port.OpenPort("ttyS3"));
    m_peer->RefuseSettings(true);
    EXPECT_FALSE(port.SetParams(9600, 0, 8, 1));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(m_peer->IsOpen());
}

TEST_F(SerialPortTest, SetParamsOnAClosedPortIsFalse)
{
    SerialPort port;
    EXPECT_FALSE(port.SetParams(9600, 0, 8, 1));
    EXPECT_EQ(m_peer->ConfigureCount(), 0);
}

TEST_F(SerialPortTest, OpenNeedsAStoredNameThatClosingForgets)
{
    SerialPort never;
    EXPECT_FALSE(never.Open());

    SerialPort port("Dongle", "ttyS3");
    EXPECT_EQ(port.FriendlyName(), "Dongle");
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.PortName(), "ttyS3");
    port.ClosePort();
    EXPECT_EQ(port.PortName(), QString());
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(m_peer->IsOpen());
}

TEST_F(SerialPortTest, MissingOrBusyPortStaysClosed)
{
    SerialPort first;
    ASSERT_TRUE(first.OpenPort("ttyS3"));
    SerialPort second;
    EXPECT_FALSE(second.OpenPort("ttyS3"));
    EXPECT_FALSE(second.OpenPort("ttyS9"));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.PortName(), QString());
}

TEST_F(SerialPortTest, ClosingPurgesBothWays)
{
    SerialPort port;
    ASSERT_TRUE(port.OpenPort("ttyS3"));
    port.ClosePort();
    EXPECT_EQ(m_peer->PurgeRxCount(), 1);
    EXPECT_EQ(m_peer->PurgeTxCount(), 1);
    port.ClosePort();
    EXPECT_EQ(m_peer->PurgeRxCount(), 1);
}

TEST_F(SerialPortTest, ReadsWritesAndFlushes)
{
    SerialPort port;
    ASSERT_TRUE(port.OpenPort("ttyS3"));
    EXPECT_TRUE(port.WriteData("abc", 3));
    EXPECT_EQ(m_peer->TakeWritten(), QByteArray("abc"));

    char buffer[8];
    int actual = -1;
    EXPECT_TRUE(port.ReadData(buffer, sizeof buffer, &actual, 0));
    EXPECT_EQ(actual, 0);

    m_peer->Send("xyz");
    EXPECT_TRUE(port.ReadData(buffer, 2, &actual, 100));
    EXPECT_EQ(QByteArray(buffer, actual), QByteArray("xy"));

    port.Flush();
    EXPECT_EQ(m_peer->DrainCount(), 1);
}

TEST_F(SerialPortTest, WriteThatTheLineCutsShortIsFalse)
{
    SerialPort port;
    ASSERT_TRUE(port.OpenPort("ttyS3"));
    m_peer->LimitWrites(8);
    EXPECT_FALSE(port.WriteData("0123456789", 10));
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortTest, ReceiveThreadHandsBytesToTheReceiver)
{
    SerialPort port;
    ASSERT_TRUE(port.OpenPort("ttyS3"));
    RecordingReceiver receiver;
    TestSupport::LogCapture log;
    ASSERT_TRUE(port.StartThread(&receiver));
    m_peer->Send("hello");
    EXPECT_TRUE(TestSupport::WaitFor([&] { return receiver.Received() == "hello"; }));
    EXPECT_TRUE(port.WaitThread());
    EXPECT_TRUE(log.Has("Start Recv Thread on ttyS3"));
    EXPECT_TRUE(receiver.Failures().empty());
    EXPECT_TRUE(port.IsOpen());
}

TEST(SerialPortListing, EveryPortSortedCaseSensitivelyAndTheDongleByItsIds)
{
    auto host = std::make_shared<SerialPipeHost>();
    SerialHostScope scope(host);
    EXPECT_TRUE(SerialPort::ListComPorts().isEmpty());
    EXPECT_EQ(SerialPort::FindDonglePort(), QString());

    for (const char* name : {"ttyS2", "ttyACM0", "COM2", "COM10", "ttyUSB1", "rfcomm0"})
        host->Add(PortInfo(name), std::make_shared<SerialPeer>());
    host->Add(PortInfo("ttyUSB0", 0x2458, 0x0002), std::make_shared<SerialPeer>());
    EXPECT_EQ(SerialPort::FindDonglePort(), QString());
    host->Add(PortInfo("ttyACM7", 0x2458, 0x0001), std::make_shared<SerialPeer>());

    EXPECT_EQ(SerialPort::ListComPorts(), QStringList({"COM10", "COM2", "rfcomm0", "ttyACM0",
                                                       "ttyACM7", "ttyS2", "ttyUSB0", "ttyUSB1"}));
    EXPECT_EQ(SerialPort::FindDonglePort(), "ttyACM7");
}

TEST(SerialPortOnPty, VanishedDeviceEndsTheReceiveThreadAndTellsTheReceiver)
{
    TestSupport::PtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    SerialHostScope scope(Platform::CreateQtSerialHost());
    SerialPort port;
    ASSERT_TRUE(port.OpenPort(pty.PortName()));
    ASSERT_TRUE(port.SetParams(19200, 0, 8, 1));

    RecordingReceiver receiver;
    TestSupport::LogCapture log;
    ASSERT_TRUE(port.StartThread(&receiver));
    pty.Send("abc");
    ASSERT_TRUE(TestSupport::WaitFor([&] { return receiver.Received() == "abc"; }));

    pty.CloseController();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !receiver.Failures().empty(); }));
    EXPECT_EQ(receiver.Failures(), std::vector<int>{1});
    EXPECT_TRUE(log.HasFragment("Serial thread recv failed: err="));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return port.isFinished(); }));
    EXPECT_FALSE(port.IsOpen());
    port.WaitThread();
}

} // namespace
