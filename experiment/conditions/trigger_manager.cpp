// The trigger manager's life: registration, the frame controls of its runs, the choice of the
// trigger that does the work, letting go of it when a collection ends, and the one-shot stop.
#include "experiment/conditions/trigger_manager.h"

#include "data/bundles/data_bundle.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "experiment/common/experiment_control_events.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/conditions/frame_control.h"
#include "experiment/conditions/soft_trigger.h"
#include "experiment/conditions/trigger_host.h"
#include "experiment/conditions/trigger_in_the_box.h"
#include "foundation/state_transition_table.h"
#include "foundation/timer.h"
#include "hardware/kestrom/i_kestrom.h"

namespace Conditions {

namespace Error = ExperimentControlError;

namespace {

// Counts a re-entry for as long as it lives.
class DepthGuard {
public:
    // Used for two counters, m_runGuard and m_updateDepth: the count goes up for one scope and
    // comes back down on every return path, so an early return cannot leave the manager locked.
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& m_depth;
};

// The answers of ChooseImplementation. UpdateImplementation returns codes of its own: 1 software
// trigger in place, 2 hardware trigger shared, 0 nothing chosen or a nested call, 3 the manager is
// to stay without a trigger for now.
enum Choice { NoTrigger = 0, SoftwareTrigger = 1, HardwareTrigger = 2 };

} // namespace

// The settings id is read once, from the set active at this moment, and the rate events are looked
// up by that id, so a later change of the active set does not move the manager. It joins the
// registry last, when its subscriptions are in place.
ZTriggerManager::ZTriggerManager(ITriggerHost& host, int kind)
    : ZTrigger(host.GetRepository(), QUuid()), m_host(host), m_kind(kind),
      m_settingsId(static_cast<int>(host.GetActiveSettingsId())),
      m_stopTimer(std::make_unique<ZTimer>(ZTimer::SingleShot))
{
    host.GetHardware().TriggerFrameCompleted.AddDelegate(this,
                                                         &ZTriggerManager::OnFrameAcquisitionDone);
    const ITriggerHost::RunEvents runs = host.GetRunEvents();
    runs.started.AddDelegate(this, &ZTriggerManager::OnRunStarted);
    runs.deleted.AddDelegate(this, &ZTriggerManager::OnRunDeleted);
    runs.currentChanged.AddDelegate(this, &ZTriggerManager::OnCurrentRunChanged);
    m_stopTimer->Elapsed.AddDelegate(this, &ZTriggerManager::OnStopTimer);
    const ITriggerHost::SettingsRateEvents rates =
        host.GetSettingsRateEvents(static_cast<quint32>(m_settingsId));
    // Both events are taken to be present or absent together: only the first is tested, here and
    // in the destructor.
    if (rates.changing) {
        rates.changing->AddDelegate(this, &ZTriggerManager::OnSettingsRateChanging);
        rates.changed->AddDelegate(this, &ZTriggerManager::OnSettingsRateChanged);
    }
    Registry().AddLive(this);
}

ZTriggerManager::~ZTriggerManager()
{
    // Subscriptions go first, so that no event reaches a manager whose triggers and frame controls
    // are already being taken down. Each AddDelegate of the constructor needs its counterpart
    // here.
    m_host.GetHardware().TriggerFrameCompleted.RemoveDelegate(
        this, &ZTriggerManager::OnFrameAcquisitionDone);
    const ITriggerHost::RunEvents runs = m_host.GetRunEvents();
    runs.started.RemoveDelegate(this, &ZTriggerManager::OnRunStarted);
    runs.deleted.RemoveDelegate(this, &ZTriggerManager::OnRunDeleted);
    runs.currentChanged.RemoveDelegate(this, &ZTriggerManager::OnCurrentRunChanged);
    m_stopTimer->Stop();
    m_stopTimer->Elapsed.RemoveDelegate(this, &ZTriggerManager::OnStopTimer);
    const ITriggerHost::SettingsRateEvents rates =
        m_host.GetSettingsRateEvents(static_cast<quint32>(m_settingsId));
    if (rates.changing) {
        rates.changing->RemoveDelegate(this, &ZTriggerManager::OnSettingsRateChanging);
        rates.changed->RemoveDelegate(this, &ZTriggerManager::OnSettingsRateChanged);
    }
    // The software trigger holds a plain pointer to a frame control owned by m_frameControls, so
    // it has to go before the map is cleared below.
    m_softTrigger.reset();
    // Only this manager's use is given back; the hardware trigger itself belongs to the registry.
    Registry().ReleaseHardwareTriggerUser(this);
    Registry().Forget(this);
    m_frameControls.clear();
    m_stopTimer.reset();
}

Triggers::ZTriggerManagerRegistry& ZTriggerManager::Registry() const
{
    return m_host.GetTriggerRegistry();
}

ICondition* ZTriggerManager::Implementation() const
{
    // The manager's own software trigger wins. Otherwise the registry's one trigger is answered,
    // so a setting forwarded by one manager acts on the trigger all its users share.
    if (m_softTrigger)
        return m_softTrigger.get();
    return Registry().GetHardwareTrigger();
}

ZFrameControl* ZTriggerManager::GetFrameControl(int runNumber) const
{
    const auto found = m_frameControls.find(runNumber);
    return found == m_frameControls.end() ? nullptr : found->second.get();
}

QList<ZTriggerManager*> ZTriggerManager::GetSiblings() const
{
    QList<ZTriggerManager*> siblings;
    for (Triggers::ITriggerManager* manager : Registry().CollectTriggers(m_settingsId)) {
        if (auto* sibling = dynamic_cast<ZTriggerManager*>(manager))
            siblings.append(sibling);
    }
    return siblings;
}

QList<ZTriggerManager*> ZTriggerManager::GetPrimarySiblings() const
{
    QList<ZTriggerManager*> primaries;
    for (ZTriggerManager* sibling : GetSiblings()) {
        if (sibling->GetKind() == 0)
            primaries.append(sibling);
    }
    return primaries;
}

std::unique_ptr<ZFrameControl> ZTriggerManager::MakeFrameControl()
{
    // The cast is done once and the plain pointer captured, so the repository must outlive the
    // frame control. With another kind of repository each lookup answers null.
    auto* repository = dynamic_cast<ZDataRepository*>(&m_host.GetRepository());
    auto frames = std::make_unique<ZFrameControl>(
        [repository](const ZData::IDataBundle* bundle) -> IBundleDetail* {
            return repository ? repository->FindDataBundleDetail(bundle) : nullptr;
        });
    frames->FrameCompleted.AddDelegate(this, &ZTriggerManager::OnFrameCompleted);
    return frames;
}

ZFrameControl& ZTriggerManager::FrameControlOfCurrentRun()
{
    // Indexing the map makes an empty entry for a run not seen before, such as run 0 before
    // OnRunStarted has come; the empty pointer is filled at once.
    std::unique_ptr<ZFrameControl>& frames = m_frameControls[m_currentRun];
    if (!frames)
        frames = MakeFrameControl();
    // A frame control that a detach let go of serves again.
    frames->FrameCompleted.AddDelegate(this, &ZTriggerManager::OnFrameCompleted);
    return *frames;
}

void ZTriggerManager::SetCurrentRun(int runNumber)
{
    // A call that comes back in while UpdateImplementation below is still running is dropped
    // together with its run number.
    if (m_runGuard != 0)
        return;
    DepthGuard guard(m_runGuard);
    // Stored before the update, because a software trigger built there frames through the frame
    // control of m_currentRun.
    m_currentRun = runNumber;
    UpdateImplementation();
}

// Choosing the implementation ---------------------------------------------------------------------

int ZTriggerManager::ChooseImplementation()
{
    // The order of the tests matters. More than one kind 0 manager in the settings set forces the
    // software trigger in any state, even idle; two of them while monitoring never get as far as
    // the hardware tests. With at most one, only Monitoring can lead to the hardware trigger.
    const int state = m_host.GetState();
    if (state == ExperimentState::Recording || state == ExperimentState::WaitingForStartCondition ||
        GetPrimarySiblings().size() > 1)
        return SoftwareTrigger;
    if (state == ExperimentState::Playback)
        return SoftwareTrigger;
    if (state != ExperimentState::Monitoring)
        return NoTrigger;

    // The bundle is used below without a null test: UpdateImplementation, the caller, has already
    // returned when there is none.
    ZData::IDataBundle* main = nullptr;
    int input = 1;
    GetBundle(main, input);
    // The hardware has one trigger state and so watches one measurement. A manager may share it
    // only if its own input leads to the same hardware measurement; a different one, or an input
    // whose measurement cannot be found, gets the software trigger. If the lookup for the shared
    // trigger leaves theirs null, the comparison fails and the answer is software too.
    if (ZTriggerInTheBox* shared = Registry().GetHardwareTrigger()) {
        Kestrom::IMeasurement* own = nullptr;
        if (FindInputMeasurement(main, input, own) != Error::Ok || !own)
            return SoftwareTrigger;
        ZData::IDataBundle* sharedMain = nullptr;
        int sharedInput = 1;
        shared->GetBundle(sharedMain, sharedInput);
        Kestrom::IMeasurement* theirs = nullptr;
        shared->FindInputMeasurement(sharedMain, sharedInput, theirs);
        return own == theirs ? HardwareTrigger : SoftwareTrigger;
    }
    // The input the manager watches (a one-input bundle has no input 1).
    ZData::IDataSource* source = main->GetInputSource(input);
    if (!source)
        return NoTrigger;
    // A source without an id, or with an id that has no sensor measurement in the repository, goes
    // to the software trigger. A sensor measurement without a hardware measurement gets no trigger
    // at all, and a later Ensure asks again.
    if (source->GetEUID().isNull())
        return SoftwareTrigger;
    ZData::ISensorMeasurement* measurement =
        m_host.GetRepository().FindSensorMeasurement(source->GetEUID());
    if (!measurement)
        return SoftwareTrigger;
    return measurement->GetHardwareMeasurement() ? HardwareTrigger : NoTrigger;
}

// Makes sure that the manager has a trigger, if it may have one. It is called again and again, by
// Ensure and by SetCurrentRun, so each path must stand repetition.
int ZTriggerManager::UpdateImplementation()
{
    if (m_held)
        return 3;
    // A call made from inside the steps below leaves the choice to the outer one; otherwise a
    // second trigger could be built while the first is under construction.
    if (m_updateDepth > 0)
        return 0;
    if (!m_host.IsSettingsInUse(m_settingsId))
        return 3;
    DepthGuard guard(m_updateDepth);

    ZData::IDataBundle* main = nullptr;
    int input = 1;
    GetBundle(main, input);
    if (!main)
        return 0;
    // A software trigger, once made, is kept until Detach or destruction. One made while recording
    // therefore still serves when the state changes to monitoring, without a new choice.
    if (m_softTrigger)
        return 1;

    const int choice = ChooseImplementation();
    if (choice == NoTrigger)
        return 0;
    if (choice == HardwareTrigger) {
        if (!Registry().GetHardwareTrigger()) {
            // Stored before the hardware trigger is built, since that trigger takes its settings
            // from this manager. The base class call only stores: the manager's own SetBurstMode
            // would apply its rules and come back to Ensure.
            if (m_kind == 1)
                ZCondition::SetBurstMode(1);
            Registry().SetHardwareTrigger(
                std::make_unique<ZTriggerInTheBox>(m_host, *this, m_settingsId), this);
        } else {
            // A kind 0 manager overwrites the shared settings with its own, and does so on each
            // further update; kind 1 joins and leaves them as they are.
            if (m_kind == 0)
                Registry().GetHardwareTrigger()->CopyFrom(*this);
            Registry().AddHardwareTriggerUser(this);
        }
        return 2;
    }

    // With continuous recording a kind 1 manager frames nothing: burst mode is switched off in its
    // bundles and the current run's frame control is disabled and destroyed. It leaves the map
    // first, so GetFrameControl already answers null while it is being switched off.
    if (m_kind == 1 && m_host.ActiveSettingsRecordContinuously()) {
        for (ZData::IDataBundle* bundle : GetBundles())
            bundle->SetBurstMode(0);
        const auto found = m_frameControls.find(m_currentRun);
        if (found != m_frameControls.end()) {
            std::unique_ptr<ZFrameControl> frames = std::move(found->second);
            m_frameControls.erase(found);
            if (frames) {
                frames->SetBurstMode(0);
                frames->SetEnabled(false);
            }
        }
        return 3;
    }
    if (m_kind == 1)
        SetBurstModeValue(0);
    ZFrameControl& frames = FrameControlOfCurrentRun();
    // The frame control stays owned by m_frameControls. Code that removes the entry while this
    // trigger lives has to call ForgetFrameControl first, as OnRunDeleted does.
    m_softTrigger = std::make_unique<ZSoftTrigger>(m_host, *this, m_settingsId, &frames);
    m_softTrigger->ConditionTriggered.AddDelegate(this, &ZTriggerManager::OnSoftTriggerFired);
    return 1;
}

void ZTriggerManager::Detach()
{
    // The frame control stays in the map with its data but without sources and without this
    // subscription; FrameControlOfCurrentRun subscribes again when the run is used once more.
    const auto found = m_frameControls.find(m_currentRun);
    if (found != m_frameControls.end() && found->second) {
        ZFrameControl& frames = *found->second;
        frames.ReleasePrimary();
        for (ZData::IDataBundle* bundle : GetBundles())
            frames.RemoveSource(bundle);
        frames.FrameCompleted.RemoveDelegate(this, &ZTriggerManager::OnFrameCompleted);
    }
    // Whatever run the trigger served, it must not stay subscribed to data nobody frames.
    m_softTrigger.reset();
    // This ends the hardware trigger for every manager that shares it, not only for this one.
    Registry().DeleteHardwareTrigger();
    // Comes last, because the loop above needs the full bundle list to unhook each source.
    ForgetExtraBundles();
}

// Events -----------------------------------------------------------------------------------------

void ZTriggerManager::StartStopTimer()
{
    if (!GetOneShot())
        return;
    // The stop waits until the data notice that completed the frame has returned; a second
    // start before then changes nothing.
    m_stopTimer->SetInterval(0);
    if (!m_stopTimer->IsActive())
        m_stopTimer->Start();
}

void ZTriggerManager::OnFrameAcquisitionDone(int)
{
    // The hardware reports a completed frame to each manager, and each judges by its own one-shot
    // flag. The collection is stopped at once here; only the software path goes through the timer.
    const int state = m_host.GetState();
    if (GetOneShot() &&
        (state == ExperimentState::Recording || state == ExperimentState::Monitoring))
        m_host.StopCollection();
}

void ZTriggerManager::OnRunStarted(ExperimentControls::IExperimentControl&,
                                   ExperimentControls::ZRunEventArgs& args)
{
    m_currentRun = args.runNumber;
    if (!GetFrameControl(args.runNumber))
        m_frameControls[args.runNumber] = MakeFrameControl();
}

void ZTriggerManager::OnRunDeleted(ExperimentControls::IExperimentControl&,
                                   ExperimentControls::ZRunEventArgs& args)
{
    const auto found = m_frameControls.find(args.runNumber);
    if (found == m_frameControls.end())
        return;
    // Moved to a local so that the frame control lives until the end of this handler, after the
    // software trigger has dropped its pointer. That trigger goes on without one, and
    // OnSoftTriggerFired allows for null.
    std::unique_ptr<ZFrameControl> frames = std::move(found->second);
    m_frameControls.erase(found);
    if (!frames)
        return;
    frames->FrameCompleted.RemoveDelegate(this, &ZTriggerManager::OnFrameCompleted);
    if (m_softTrigger && m_softTrigger->GetFrameControl() == frames.get())
        m_softTrigger->ForgetFrameControl();
}

void ZTriggerManager::OnCurrentRunChanged(ExperimentControls::IExperimentControl&,
                                          ExperimentControls::ZRunEventArgs& args)
{
    // Only the number changes. An existing software trigger keeps the frame control it was built
    // with; unlike SetCurrentRun, nothing is updated here.
    m_currentRun = args.runNumber;
}

void ZTriggerManager::OnFrameCompleted(ZFrameControl*)
{
    StartStopTimer();
}

void ZTriggerManager::OnSoftTriggerFired(ICondition&, ZConditionTriggeredEventArgs&)
{
    // Stopping at the firing would end the recording before the data after the trigger arrive:
    // a frame that is being taken stops the collection when it completes.
    ZFrameControl* frames = m_softTrigger ? m_softTrigger->GetFrameControl() : nullptr;
    // With at least one frame adapter the stop is left to OnFrameCompleted; with none, or with no
    // frame control, no completion would follow, so the stop starts now.
    if (frames && !frames->GetFrameAdapters().isEmpty())
        return;
    StartStopTimer();
}

void ZTriggerManager::OnStopTimer(ZTimer&, ZTimerElapsedEventArgs&)
{
    m_stopTimer->Stop();
    m_host.StopCollection();
}

void ZTriggerManager::OnSettingsRateChanging(ExperimentControls::IExperimentControl&,
                                             ZSensorSamplingRateEventArgs& args)
{
    SensorSamplingRateChanging.Raise(m_host.GetControlSender(), args);
}

void ZTriggerManager::OnSettingsRateChanged(ExperimentControls::IExperimentControl&,
                                            ZSensorSamplingRateEventArgs& args)
{
    // The base class call stores the rate and no more. The manager's own SetSamplingRate would
    // pass it on to the trigger again. Stored before the event, so that a listener asking the
    // manager reads the new rate.
    ZCondition::SetSamplingRate(args.firstRate);
    SensorSamplingRateChanged.Raise(m_host.GetControlSender(), args);
}

} // namespace Conditions
