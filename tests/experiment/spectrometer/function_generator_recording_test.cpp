// The simulated function generator on the program's road: it arrives through the hardware root
// as the generator interface with its output, the experiment control's run (recording a
// temperature sensor on a sensor-bus interface beside it) switches the output on for the run
// and off after it, and an overcurrent that the instrument reports reaches the output's event
// within one poll.
#include "backends/pelmor_interface.h"
#include "backends/zur_interface.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_output.h"
#include "platform/devices/simulated_function_generator.h"
#include "platform/devices/simulated_pelmor.h"
#include "tests/experiment/spectrometer/recording_rig.h"
#include "tests/support/event_recorder.h"
#include "tests/support/fake_clock.h"

using Platform::SimulatedFunctionGenerator;

namespace {

class FunctionGeneratorRecording : public SpectrometerTest::RecordingRig {
protected:
    void SetUp() override
    {
        RecordingRig::SetUp();
        PelmorInterface::SetDefaultSleep([](int) {});
        PelmorInterface::SetDefaultStreamWaits(1, 20);
        RegisterFunctionGeneratorInterface();
        RegisterSensorBusInterfaces();
        StartControl();
    }
    void TearDown() override
    {
        StopControl();
        host->Unplug(deviceId);
        if (!sensorBusId.isEmpty())
            host->Unplug(sensorBusId);
        RecordingRig::TearDown();
        PelmorInterface::SetDefaultSleep(nullptr);
        PelmorInterface::SetDefaultStreamWaits(10, 5000);
    }

    ZURInterface* Arrive()
    {
        deviceId = host->Plug(device);
        Root().IdleProcess();
        for (VarnicInterface* interface : Root().Interfaces()) {
            if (auto* generator = dynamic_cast<ZURInterface*>(interface))
                return generator;
        }
        return nullptr;
    }

    // A temperature sensor to record while the generator drives its output.
    bool PlugSensorBus()
    {
        sensorBus->UseManualClock();
        sensorBusId = host->Plug(sensorBus);
        Root().IdleProcess();
        for (VarnicInterface* interface : Root().Interfaces()) {
            if (interface->GetKind() == 3) {
                interface->PollForConnections();
                return interface->Channels().first()->GetSensor() != nullptr;
            }
        }
        return false;
    }

    TestSupport::FakeClock clock;
    std::shared_ptr<SimulatedFunctionGenerator> device =
        std::make_shared<SimulatedFunctionGenerator>();
    QString deviceId;
    std::shared_ptr<Platform::SimulatedPelmorInterface> sensorBus =
        std::make_shared<Platform::SimulatedPelmorInterface>(
            Platform::SimulatedPelmorInterface::Product::Tavrel);
    QString sensorBusId;
};

} // namespace

TEST_F(FunctionGeneratorRecording, TheOutputRunsWithTheRunAndReportsOvercurrentWithinOnePoll)
{
    ASSERT_NE(settings, nullptr);
    ZURInterface* generator = Arrive();
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(generator->GetKind(), ZURInterface::Kind);
    ASSERT_TRUE(generator->IsConnected());
    VarnicOutput* output = generator->Channels().first()->GetOutput();
    ASSERT_NE(output, nullptr);
    // The newly bound instrument received the output's whole state, the enable state first.
    const QList<SimulatedFunctionGenerator::Request> pushed = device->Requests();
    ASSERT_FALSE(pushed.isEmpty());
    EXPECT_EQ(pushed.first().request, SimulatedFunctionGenerator::RequestDisable);
    EXPECT_FALSE(device->IsOutputOn());

    // The output runs with sampling; a setting of the idle output waits for it to be on.
    ASSERT_TRUE(output->SetMode(VarnicOutput::ModeAutomatic));
    EXPECT_FALSE(device->IsOutputOn());
    ASSERT_TRUE(output->SetFrequency(1234.5678));
    EXPECT_NE(device->LastNumber(66), 1234567);
    ASSERT_TRUE(PlugSensorBus());
    settings->SetActiveSensor(QUuid(), false);
    settings->SetCommonSamplingRate(SamplingRate(0.1, 256));

    TestSupport::EventRecorder<Kestrom::IOutput&, Kestrom::OvercurrentChangedEventArgs&>
        overcurrent(output->overcurrentChanged);
    TestSupport::EventRecorder<Kestrom::IOutput&, Kestrom::RMSChangedEventArgs&> rms(
        output->rmsChanged);

    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    EXPECT_TRUE(device->IsOutputOn());
    EXPECT_TRUE(output->IsEnabled());
    // Switched on, the output's settings went to the instrument.
    EXPECT_EQ(device->LastNumber(66), 1234567);
    EXPECT_EQ(device->Requests().last().request, SimulatedFunctionGenerator::RequestDisable);

    // The instrument trips: the next poll a second after the last one reports it.
    device->SetOvercurrent(true);
    device->SetRms(2500);
    clock.Advance(ZURInterface::PollIntervalMs + 1);
    Root().PollAllInterfaces();
    ASSERT_EQ(overcurrent.Count(), 1);
    EXPECT_EQ(overcurrent.Last().sender, output);
    EXPECT_TRUE(overcurrent.Last().args.Overcurrent);
    ASSERT_EQ(rms.Count(), 1);
    EXPECT_DOUBLE_EQ(rms.Last().args.Current, 2.5);
    double reading = 0.0;
    ASSERT_TRUE(output->GetStatus(1, reading));
    EXPECT_EQ(reading, 1.0);

    // Polls within that second do not ask the instrument again.
    const int reads = device->StatusReads();
    clock.Advance(10);
    Root().PollAllInterfaces();
    EXPECT_EQ(device->StatusReads(), reads);

    control->StopCollection();
    EXPECT_FALSE(Root().IsSampling());
    EXPECT_FALSE(device->IsOutputOn());
    EXPECT_FALSE(output->IsEnabled());
}

TEST_F(FunctionGeneratorRecording, AnInstrumentThatRefusesTheEnableKeepsItsOutputOff)
{
    ZURInterface* generator = Arrive();
    ASSERT_NE(generator, nullptr);
    VarnicOutput* output = generator->Channels().first()->GetOutput();
    ASSERT_NE(output, nullptr);
    device->RefuseRequest(SimulatedFunctionGenerator::RequestDisable);
    EXPECT_FALSE(output->SetEnabled(true));
    EXPECT_FALSE(output->IsEnabled());
    EXPECT_FALSE(device->IsOutputOn());
}
