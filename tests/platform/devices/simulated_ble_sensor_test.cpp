// The simulated wireless sensor at the byte level: its characteristics, answers to the
// commands it knows, events, packet streams with sequence numbers, and resends on request.
#include "platform/devices/simulated_ble_sensor.h"

#include <QPair>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>

namespace {

using Platform::SimulatedBleSensor;

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

class SensorLink : public Platform::IBlePeripheralLink {
public:
    void OnNotification(const QUuid& characteristic, const QByteArray& value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const QByteArray id = characteristic.toRfc4122();
        received.append({quint8(id[3]) << 8 | quint8(id[5]), value});
    }
    void OnLinkLost(int reason) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lost = reason;
    }
    // Notifications as (0xCCKK, bytes).
    QList<QPair<int, QByteArray>> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<QPair<int, QByteArray>> taken;
        taken.swap(received);
        return taken;
    }
    int Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(received.size());
    }
    std::mutex mutex;
    QList<QPair<int, QByteArray>> received;
    int lost = -1;
};

// A host for channel 1's samples that answers each request for an acknowledgement at once,
// from inside the delivery as the driver does: nothing missing, its last in-order packet as
// the last one. Answers nothing until given the sensor.
class AcknowledgingLink : public SensorLink {
public:
    void OnNotification(const QUuid& characteristic, const QByteArray& value) override
    {
        SensorLink::OnNotification(characteristic, value);
        if (!sensor || characteristic != SimulatedBleSensor::CharacteristicUuid(1, 4))
            return;
        const int sequence = quint8(value[0]) & 31;
        if (value.size() > 1) {
            if (sequence == ((lastInOrder + 1) & 31))
                lastInOrder = sequence;
            return;
        }
        if (beforeFirstAnswer) {
            const std::function<void()> hook = std::move(beforeFirstAnswer);
            beforeFirstAnswer = nullptr;
            hook();
        }
        sensor->Write(SimulatedBleSensor::CharacteristicUuid(1, 5),
                      Bytes({0, 0, 0, 0, lastInOrder}));
    }
    // Touched only on the delivery thread once the sensor is set.
    SimulatedBleSensor* sensor = nullptr;
    std::function<void()> beforeFirstAnswer;
    int lastInOrder = 31;
};

class SimulatedBleSensorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sensor.Connect(&link));
        for (const Platform::BleServiceModel& service : sensor.Services()) {
            for (const auto& characteristic : service.characteristics) {
                if (characteristic.properties & Platform::BleCharacteristicModel::Notify) {
                    ASSERT_TRUE(sensor.SetNotify(characteristic.uuid, true));
                }
            }
        }
    }
    // Writes a command and returns what the sensor notified in answer.
    QList<QPair<int, QByteArray>> Command(int channelCode, const QByteArray& packet)
    {
        EXPECT_TRUE(sensor.Write(SimulatedBleSensor::CharacteristicUuid(channelCode, 2), packet));
        EXPECT_TRUE(sensor.WaitIdle());
        return link.Take();
    }
    // Waits until the sensor has nothing left to deliver, including what answers to its
    // notifications made it send.
    void Settle()
    {
        int before = 0;
        do {
            before = link.Count();
            ASSERT_TRUE(sensor.WaitIdle());
        } while (link.Count() != before);
    }

    SimulatedBleSensor sensor;
    AcknowledgingLink link;
};

TEST_F(SimulatedBleSensorTest, AdvertisesTheMakersNameAndUuids)
{
    EXPECT_EQ(sensor.Name(), QStringLiteral("Sensor 012-345>1"));
    EXPECT_EQ(SimulatedBleSensor::CharacteristicUuid(3, 4),
              QUuid(QStringLiteral("{4A5C0003-0104-4C4D-8E1B-7A5C2F9D3E10}")));
    EXPECT_EQ(sensor.Services().size(), 5);
}

TEST_F(SimulatedBleSensorTest, AnswersItsCommands)
{
    using Answer = QList<QPair<int, QByteArray>>;
    EXPECT_EQ(Command(0, Bytes({21})),
              (Answer{{0x0003, Bytes({192, 0, 21, 1, 4}) + QByteArray("1.4-sim", 8)}}));
    const Answer large = Command(0, Bytes({72, 140}));
    ASSERT_EQ(large.size(), 1);
    EXPECT_EQ(large[0].second.size(), 140);
    EXPECT_EQ(Command(0, Bytes({73, 140})), Answer{});
    EXPECT_EQ(sensor.PacketSize(), 140);
    EXPECT_EQ(Command(0, Bytes({39})),
              (Answer{{0x0003, Bytes({192, 0, 39, 1, 0x25, 1, 0, 140, 140, 24, 0, 0, 0})}}));
    EXPECT_EQ(Command(3, Bytes({8})), (Answer{{0x0303, Bytes({130, 3, 3})}}));
    EXPECT_EQ(Command(2, Bytes({58, 1, 32})), (Answer{{0x0203, Bytes({192, 1, 58})}}));
    EXPECT_EQ(Command(2, Bytes({58, 1, 2})), (Answer{{0x0203, Bytes({192, 0, 58})}}));
    EXPECT_TRUE(sensor.IsCompressed(1));
    EXPECT_EQ(sensor.CompressionShift(1), 2);
    EXPECT_EQ(Command(0, Bytes({3, 'A', 'b'})), (Answer{{0x0003, Bytes({192, 0, 3})}}));
    EXPECT_EQ(Command(0, Bytes({4, 0})), (Answer{{0x0003, Bytes({192, 0, 4, 'A', 'b'})}}));
    EXPECT_EQ(Command(0, Bytes({99})), (Answer{{0x0003, Bytes({192, 1, 99})}}));
    sensor.SilenceNextCommand();
    EXPECT_EQ(Command(0, Bytes({21})), Answer{});
    EXPECT_EQ(sensor.CommandCount(21), 2);

    sensor.SendBattery(4000, 75, 5);
    sensor.BeginBurst(1, 0x01020304);
    sensor.EndBurst(1);
    ASSERT_TRUE(sensor.WaitIdle());
    EXPECT_EQ(link.Take(), (Answer{{0x0003, Bytes({133, 0xA0, 0x0F, 75, 0, 5})},
                                   {0x0203, Bytes({134, 4, 3, 2, 1})},
                                   {0x0203, Bytes({135})}}));
}

