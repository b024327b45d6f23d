// The condition tester and the soft trigger's adapter.
#include "experiment/conditions/testing_adapters.h"

#include "data/repository/data_results.h"
#include "experiment/conditions/condition_interface.h"

#include <QVector>

#include <cmath>

namespace Conditions {

namespace {

// A change a test can walk: its range starts at 0 or later and does not end before it starts.
bool HasTestableRange(const ZData::ZDataChangedEventArgs& change)
{
    return change.first >= 0 && change.last >= change.first;
}

double TimeOf(const ZData::IDataRead* source, qint64 index)
{
    ZDataValue time;
    if (source)
        source->GetIndependentValue(static_cast<quint32>(index), time);
    return time.ToDouble();
}

} // namespace

bool IsUsableSample(const ZDataValue& value)
{
    return (value.header & ZDataValue::ExcludedFlag) == 0 && !std::isnan(value.number) &&
           !value.IsEmpty() && !value.IsImaginary() &&
           (value.header & ZDataValue::UnusableMask) == 0;
}

void ConditionTesterAdapter::OnUpstreamDataChanged(ZData::IDataRead* sender,
                                                   ZData::ZDataChangedEventArgs& args)
{
    if (args.kind == ZData::Deleted || !m_condition || !m_condition->GetActive())
        return;
    const ZData::IDataRead* source = sender ? sender : m_upstream;
    if (!source || !HasTestableRange(args))
        return;
    const qint32 first = args.first;
    quint32 count = static_cast<quint32>(args.last - args.first) + 1;
    QVector<ZDataValue> values;
    source->GetValues(static_cast<quint32>(first), count, values);
    for (int i = 0; i < values.size(); ++i) {
        if (!IsUsableSample(values[i]) || !m_condition->Test(values[i]))
            continue;
        // Firing disarms the condition, which may take this adapter's chain with it.
        m_condition->OnTriggered(TimeOf(source, qint64(first) + i));
        return;
    }
}

SoftTriggerAdapter::~SoftTriggerAdapter()
{
    if (Destroyed.Count() > 0)
        Destroyed.Raise(this);
}

void SoftTriggerAdapter::OnUpstreamDataChanged(ZData::IDataRead* sender,
                                               ZData::ZDataChangedEventArgs& args)
{
    const ZData::IDataRead* source = sender ? sender : m_upstream;
    if (m_armed && args.last != -1 && source && m_trigger && HasTestableRange(args)) {
        // The range is read again at every step: it may grow while the trigger is asked.
        for (qint64 i = args.first; i <= args.last; ++i) {
            ZDataValue value;
            source->GetValue(static_cast<quint32>(i), value);
            if (!IsUsableSample(value) || !m_trigger->Test(value))
                continue;
            m_armed = false;
            m_passing = true;
            m_trigger->OnTriggered(TimeOf(m_upstream, i));
            break;
        }
    }
    if (m_passing)
        ZDataAdapter::OnUpstreamDataChanged(sender, args);
}

} // namespace Conditions
