// The lower half of a recording, end to end: a USB device on the scripted bus becomes an
// interface, the interface finds a sensor on its port, sampling starts, the polls read raw
// records from the device and the measurement's subscriber receives (x, y) points between the
// start and the end of the triggered frame.
#include "tests/hardware/attachment_fixture.h"
#include "tests/hardware/root_event_log.h"
#include "tests/support/event_recorder.h"
#include "tests/support/qt_print.h"

#include <QByteArray>

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

constexpr quint8 kDataEndpoint = 0x81;
constexpr int kRecordBytes = 2;

// A sensor-bus back-end for the test: one port that reports the catalogue's two-byte sensor,
// and a bulk pipe whose records it hands to that sensor at every poll while sampling.
class BusInterface : public PortsInterface {
public:
    explicit BusInterface(QStringList* log)
        : PortsInterface(7, 1, VarnicInterfaceChannel::TypePelmor, log)
    {
    }

    void PollForConnections() override
    {
        if (driver && !Channel(0)->GetSensor()) {
            bool asked = false;
            SensorConnected(0, Ids::Thermo, asked, false);
        }
    }

    void PollForData() override
    {
        VarnicSensor* sensor = Channel(0)->GetSensor();
        if (!driver || !sensor)
            return;
        quint8 block[64];
        int actual = 0;
        if (driver->BulkRead(kDataEndpoint, block, int(sizeof block), &actual))
            sensor->ProcessRawData(block, actual, false);
    }

    bool StartSampling(int startFrame) override
    {
        if (log)
            log->append(QStringLiteral("start"));
        return PortsInterface::StartSampling(startFrame);
    }
};

QByteArray Records(std::initializer_list<quint16> values)
{
    QByteArray bytes;
    for (quint16 value : values) {
        bytes.append(char(value & 0xFF));
        bytes.append(char(value >> 8));
    }
    return bytes;
}

// Writes the stream's events and every run of points into one list, in the order they come.
class StreamLog : public ZEventHandlerHost {
public:
    StreamLog(VarnicMeasurement& measurement, QStringList& lines) : m_lines(lines)
    {
        measurement.newData.AddDelegate(this, &StreamLog::OnNewData);
        measurement.streamStarted.AddDelegate(this, &StreamLog::OnStarted);
        measurement.streamStopped.AddDelegate(this, &StreamLog::OnStopped);
    }

    QVector<Kestrom::DataPoint> points;

private:
    void OnNewData(Kestrom::IDataStreamProvider&, Kestrom::ZNewDataEventArgs& args)
    {
        m_lines.append(QStringLiteral("data %1").arg(args.count));
        points += QVector<Kestrom::DataPoint>(args.points, args.points + args.count);
    }
    void OnStarted(Kestrom::IKestrom&, Kestrom::MeasurementEventArgs&)
    {
        m_lines.append(QStringLiteral("stream started"));
    }
    void OnStopped(Kestrom::IKestrom&, Kestrom::MeasurementEventArgs&)
    {
        m_lines.append(QStringLiteral("stream stopped"));
    }

    QStringList& m_lines;
};

} // namespace

class RecordingPathTest : public AttachmentFixture {};

