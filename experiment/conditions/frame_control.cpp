// The frame control: frame adapters in the watched inputs, the trigger adapter on the primary
// input, and the completion of a frame deferred to the next turn of the event loop.
#include "experiment/conditions/frame_control.h"

#include "data/bundles/bundle_detail.h"
#include "data/bundles/data_input.h"
#include "data/bundles/frame_adapter.h"
#include "data/repository/data_interfaces.h"
#include "experiment/conditions/condition_interface.h"
#include "experiment/conditions/testing_adapters.h"
#include "foundation/data_source_types.h"
#include "foundation/timer.h"

namespace Conditions {

namespace {

// Only recorded data are framed: the chain must read a run's data set.
bool ReadsRunData(const ZDataInput& input)
{
    // The chain has to end in a data set adapter before the set itself is looked at. An input with
    // no chain, or with another kind of source, is left unframed.
    const ZDataAdapter* start = input.GetChainEnd(true);
    if (!start || start->GetAdapterType() != ZDataAdapter::DataSetAdapterType)
        return false;
    const ZData::IDataInfo* set = input.GetDataSet();
    return set && set->GetDataGroupKind() == DataGroup::Run;
}

// Takes an adapter out of its chain and deletes it when the chain owned it.
void TakeOut(ZDataAdapter* adapter)
{
    // Unlinking comes before the delete so that the neighbours in the chain are joined up while
    // the adapter still exists. An adapter that is not removable is only unlinked and stays alive.
    adapter->RemoveFromChain();
    if (adapter->IsRemovable())
        delete adapter;
}

// The input's statistics worker reads through the chain on a thread of its own, and the chain
// guards nothing itself: the worker is held off while the chain changes (suspending waits for a
// running pass) and counts again over what the changed chain gives.
class ChainChange {
public:
    explicit ChainChange(ZDataInput& input) : m_input(input) { m_input.SuspendStatistics(); }
    ~ChainChange()
    {
        // This runs when the scope closes, after the chain has its final shape, and so covers
        // early continue and return paths as well. An input without a data set has nothing to
        // count.
        if (m_input.GetDataSet())
            m_input.RecalculateStatistics(true);
    }
    ChainChange(const ChainChange&) = delete;
    ChainChange& operator=(const ChainChange&) = delete;

private:
    ZDataInput& m_input;
};

} // namespace

ZFrameControl::ZFrameControl(BundleLookup lookup)
    : m_lookup(std::move(lookup)), m_completionTimer(std::make_unique<ZTimer>(ZTimer::Repeating))
{
    // An interval of zero lets the timer elapse on the next turn of the event loop. It is a
    // repeating timer, so OnTimer has to stop it to get one completion per start.
    m_completionTimer->SetInterval(0);
    m_completionTimer->Elapsed.AddDelegate(this, &ZFrameControl::OnTimer);
}

ZFrameControl::~ZFrameControl()
{
    m_completionTimer->Stop();
    m_completionTimer->Elapsed.RemoveDelegate(this, &ZFrameControl::OnTimer);
    // The trigger adapter asks a trigger that may go with this control: it leaves first.
    DropPrimaryAdapters();
    // RemoveBundle erases from m_bundles, which would invalidate the iterator of a loop over the
    // map itself, so the loop runs over a copy.
    const std::map<QUuid, IBundleDetail*> bundles = m_bundles;
    for (const auto& entry : bundles)
        RemoveBundle(entry.second);
    m_completionTimer.reset();
}

// Watched bundles --------------------------------------------------------------------------------

IBundleDetail* ZFrameControl::Watched(const QUuid& id) const
{
    // A null id stands for no primary bundle, so callers can pass m_primaryId without checking it
    // first.
    if (id.isNull())
        return nullptr;
    const auto found = m_bundles.find(id);
    return found == m_bundles.end() ? nullptr : found->second;
}

void ZFrameControl::AddSource(ZData::IDataBundle* bundle)
{
    // A bundle that the lookup does not know gives null, which AddBundle ignores.
    if (bundle && m_lookup)
        AddBundle(m_lookup(bundle));
}

void ZFrameControl::RemoveSource(ZData::IDataBundle* bundle)
{
    if (bundle && m_lookup)
        RemoveBundle(m_lookup(bundle));
}

void ZFrameControl::AddBundle(IBundleDetail* bundle)
{
    // A bundle already watched is left alone, since a second pass would subscribe to Destroying
    // twice.
    if (!bundle || m_bundles.count(bundle->GetBundleId()) > 0)
        return;
    bundle->SetBurstMode(m_burstMode);
    bundle->Destroying.AddDelegate(this, &ZFrameControl::OnBundleGone);
    m_bundles[bundle->GetBundleId()] = bundle;
    // While the control is disabled the bundle is only recorded; SetEnabled puts the frame
    // adapters in later.
    if (m_enabled)
        InstallFrameAdapters(*bundle);
}

void ZFrameControl::RemoveBundle(IBundleDetail* bundle)
{
    // The pointer must be the very one stored under its id. Another object with the same id, or a
    // bundle that was not added, changes nothing.
    if (!bundle || Watched(bundle->GetBundleId()) != bundle)
        return;
    RemoveFrameAdapters(*bundle);
    if (bundle->GetBundleId() == m_primaryId) {
        // The trigger adapter leaves while m_trigger is still set, because
        // OnTriggerAdapterDestroyed needs that pointer to unsubscribe from the trigger.
        RemoveTriggerAdapter(bundle->GetInputAt(m_primaryInput));
        m_primaryId = QUuid();
        m_primaryInput = -1;
        m_trigger = nullptr;
    }
    bundle->SetBurstMode(0);
    bundle->Destroying.RemoveDelegate(this, &ZFrameControl::OnBundleGone);
    m_bundles.erase(bundle->GetBundleId());
}

void ZFrameControl::GetSources(QList<ZData::IDataBundle*>& sources) const
{
    sources.clear();
    for (const auto& entry : m_bundles)
        sources.append(entry.second->GetDataBundle());
}

void ZFrameControl::SetBurstMode(int mode)
{
    if (mode == m_burstMode)
        return;
    // The mode is kept as well as passed on, so that AddBundle can give it to bundles that join
    // later.
    m_burstMode = mode;
    for (const auto& entry : m_bundles)
        entry.second->SetBurstMode(mode);
}

// Frame adapters ---------------------------------------------------------------------------------

void ZFrameControl::FollowFrameAdapter(ZFrameAdapter& adapter, bool follow)
{
    if (follow) {
        adapter.CollectionStopped.AddDelegate(this, &ZFrameControl::OnFrameAdapterFrameCompleted);
        adapter.FrameAdapterDeleted.AddDelegate(this, &ZFrameControl::OnFrameAdapterDestroyed);
    } else {
        adapter.CollectionStopped.RemoveDelegate(this,
                                                 &ZFrameControl::OnFrameAdapterFrameCompleted);
        adapter.FrameAdapterDeleted.RemoveDelegate(this, &ZFrameControl::OnFrameAdapterDestroyed);
    }
}

void ZFrameControl::InstallFrameAdapters(IBundleDetail& bundle)
{
    // An input may come or go while adapters are put in: the count is read at every step.
    for (int i = 0; i < bundle.GetInputCount(); ++i) {
        ZDataInput* input = bundle.GetInputAt(i);
        if (!input || !ReadsRunData(*input))
            continue;
        // An adapter already in the chain is reused and just gets the current window, so this can
        // run again over the same bundle without stacking frames.
        auto* frame = static_cast<ZFrameAdapter*>(
            input->FindAdapterOfType(ZDataAdapter::FrameAdapterType, true));
        if (!frame) {
            // Time and index values count from the trigger.
            const bool shift =
                input->IsTimeMeasurementSource() || input->IsIndexMeasurementSource();
            frame = new ZFrameAdapter(shift, input->IsIndexMeasurementSource());
            ChainChange change(*input);
            input->AddUpstreamAdapter(frame);
            // No downstream neighbour after the insertion means the chain did not take the
            // adapter. It is deleted before it is followed or listed, so no pointer to it remains
            // here.
            if (!frame->GetDownstream()) {
                delete frame;
                continue;
            }
            FollowFrameAdapter(*frame, true);
            m_frameAdapters.append(frame);
        }
        frame->SetWindow(m_before, m_after);
    }
}

void ZFrameControl::RemoveFrameAdapters(IBundleDetail& bundle)
{
    for (int i = 0; i < bundle.GetInputCount(); ++i) {
        ZDataInput* input = bundle.GetInputAt(i);
        auto* frame = input ? static_cast<ZFrameAdapter*>(
                                  input->FindAdapterOfType(ZDataAdapter::FrameAdapterType, true))
                            : nullptr;
        if (!frame)
            continue;
        // The frame is unfollowed and unlisted before it is deleted, so its removal calls nothing
        // back here and ApplyWindow cannot reach a dead adapter.
        FollowFrameAdapter(*frame, false);
        m_frameAdapters.removeOne(frame);
        ChainChange change(*input);
        TakeOut(frame);
    }
}

int ZFrameControl::ApplyWindow()
{
    for (ZFrameAdapter* frame : m_frameAdapters)
        frame->SetWindow(m_before, m_after);
    // The result is the number of frame adapters that received the window, zero when none is
    // installed.
    return m_frameAdapters.size();
}

void ZFrameControl::SetWindow(double before, double after)
{
    m_before = before;
    m_after = after;
    // Explicit extents replace a frame given in samples. With the count cleared, a later change of
    // the sample period no longer overwrites them.
    m_framePointCount = 0;
    ApplyWindow();
}

void ZFrameControl::ApplyPointCount(double period)
{
    m_before = 0.0;
    // A count of 100 with a period of 0.01 gives a window of 1.0 after the trigger; without a
    // positive period the window is 100.
    m_after = period > 0.0 ? m_framePointCount * period : m_framePointCount;
    ApplyWindow();
}

void ZFrameControl::SetFramePointCount(int count)
{
    // The count is stored even when there is no primary bundle yet, and InstallTriggerAdapter
    // applies it later. A count of zero leaves the present window as it is.
    m_framePointCount = count;
    if (count == 0 || m_primaryId.isNull())
        return;
    IBundleDetail* primary = Watched(m_primaryId);
    if (!primary)
        return;
    primary->AlignmentReset.AddDelegate(this, &ZFrameControl::OnAlignmentReset);
    const double period = primary->GetReferencePeriod();
    // Without a trigger adapter the window waits; it is worked out when one is installed.
    if (m_triggerAdapter)
        ApplyPointCount(period);
}

void ZFrameControl::SetSamplePeriod(double period)
{
    // The period matters only to a frame measured in samples; a window set in seconds does not
    // depend on it.
    if (m_framePointCount != 0 && m_triggerAdapter)
        ApplyPointCount(period);
}

// The primary input ------------------------------------------------------------------------------

void ZFrameControl::SetPrimary(ZData::IDataBundle* bundle, int input, ICondition* trigger)
{
    // A bundle that is null or unknown to the lookup leaves the earlier binding untouched.
    IBundleDetail* detail = bundle && m_lookup ? m_lookup(bundle) : nullptr;
    if (!detail)
        return;
    m_primaryId = detail->GetBundleId();
    m_primaryInput = input;
    m_trigger = trigger;
    // While disabled, the binding is just remembered, and SetEnabled installs the trigger adapter
    // from it.
    if (!m_enabled)
        return;
    if (m_framePointCount != 0)
        detail->AlignmentReset.AddDelegate(this, &ZFrameControl::OnAlignmentReset);
    if (ZDataInput* primary = detail->GetInputAt(input))
        InstallTriggerAdapter(*primary);
}

void ZFrameControl::InstallTriggerAdapter(ZDataInput& input)
{
    ChainChange change(input);
    // An earlier trigger adapter is taken out first, so that two of them do not hold back the same
    // data.
    if (ZDataAdapter* old = input.FindAdapterOfType(ZDataAdapter::SoftTriggerAdapterType, true))
        TakeOut(old);
    // The cast gives null when the condition is not a software trigger, or when there is no
    // condition at all.
    auto* adapter = new SoftTriggerAdapter(dynamic_cast<ISoftTrigger*>(m_trigger));
    m_triggerAdapter = adapter;
    if (m_trigger)
        m_trigger->ConditionTriggered.AddDelegate(this, &ZFrameControl::OnTriggered);
    // The handler is attached before the insertion can fail, because OnTriggerAdapterDestroyed is
    // what clears m_triggerAdapter and the subscription to the trigger.
    adapter->Destroyed.AddDelegate(this, &ZFrameControl::OnTriggerAdapterDestroyed);
    input.AddUpstreamAdapter(adapter);
    if (!adapter->GetDownstream()) {
        delete adapter;
        return;
    }
    // A count set before the adapter existed has not reached the frames yet, so the window is
    // worked out here from the primary bundle's current period.
    if (m_framePointCount != 0 && !m_primaryId.isNull()) {
        if (IBundleDetail* primary = Watched(m_primaryId))
            ApplyPointCount(primary->GetReferencePeriod());
    }
    // The adapter starts out waiting for the trigger and holding data back, the same state OnTimer
    // restores after each completed frame.
    adapter->SetArmed(true);
    adapter->SetPassing(false);
}

void ZFrameControl::RemoveTriggerAdapter(ZDataInput* input)
{
    if (!input)
        return;
    if (ZDataAdapter* adapter =
            input->FindAdapterOfType(ZDataAdapter::SoftTriggerAdapterType, true)) {
        ChainChange change(*input);
        TakeOut(adapter);
    }
}

void ZFrameControl::DropPrimaryAdapters()
{
    // An unset primary, or one that is not among the watched bundles, ends the call here.
    IBundleDetail* primary = Watched(m_primaryId);
    if (!primary)
        return;
    RemoveTriggerAdapter(primary->GetInputAt(m_primaryInput));
    primary->AlignmentReset.RemoveDelegate(this, &ZFrameControl::OnAlignmentReset);
}

void ZFrameControl::ReleasePrimary()
{
    // The adapters go first: finding them takes the stored id and input, and unsubscribing takes
    // the trigger, all of which are cleared below.
    DropPrimaryAdapters();
    m_primaryId = QUuid();
    m_primaryInput = -1;
    m_trigger = nullptr;
}

void ZFrameControl::ForgetTrigger(const ICondition* trigger)
{
    // Only the current trigger releases the binding. It must still be alive at this point, since
    // releasing unsubscribes from its event.
    if (trigger && trigger == m_trigger)
        ReleasePrimary();
}

void ZFrameControl::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        // The bundles stay watched and keep their burst mode; only their frame adapters are taken
        // out.
        for (const auto& entry : m_bundles)
            RemoveFrameAdapters(*entry.second);
        // The binding is remembered so that enabling again puts the trigger back.
        DropPrimaryAdapters();
        return;
    }
    IBundleDetail* primary = Watched(m_primaryId);
    // Without a watched primary bundle, an input and a trigger, enabling changes the flag alone
    // and installs no adapters.
    if (!primary || m_primaryInput == -1 || !m_trigger)
        return;
    // The frame adapters go in before the trigger adapter, because InstallTriggerAdapter may apply
    // a new window to the frames listed by then.
    for (const auto& entry : m_bundles)
        InstallFrameAdapters(*entry.second);
    // The primary bundle is looked up afresh through its data face, and the id is stored again
    // from the result.
    primary = m_lookup ? m_lookup(primary->GetDataBundle()) : nullptr;
    if (!primary)
        return;
    m_primaryId = primary->GetBundleId();
    if (m_framePointCount != 0)
        primary->AlignmentReset.AddDelegate(this, &ZFrameControl::OnAlignmentReset);
    if (ZDataInput* input = primary->GetInputAt(m_primaryInput))
        InstallTriggerAdapter(*input);
}