TEST_F(SimulatedBleSensorTest, StreamsPlainSamplesAndResendsWhatIsMissing)
{
    Command(1, Bytes({1, 0xE8, 0x03, 0, 0, 2, 1}));
    Command(0, Bytes({6}));
    ASSERT_TRUE(sensor.IsSampling());
    sensor.DropNextPackets(1);
    sensor.Produce(19); // 38 bytes: two 19-byte payloads at 20-byte packets
    ASSERT_TRUE(sensor.WaitIdle());
    const auto packets = link.Take();
    // Packet 0 dropped: packet 1, then the request for an acknowledgement.
    ASSERT_EQ(packets.size(), 2);
    EXPECT_EQ(packets[0].first, 0x0104);
    EXPECT_EQ(packets[0].second.size(), 20);
    EXPECT_EQ(quint8(packets[0].second[0]), 1);
    const quint16 second = SimulatedBleSensor::SampleValue(0, 10);
    EXPECT_EQ(quint8(packets[0].second[2]), second & 0xFF);
    EXPECT_EQ(packets[1].second, Bytes({1}));

    // The host reports packet 0 missing with packet 1 as its last.
    sensor.Write(SimulatedBleSensor::CharacteristicUuid(1, 5), Bytes({1, 0, 0, 0, 1}));
    ASSERT_TRUE(sensor.WaitIdle());
    const auto resent = link.Take();
    ASSERT_EQ(resent.size(), 1);
    EXPECT_EQ(quint8(resent[0].second[0]), 0x80);
    const quint16 first = SimulatedBleSensor::SampleValue(0, 0);
    EXPECT_EQ(quint8(resent[0].second[1]), first & 0xFF);
    EXPECT_EQ(quint8(resent[0].second[2]), first >> 8);
    EXPECT_EQ(sensor.Resends(), 1);
}

// A packet held back by a reorder fault while an acknowledgement makes the sensor send more
// still goes out before the next request for an acknowledgement; otherwise the answer takes it
// as lost, it is sent again, and the held copy arrives later as a stale packet.
TEST_F(SimulatedBleSensorTest, ARequestForAnAcknowledgementFollowsEveryPacketItCounts)
{
    Command(1, Bytes({1, 0xE8, 0x03, 0, 0, 2, 1}));
    Command(0, Bytes({6}));
    link.sensor = &sensor;
    // Held back: the one packet that the acknowledgement of the first sixteen lets out.
    link.beforeFirstAnswer = [&] { sensor.ReorderNextPacket(); };
    // 320 bytes: sixteen packets of 19 bytes (the send window) and one of 16.
    sensor.Produce(160);
    Settle();
    sensor.Produce(1);
    Settle();

    // Channel 1's sample packets by sequence byte, requests for an acknowledgement marked "?".
    std::string stream;
    for (const auto& notification : link.Take()) {
        if (notification.first != 0x0104)
            continue;
        const QByteArray& value = notification.second;
        stream +=
            QString::asprintf(" %s%02x", value.size() == 1 ? "?" : "", unsigned(quint8(value[0])))
                .toStdString();
    }
    std::string expected;
    for (int sequence = 0; sequence < SimulatedBleSensor::SendWindow; ++sequence)
        expected += QString::asprintf(" %02x", sequence).toStdString();
    expected += " ?0f 10 ?10 11 ?11";
    EXPECT_EQ(stream, expected);
    EXPECT_EQ(sensor.Resends(), 0);
}

TEST_F(SimulatedBleSensorTest, LinkLossStopsSampling)
{
    Command(0, Bytes({6}));
    sensor.LoseLinkNow();
    ASSERT_TRUE(sensor.WaitIdle());
    EXPECT_EQ(link.lost, SimulatedBleSensor::LinkTimeoutReason);
    EXPECT_FALSE(sensor.IsSampling());
    EXPECT_FALSE(sensor.IsConnected());
}

} // namespace
