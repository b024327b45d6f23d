// The balance interface over a serial port whose balance answers each weight request inside
// the write, with the driver's clock stepped by its own waits: the sensor on its channel,
// whole-second periods, weights delivered in one block per poll, disconnection, and the
// driver's connection reports raised on the GUI thread.
#include "backends/ohaus_balance_driver.h"
#include "backends/ohaus_interface.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/root/interface_factory.h"
#include "tests/support/event_recorder.h"
#include "tests/support/spectrometer/spectrometer_rig.h"
#include "tests/support/wait.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

class InstantBalanceTiming : public IBalanceTiming {
public:
    double NowMs() override { return m_now.load(); }
    void SleepMs(int milliseconds) override { Step(milliseconds); }
    bool Wait(QWaitCondition& condition, QMutex& mutex, int milliseconds) override
    {
        if (milliseconds < 0)
            return condition.wait(&mutex);
        Step(milliseconds);
        return false;
    }

private:
    void Step(double ms)
    {
        double expected = m_now.load();
        while (!m_now.compare_exchange_weak(expected, expected + ms)) {
        }
    }
    std::atomic<double> m_now{50000.0};
};

// Answers the n-th weight request with n grams.
class CountingBalancePort : public ISerialPort {
public:
    bool Open() override { return true; }
    bool IsOpen() override { return true; }
    bool SetParams(int, int, int, int) override { return true; }
    QString PortName() override { return QStringLiteral("COM4"); }
    QString FriendlyName() override
    {
        return QStringLiteral("FTDIBUS\\COMPORT&VID_0403&PID_6015");
    }
    bool ReadData(char*, int, int* actual, int) override
    {
        if (actual)
            *actual = 0;
        return true;
    }
    bool WriteData(const char* data, int length) override
    {
        ++writes;
        if (QByteArray(data, length) == "P\r\n" && receiver) {
            const QByteArray line = QByteArray::number(++weighed) + " g\r\n";
            receiver->OnData(line.constData(), line.size());
        }
        return true;
    }
    bool StartThread(ISerialPortEvents* events) override
    {
        receiver = events;
        return true;
    }
    bool WaitThread() override { return true; }

    std::atomic<int> writes{0};
    int weighed = 0;
    ISerialPortEvents* receiver = nullptr;
};

// Lets sensors go, as a data repository holding none of their data does.
class DiscardAnswer : public ZEventHandlerHost {
public:
    explicit DiscardAnswer(Kestrom::IKestrom& root)
    {
        root.SensorDiscardQuery.AddDelegate(this, &DiscardAnswer::OnQuery);
    }
    void OnQuery(Kestrom::IKestrom&, Kestrom::SensorQueryEventArgs& args) { args.Answer = true; }
};

using RootErrors = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::ErrorEventArgs&>;
using RootInterfaces =
    TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::InterfaceEventArgs&>;

class BalanceInterfaceTest : public SpectrometerTest::SpectrometerFixture {
protected:
    void SetUp() override
    {
        SpectrometerFixture::SetUp();
        balance = std::make_unique<OhausInterface>();
        balance->SetDriverTiming(&timing);
    }
    void TearDown() override
    {
        balance.reset();
        SpectrometerFixture::TearDown();
    }
    VarnicHardware& Root() { return *VarnicHardware::GetInstance(); }
    VarnicSensor* Sensor() const { return balance->Channels()[0]->GetSensor(); }

    InstantBalanceTiming timing;
    CountingBalancePort port;
    std::unique_ptr<OhausInterface> balance;
};

} // namespace

TEST_F(BalanceInterfaceTest, RegisteredWithTheBalanceSensorOnItsChannel)
{
    ZInterfaceFactoryScope scope;
    RegisterBalanceInterface();
    std::unique_ptr<VarnicInterface> created(ZInterfaceFactory::Instance().Create(18, 0));
    ASSERT_NE(dynamic_cast<OhausInterface*>(created.get()), nullptr);
    EXPECT_EQ(created->GetName(), QStringLiteral("OHaus Balance"));
    ASSERT_EQ(created->Channels().size(), 1);
    created->PollForConnections();
    ASSERT_NE(created->Channels()[0]->GetSensor(), nullptr);
    EXPECT_EQ(created->Channels()[0]->GetSensor()->GetId(), 3002);

    QList<QPair<int, QString>> choices;
    EXPECT_TRUE(created->GetSupportedSensors(0, choices, false));
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices[0].first, 3002);
}

TEST_F(BalanceInterfaceTest, PeriodsAreWholeSeconds)
{
    const std::pair<double, double> cases[] = {{2.5, 2.0}, {0.9995, 1.0}, {0.5, 0.0}, {3.0, 3.0}};
    for (const auto& [requested, adjusted] : cases)
        EXPECT_EQ(balance->ConvertValue(nullptr, requested, false), adjusted) << requested;
}

