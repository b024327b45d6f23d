// The sensor-bus back-end through the hardware root against simulated interfaces on the USB
// host: sensors identified and pulled, the sampling set-up and start as the device receives
// them, samples drained into the measurements, stream failures reported once, the keep-alive
// of the wireless-capable kinds, and the download of a handheld's logged runs.
#include "backends/pelmor_device.h"
#include "backends/pelmor_interface.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/root/interface_factory.h"
#include "platform/devices/simulated_pelmor.h"
#include "tests/support/event_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/spectrometer/spectrometer_rig.h"
#include "tests/support/trovix_log_records.h"
#include "tests/support/wait.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

using Platform::SimulatedPelmorInterface;
using Product = SimulatedPelmorInterface::Product;

namespace PelmorInterfaceTests {

using RootErrors = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::ErrorEventArgs&>;

QByteArray Le16(int v)
{
    return TestSupport::SdsU16(v);
}

QByteArray Le32(quint32 v)
{
    return TestSupport::SdsU32(v);
}

QByteArray LogRecord(int tag, const QByteArray& body)
{
    return TestSupport::TrovixRecord(tag, body);
}

QByteArray PointsOf(int measurement, std::initializer_list<float> values)
{
    QByteArray body(1, '\1');
    for (float v : values) {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        body += Le16(measurement) + Le32(bits);
    }
    return LogRecord(5, body);
}

class SensorBusTest : public SpectrometerTest::SpectrometerFixture {
protected:
    void SetUp() override
    {
        SpectrometerFixture::SetUp();
        PelmorInterface::SetDefaultSleep([this](int ms) { pauses.append(ms); });
        PelmorInterface::SetDefaultStreamWaits(1, 20);
        RegisterSensorBusInterfaces();
        managers.Init(false);
    }
    void TearDown() override
    {
        if (pelmor)
            host->Unplug(pelmorId);
        SpectrometerFixture::TearDown();
        PelmorInterface::SetDefaultSleep(nullptr);
        PelmorInterface::SetDefaultStreamWaits(10, 5000);
    }

    VarnicHardware& Root() { return *VarnicHardware::GetInstance(); }

    // Puts the model on the bus and lets the root find it.
    PelmorInterface* Arrive(std::shared_ptr<SimulatedPelmorInterface> device)
    {
        pelmor = std::move(device);
        pelmorId = host->Plug(pelmor);
        Root().IdleProcess();
        if (Root().Interfaces().size() != 1)
            return nullptr;
        auto* interface = dynamic_cast<PelmorInterface*>(Root().Interfaces().first());
        if (interface)
            interface->PollForConnections();
        return interface;
    }

    // A model on the test's clock arrives; its first channel's sensor samples at the period.
    VarnicSensor* ArriveSampling(Product product, double period)
    {
        auto device = std::make_shared<SimulatedPelmorInterface>(product);
        device->UseManualClock();
        PelmorInterface* interface = Arrive(device);
        VarnicSensor* sensor = interface ? interface->Channels().first()->GetSensor() : nullptr;
        if (!sensor || sensor->SetPeriod(period) != 0)
            return nullptr;
        return sensor;
    }
    PelmorInterface* Interface() const
    {
        return dynamic_cast<PelmorInterface*>(VarnicHardware::GetInstance()->Interfaces().first());
    }
    // The model leaves the bus and the root lets its interface go.
    void Leave()
    {
        host->Unplug(pelmorId);
        Root().IdleProcess();
        pelmor.reset();
    }

    // The requests of one code the device received, in order.
    QList<SimulatedPelmorInterface::Request> Sent(quint8 request) const
    {
        QList<SimulatedPelmorInterface::Request> out;
        for (const auto& one : pelmor->Requests()) {
            if (one.request == request)
                out.append(one);
        }
        return out;
    }

    QList<int> pauses;
    std::shared_ptr<SimulatedPelmorInterface> pelmor;
    QString pelmorId;
    ZInterfaceFactoryScope factoryScope;
};

} // namespace PelmorInterfaceTests

using namespace PelmorInterfaceTests;

