// RFCOMM ports opened by name through the classic scanner: pairing with the passkey setting,
// refused pairings and connections, short writes, and reads that a close or the device ends.
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"
#include "tests/transports/bluetooth/bluetooth_fixture.h"
#include "transports/bluetooth/bt_socket.h"

#include "foundation/settings.h"

#include <thread>

namespace {

using namespace BluetoothTesting;

class BTSocketTest : public BluetoothTest {
protected:
    BTSocketTest() { host->AddAdapter("hci0"); }
};

TEST_F(BTSocketTest, UnseenNameIsNotFound)
{
    BTSocket socket;
    TestSupport::LogCapture log;
    EXPECT_FALSE(socket.OpenPort("Wisp A0-001"));
    EXPECT_TRUE(log.Has("BTSocket::OpenPort: Could not find device Wisp A0-001"));
    EXPECT_FALSE(socket.IsOpen());
}

TEST_F(BTSocketTest, PairedDeviceConnectsWithoutPairingAgain)
{
    host->AddDevice("hci0", Link("Wisp A0-001", "00:00:00:00:00:01"));
    BTSocket socket;
    ASSERT_TRUE(socket.OpenPort("Wisp A0-001"));
    EXPECT_TRUE(host->Pairings().isEmpty());
    EXPECT_TRUE(socket.IsOpen());
    EXPECT_EQ(socket.PortName(), "Wisp A0-001");
    EXPECT_TRUE(socket.SetParams(9600, 0, 8, 1));

    EXPECT_TRUE(socket.WriteData("ping", 4));
    const std::shared_ptr<Platform::FakeRfcommPeer> peer = host->Peer("00:00:00:00:00:01");
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->Receive(4, 5000), QByteArray("ping"));
    peer->Send("pong");
    char buffer[16];
    int actual = 0;
    ASSERT_TRUE(socket.ReadData(buffer, sizeof buffer, &actual, 0));
    EXPECT_EQ(QByteArray(buffer, actual), QByteArray("pong"));

    socket.ClosePort();
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(socket.PortName(), QString());
    EXPECT_FALSE(socket.ReadData(buffer, sizeof buffer, &actual, 0));
    EXPECT_FALSE(socket.WriteData("x", 1));
}

TEST_F(BTSocketTest, UnpairedDeviceIsPairedWithThePasskeySetting)
{
    host->AddDevice("hci0", Link("Wisp A0-001", "00:00:00:00:00:01", false));
    host->AddDevice("hci0", Link("Wisp B0-002", "00:00:00:00:00:02", false));
    TestSupport::LogCapture log;
    BTSocket first;
    ASSERT_TRUE(first.OpenPort("Wisp A0-001"));
    EXPECT_TRUE(log.Has("Authenticating Bluetooth device: Wisp A0-001 (err=0)"));

    ZSettings().setValue(QLatin1String(BTSocket::PasskeySetting), QStringLiteral("1234"));
    BTSocket second;
    ASSERT_TRUE(second.OpenPort("Wisp B0-002"));
    EXPECT_EQ(host->Pairings(), QStringList({"00:00:00:00:00:01 9783", "00:00:00:00:00:02 1234"}));
}

TEST_F(BTSocketTest, RefusedPairingAndRefusedConnectionLeaveThePortClosed)
{
    FakeBluetoothHost::Device refusesPairing = Link("Wisp A0-001", "00:00:00:00:00:01", false);
    refusesPairing.pairResult = 5;
    host->AddDevice("hci0", refusesPairing);
    FakeBluetoothHost::Device refusesConnection = Link("Wisp B0-002", "00:00:00:00:00:02");
    refusesConnection.connectResult = 0x70;
    host->AddDevice("hci0", refusesConnection);

    TestSupport::LogCapture log;
    BTSocket socket;
    EXPECT_FALSE(socket.OpenPort("Wisp A0-001"));
    EXPECT_TRUE(log.Has("Authenticating Bluetooth device: Wisp A0-001 (err=5)"));
    EXPECT_FALSE(socket.OpenPort("Wisp B0-002"));
    EXPECT_TRUE(log.Has("Error 0x00000070 connecting to bluetooth socket"));
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(socket.PortName(), QString());
}

TEST_F(BTSocketTest, WriteThatTheLinkCutsShortIsFalse)
{
    host->AddDevice("hci0", Link("Wisp A0-001", "00:00:00:00:00:01"));
    host->LimitWrites(8);
    BTSocket socket;
    ASSERT_TRUE(socket.OpenPort("Wisp A0-001"));
    EXPECT_FALSE(socket.WriteData("0123456789", 10));
    EXPECT_TRUE(socket.WriteData("01234567", 8));
}

TEST_F(BTSocketTest, CloseFromAnotherThreadEndsABlockedRead)
{
    host->AddDevice("hci0", Link("Wisp A0-001", "00:00:00:00:00:01"));
    BTSocket socket;
    ASSERT_TRUE(socket.OpenPort("Wisp A0-001"));
    std::atomic<int> result{-1};
    std::thread reader([&] {
        char buffer[8];
        int actual = 0;
        result = socket.ReadData(buffer, sizeof buffer, &actual, 0) ? 1 : 0;
    });
    socket.ClosePort();
    reader.join();
    EXPECT_EQ(result, 0);
}

TEST_F(BTSocketTest, DeviceClosingTheLinkReadsAsNothing)
{
    host->AddDevice("hci0", Link("Wisp A0-001", "00:00:00:00:00:01"));
    BTSocket socket;
    ASSERT_TRUE(socket.OpenPort("Wisp A0-001"));
    host->Peer("00:00:00:00:00:01")->Close();
    char buffer[8];
    int actual = -1;
    EXPECT_TRUE(socket.ReadData(buffer, sizeof buffer, &actual, 0));
    EXPECT_EQ(actual, 0);
}

} // namespace
