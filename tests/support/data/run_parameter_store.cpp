// The in-memory run-parameter store.
#include "tests/support/data/run_parameter_store.h"

namespace TestSupport {

// Installs itself as the process-wide parameter store and serves values from a two-level table,
// run first, then parameter. Runs must be put in the table by the test, as writing never adds one.
MemoryRunParameters::MemoryRunParameters()
{
    SetRunParameterStore(this);
}

MemoryRunParameters::~MemoryRunParameters()
{
    if (GetRunParameterStore() == this)
        SetRunParameterStore(nullptr);
}

quint32 MemoryRunParameters::ReadRunParameter(QVariant& value, const QUuid& runId,
                                              const QUuid& parameterId) const
{
    const auto run = runs.constFind(runId);
    // An unknown run gives 5, a known run without the parameter gives 6; value is untouched in
    // both cases.
    if (run == runs.constEnd())
        return 5;
    const auto parameter = run->constFind(parameterId);
    if (parameter == run->constEnd())
        return 6;
    value = *parameter;
    return 0;
}

quint32 MemoryRunParameters::WriteParameterValue(const QUuid& runId, const QUuid& parameterId,
                                                 const QVariant& value, bool force)
{
    Q_UNUSED(force);
    if (!runs.contains(runId))
        return 5;
    // Inserts an invalid QVariant for a new parameter, which then becomes the old value in the
    // event.
    QVariant& stored = runs[runId][parameterId];
    ZData::ZDataParameterValueChangedEventArgs args;
    args.groupId = 1;
    args.runId = runId;
    args.parameterId = parameterId;
    args.oldValue = stored;
    args.newValue = value;
    // Stored before the event, so a handler that reads back gets the new value.
    stored = value;
    ValueChanged.Raise(this, args);
    return 0;
}

bool MemoryRunParameters::CanChangeParameters(const QUuid& runId) const
{
    return changeable && runs.contains(runId);
}

} // namespace TestSupport