TEST_F(SensorBusTest, ASensorIsIdentifiedOnArrivalAndPullingItDisconnectsIt)
{
    PelmorInterface* interface = Arrive(std::make_shared<SimulatedPelmorInterface>(Product::Tavrel));
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->GetKind(), 3);
    // The pipe query comes before any other request of the interface.
    const auto requests = pelmor->Requests();
    const auto first = std::find_if(requests.begin(), requests.end(),
                                    [](const auto& r) { return r.request != 0xED; });
    ASSERT_NE(first, requests.end());
    EXPECT_EQ(first->request, 0xF0);

    VarnicInterfaceChannel* channel = interface->Channels().first();
    ASSERT_NE(channel->GetSensor(), nullptr);
    EXPECT_EQ(channel->GetSensor()->GetId(), 1001);
    EXPECT_TRUE(channel->GetPlugState());
    // Four equal answers, a 50 ms pause after each good one that is not the last.
    EXPECT_EQ(Sent(0x01).size(), 4);
    EXPECT_EQ(pauses, QList<int>({50, 50, 50}));

    pelmor->UnplugSensor(0);
    interface->PollForConnections();
    EXPECT_FALSE(channel->GetPlugState());
    EXPECT_FALSE(channel->GetSensor() && channel->GetSensor()->IsConnected());
}

TEST_F(SensorBusTest, FlakyIdentificationNeedsFourFailuresToGiveUp)
{
    const struct {
        int failures;
        bool identified;
    } cases[] = {{3, true}, {4, false}};
    for (const auto& c : cases) {
        pauses.clear();
        auto device = std::make_shared<SimulatedPelmorInterface>(Product::Tavrel);
        device->FailNextSensorMemoryReads(c.failures);
        PelmorInterface* interface = Arrive(device);
        ASSERT_NE(interface, nullptr);
        VarnicInterfaceChannel* channel = interface->Channels().first();
        EXPECT_EQ(channel->GetSensor() != nullptr, c.identified) << c.failures;
        // A plugged channel stays marked even when nothing usable was read.
        EXPECT_TRUE(channel->GetPlugState());
        EXPECT_EQ(pauses.mid(0, 3), QList<int>({100, 100, 1000})) << c.failures;
        Leave();
    }
}

TEST_F(SensorBusTest, SamplingIsSetUpStartedAndDrainedIntoTheMeasurement)
{
    VarnicSensor* sensor = ArriveSampling(Product::Tavrel, 0.1);
    ASSERT_NE(sensor, nullptr);
    EXPECT_DOUBLE_EQ(sensor->GetPeriod(true), 0.1);
    SpectrometerTest::StreamLog temperature(sensor->FindMeasurementById(1));

    ASSERT_EQ(Root().StartSampling(false), 0);
    const auto setups = Sent(0x81);
    ASSERT_FALSE(setups.isEmpty());
    EXPECT_EQ(setups.last().data, QByteArray("\x64\x00\x02\x00\x00\x00\x01\x00", 8));
    EXPECT_EQ(pelmor->StartWords(), std::vector<quint16>({0xFFFE}));

    pelmor->Advance(1000);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        return temperature.Points().size() >= 10;
    }));
    const QVector<Kestrom::DataPoint> points = temperature.Points();
    ASSERT_EQ(points.size(), 10);
    for (int k = 0; k < points.size(); ++k) {
        EXPECT_NEAR(points[k].x, 0.1 * k, 1e-9) << k;
        EXPECT_NEAR(points[k].y, 20.0 + k / 100.0, 1e-9) << k;
    }
    Root().StopSampling(false, false);
    EXPECT_FALSE(Sent(0x83).isEmpty());
}

TEST_F(SensorBusTest, APollDrainsEverythingBufferedNotOneBufferFull)
{
    VarnicSensor* sensor = ArriveSampling(Product::Tavrel, 0.001);
    ASSERT_NE(sensor, nullptr);
    PelmorInterface* interface = Interface();
    SpectrometerTest::StreamLog temperature(sensor->FindMeasurementById(1));
    ASSERT_EQ(Root().StartSampling(false), 0);

    // Ten seconds at 1 kHz: 20000 bytes wait in the ring before the next poll.
    pelmor->Advance(10000);
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        return interface->GetDevice()->BufferedBytes(0) == 20000;
    }));
    Root().PollAllInterfaces();
    EXPECT_EQ(temperature.Points().size(), 10000);
    EXPECT_EQ(interface->GetDevice()->BufferedBytes(0), 0);
    Root().StopSampling(false, false);
}

