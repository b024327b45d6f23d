// The bundle's deferred tasks: selection changes are announced one task-timer tick after the
// scope raised them, one task per tick, and the interpolation controller is let go of outside
// its own event.
#include "data/bundles/data_bundle_base.h"

#include "data/bundles/data_input.h"
#include "data/bundles/interpolation.h"
#include "data/bundles/selection_tasks.h"
#include "foundation/timer.h"

// Tasks join at the back and OnTaskTimer takes them from the front, so they run in the order they
// were queued. The timer is started on every call because it is stopped whenever the queue runs
// empty.
void ZDataBundle::QueueTask(qint32 kind, std::unique_ptr<ZEventArgs> args)
{
    m_tasks.push_back(Task{kind, std::move(args)});
    m_taskTimer->Start();
}

void ZDataBundle::QueueTaskUnique(qint32 kind, std::unique_ptr<ZEventArgs> args)
{
    // Only AnnounceUniqueTask entries are compared. Any other kind, or arguments of another class,
    // goes into the queue unchecked.
    if (kind == AnnounceUniqueTask) {
        const auto* fresh = dynamic_cast<const ZUpdateAlignedDataAttributeTaskArgs*>(args.get());
        for (const Task& task : m_tasks) {
            if (task.kind != AnnounceUniqueTask)
                continue;
            const auto* queued =
                dynamic_cast<const ZUpdateAlignedDataAttributeTaskArgs*>(task.args.get());
            // The newcomer is dropped together with its arguments, and the task already waiting
            // keeps its place in the queue.
            if (fresh && queued && queued->SameTask(*fresh))
                return;
        }
    }
    QueueTask(kind, std::move(args));
}

void ZDataBundle::OnTaskTimer(ZTimer&, ZTimerElapsedEventArgs&)
{
    if (m_tasks.empty()) {
        m_taskTimer->Stop();
        return;
    }
    // The task leaves the queue before it runs, because a handler it reaches may queue further
    // tasks or clear them all. The local copy stays valid in either case.
    Task task = std::move(m_tasks.front());
    m_tasks.pop_front();
    RunTask(task);
    // The queue is tested again after the run, since the task may have added to it. Stopping
    // without this test would strand the new entries.
    if (m_tasks.empty())
        m_taskTimer->Stop();
}

void ZDataBundle::RunTask(Task& task)
{
    // A release task is queued with null arguments, so it must be handled before the cast below
    // turns such tasks away.
    if (task.kind == ReleaseInterpolationTask) {
        m_interpolation.reset();
        return;
    }
    auto* args = dynamic_cast<ZUpdateAlignedDataAttributeTaskArgs*>(task.args.get());
    if (!args)
        return;
    using Sub = ZUpdateAlignedDataAttributeTaskArgs;
    // Each kind announces only its own sub-kinds: Added, Updated and Activated here, Deactivated
    // and Removed below. Any other pairing passes without an event.
    if (task.kind == AnnounceTask) {
        if (args->subKind == Sub::Added)
            RaiseSelectionAdded(args->Event());
        else if (args->subKind == Sub::Updated && args->UpdatedEvent())
            RaiseSelectionUpdated(*args->UpdatedEvent());
        else if (args->subKind == Sub::Activated)
            RaiseSelectionActivated(args->Event());
    } else if (task.kind == AnnounceUniqueTask) {
        if (args->subKind == Sub::Deactivated)
            RaiseSelectionDeactivated(args->Event());
        else if (args->subKind == Sub::Removed)
            RaiseSelectionRemoved(args->Event());
    }
}

void ZDataBundle::ClearTasks()
{
    m_taskTimer->Stop();
    m_tasks.clear();
    // The controller is only unsubscribed, not destroyed. It may still finish its work, but its
    // events no longer reach this bundle.
    if (m_interpolation) {
        m_interpolation->ValuesInterpolated.RemoveDelegate(this,
                                                           &ZDataBundle::OnValuesInterpolated);
        m_interpolation->InterpolationIdle.RemoveDelegate(this,
                                                          &ZDataBundle::OnInterpolationFinished);
    }
}

// Interpolation ------------------------------------------------------------------------------

void ZDataBundle::RequestInterpolation(qint32 method, ZDataInput* yInput, ZDataInput* xInput,
                                       const ZDataValue& x)
{
    // A controller that reported the end of its work waits for its release task; a request
    // made meanwhile goes to a new one.
    if (m_interpolation && SubscriptionCount(&m_interpolation->InterpolationIdle) == 0) {
        // A release task left in the queue would destroy the new controller on a later tick. Its
        // kind is set to 0 instead, and with its null arguments RunTask then does nothing.
        for (Task& task : m_tasks) {
            if (task.kind == ReleaseInterpolationTask)
                task.kind = 0;
        }
        m_interpolation.reset();
    }
    if (!m_interpolation) {
        m_interpolation = std::make_unique<ZInterpolationController>();
        m_interpolation->ValuesInterpolated.AddDelegate(this, &ZDataBundle::OnValuesInterpolated);
        m_interpolation->InterpolationIdle.AddDelegate(this, &ZDataBundle::OnInterpolationFinished);
    }
    m_interpolation->RequestInterpolation(method, yInput, xInput, x);
}

void ZDataBundle::CancelInterpolation()
{
    if (m_interpolation)
        m_interpolation->Cancel();
}

void ZDataBundle::CancelInterpolationFor(const ZDataInput* input, bool wait)
{
    // The controller serves one request at a time to this check: cancelling happens only if the
    // input supplies the x or the y of that request.
    InterpolationParameters request;
    if (!m_interpolation || !m_interpolation->GetRequest(request))
        return;
    if (request.yInput != input && request.xInput != input)
        return;
    if (wait)
        m_interpolation->CancelAndWait();
    else
        m_interpolation->Cancel();
}

void ZDataBundle::OnValuesInterpolated(ZInterpolationController*,
                                       ZData::ZInterpolatedValuesResultArgs& args)
{
    RaiseInterpolatedValuesResult(args);
}

void ZDataBundle::OnInterpolationFinished(ZInterpolationController* controller)
{
    if (!controller)
        return;
    // Unsubscribing also marks the controller as finished, because RequestInterpolation takes an
    // idle event without subscribers as that sign. It cannot be destroyed here, as its own event
    // is still running, so a task does it later.
    controller->ValuesInterpolated.RemoveDelegate(this, &ZDataBundle::OnValuesInterpolated);
    controller->InterpolationIdle.RemoveDelegate(this, &ZDataBundle::OnInterpolationFinished);
    QueueTask(ReleaseInterpolationTask, nullptr);
}