// Events -----------------------------------------------------------------------------------------

void ZFrameControl::OnTriggered(ICondition&, ZConditionTriggeredEventArgs& args)
{
    const double time = args.value.ToDouble();
    // Frames in all watched bundles get the same moment, so their windows line up on one trigger
    // time.
    for (ZFrameAdapter* frame : m_frameAdapters)
        frame->SetTriggerValue(time);
}

void ZFrameControl::OnFrameAdapterFrameCompleted(ZData::IDataRead*)
{
    // One open frame is enough to wait. With three frames, the first two to close return here and
    // the third starts the timer.
    for (const ZFrameAdapter* frame : m_frameAdapters) {
        if (frame->IsFrameOpen())
            return;
    }
    // The data notice that closed the last frame returns before the frame is announced.
    m_completionTimer->Start();
}

void ZFrameControl::OnTimer(ZTimer&, ZTimerElapsedEventArgs&)
{
    // Stopping comes first so that the repeating timer does not announce the same frame again.
    m_completionTimer->Stop();
    if (m_triggerAdapter) {
        // The trigger is armed again before FrameCompleted is raised, so a handler already finds
        // the control waiting for the next trigger.
        m_triggerAdapter->SetArmed(true);
        m_triggerAdapter->SetPassing(false);
    }
    if (FrameCompleted.Count() > 0)
        FrameCompleted.Raise(this);
}