TEST_F(SensorBusTest, AStreamThatEndsIsReportedOncePerStartWithItsCode)
{
    const struct {
        const char* fault;
        int code;
    } cases[] = {{"read", 2}, {"read with device error", 3}, {"device fifo", 3},
                 {"signature", 2}};
    for (const auto& c : cases) {
        ASSERT_NE(ArriveSampling(Product::Gemmat, 0.1), nullptr) << c.fault;
        PelmorInterface* interface = Interface();
        RootErrors errors(Root().ErrorOccurred);
        ASSERT_EQ(Root().StartSampling(false), 0) << c.fault;

        const QString fault = QString::fromLatin1(c.fault);
        if (fault == QLatin1String("read"))
            pelmor->FailNextStreamRead(false);
        else if (fault == QLatin1String("read with device error"))
            pelmor->FailNextStreamRead(true);
        else if (fault == QLatin1String("device fifo"))
            pelmor->OverflowDeviceFifo();
        else {
            pelmor->CorruptNextSignature();
            pelmor->Advance(100);
        }
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            interface->PollForData();
            return errors.Count() > 0;
        })) << c.fault;
        for (int i = 0; i < 5; ++i)
            interface->PollForData();
        ASSERT_EQ(errors.Count(), 1) << c.fault;
        EXPECT_EQ(errors.Last().args.Code, c.code) << c.fault;
        Root().StopSampling(false, false);
        Leave();
    }
}

TEST_F(SensorBusTest, KeepAliveMaskRequestsAreSpacedThreeSecondsAcrossInterfaces)
{
    TestSupport::FakeClock clock(50000000);
    PelmorInterface* interface =
        Arrive(std::make_shared<SimulatedPelmorInterface>(Product::TindraPemba));
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->GetKind(), 25);
    const int before = Sent(0xEC).size();
    const int steps[] = {0, 1000, 1500, 501, 2999, 2};
    QList<int> counts;
    for (int step : steps) {
        clock.Advance(step);
        interface->PollForData();
        counts.append(Sent(0xEC).size() - before);
    }
    EXPECT_EQ(counts, QList<int>({1, 1, 1, 2, 2, 3}));
}