TEST_F(RecordingPathTest, AScriptedDeviceDeliversPointsBetweenTheStreamEvents)
{
    ZInterfaceFactory::Instance().Register(7, [this](int, int) { return new BusInterface(&log); });
    auto device = usb.Plug(0x0945, 9);

    // Arrival: the device becomes a kind-7 interface that finds its sensor in the same pass.
    Root().IdleProcess();
    ASSERT_EQ(Root().Interfaces().size(), 1);
    auto* interface = static_cast<BusInterface*>(Root().Interfaces().first());
    ASSERT_NE(interface->driver, nullptr);
    VarnicSensor* sensor = interface->Channel(0)->GetSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->GetId(), Ids::Thermo);
    ASSERT_TRUE(sensor->IsConnected());
    VarnicMeasurement* measurement = sensor->Measurements().first();
    const double period = sensor->GetPeriod(true);
    ASSERT_EQ(period, 0.1);

    // A single frame that starts where the values rise through 5 and lasts a quarter second.
    const double stopTime = 0.25;
    Root().TriggerState().SetTrigger(2, measurement, true, 5.0, 0.0, stopTime);
    QStringList lines;
    StreamLog stream(*measurement, lines);
    EventRecorder<int> completed(Root().TriggerFrameCompleted);

    log.clear();
    ASSERT_EQ(Root().StartSampling(false), 0);
    EXPECT_EQ(log, (QStringList{"Prepare 7", "start"}));

    // The values rise between the second and the third record of the first block.
    device->ExpectBulkIn(kDataEndpoint, Records({0, 0, 10, 11}));
    device->ExpectBulkIn(kDataEndpoint, Records({12, 13, 14}));
    Root().PollAllInterfaces();
    ASSERT_TRUE(Root().IsSampling());
    ASSERT_EQ(lines.value(0), QStringLiteral("stream started"));
    Root().PollAllInterfaces();
    EXPECT_EQ(device->Remaining(), 0);

    // The frame is complete: the stream stopped after the last points and sampling ended.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.last(), QStringLiteral("stream stopped"));
    for (int i = 1; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(QLatin1String("data "))) << lines[i];
    EXPECT_EQ(completed.Count(), 1);
    EXPECT_FALSE(Root().IsSampling());

    // Times count from the trigger instant in steps of the period, values are the records'.
    ASSERT_FALSE(stream.points.isEmpty());
    const QVector<double> raw{10, 11, 12, 13, 14};
    for (int i = 0; i < stream.points.size(); ++i) {
        EXPECT_NEAR(stream.points[i].x, i * period, 1e-9) << i;
        EXPECT_EQ(stream.points[i].y, raw.value(i)) << i;
    }
    // The first point past the stop time ends the frame and is not passed on.
    EXPECT_LE(stream.points.last().x, stopTime);
    EXPECT_GT(stream.points.last().x, stopTime - period);

    // The device leaves: the interface and its sensor go with it.
    QStringList removals;
    RootEventLog watcher(Root(), removals);
    usb.Unplug(device);
    Root().IdleProcess();
    EXPECT_TRUE(Root().Interfaces().isEmpty());
    EXPECT_TRUE(removals.contains(QStringLiteral("SensorRemoved 120")));
    EXPECT_EQ(removals.last(), QStringLiteral("InterfaceRemoved 7"));
}

TEST_F(RecordingPathTest, UnpluggingTheTriggerSensorLetsTheNextRunRecordFreely)
{
    ZInterfaceFactory::Instance().Register(7, [this](int, int) { return new BusInterface(&log); });
    // The plugged device becomes the one interface; its sensor's measurement.
    const auto connect = [this]() -> VarnicMeasurement* {
        Root().IdleProcess();
        EXPECT_EQ(Root().Interfaces().size(), 1);
        auto* interface = static_cast<BusInterface*>(Root().Interfaces().value(0));
        VarnicSensor* sensor = interface ? interface->Channel(0)->GetSensor() : nullptr;
        return sensor ? sensor->Measurements().first() : nullptr;
    };

    auto device = usb.Plug(0x0945, 9);
    VarnicMeasurement* watched = connect();
    ASSERT_NE(watched, nullptr);
    Root().TriggerState().SetTrigger(2, watched, true, 5.0, 0.0, 0.25);
    ASSERT_EQ(Root().TriggerState().GetSource(), watched);

    // The watched sensor leaves with its device; the trigger forgets it.
    usb.Unplug(device);
    Root().IdleProcess();
    ASSERT_TRUE(Root().Interfaces().isEmpty());
    EXPECT_EQ(Root().TriggerState().GetSource(), nullptr);

    // The sensor comes back as a new one: with no trigger, its run records from the start.
    device = usb.Plug(0x0945, 9);
    VarnicMeasurement* measurement = connect();
    ASSERT_NE(measurement, nullptr);
    QStringList lines;
    StreamLog stream(*measurement, lines);
    ASSERT_EQ(Root().StartSampling(false), 0);
    device->ExpectBulkIn(kDataEndpoint, Records({1, 2, 3}));
    Root().PollAllInterfaces();
    Root().StopSampling(false, false);
    EXPECT_EQ(device->Remaining(), 0);
    QVector<double> values;
    for (const Kestrom::DataPoint& point : stream.points)
        values.append(point.y);
    EXPECT_EQ(values, (QVector<double>{1, 2, 3}));
}