void ZFrameControl::OnAlignmentReset(IBundleDetail&, ZAlignmentResetEventArgs& args)
{
    // A realigned bundle may have a new sample period, and a frame counted in samples must then
    // change its length in seconds.
    SetSamplePeriod(args.ReferencePeriod);
}

void ZFrameControl::OnBundleGone(IBundleDetail& bundle)
{
    // The bundle is on its way out, so its chains are not touched and it is merely forgotten. The
    // trigger subscription has to end here, because once m_trigger is null
    // OnTriggerAdapterDestroyed can no longer remove it.
    if (bundle.GetBundleId() == m_primaryId) {
        if (m_trigger)
            m_trigger->ConditionTriggered.RemoveDelegate(this, &ZFrameControl::OnTriggered);
        m_primaryId = QUuid();
        m_primaryInput = -1;
        m_trigger = nullptr;
    }
    m_bundles.erase(bundle.GetBundleId());
}

void ZFrameControl::OnFrameAdapterDestroyed(ZFrameAdapter* adapter)
{
    // An adapter can be deleted from outside this control; taking it off the list keeps the loops
    // over the frames from using a dead pointer.
    m_frameAdapters.removeOne(adapter);
}

void ZFrameControl::OnTriggerAdapterDestroyed(SoftTriggerAdapter* adapter)
{
    // A notice from an adapter that is no longer the current one must not clear the pointer or the
    // subscription of its successor.
    if (adapter != m_triggerAdapter)
        return;
    if (m_trigger)
        m_trigger->ConditionTriggered.RemoveDelegate(this, &ZFrameControl::OnTriggered);
    m_triggerAdapter = nullptr;
}

} // namespace Conditions
