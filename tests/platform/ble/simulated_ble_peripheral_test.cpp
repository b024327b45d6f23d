// The simulated peripheral: link attachment, writes and reads by UUID, notifications in order
// from the peripheral's thread (only where switched on), link loss, and the model registry.
#include "platform/ble/simulated_ble_peripheral.h"

#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace Platform;

// kIn and kOut are the two characteristics that EchoPeripheral offers. kUnknown belongs to no
// service, so writes and SetNotify calls on it must be refused.
const QUuid kService(QStringLiteral("{4A5C0000-0100-4C4D-8E1B-7A5C2F9D3E10}"));
const QUuid kIn(QStringLiteral("{4A5C0000-0102-4C4D-8E1B-7A5C2F9D3E10}"));
const QUuid kOut(QStringLiteral("{4A5C0000-0103-4C4D-8E1B-7A5C2F9D3E10}"));
const QUuid kUnknown(QStringLiteral("{4A5C0000-0109-4C4D-8E1B-7A5C2F9D3E10}"));

// Echoes every write, reversed, as a notification; "lose" drops the link.
class EchoPeripheral : public SimulatedBlePeripheral {
public:
    // Delivery has to stop here: once the base destructor runs, this class's members and overrides
    // no longer exist for the delivery thread to use.
    ~EchoPeripheral() override { StopDelivery(); }
    QString Name() const override { return QStringLiteral("Echo 000-001>1"); }
    QString Address() const override { return QStringLiteral("00:00:00:00:00:01"); }
    QList<BleServiceModel> Services() const override
    {
        return {{kService,
                 {{kIn, BleCharacteristicModel::Write | BleCharacteristicModel::Read},
                  {kOut, BleCharacteristicModel::Notify}}}};
    }
    // The number that the last Notify call returned, which lets a test count those calls even
    // where nothing was delivered.
    std::uint64_t lastSerial = 0;

protected:
    bool OnWrite(const QUuid&, const QByteArray& value) override
    {
        // The write itself still succeeds; the loss reaches the link as reason 19 through
        // OnLinkLost.
        if (value == "lose") {
            LoseLink(19);
            return true;
        }
        QByteArray reversed;
        // Walks from the last byte to the first, so "ab" goes out as "ba"; an empty value gives an
        // empty notification.
        for (int i = value.size() - 1; i >= 0; --i)
            reversed.append(value[i]);
        lastSerial = Notify(kOut, reversed);
        return true;
    }
    bool OnRead(const QUuid&, QByteArray& value) override
    {
        value = "read";
        return true;
    }
};

// Keeps notifications and link losses in one list, so that a test can check their order relative
// to each other. The callbacks run on the peripheral's thread while the test reads from its own,
// hence the mutex around the list.
class RecordingLink : public IBlePeripheralLink {
public:
    void OnNotification(const QUuid& characteristic, const QByteArray& value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(characteristic, kOut);
        values.append(QString::fromLatin1(value));
        // Once false it stays false, so a single delivery on the test's thread is enough to fail
        // the later check.
        onOwnThread = onOwnThread && QThread::currentThread() != mainThread;
    }
    void OnLinkLost(int reason) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        values.append(QStringLiteral("lost %1").arg(reason));
    }
    QStringList Values()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }
    std::mutex mutex;
    QStringList values;
    // Set where the link is constructed, so the link has to be created on the test's own thread
    // for the comparison to mean anything.
    QThread* mainThread = QThread::currentThread();
    bool onOwnThread = true;
};

TEST(SimulatedBlePeripheralTest, NotificationsArriveInOrderWhereSwitchedOn)
{
    EchoPeripheral peripheral;
    RecordingLink link;
    // Without a link the write is refused before it reaches OnWrite; the serial of 4 checked below
    // leaves no room for it.
    EXPECT_FALSE(peripheral.Write(kIn, "ab"));
    ASSERT_TRUE(peripheral.Connect(&link));
    RecordingLink other;
    // One link at a time: the second is turned away while the first is attached.
    EXPECT_FALSE(peripheral.Connect(&other));

    // This write is accepted, but its notification "ffo" is dropped because kOut is not switched
    // on yet.
    EXPECT_TRUE(peripheral.Write(kIn, "off"));
    EXPECT_FALSE(peripheral.SetNotify(kUnknown, true));
    ASSERT_TRUE(peripheral.SetNotify(kOut, true));
    EXPECT_TRUE(peripheral.IsNotifying(kOut));
    for (const char* text : {"ab", "cd", "ef"})
        EXPECT_TRUE(peripheral.Write(kIn, text));
    EXPECT_FALSE(peripheral.Write(kUnknown, "x"));
    // Deliveries happen on another thread, so the list is complete only after the peripheral has
    // gone idle.
    ASSERT_TRUE(peripheral.WaitIdle());
    EXPECT_EQ(link.Values(),
              (QStringList{QStringLiteral("ba"), QStringLiteral("dc"), QStringLiteral("fe")}));
    EXPECT_TRUE(link.onOwnThread);
    // "off", "ab", "cd" and "ef" make four Notify calls. The dropped notification takes a serial
    // too, so three deliveries end at 4.
    EXPECT_EQ(peripheral.lastSerial, 4u);

    QByteArray value;
    EXPECT_TRUE(peripheral.Read(kIn, value));
    EXPECT_EQ(value, QByteArray("read"));
}

TEST(SimulatedBlePeripheralTest, LinkLossAndDisconnectStopDeliveries)
{
    EchoPeripheral peripheral;
    RecordingLink link;
    ASSERT_TRUE(peripheral.Connect(&link));
    peripheral.SetNotify(kOut, true);
    peripheral.Write(kIn, "12");
    peripheral.Write(kIn, "lose");
    ASSERT_TRUE(peripheral.WaitIdle());
    // The loss is reported after the notification queued ahead of it and does not overtake or
    // discard it.
    EXPECT_EQ(link.Values(), (QStringList{QStringLiteral("21"), QStringLiteral("lost 19")}));
    EXPECT_FALSE(peripheral.IsConnected());
    EXPECT_FALSE(peripheral.Write(kIn, "34"));

    RecordingLink second;
    ASSERT_TRUE(peripheral.Connect(&second));
    // Subscriptions end with the link: a new connection starts with kOut off and must switch it on
    // again.
    EXPECT_FALSE(peripheral.IsNotifying(kOut));
    peripheral.SetNotify(kOut, true);
    peripheral.Write(kIn, "56");
    peripheral.Disconnect();
    ASSERT_TRUE(peripheral.WaitIdle());
    // Delivered before the disconnection returned, or dropped: never after it.
    EXPECT_LE(second.Values().size(), 1);
}

TEST(SimulatedBlePeripheralTest, RegistryCreatesNamedModels)
{
    RegisterSimulatedBleModel(QStringLiteral("echo-test"),
                              [] { return std::make_shared<EchoPeripheral>(); });
    // The space in front of "echo-test" is ignored when the name is looked up, and "spectrometer",
    // which has no model under that name here, adds no entry. One peripheral is left.
    const auto peripherals = CreateSimulatedBlePeripherals(
        {QStringLiteral("spectrometer"), QStringLiteral(" echo-test")});
    ASSERT_EQ(peripherals.size(), 1);
    EXPECT_EQ(peripherals[0]->Name(), QStringLiteral("Echo 000-001>1"));
}

} // namespace
