// The experiment control behind the data grids, the process-wide one unless another is given.
#include "tables/data_grid_experiment.h"

#include "experiment/control/experiment_control.h"
#include "experiment/control/experiment_control_interface.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "foundation/state_transition_table.h"

namespace ZTableSupport {

using ExperimentControls::IExperimentControl;

// Without a control at hand nothing is subscribed, yet the object can still be asked everything:
// the methods below then give their idle or empty answers.
ExperimentControlForGrids::ExperimentControlForGrids(IExperimentControl* control)
    : m_control(control)
{
    IExperimentControl* followed = Control();
    if (!followed)
        return;
    followed->StateChanged.AddDelegate(this, &ExperimentControlForGrids::OnStateChanged);
    followed->ActiveManualTargetsChanged.AddDelegate(
        this, &ExperimentControlForGrids::OnActiveManualTargetsChanged);
    followed->PlaybackChanged.AddDelegate(this, &ExperimentControlForGrids::OnPlaybackChanged);
}

// The subscriptions go with the event handler host.
ExperimentControlForGrids::~ExperimentControlForGrids() = default;

// The control handed in wins over the process-wide one. HasInstance is asked before Instance so
// that the absence of a process-wide control comes back as null, which every caller here tests
// for.
IExperimentControl* ExperimentControlForGrids::Control() const
{
    if (m_control)
        return m_control;
    using ExperimentControls::ZExperimentControl;
    return ZExperimentControl::HasInstance() ? &ZExperimentControl::Instance() : nullptr;
}

int ExperimentControlForGrids::GetState() const
{
    const IExperimentControl* control = Control();
    return control ? control->GetState() : ExperimentState::Idle;
}

int ExperimentControlForGrids::GetActiveRecordingMode() const
{
    // Two things may be absent, the control or its active settings, and both end in
    // RecordingMode::None, so a caller cannot tell them apart.
    IExperimentControl* control = Control();
    ExperimentControls::IExperimentSettings* settings =
        control ? control->GetActiveSettings() : nullptr;
    return settings ? settings->GetRecordingMode() : ExperimentControls::RecordingMode::None;
}

QVector<ZData::SamplingTarget> ExperimentControlForGrids::GetActiveManualTargets() const
{
    const IExperimentControl* control = Control();
    return control ? control->GetActiveManualTargets() : QVector<ZData::SamplingTarget>();
}

void ExperimentControlForGrids::SetActiveManualTarget(const ZData::SamplingTarget& target)
{
    // Without a control the target is dropped, not kept for a control that appears later.
    if (IExperimentControl* control = Control())
        control->SetActiveManualTarget(target);
}

void ExperimentControlForGrids::KeepManualTargets()
{
    if (IExperimentControl* control = Control())
        control->KeepManualTargets();
}

void ExperimentControlForGrids::OnStateChanged(
    IExperimentControl& control, ExperimentControls::ZExperimentControlEventArgs& args)
{
    // The sender passed on is the experiment control itself, not this object, and the args travel
    // by reference, so handlers here work on the same args object the control raised. The two
    // handlers below do likewise.
    StateChanged.Raise(control, args);
}

void ExperimentControlForGrids::OnActiveManualTargetsChanged(
    IExperimentControl& control, ExperimentControls::ZActiveManualTargetsEventArgs& args)
{
    ActiveManualTargetsChanged.Raise(control, args);
}

void ExperimentControlForGrids::OnPlaybackChanged(IExperimentControl& control,
                                                  ExperimentControls::PlaybackEventArgs& args)
{
    PlaybackChanged.Raise(control, args);
}

} // namespace ZTableSupport
