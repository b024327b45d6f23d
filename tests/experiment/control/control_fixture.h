// The experiment control of the tests: started over the hardware, data and settings stand-ins,
// with a namespace factory that names runs "Run <n>", and recorders of its state events.
#pragma once

#include "experiment/conditions/trigger_registry.h"
#include "experiment/control/experiment_control.h"
#include "foundation/namespace_factory.h"
#include "tests/experiment/control/control_data_fakes.h"
#include "tests/experiment/control/control_hardware_fakes.h"
#include "tests/experiment/control/control_settings_fakes.h"
#include "tests/support/event_recorder.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

#include <memory>

namespace ControlTest {

using ExperimentControls::IExperimentControl;
using ExperimentControls::ZExperimentControl;
using ExperimentControls::ZExperimentControlEventArgs;
using ExperimentControls::ZRunEventArgs;

using StateRecorder = TestSupport::EventRecorder<IExperimentControl&, ZExperimentControlEventArgs&>;
using RunRecorder = TestSupport::EventRecorder<IExperimentControl&, ZRunEventArgs&>;

class RunNamingFactory final : public Namespaces::ZNamespaceFactory {
public:
    RunNamingFactory() { SetNameTemplate(QStringLiteral("Run"), QStringLiteral("Run %1")); }
    QString NullName(const QString&) const override { return QStringLiteral("No run"); }
};

// "Experiment control error: <name> in <unit>, line <line>".
QString ErrorLine(const QString& name, const QString& unit, int line);
ZNumberedObjectID RunOf(int number);

class ControlFixture : public ::testing::Test {
protected:
    ControlFixture();
    ~ControlFixture() override;

    // The stand-ins every control of the test works with.
    ExperimentControls::ZExperimentControlLinks Links();
    // A set under the id, made active.
    TestSettings& AddActiveSettings(quint32 id = 1);
    // A set under the id and a ready sensor: what a recording needs.
    TestSettings& PrepareRecording(quint32 id = 1);
    // The working copy the control records with.
    TestSettings& Working() { return *hooks.working; }
    // Starts a recording into a new run and returns its number (0 when none was opened).
    int Record();

    TestSupport::LogCapture log;
    TestRoot root;
    RecordingRunControl runControl;
    StubRepository repository;
    TestParameters parameters;
    TestSettingsHooks hooks;
    RecordingAwake awake;
    Triggers::ZTriggerManagerRegistry triggers;
    std::unique_ptr<ZExperimentControl> control;
    std::unique_ptr<StateRecorder> changing;
    std::unique_ptr<StateRecorder> changed;
};

} // namespace ControlTest
