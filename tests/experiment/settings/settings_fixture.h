// The settings sets' tests: a started experiment control that makes real settings sets, over the
// hardware and data stand-ins of the control's tests, with a replay that records where it is
// moved.
#pragma once

#include "data/repository/replay_control.h"
#include "experiment/common/rate_steps.h"
#include "experiment/conditions/trigger_registry.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/experiment_settings.h"
#include "experiment/settings/sensor_settings.h"
#include "experiment/settings/settings_factory.h"
#include "foundation/unit_codes.h"
#include "tests/experiment/control/control_data_fakes.h"
#include "tests/experiment/control/control_fixture.h"
#include "tests/experiment/control/control_hardware_fakes.h"
#include "tests/experiment/control/control_settings_fakes.h"
#include "tests/support/event_recorder.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <limits>
#include <memory>
#include <vector>

namespace SettingsTest {

using ControlTest::RecordingRunControl;
using ControlTest::TestRoot;
using ControlTest::TestSensor;
using ExperimentControls::ISensorSettings;
using ExperimentControls::ZExperimentControl;
using ExperimentControls::ZExperimentSettings;
using ExperimentControls::ZSensorSettings;

using SettingsRecorder =
    TestSupport::EventRecorder<ExperimentControls::IExperimentSettings&,
                               ExperimentControls::ZExperimentSettingsEventArgs&>;
using PlaybackRunRecorder = TestSupport::EventRecorder<ExperimentControls::IExperimentSettings&,
                                                       ExperimentControls::ZRunEventArgs&>;
using ControlNoticeRecorder =
    TestSupport::EventRecorder<ExperimentControls::IExperimentControl&,
                               ExperimentControls::ZExperimentControlEventArgs&>;
using RateRecorder = TestSupport::EventRecorder<ExperimentControls::IExperimentControl&,
                                                Conditions::ZSensorSamplingRateEventArgs&>;

// A rate given by its period. The unit stays seconds, which matters to tests that check the unit
// as well as the period.
inline SamplingRate Seconds(double period)
{
    return SamplingRate(period, UnitCode::Seconds);
}

// A rate given by its frequency: Hertz(10.0) has a period of 0.1 s.
inline SamplingRate Hertz(double frequency)
{
    return SamplingRate(frequency, UnitCode::Hertz);
}

// The period in seconds whatever the rate's unit, so rates in different units can be compared. An
// unset rate gives 0.
inline double Period(const SamplingRate& rate)
{
    return ExperimentControls::PeriodSeconds(rate);
}

constexpr double Infinity = std::numeric_limits<double>::infinity();

using RecordingReplay = ControlTest::TestReplay;

// A trigger manager whose switch a test sets.
class SwitchedTrigger final : public Triggers::ITriggerManager {
public:
    explicit SwitchedTrigger(int settingsId) : settingsId(settingsId) {}
    int GetSettingsId() const override { return settingsId; }
    // Reports the public field below, which a test flips directly. Nothing else in this class
    // changes it, and the calls that set a run or a hold are ignored.
    bool GetActive() const override { return active; }
    void SetCurrentRun(int) override {}
    void Detach() override {}
    int UpdateImplementation() override { return 0; }
    void SetHeld(bool) override {}

    int settingsId;
    bool active = false;
};

// The root's trigger state, of which the sets set only the fast-monitor timing.
class FastMonitorState final : public Kestrom::IFrameMode {
public:
    bool SetCondition(int) override { return true; }
    bool Configure(int, Kestrom::IMeasurement*, bool, double, double, double,
                   const QList<Kestrom::ISensor*>&, double) override
    {
        // Configure is the one call here that reports failure. The other setters that return a
        // result accept their arguments, drop them and report success.
        return false;
    }
    bool SetTrigger(int, Kestrom::IMeasurement*, bool, double, double, double) override
    {
        return true;
    }
    bool SetSource(Kestrom::IMeasurement*) override { return true; }
    bool SetSingleShot(bool) override { return true; }
    bool SetLevel(double) override { return true; }
    bool SetPreTriggerTime(double) override { return true; }
    bool SetStopTime(double) override { return true; }
    bool SetTimes(double, double) override { return true; }
    bool SetSensorPeriods(const QList<Kestrom::ISensor*>&, double) override { return true; }
    // Reads back what SetOutputFlag last stored, false before the first call.
    bool GetOutputFlag() const override { return fastMonitor; }
    void SetOutputFlag(bool flag) override
    {
        fastMonitor = flag;
        // Counts calls, not changes: setting the same value twice adds two, so a test can tell a
        // repeated order from none.
        ++told;
    }
    bool IsDetectionOff() const override { return false; }

    bool fastMonitor = false;
    int told = 0;
};

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture();
    ~SettingsFixture() override;

    // A set of the control under the id.
    ZExperimentSettings& Create(quint32 id, bool copyFromActive = false);
    // Creates the set and then makes it the active one. It does not copy from the set that was
    // active before.
    ZExperimentSettings& CreateActive(quint32 id = 1);
    // Looks up an existing set and creates nothing, unlike Create.
    ZExperimentSettings& Settings(quint32 id);
    // The factory's default settings, which are fetched without going through the control.
    ZExperimentSettings& DefaultSettings();
    // A sensor with the given periods, on its own interface, that the control tells its sets of.
    TestSensor& PlugSensor(const QString& name, double defaultPeriod, double fastest = 0.001,
                           double slowest = 0.0);
    // Unplugging and replugging work on the same sensor object, so its identity and its periods
    // survive the round trip.
    void UnplugSensor(TestSensor& sensor);
    void ReplugSensor(TestSensor& sensor);
    // Runs 1 .. count, recorded and ended.
    void RecordRuns(int count);
    // The set's own record, found by the sensor's unique id, or null if it has none. Changes made
    // through it act on the set.
    ZSensorSettings* RecordOf(ZExperimentSettings& settings, const TestSensor& sensor);

    // Declared first, so it is constructed before the other members and destroyed after them.
    TestSupport::LogCapture log;
    TestRoot root;
    RecordingRunControl runControl;
    ControlTest::StubRepository repository;
    ControlTest::TestParameters parameters;
    ControlTest::RecordingAwake awake;
    Triggers::ZTriggerManagerRegistry triggers;
    // Reached through the run control, which is given its address in the constructor. Tests read
    // from it where the replay was moved.
    RecordingReplay replay;
    // Serves as the root's frame mode, so a test can see here whether the fast-monitor flag was
    // set and how often.
    FastMonitorState triggerState;
    ExperimentControls::ZSettingsFactory factory;
    // Empty until the constructor's body has filled in the links, and reset first of all in the
    // destructor. It is declared last because it depends on the members above.
    std::unique_ptr<ZExperimentControl> control;
};

} // namespace SettingsTest