TEST_F(SensorBusTest, LoggedRunsAreDownloadedWhenTheProgramAgrees)
{
    auto device = std::make_shared<SimulatedPelmorInterface>(Product::Trovix, false);
    const QByteArray select = LogRecord(3, Le16(1001) + QByteArray(1, '\0'));
    const QByteArray time1 = LogRecord(2, Le32(86400) + Le16(0));
    const QByteArray time2 = LogRecord(2, Le32(86401) + Le16(500));
    QByteArray first = LogRecord(1, QByteArray("Morning\0", 8)) + time1 +
                       PointsOf(1, {99.0f}) // before any sensor: dropped
                       + select + PointsOf(1, {21.0f}) + time2 + PointsOf(1, {22.5f});
    QByteArray second = LogRecord(1, QByteArray("Evening\0", 8)) + time2 + select +
                        PointsOf(1, {30.0f, 31.0f});
    QByteArray tooLarge(131073, '\0');
    device->SetLogStore({Le16(1001) + QByteArray(10, 'd')}, {first, tooLarge, second});

    using Query = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::DownloadLoggedDataQueryArgs&>;
    using Starts = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::StartLoggedDataRunArgs&>;
    using Ends = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::EndLoggedDataRunArgs&>;
    Query query(Root().DownloadLoggedDataQuery);
    Starts starts(Root().StartLoggedDataRun);
    Ends ends(Root().EndLoggedDataRun);
    std::unique_ptr<SpectrometerTest::StreamLog> values;
    QList<int> pointsAtEnd;
    query.OnRaise([&](Kestrom::IKestrom&, Kestrom::DownloadLoggedDataQueryArgs& args) {
        args.Download = 1;
        auto* sensor = dynamic_cast<VarnicSensor*>(Root().GetSensorById(1001));
        ASSERT_NE(sensor, nullptr);
        values = std::make_unique<SpectrometerTest::StreamLog>(sensor->FindMeasurementById(1));
    });
    ends.OnRaise([&](Kestrom::IKestrom&, Kestrom::EndLoggedDataRunArgs&) {
        pointsAtEnd.append(values ? values->Points().size() : -1);
    });
    TestSupport::LogCapture log;

    ASSERT_NE(Arrive(device), nullptr);
    EXPECT_EQ(query.Count(), 1);
    ASSERT_EQ(starts.Count(), 2);
    ASSERT_EQ(ends.Count(), 2);
    EXPECT_EQ(ends.Raises()[0].args.RunName, QStringLiteral("Morning"));
    EXPECT_EQ(ends.Raises()[1].args.RunName, QStringLiteral("Evening"));
    const QDateTime base(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
    EXPECT_EQ(starts.Raises()[0].args.RunStart, base.addSecs(86400));
    EXPECT_EQ(starts.Raises()[1].args.RunStart, base.addMSecs(86401500));
    EXPECT_TRUE(log.Has(QStringLiteral("RetrieveLoggedTrovixData: Failed to get log file size")));

    ASSERT_NE(values, nullptr);
    const QVector<Kestrom::DataPoint> points = values->Points();
    ASSERT_EQ(points.size(), 4);
    EXPECT_EQ(pointsAtEnd, QList<int>({2, 4}));
    EXPECT_DOUBLE_EQ(points[0].x, 0.0);
    EXPECT_DOUBLE_EQ(points[0].y, 21.0);
    EXPECT_DOUBLE_EQ(points[1].x, 1.5);
    EXPECT_DOUBLE_EQ(points[1].y, 22.5);
    EXPECT_DOUBLE_EQ(points[2].y, 30.0);
    EXPECT_DOUBLE_EQ(points[3].y, 31.0);
}

TEST_F(SensorBusTest, ADeclinedDownloadReadsNoLogFile)
{
    auto device = std::make_shared<SimulatedPelmorInterface>(Product::Trovix, false);
    device->SetLogStore({Le16(1001)}, {LogRecord(2, Le32(5) + Le16(0))});
    using Starts = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::StartLoggedDataRunArgs&>;
    Starts starts(Root().StartLoggedDataRun);
    ASSERT_NE(Arrive(device), nullptr);
    EXPECT_EQ(starts.Count(), 0);
    EXPECT_TRUE(Sent(0x86).isEmpty());
    // The datasheet file was read for its sensor id.
    EXPECT_EQ(Sent(0x88).size(), 1);
}

// The sensor-bus interfaces the program knows by kind, each arriving as its simulated model:
// identified as its kind, its first port's temperature sensor read where it has a sensor port.
TEST_F(SensorBusTest, EverySensorBusModelArrivesAsItsKind)
{
    const struct {
        const char* name;
        int kind;
        bool sensorPort;
    } models[] = {
        {"tindra-mivo", 8, true},   {"wisplet2", 17, true},     {"tindra-pemba", 25, true},
        {"tindra-pemba-2", 26, true}, {"polarimeter", 21, false},
    };
    for (const auto& model : models) {
        SCOPED_TRACE(model.name);
        Product product;
        ASSERT_TRUE(SimulatedPelmorInterface::ProductFromName(QString::fromLatin1(model.name),
                                                               product));
        PelmorInterface* interface = Arrive(std::make_shared<SimulatedPelmorInterface>(product));
        ASSERT_NE(interface, nullptr);
        EXPECT_EQ(interface->GetKind(), model.kind);
        VarnicSensor* sensor = interface->Channels().first()->GetSensor();
        if (model.sensorPort) {
            ASSERT_NE(sensor, nullptr);
            EXPECT_EQ(sensor->GetId(), SimulatedPelmorInterface::TemperatureSensorId);
        }
        Leave();
    }
}

// The TindraMivo's stop: the request carries a zero byte (the device refuses it without), and
// newer firmware leaves the stream to be drained after it.
TEST_F(SensorBusTest, TheTindraMivoStopsWithItsZeroByteAndIsDrained)
{
    VarnicSensor* sensor = ArriveSampling(Product::TindraMivo, 0.1);
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(Root().StartSampling(false), 0);
    ASSERT_TRUE(pelmor->IsStreaming());
    Root().StopSampling(false, false);
    const auto stops = Sent(0x83);
    ASSERT_FALSE(stops.isEmpty());
    EXPECT_EQ(stops.last().data, QByteArray(1, '\0'));
    EXPECT_FALSE(pelmor->IsStreaming());
    EXPECT_GE(pelmor->StreamReadsAfterStop(), 2);
}