TEST_F(BalanceInterfaceTest, WithoutDriverNothingSamples)
{
    balance->PollForConnections();
    EXPECT_FALSE(balance->IsConnected());
    EXPECT_EQ(balance->GetConnectionName(), QString());
    EXPECT_FALSE(balance->PrepareSampling());
    EXPECT_FALSE(balance->StartSampling(VarnicInterface::NoStartFrame));
    EXPECT_FALSE(balance->StopAllSensors());
    EXPECT_NE(Sensor(), nullptr);
    EXPECT_EQ(balance->ReadSingleValue(Sensor()->Measurements().at(0)), 0.0);
}

TEST_F(BalanceInterfaceTest, QueuedWeightsReachTheSensorAsOneBlockInOrder)
{
    ASSERT_TRUE(balance->SetSerialPort(&port));
    EXPECT_TRUE(balance->IsConnected());
    EXPECT_EQ(balance->GetConnectionName(), QStringLiteral("COM4"));
    EXPECT_EQ(balance->GetSerialPort(), &port);
    balance->PollForConnections();
    ASSERT_NE(Sensor(), nullptr);
    ASSERT_EQ(Sensor()->SetPeriod(1.0), 0);
    SpectrometerTest::StreamLog stream(Sensor()->Measurements().at(0));

    ASSERT_TRUE(balance->PrepareSampling());
    ASSERT_TRUE(balance->StartSampling(VarnicInterface::NoStartFrame));
    // Start command, then three answered weights and a fourth request.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return port.writes >= 5; }));
    // One poll hands over everything queued.
    balance->PollForData();
    const QVector<Kestrom::DataPoint> points = stream.Points();
    ASSERT_GE(points.size(), 3);
    for (int i = 0; i < points.size(); ++i)
        EXPECT_EQ(points[i].y, double(i + 1)) << i;
    EXPECT_TRUE(balance->StopAllSensors());
}

TEST_F(BalanceInterfaceTest, EmptyNameTakesTheSensorOffAndAnnouncesIt)
{
    RootInterfaces disconnected(Root().InterfaceDisconnected);
    DiscardAnswer discard(Root());
    ASSERT_TRUE(balance->SetSerialPort(&port));
    balance->PollForConnections();
    ASSERT_NE(Sensor(), nullptr);

    EXPECT_FALSE(balance->ConnectToDevice(QString()));
    EXPECT_EQ(Sensor(), nullptr);
    EXPECT_FALSE(balance->IsConnected());
    ASSERT_EQ(disconnected.Count(), 1);
    EXPECT_EQ(disconnected.Last().args.Interface, balance.get());
}

TEST_F(BalanceInterfaceTest, EmptyNameHasTheRootRemoveTheInterfaceNothingUses)
{
    using RootRemovals =
        TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::InterfaceRemovedEventArgs&>;
    RootInterfaces disconnected(Root().InterfaceDisconnected);
    RootRemovals removed(Root().InterfaceRemoved);
    ASSERT_TRUE(balance->SetSerialPort(&port));
    // The root holds the interface from here on.
    OhausInterface* listed = balance.release();
    Root().AddInterface(listed, {});
    ASSERT_TRUE(Root().GetInterfaceList().contains(listed));

    EXPECT_FALSE(listed->ConnectToDevice(QString()));
    EXPECT_FALSE(Root().GetInterfaceList().contains(listed));
    ASSERT_EQ(removed.Count(), 1);
    EXPECT_EQ(removed.Last().args.Interface, listed);
    EXPECT_EQ(disconnected.Count(), 1) << "announced once, though the removal disconnects again";
    EXPECT_FALSE(listed->IsConnected());
}

TEST_F(BalanceInterfaceTest, DriverReportsAreRaisedOnceFromTheNextPoll)
{
    RootErrors errors(Root().ErrorOccurred);
    const struct {
        std::function<void(OhausInterface&)> report;
        int code;
    } cases[] = {
        {[](OhausInterface& i) { i.OnInterfaceDisconnected(19); }, 1},
        {[](OhausInterface& i) { i.OnInterfaceDisconnected(0); }, 0},
        {[](OhausInterface& i) { i.OnDeviceLost(3, 0, 0); }, 2},
        {[](OhausInterface& i) { i.OnError(7, 0); }, 2},
    };
    for (const auto& c : cases) {
        errors.Clear();
        std::thread reporter([&] { c.report(*balance); });
        reporter.join();
        // Nothing reaches subscribers on the reporting thread.
        EXPECT_EQ(errors.Count(), 0);
        balance->PollForData();
        balance->PollForConnections();
        if (c.code == 0) {
            EXPECT_EQ(errors.Count(), 0);
            continue;
        }
        ASSERT_EQ(errors.Count(), 1) << c.code;
        EXPECT_EQ(errors.Last().args.Code, c.code);
    }
}
