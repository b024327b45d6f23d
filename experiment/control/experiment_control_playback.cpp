// Playback of a recorded run against the repository's replay clock: entering and leaving the
// playback state, the user's playback controls, and the clock's events told on as
// PlaybackChanged.
#include "experiment/control/experiment_control.h"

#include "data/repository/replay_control.h"
#include "data/repository/repository_run_control.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/settings/managed_settings.h"

#include <cmath>
#include <limits>

namespace ExperimentControls {

using namespace ExperimentState;
namespace Error = ExperimentControlError;

namespace {

// In seconds, and absolute rather than relative. Neighbouring doubles between 1 and 2 are exactly
// this far apart and still match; from 2 upwards the gap is wider, so two positions match there
// only when they are equal.
constexpr double PlaybackTolerance = 2.220446049250313e-16;
constexpr double NoPosition = std::numeric_limits<double>::quiet_NaN();

// False when either position is NaN, because a comparison with NaN fails. An unknown position or
// bound therefore counts neither as the start nor as the end.
bool SamePosition(double a, double b)
{
    return std::abs(a - b) <= PlaybackTolerance;
}

} // namespace

ZData::IDataReplayControl* ZExperimentControl::Replay() const
{
    return m_runControl.GetReplayControl();
}

// Reads the stored active set without creating one; with no such set the none run comes back,
// which CanStartPlayback takes as nothing to play.
ZNumberedObjectID ZExperimentControl::PlayableRun() const
{
    const IManagedSettings* active = StoredSettings(m_activeSettingsId);
    return active ? active->GetPlaybackRun() : ZNumberedObjectID();
}

bool ZExperimentControl::StartPlayback()
{
    // The delegates go on before the state changes, because EnterPlayback sets the speed and the
    // position, and the events this raises on the clock should already reach PlaybackChanged.
    FollowReplay(true);
    return ChangeState(Playback);
}

void ZExperimentControl::StopPlayback()
{
    // The reverse order of StartPlayback: the clock is still followed while the state returns to
    // idle, so what it reports while playback ends is passed on before the delegates come off.
    ChangeState(Idle);
    FollowReplay(false);
}

// Adds or removes the same five delegates. A handler added in one branch needs its counterpart in
// the other, or it stays attached to the clock after StopPlayback.
void ZExperimentControl::FollowReplay(bool follow)
{
    ZData::IDataReplayControl* replay = Replay();
    if (!replay)
        return;
    if (follow) {
        replay->ReplayStarted.AddDelegate(this, &ZExperimentControl::OnReplayStarted);
        replay->ReplayStopped.AddDelegate(this, &ZExperimentControl::OnReplayStopped);
        replay->TimeUpdated.AddDelegate(this, &ZExperimentControl::OnReplayTimeUpdated);
        replay->SpeedChanged.AddDelegate(this, &ZExperimentControl::OnReplaySpeedChanged);
        replay->VolumeChanged.AddDelegate(this, &ZExperimentControl::OnReplayVolumeChanged);
    } else {
        replay->ReplayStarted.RemoveDelegate(this, &ZExperimentControl::OnReplayStarted);
        replay->ReplayStopped.RemoveDelegate(this, &ZExperimentControl::OnReplayStopped);
        replay->TimeUpdated.RemoveDelegate(this, &ZExperimentControl::OnReplayTimeUpdated);
        replay->SpeedChanged.RemoveDelegate(this, &ZExperimentControl::OnReplaySpeedChanged);
        replay->VolumeChanged.RemoveDelegate(this, &ZExperimentControl::OnReplayVolumeChanged);
    }
}

// Prepares the repository and the clock for the active set's playback run. The state handed back
// stays Idle until the last step, so an early return cannot leave Playback behind. The clock is
// positioned but not started here; ResumePlayback does that.
int ZExperimentControl::EnterPlayback(std::int32_t& state)
{
    state = Idle;
    if (m_currentRun == ZNumberedObjectID()) {
        ReportError(Error::NoCurrentRun, SourceUnit::Playback, 267);
        return Error::NoCurrentRun;
    }
    // Without a stored active set there is no run to choose, and the none run has nothing to
    // play: neither may reach the repository.
    IManagedSettings* active = StoredSettings(m_activeSettingsId);
    ZData::IDataReplayControl* replay = Replay();
    if (!active || !replay || active->GetPlaybackRun() == ZNumberedObjectID())
        return Error::ItemDoesNotExist;
    const ZNumberedObjectID run = active->GetPlaybackRun();
    m_runControl.BeginPlayback(RunKind, run.Number());
    double position = active->GetPlaybackPosition(static_cast<quint32>(run.Number()));
    // Positive infinity is the mark StopActivityLeaving stores after a recording, meaning that the
    // run has not been played yet. It is replaced by the start of the range: for a run from 0 to
    // 30 s, position becomes 0. Any other stored position is used as it is.
    if (std::isinf(position) && position > 0) {
        double end = NoPosition;
        GetPlaybackRange(position, end);
    }
    SetPlaybackSpeed(active->GetPlaybackSpeed());
    replay->SetPosition(position);
    state = Playback;
    KeepSystemAwake(2);
    return Error::Ok;
}

bool ZExperimentControl::CanStartPlayback() const
{
    return CanChangeState(Playback) && !GetRunNumbers().isEmpty() &&
           PlayableRun() != ZNumberedObjectID();
}

// Does nothing unless the clock is playing, so a second pause has no effect.
void ZExperimentControl::PausePlayback()
{
    ZData::IDataReplayControl* replay = Replay();
    if (replay && replay->IsPlaying())
        replay->Pause();
}

void ZExperimentControl::ResumePlayback()
{
    ZData::IDataReplayControl* replay = Replay();
    if (!replay || !replay->IsReplayMode())
        return;
    // The exponent of the active settings is put on the clock before each resume and takes
    // precedence over whatever exponent the clock holds at that moment.
    SetPlaybackSpeed(GetActiveSettings()->GetPlaybackSpeed());
    replay->Play();
}

bool ZExperimentControl::IsReplayActive() const
{
    const ZData::IDataReplayControl* replay = Replay();
    return replay && replay->IsReplayMode();
}

bool ZExperimentControl::IsPlaybackRunning() const
{
    const ZData::IDataReplayControl* replay = Replay();
    return replay && replay->IsPlaying();
}

void ZExperimentControl::SetPlaybackSpeed(int exponent)
{
    if (ZData::IDataReplayControl* replay = Replay())
        replay->SetSpeedExponent(exponent);
}

int ZExperimentControl::GetPlaybackSpeed() const
{
    const ZData::IDataReplayControl* replay = Replay();
    return replay ? replay->GetSpeedExponent() : 0;
}

void ZExperimentControl::GetPlaybackSpeedRange(int& lowest, int& highest) const
{
    // Both bounds get a value even without a replay clock. The range is then 0 to 0 and the speed
    // 0, so CanIncreaseSpeed and CanDecreaseSpeed both answer false.
    lowest = highest = 0;
    if (const ZData::IDataReplayControl* replay = Replay())
        replay->GetSpeedExponentRange(lowest, highest);
}

void ZExperimentControl::ReservedPlaybackOperation1()
{
    ReportError(Error::NotImplemented, SourceUnit::Playback, 157);
}

void ZExperimentControl::ReservedPlaybackOperation2()
{
    ReportError(Error::NotImplemented, SourceUnit::Playback, 162);
}

bool ZExperimentControl::CanIncreaseSpeed() const
{
    int lowest = 0;
    int highest = 0;
    GetPlaybackSpeedRange(lowest, highest);
    return GetPlaybackSpeed() < highest;
}

bool ZExperimentControl::CanDecreaseSpeed() const
{
    int lowest = 0;
    int highest = 0;
    GetPlaybackSpeedRange(lowest, highest);
    return lowest < GetPlaybackSpeed();
}

void ZExperimentControl::SeekPlayback(double seconds)
{
    ZData::IDataReplayControl* replay = Replay();
    if (!replay)
        return;
    double start = NoPosition;
    double end = NoPosition;
    GetPlaybackRange(start, end);
    // Keeps the target inside the range: with 2 to 10 s, a seek to 12 goes to 10 and a seek to 1
    // goes to 2. A bound that is not known is NaN, its comparison is false, and that side is left
    // unlimited.
    if (seconds < start)
        seconds = start;
    if (seconds > end)
        seconds = end;
    replay->SetPosition(seconds);
}

double ZExperimentControl::GetPlaybackPosition() const
{
    const ZData::IDataReplayControl* replay = Replay();
    return replay ? replay->GetPosition() : NoPosition;
}

void ZExperimentControl::GetPlaybackRange(double& start, double& end) const
{
    // Set first, so that callers read NaN rather than an old value when there is no replay clock.
    start = end = NoPosition;
    if (const ZData::IDataReplayControl* replay = Replay())
        replay->GetRange(start, end);
}

void ZExperimentControl::PlaybackCommand(int command)
{
    ZData::IDataReplayControl* replay = Replay();
    if (!replay)
        return;
    switch (command) {
    case 0:
        replay->Rewind();
        break;
    case 1:
    case 2:
        replay->StepBackward();
        break;
    case 3:
    case 4:
        replay->StepForward();
        break;
    case 5:
        replay->GoToEnd();
        break;
    // Other command numbers are ignored without an error.
    default:
        break;
    }
}

void ZExperimentControl::SetPlaybackVolume(double volume)
{
    if (ZData::IDataReplayControl* replay = Replay())
        replay->SetVolume(volume);
}

void ZExperimentControl::SetPlaybackMuted(bool muted)
{
    if (ZData::IDataReplayControl* replay = Replay())
        replay->SetMuted(muted);
}

bool ZExperimentControl::IsPlaybackMuted() const
{
    const ZData::IDataReplayControl* replay = Replay();
    return replay && replay->IsMuted();
}

bool ZExperimentControl::IsAtPlaybackStart() const
{
    double start = NoPosition;
    double end = NoPosition;
    GetPlaybackRange(start, end);
    return SamePosition(GetPlaybackPosition(), start);
}

bool ZExperimentControl::IsAtPlaybackEnd() const
{
    double start = NoPosition;
    double end = NoPosition;
    GetPlaybackRange(start, end);
    return SamePosition(GetPlaybackPosition(), end);
}

// The one place where PlaybackChanged is raised. Kind 0 means running, 1 stopped and 2 a new time.
// The factor is two to the exponent: -1 gives 0.5, 0 gives 1 and 3 gives 8.
void ZExperimentControl::RaisePlaybackChanged(int kind, double position)
{
    PlaybackEventArgs args;
    args.kind = kind;
    args.position = position;
    args.speedExponent = GetPlaybackSpeed();
    args.speedFactor = std::exp2(args.speedExponent);
    PlaybackChanged.Raise(*this, args);
}

void ZExperimentControl::OnReplayStarted(ZData::IDataReplayControl*)
{
    RaisePlaybackChanged(0, GetPlaybackPosition());
}

void ZExperimentControl::OnReplayStopped(ZData::IDataReplayControl*)
{
    RaisePlaybackChanged(1, GetPlaybackPosition());
}

void ZExperimentControl::OnReplayTimeUpdated(ZData::IDataReplayControl*,
                                             ZData::ZDataReplayTimeUpdatedEventArgs& args)
{
    // An empty time is told on as NaN, so that listeners can tell it from a real position of 0.
    m_playbackPosition = args.time.IsEmpty() ? NoPosition : args.time.ToDouble();
    RaisePlaybackChanged(2, m_playbackPosition);
    // The position is filed under the number of the run, so each run has its own; EnterPlayback
    // looks it up by the same number when playback is entered again.
    IExperimentSettings* inUse = GetSettingsInUse();
    inUse->SetPlaybackPosition(static_cast<quint32>(inUse->GetPlaybackRun().Number()),
                               m_playbackPosition);
}

void ZExperimentControl::OnReplaySpeedChanged(ZData::IDataReplayControl*)
{
    // A change of speed has no kind of its own. The current running state is sent again, and
    // listeners find the new speed in the arguments.
    RaisePlaybackChanged(IsPlaybackRunning() ? 0 : 1, GetPlaybackPosition());
}

void ZExperimentControl::OnReplayVolumeChanged(ZData::IDataReplayControl*,
                                               ZData::ZDataReplayVolumeChangedEventArgs&)
{
    // Works like a change of speed, but RaisePlaybackChanged fills in no volume, so a listener
    // learns only that something changed.
    RaisePlaybackChanged(IsPlaybackRunning() ? 0 : 1, GetPlaybackPosition());
}

} // namespace ExperimentControls
