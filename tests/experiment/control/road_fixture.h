// The experiment control on the real road: the repository over a stand-in root with one
// 'Voltage' sensor whose 'Potential' measurement samples every half second, and the control
// started over them with the real settings factory.
#pragma once

#include "data/repository/data_repository.h"
#include "experiment/conditions/trigger_registry.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/settings_factory.h"
#include "tests/experiment/control/control_fixture.h"
#include "tests/support/recording_awake.h"
#include "tests/support/worker_sync.h"
#include "tests/support/working_folder.h"

#include <memory>

namespace ControlTest {

class RoadFixture : public TestSupport::WorkingFolderTest {
protected:
    RoadFixture();
    ~RoadFixture() override;

    // Workers hand their results back to this thread, as they do to the program's GUI thread.
    TestSupport::CurrentThreadQueue guiQueue;
    TestRoot root;
    TestSupport::FakeMeasurement hardware;
    ZDataRepository* repository = nullptr;
    ExperimentControls::ZSettingsFactory factory;
    TestSupport::RecordingAwake awake;
    Triggers::ZTriggerManagerRegistry triggers;
    std::unique_ptr<ZExperimentControl> control;
};

} // namespace ControlTest
