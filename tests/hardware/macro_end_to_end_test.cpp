// A sensor built from an authored datasheet with a raw field, a user calibration, an equation
// and a timer test: blocks and digital events through the sensor reach every measurement.
#include "hardware/macros/computed_macros.h"
#include "hardware/macros/macro_equation.h"
#include "hardware/macros/timer_test_engine.h"
#include "hardware/model/varnic_interface_channel.h"
#include "tests/hardware/sensor_fixture.h"

using namespace HardwareTest;

class MacroEndToEndTest : public SensorFixture {};

// Follows one block down the chain 1, 2, 3, 5 and then two gate events into 4, checking that
// neither path disturbs the other.
TEST_F(MacroEndToEndTest, BlocksAndEventsRaiseTheExpectedPoints)
{
    // Measurement 2 calibrates 1 through the points (0,0) and (100,50), so it halves its input.
    // Measurement 3 keeps a running sum of 2, and 5 differentiates 3.
    std::unique_ptr<VarnicSensor> sensor = Sensor(
        QStringLiteral("<Sensor ID=\"500\">"
                       "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\"/>"
                       "<Measurement ID=\"2\" Type=\"UserCal\" Inputs=\"1\" Params=\"0,0,100,50\"/>"
                       "<Measurement ID=\"3\" Equation=\"y = sum([2]) * 2 + 1\"/>"
                       "<Measurement ID=\"4\" TimerTest=\"B0U0\"/>"
                       "<Measurement ID=\"5\" Equation=\"deriv([3])\"/>"
                       "</Sensor>"));
    VarnicInterfaceChannel gate;
    gate.SetId(3);
    sensor->SetChannels({&gate});
    sensor->SetPeriod(0.5);
    ASSERT_EQ(sensor->Macros().size(), 5);
    // Only the raw field takes bytes from a record; the computed measurements and the timer add
    // none.
    EXPECT_EQ(RecordLength(sensor->Macros()), 2);
    EXPECT_EQ(sensor->Macros().last(), sensor->FindMeasurementById(5)->GetMacro())
        << "the derivative waits for the equation it reads";

    StreamRecorder raw(*sensor->FindMeasurementById(1));
    StreamRecorder calibrated(*sensor->FindMeasurementById(2));
    StreamRecorder equation(*sensor->FindMeasurementById(3));
    StreamRecorder timer(*sensor->FindMeasurementById(4));
    StreamRecorder derivative(*sensor->FindMeasurementById(5));
    sensor->PrepareSampling();

    // Three two-byte records, low byte first: 10, 20 and 40.
    const quint8 block[] = {10, 0, 20, 0, 40, 0};
    ASSERT_TRUE(sensor->ProcessRawData(block, sizeof block, false));
    EXPECT_EQ(raw.Values(), (QVector<double>{10, 20, 40}));
    EXPECT_EQ(calibrated.Values(), (QVector<double>{5, 10, 20}));
    // The calibrated values 5, 10 and 20 sum to 5, 15 and 35; doubled plus one, that is 11, 31 and
    // 71.
    EXPECT_EQ(equation.Values(), (QVector<double>{11, 31, 71}));
    EXPECT_EQ(equation.Times(), (QVector<double>{0.0, 0.5, 1.0}));
    // Each slope needs two points, so three inputs give two outputs: (31-11)/0.5 = 40 and
    // (71-31)/0.5 = 80, each stamped midway between its inputs.
    EXPECT_EQ(derivative.Values(), (QVector<double>{40, 80}));
    EXPECT_EQ(derivative.Times(), (QVector<double>{0.25, 0.75}));
    EXPECT_TRUE(timer.Points().isEmpty()) << "a block carries no event";

    MacroDigitalEvent event;
    event.channel = &gate;
    event.type = MacroDigitalEvent::GateBlocked;
    event.time = 2.0;
    EXPECT_TRUE(sensor->ProcessDigitalEvent(event));
    event.type = MacroDigitalEvent::GateUnblocked;
    event.time = 2.125;
    EXPECT_TRUE(sensor->ProcessDigitalEvent(event));
    // Blocking the gate only starts the timing. The point appears on unblocking, stamped 2.125
    // with the elapsed 0.125; both are exact in binary, so plain equality works.
    ASSERT_EQ(timer.Points().size(), 1);
    EXPECT_EQ(timer.Points()[0].x, 2.125);
    EXPECT_EQ(timer.Points()[0].y, 0.125);
    EXPECT_EQ(raw.Values().size(), 3) << "events read no raw fields";

    // A new run starts the sum afresh.
    sensor->PrepareSampling();
    const quint8 next[] = {2, 0};
    ASSERT_TRUE(sensor->ProcessRawData(next, sizeof next, false));
    // A record of 2 calibrates to 1, so a fresh sum gives 1*2+1 = 3. A sum carried over from 35
    // would give 73.
    EXPECT_EQ(equation.Values().last(), 3.0);
}
