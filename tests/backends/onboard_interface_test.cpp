// The computer's own sensors against scripted sample sources: without sources nothing is
// delivered and every channel is ready; with them each channel's records reach its sensor, the
// sound channel delivers frames in frame mode, and the sound source follows its sensor being
// switched on and off without switching the other sensors off.
#include "backends/onboard_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_trigger_state.h"
#include "platform/onboard_sources.h"
#include "tests/support/spectrometer/spectrometer_rig.h"

#include <cstring>
#include <map>

namespace OnBoardTests {

QByteArray Doubles(std::initializer_list<double> values)
{
    QByteArray out;
    for (double v : values)
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

// A source that hands out the records a test queued and logs what it is asked.
class ScriptedSource : public Platform::OnBoardSampleSource {
public:
    explicit ScriptedSource(QStringList& log) : m_log(log) {}
    bool Start(double period) override
    {
        m_log << QStringLiteral("start %1").arg(period);
        return true;
    }
    void Stop() override { m_log << QStringLiteral("stop"); }
    bool ReadSamples(std::vector<QByteArray>& records) override
    {
        records.insert(records.end(), queued.begin(), queued.end());
        queued.clear();
        return true;
    }
    bool IsOpen() const override { return true; }
    void Reconnect() override { m_log << QStringLiteral("reconnect"); }
    void Release() override { m_log << QStringLiteral("release"); }
    bool IsDevicePresent() const override { return true; }
    void SetCaptureWindow(double a, double b, unsigned n) override
    {
        m_log << QStringLiteral("window %1 %2 %3").arg(a).arg(b).arg(n);
    }
    void SetCaptureLevels(double b, double a) override
    {
        m_log << QStringLiteral("levels %1 %2").arg(b).arg(a);
    }
    void SetCaptureBlock(unsigned n, double c) override
    {
        m_log << QStringLiteral("block %1 %2").arg(n).arg(c);
    }

    std::vector<QByteArray> queued;

private:
    QStringList& m_log;
};

class OnBoardTest : public SpectrometerTest::SpectrometerFixture {
protected:
    void TearDown() override
    {
        interface.reset();
        Platform::SetOnBoardSourceFactory(nullptr);
        SpectrometerFixture::TearDown();
    }
    void WithSources()
    {
        Platform::SetOnBoardSourceFactory([this](int channel) {
            auto source = std::make_unique<ScriptedSource>(logs[channel]);
            sources[channel] = source.get();
            return source;
        });
    }
    VarnicSensor* Place(int channel)
    {
        return interface->AddSensorToChannel(interface->Channels()[channel],
                                             OnBoardSensorInterface::SensorIdOfChannel(channel),
                                             false);
    }
    VarnicHardware& Root() { return *VarnicHardware::GetInstance(); }

    std::map<int, QStringList> logs;
    std::map<int, ScriptedSource*> sources;
    std::unique_ptr<OnBoardSensorInterface> interface;
};

} // namespace OnBoardTests

using namespace OnBoardTests;

TEST_F(OnBoardTest, WithoutSourcesNothingIsDeliveredAndEveryChannelIsReady)
{
    interface = std::make_unique<OnBoardSensorInterface>();
    ASSERT_EQ(interface->Channels().size(), 5);
    VarnicSensor* light = Place(3);
    ASSERT_NE(light, nullptr);
    SpectrometerTest::StreamLog values(light->Measurements().first());
    EXPECT_TRUE(interface->PrepareSampling());
    EXPECT_TRUE(interface->StartSampling(VarnicInterface::NoStartFrame));
    interface->PollForData();
    EXPECT_EQ(values.Points().size(), 0);
    EXPECT_EQ(interface->ReadSingleValue(light->Measurements().first()), 0.0);
    for (VarnicInterfaceChannel* channel : interface->Channels())
        EXPECT_TRUE(interface->IsChannelPlugged(channel));
}

TEST_F(OnBoardTest, ChannelChoicesAreOneFixedSensorEach)
{
    interface = std::make_unique<OnBoardSensorInterface>();
    const int expected[] = {2012, 2014, 2015, 2013, 2017};
    for (int channel = 0; channel < 5; ++channel) {
        QList<QPair<int, QString>> choices;
        ASSERT_TRUE(interface->GetSupportedSensors(channel, choices, false)) << channel;
        ASSERT_EQ(choices.size(), 1);
        EXPECT_EQ(choices.first().first, expected[channel]);
        EXPECT_FALSE(choices.first().second.isEmpty());
    }
    QList<QPair<int, QString>> none;
    EXPECT_FALSE(interface->GetSupportedSensors(5, none, false));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(OnBoardTest, RecordsOfEachChannelReachItsSensorWhileSampling)
{
    WithSources();
    interface = std::make_unique<OnBoardSensorInterface>();
    VarnicSensor* accelerometer = Place(0);
    VarnicSensor* location = Place(4);
    ASSERT_NE(accelerometer, nullptr);
    ASSERT_NE(location, nullptr);
    SpectrometerTest::StreamLog z(accelerometer->FindMeasurementById(2));
    SpectrometerTest::StreamLog speed(location->FindMeasurementById(3));
    ASSERT_EQ(accelerometer->SetPeriod(0.1), 0);
    interface->StartSampling(VarnicInterface::NoStartFrame);
    EXPECT_EQ(logs[0], QStringList({"start 0.1"}));

    sources[0]->queued = {Doubles({0.1, 0.2, 9.81}), Doubles({0.0, 0.0, 9.79}),
                          QByteArray(23, '\0')};
    sources[4]->queued = {Doubles({45.0, 7.0, 400.0, 1.5})};
    ASSERT_EQ(Root().StartSampling(false), 0);
    interface->PollForData();
    const QVector<Kestrom::DataPoint> zs = z.Points();
    ASSERT_EQ(zs.size(), 2);
    EXPECT_DOUBLE_EQ(zs[0].y, 9.81);
    EXPECT_DOUBLE_EQ(zs[1].y, 9.79);
    EXPECT_NEAR(zs[1].x - zs[0].x, 0.1, 1e-12);
    ASSERT_EQ(speed.Points().size(), 1);
    EXPECT_DOUBLE_EQ(speed.Points().first().y, 1.5);
    Root().StopSampling(false, false);
    EXPECT_TRUE(interface->StopAllSensors());
    EXPECT_EQ(logs[0].last(), QStringLiteral("stop"));
}

TEST_F(OnBoardTest, SoundBlocksBecomeFramesInFrameMode)
{
    WithSources();
    interface = std::make_unique<OnBoardSensorInterface>();
    // The sound sensor is there from the start, switched off until the user turns it on.
    VarnicSensor* sound = interface->Channels()[1]->GetSensor();
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(sound->IsUserTurnedOn());
    sound->SetUserTurnedOn(true);
    ASSERT_EQ(sound->SetPeriod(0.001), 0);
    QVector<VarnicMeasurement*> external;
    sound->GetExternalMeasurements(external);
    ASSERT_EQ(external.size(), 2);
    SpectrometerTest::StreamLog level(external[0]);
    SpectrometerTest::StreamLog wave(external[1]);
    ASSERT_EQ(Root().StartSampling(false), 0);
    Root().TriggerState().SetTrigger(2, external[0], false, 0.0, 0.0, 1.0);
    ASSERT_TRUE(Root().TriggerState().IsFrameMode());

    sources[1]->queued = {Doubles({1.0, 10.0}), Doubles({2.0, 20.0}), Doubles({3.0, 30.0})};
    interface->PollForData();
    ASSERT_EQ(level.Points().size(), 3);
    ASSERT_EQ(wave.Points().size(), 3);
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(level.Points()[j].x, 0.001 * j, 1e-12);
        EXPECT_DOUBLE_EQ(level.Points()[j].y, 10.0 * (j + 1));
        EXPECT_DOUBLE_EQ(wave.Points()[j].y, 1.0 * (j + 1));
    }
    EXPECT_EQ(level.order.mid(0, 3), QStringList({"start", "data", "stop"}));
    Root().TriggerState().Reset();
    Root().StopSampling(false, false);
}

TEST_F(OnBoardTest, TheSoundSourceFollowsItsSensorAndTheOthersStayOn)
{
    WithSources();
    interface = std::make_unique<OnBoardSensorInterface>();
    VarnicSensor* light = Place(3);
    ASSERT_NE(light, nullptr);
    // A second attachment finds the channel taken and changes nothing.
    interface->AttachSoundSensor();
    VarnicSensor* sound = interface->Channels()[1]->GetSensor();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetId(), 2014);
    EXPECT_FALSE(sound->IsUserTurnedOn());
    EXPECT_TRUE(logs[1].contains(QStringLiteral("release")));

    logs[1].clear();
    sound->SetUserTurnedOn(true);
    EXPECT_EQ(logs[1], QStringList({"reconnect"}));
    EXPECT_TRUE(light->IsUserTurnedOn());

    interface->SetHostSensorParameters(0.5, 2.0, 64.0, 0.25);
    EXPECT_EQ(logs[1].mid(1), QStringList({"window 0.5 2 64", "levels 2 0.5", "block 64 0.25"}));
}
