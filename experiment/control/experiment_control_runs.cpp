// Runs: their numbers in the namespace "Run", names and parameter sets, the current run, and
// deleting, hiding and restoring them.
#include "experiment/control/experiment_control.h"

#include "data/repository/parameter_manager.h"
#include "data/repository/replay_control.h"
#include "data/repository/repository_run_control.h"
#include "data/repository/run_parameters.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/settings/managed_settings.h"
#include "foundation/namespace_factory.h"

#include <QVariant>

#include <limits>

namespace ExperimentControls {

using namespace ExperimentState;
namespace Error = ExperimentControlError;

QList<int> ZExperimentControl::GetRunNumbers() const
{
    return ZNumberedObjectID::CreatedNumbers(RunNamespace);
}

QList<int> ZExperimentControl::GetRunNumbersForLoading() const
{
    return m_runNumbersWhenRead ? *m_runNumbersWhenRead : GetRunNumbers();
}

QList<int> ZExperimentControl::ReleasedRunNumbers() const
{
    return ZNumberedObjectID::ReleasedNumbers(RunNamespace);
}

QMap<int, ZNumberedObjectID> ZExperimentControl::GetRunMap() const
{
    QMap<int, ZNumberedObjectID> runs;
    for (int number : GetRunNumbers())
        runs.insert(number, RunId(number));
    return runs;
}

ZPhysicalQuantity ZExperimentControl::GetCurrentTime() const
{
    // The data timer's value is the run's clock while recording and the replay position while
    // a run is played back.
    const ZData::IDataReplayControl* replay = m_runControl.GetReplayControl();
    const double time = replay ? replay->GetReplayTime() : std::numeric_limits<double>::quiet_NaN();
    return ZPhysicalQuantity(time, 0);
}

void ZExperimentControl::SetCurrentRun(const ZNumberedObjectID& run)
{
    if (m_state != Idle && m_state != Playback)
        ReportError(Error::CanChangeModeWhenIdleOnly, SourceUnit::RunManagement, 45);
    if (run == m_currentRun)
        return;
    m_currentRun = run;
    RaiseRunEvent(CurrentRunChanged, run.Number());
}

ZNumberedObjectID ZExperimentControl::CreateRunNumber()
{
    // A damaged document may hold runs whose numbers its numbering lost. A new run under such a
    // number would take that run's parameters and record into its data sets: the held run is
    // listed again instead and the new run takes the next number. (Parameters filed ahead for
    // the next run hold no data sets.)
    return ZNumberedObjectID::CreatePassingOver(RunNamespace, [this](std::int32_t number) {
        return m_runControl.HasRunDataSet(RunKind, number);
    });
}

int ZExperimentControl::CreateRun()
{
    const ZNumberedObjectID run = CreateRunNumber();
    m_runControl.RegisterRun(RunKind, run.Number(),
                             Namespaces::ZNamespaceFactory::Instance().Name(run));
    SetCurrentRun(run);
    RaiseRunEvent(RunStarted, run.Number());
    return run.Number();
}

QString ZExperimentControl::GetRunNameByNumber(int number) const
{
    return GetRunName(RunId(number));
}

QString ZExperimentControl::GetRunName(const ZNumberedObjectID& run) const
{
    if (run == ZNumberedObjectID())
        return Namespaces::ZNamespaceFactory::Instance().NullName(RunNamespace);
    QVariant name;
    if (m_parameters.GetValueByRunNumber(name, static_cast<quint32>(run.Number()),
                                         RunParameterIds::Name) != 0)
        return QString();
    return name.toString();
}

QUuid ZExperimentControl::GetRunParameterSetId(const ZNumberedObjectID& run) const
{
    return m_parameters.GetRunId(static_cast<quint32>(run.Number()));
}

void ZExperimentControl::ReleaseRunNumber(const ZNumberedObjectID& run, bool keep)
{
    // A released number is freed for good by bringing it back first: the namespace frees only
    // numbers in use.
    if (run.IsReleased()) {
        if (keep)
            return;
        run.Restore();
    }
    run.Release(keep);
}

void ZExperimentControl::DeleteRun(const ZNumberedObjectID& run, bool keep, int value)
{
    QList<int> existing = GetRunNumbers();
    if (existing.isEmpty()) {
        ReportError(Error::NoRunsExits, SourceUnit::RunManagement, 101);
        return;
    }
    const bool known =
        run.Name() == RunNamespace && (existing.contains(run.Number()) || run.IsReleased());
    if (!known) {
        ReportError(Error::ItemDoesNotExist, SourceUnit::RunManagement, 101);
        return;
    }
    const bool playingBack = m_state == Playback;
    bool wasPlaybackRun = false;
    if (playingBack) {
        wasPlaybackRun = GetActiveSettings()->GetPlaybackRun() == run;
        m_runControl.EndPlayback();
    }
    m_runControl.DeleteRunByNumber(RunKind, run.Number(), keep, value);
    const bool wasCurrent = run == m_currentRun;
    ReleaseRunNumber(run, keep);
    existing = GetRunNumbers();
    const ZNumberedObjectID newest =
        existing.isEmpty() ? ZNumberedObjectID() : RunId(existing.last());

    ZNumberedObjectID playbackRun;
    if (playingBack) {
        if (!existing.isEmpty())
            playbackRun = wasPlaybackRun ? newest : GetActiveSettings()->GetPlaybackRun();
        ForEachSettings([&](IManagedSettings& settings) {
            if (settings.GetPlaybackRun() == run)
                settings.SetPlaybackRun(playbackRun);
        });
    }
    if (wasCurrent)
        m_currentRun = newest;
    // While an activity ends it returns to idle by itself.
    if (existing.isEmpty() && m_state != Idle && m_stopDepth == 0) {
        ChangeState(Idle);
        GetActiveSettings()->SetToolMode(ToolMode::Record);
    }
    if (playingBack && playbackRun != ZNumberedObjectID()) {
        m_runControl.BeginPlayback(RunKind, playbackRun.Number());
        if (ZData::IDataReplayControl* replay = m_runControl.GetReplayControl())
            replay->SetPosition(GetActiveSettings()->GetPlaybackPosition(
                static_cast<quint32>(playbackRun.Number())));
    }
    RaiseRunEvent(keep ? RunReleased : RunDeleted, run.Number());
}

void ZExperimentControl::DeleteLastRun(bool keep, int value)
{
    const QList<int> existing = GetRunNumbers();
    if (existing.isEmpty()) {
        ReportError(Error::NoRunsExits, SourceUnit::RunManagement, 199);
        return;
    }
    DeleteRun(RunId(existing.last()), keep, value);
}

void ZExperimentControl::DeleteAllRuns(bool keep, int value)
{
    // Each deletion removes the newest run; the count bounds the loop.
    for (int remaining = GetRunNumbers().size(); remaining > 0 && !GetRunNumbers().isEmpty();
         --remaining)
        DeleteRun(RunId(GetRunNumbers().last()), keep, value);
}

void ZExperimentControl::DeleteRunByParameterSetId(const QUuid& parameterSetId, bool keep,
                                                   int value)
{
    if (parameterSetId.isNull())
        return;
    for (const QList<int>& numbers : {GetRunNumbers(), ReleasedRunNumbers()}) {
        for (int number : numbers) {
            if (m_parameters.GetRunId(static_cast<quint32>(number)) == parameterSetId) {
                DeleteRun(RunId(number), keep, value);
                return;
            }
        }
    }
}

void ZExperimentControl::RestoreRun(int number, const QUuid& parameterSetId)
{
    const ZNumberedObjectID run = RunId(number);
    if (!run.IsReleased())
        return;
    run.Restore();
    m_runControl.UndeleteRun(parameterSetId);
    RaiseRunEvent(RunRestored, number);
}

void ZExperimentControl::HideRunsWithoutSources(HiddenRuns* saved)
{
    for (int number : GetRunNumbers()) {
        if (m_runControl.HasRunDataSet(RunKind, number))
            continue;
        if (saved && !saved->contains(number))
            saved->insert(number, m_parameters.GetRunId(static_cast<quint32>(number)));
        DeleteRun(RunId(number), true, 5);
    }
}

void ZExperimentControl::RestoreRunsWithSources(const HiddenRuns* saved)
{
    for (int number : ReleasedRunNumbers()) {
        if (!m_runControl.HasRunDataSet(RunKind, number))
            continue;
        const QUuid parameterSetId = saved && saved->contains(number)
                                         ? saved->value(number)
                                         : m_parameters.GetRunId(static_cast<quint32>(number));
        RestoreRun(number, parameterSetId);
    }
}

// ---- manual targets ----

namespace {

// Lists are the same when every position names the same token at the same row; tokens of
// whole sources differ by their source alone.
bool SameTargets(const QVector<ZData::SamplingTarget>& a, const QVector<ZData::SamplingTarget>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].token != b[i].token || a[i].index != b[i].index)
            return false;
    }
    return true;
}

} // namespace

void ZExperimentControl::SetActiveManualTarget(const ZData::SamplingTarget& target)
{
    SetActiveManualTargets({target});
}

void ZExperimentControl::SetActiveManualTargets(const QVector<ZData::SamplingTarget>& targets)
{
    if (SameTargets(targets, m_activeManualTargets))
        return;
    ZActiveManualTargetsEventArgs args;
    args.previousTargets = std::exchange(m_activeManualTargets, targets);
    args.newTargets = targets;
    ActiveManualTargetsChanged.Raise(*this, args);
    m_runControl.SetManualSamplingTargets(targets);
}

} // namespace ExperimentControls
