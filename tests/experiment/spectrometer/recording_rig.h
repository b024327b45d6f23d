// The experiment control on the hardware root and the repository, with one settings set made
// active: the rig of the tests that record from a simulated device end to end.
#pragma once

#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/experiment_settings.h"
#include "experiment/settings/settings_factory.h"
#include "foundation/namespace_factory.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/root/interface_factory.h"
#include "tests/support/recording_awake.h"
#include "tests/support/spectrometer/repository_rig.h"

#include <memory>
#include <vector>

namespace SpectrometerTest {

class RecordingRig : public RepositoryRig {
protected:
    void SetUp() override
    {
        RepositoryRig::SetUp();
        ZNumberedObjectID::ClearNumbering();
    }

    // Made by the test once its back-ends are registered.
    void StartControl()
    {
        ExperimentControls::ZExperimentControlLinks links;
        links.hardware = VarnicHardware::GetInstance();
        links.repository = ZDataRepository::Instance();
        links.runControl = ZDataRepository::RunControl();
        links.parameters = ZDataRepository::ParameterControl();
        links.settings = &factory;
        links.awake = &awake;
        control = std::make_unique<ExperimentControls::ZExperimentControl>(links);
        control->Start();
        control->CreateSettings(1, false);
        control->SetActiveSettings(1);
        settings =
            dynamic_cast<ExperimentControls::ZExperimentSettings*>(control->GetActiveSettings());
    }

    void StopControl()
    {
        if (!control)
            return;
        control->StopCollection();
        control->Stop();
        control.reset();
    }

    void TearDown() override
    {
        StopControl();
        RepositoryRig::TearDown();
    }

    // The data set that a hardware measurement recorded in a run.
    static const ZDataSet* SetOfRun(const VarnicMeasurement* measurement, int run)
    {
        auto* source = dynamic_cast<ZSensorMeasurement*>(ZDataRepository::ToDataMeasurement(
            ZDataRepository::Instance()->FindSensorMeasurement(measurement->GetUuid())));
        return source ? source->FindDataSet(1, run) : nullptr;
    }

    struct RecordedPoint {
        double time;
        double value;
    };
    // The points a hardware measurement recorded in a run, in order; none without a data set.
    static std::vector<RecordedPoint> RecordedPoints(const VarnicMeasurement* measurement, int run)
    {
        std::vector<RecordedPoint> points;
        const ZDataSet* set = SetOfRun(measurement, run);
        for (quint32 k = 0; set && k < set->GetCount(); ++k) {
            ZDataValue time;
            ZDataValue value;
            set->GetIndependentValue(k, time);
            set->GetValue(k, value);
            points.push_back({time.ToDouble(), value.ToDouble()});
        }
        return points;
    }

    ExperimentControls::ZSettingsFactory factory;
    TestSupport::RecordingAwake awake;
    std::unique_ptr<ExperimentControls::ZExperimentControl> control;
    ExperimentControls::ZExperimentSettings* settings = nullptr;
    ZInterfaceFactoryScope interfaces;
};

} // namespace SpectrometerTest
