// A settings set's playback choices: the run to play back, where each run was left, speed and
// repeat, and the control's run events that keep the played-run history current.
#include "experiment/settings/experiment_settings.h"

#include "data/repository/replay_control.h"
#include "data/repository/repository_run_control.h"
#include "experiment/common/experiment_control_events.h"
#include "experiment/settings/settings_host.h"
#include "foundation/state_transition_table.h"

#include <limits>

namespace ExperimentControls {

using namespace ExperimentState;

// Moves the replay only if the run control has one; without a replay control the call has no
// effect and the stored positions stay as they are.
void ZExperimentSettings::MoveReplayTo(double seconds)
{
    if (ZData::IDataReplayControl* replay = m_host.GetRunControl().GetReplayControl())
        replay->SetPosition(seconds);
}

void ZExperimentSettings::StartControlPlayback()
{
    // Position reports that arrive while playback starts are dropped by SetPlaybackPosition.
    // Without this, a report of 0 s during the start would replace a stored 12.5 s before the last
    // line reads it back and moves the replay there.
    m_positionUpdatesSuspended = true;
    m_host.StartPlayback();
    m_positionUpdatesSuspended = false;
    MoveReplayTo(GetPlaybackPosition(static_cast<quint32>(m_playbackRun.Number())));
}

void ZExperimentSettings::SetPlaybackPosition(quint32 run, double seconds)
{
    if (!m_positionUpdatesSuspended)
        m_positions[run] = seconds;
}

double ZExperimentSettings::GetPlaybackPosition(quint32 run) const
{
    // Infinity stands for "from the start of the run". A run without an entry yields it in every
    // state.
    const double infinity = std::numeric_limits<double>::infinity();
    const auto found = m_positions.constFind(run);
    if (found == m_positions.cend())
        return infinity;
    // A stored infinity is handed on unchanged unless the control is in Playback, because the
    // replay's range is asked for only then.
    if (found.value() != infinity || m_host.GetState() != Playback)
        return found.value();
    // A run to be played from its start starts where the replay's range does.
    double start = 0.0;
    double end = 0.0;
    m_host.GetPlaybackRange(start, end);
    return start;
}

void ZExperimentSettings::RemovePlaybackPosition(quint32 run)
{
    m_positions.remove(run);
}

void ZExperimentSettings::SetPlaybackSpeed(int exponent)
{
    // The choice is stored first and the event raised last, so a listener that reads the speed
    // back gets the new value.
    m_playbackSpeed = exponent;
    m_host.SetPlaybackSpeed(exponent);
    RaiseSettingsEvent(PlaybackSpeedChanged);
}

void ZExperimentSettings::SetPlaybackRepeat(bool repeat)
{
    // Kept in the field as well, so the choice survives when there is no replay control to take
    // it.
    m_playbackRepeat = repeat;
    if (ZData::IDataReplayControl* replay = m_host.GetRunControl().GetReplayControl())
        replay->SetRepeat(repeat);
    RaiseSettingsEvent(PlaybackRepeatChanged);
}

void ZExperimentSettings::SetPlaybackRun(const ZNumberedObjectID& run)
{
    if (run == m_playbackRun)
        return;
    const bool playing = m_host.GetState() == Playback;
    const int old = m_playbackRun.Number();
    ZData::IRepositoryRunControl& runControl = m_host.GetRunControl();
    // Playback is restarted only if this set is the one in use; a set that is merely being edited
    // must not stop another set's replay. The set in use is looked up only while playing.
    const bool restart = playing && m_host.GetSettingsInUse()->GetId() == m_id;
    if (restart) {
        // The old position has to be read before EndPlayback, while the replay still belongs to
        // the old run. Going from run 3 at 8 s to run 5 stores 8 under 3, appends 3 to the history
        // and then starts 5 where it was last left.
        if (ZData::IDataReplayControl* replay = runControl.GetReplayControl())
            SetPlaybackPosition(static_cast<quint32>(old), replay->GetPosition());
        m_history.append(old);
        runControl.EndPlayback();
    }
    m_playbackRun = run;
    if (restart) {
        runControl.BeginPlayback(ZData::IRepositoryRunControl::kRunKind, run.Number());
        MoveReplayTo(GetPlaybackPosition(static_cast<quint32>(run.Number())));
    }
    // The event goes out during any playback, even if this set was not restarted, and carries the
    // new number first and the old one second. Outside playback the run is stored without an
    // event.
    if (playing) {
        ZRunEventArgs args(run.Number(), old);
        PlaybackRunChanged.Raise(*this, args);
    }
}

void ZExperimentSettings::BeginPlaybackOfRun()
{
    // As in StartControlPlayback, reports made during the start must not overwrite the position
    // that is read back below.
    m_positionUpdatesSuspended = true;
    m_host.GetRunControl().BeginPlayback(ZData::IRepositoryRunControl::kRunKind,
                                         m_playbackRun.Number());
    m_positionUpdatesSuspended = false;
    MoveReplayTo(GetPlaybackPosition(static_cast<quint32>(m_playbackRun.Number())));
    // Written straight to the field, so this method raises no ToolModeChanged itself.
    m_toolMode = ToolMode::Playback;
}

// ---- the control's run events ----

void ZExperimentSettings::OnCurrentRunChanged(IExperimentControl&, ZRunEventArgs& args)
{
    // Number 0 means that no run has been chosen yet. Only then does the set take over the
    // control's current run; an earlier choice stays.
    if (m_playbackRun.Number() == 0)
        m_playbackRun = ISettingsHost::RunId(args.runNumber);
}

void ZExperimentSettings::OnRunDeleted(IExperimentControl&, ZRunEventArgs& args)
{
    const int index = m_history.lastIndexOf(args.runNumber);
    if (index < 0)
        return;
    m_history.removeAt(index);
    // The playback run itself is not changed here. The event names it first and the deleted run
    // second, in the place where SetPlaybackRun puts the run that was left.
    ZRunEventArgs changed(m_playbackRun.Number(), args.runNumber);
    PlaybackRunChanged.Raise(*this, changed);
}

void ZExperimentSettings::OnRunReleased(IExperimentControl&, ZRunEventArgs&) {}

void ZExperimentSettings::OnRunRestored(IExperimentControl&, ZRunEventArgs& args)
{
    // A run can stand in the history several times, and only its latest entry is used up:
    // restoring 3 with the history 3, 5, 3 leaves 3, 5. A run that is not in the history changes
    // nothing.
    const int index = m_history.lastIndexOf(args.runNumber);
    if (index < 0)
        return;
    m_history.removeAt(index);
    m_playbackRun = ISettingsHost::RunId(args.runNumber);
    ZRunEventArgs changed(args.runNumber, args.runNumber);
    PlaybackRunChanged.Raise(*this, changed);
}

} // namespace ExperimentControls
