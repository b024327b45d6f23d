// The index and frequency source adapters: reads passed to the measurement's own read face,
// edits refused before they reach it.
#include "data/bundles/index_source_adapters.h"

#include "data/bundles/adapter_answers.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"

using ZAdapterAnswer::NoBlock;
using ZAdapterAnswer::NoMatch;
using ZAdapterAnswer::NoValue;

// Passes the reads of an input straight to the measurement that computes the values, and refuses
// the edits overridden here without asking it. Each read tests the measurement pointer first and
// falls back to an empty or failing answer when it is null. The two derived adapters differ in the
// code they give for exclusion, and the index one also forwards the committed count, block reads
// and the search.
ZComputedSourceAdapter::ZComputedSourceAdapter(const ZData::IDataRead* measurement,
                                               quint32 exclusionAnswer)
    : ZDataAdapter(kSourceRank), m_measurement(measurement), m_exclusionAnswer(exclusionAnswer)
{
}

ZComputedSourceAdapter::~ZComputedSourceAdapter()
{
    // Only forgets the measurement. Reads go straight through this pointer, so the measurement has
    // to live as long as the adapter is being read.
    m_measurement = nullptr;
}

ZData::IDataInfo* ZComputedSourceAdapter::GetObject() const
{
    return m_measurement ? m_measurement->GetObject() : nullptr;
}

quint32 ZComputedSourceAdapter::GetCount() const
{
    // Without a measurement the adapter looks like an empty data set, not like an error.
    return m_measurement ? m_measurement->GetCount() : 0;
}

quint32 ZComputedSourceAdapter::GetValueText(quint32 index, ZTextValue& text) const
{
    return m_measurement ? m_measurement->GetValueText(index, text) : NoValue(text);
}

quint32 ZComputedSourceAdapter::GetValue(quint32 index, ZDataValue& value) const
{
    return m_measurement ? m_measurement->GetValue(index, value) : NoValue(value);
}

quint32 ZComputedSourceAdapter::GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                                          ZTextValue& text) const
{
    // A search has two outputs, so the fallback is given the row index as well as the text.
    return m_measurement ? m_measurement->GetValueTextAtIndependent(x, index, text)
                         : NoMatch(index, text);
}

quint32 ZComputedSourceAdapter::GetValueAtIndependent(ZDataValue x, quint32& index,
                                                      ZDataValue& value) const
{
    return m_measurement ? m_measurement->GetValueAtIndependent(x, index, value)
                         : NoMatch(index, value);
}

quint32 ZComputedSourceAdapter::GetLastValueText(ZTextValue& text) const
{
    return m_measurement ? m_measurement->GetLastValueText(text) : NoValue(text);
}

quint32 ZComputedSourceAdapter::GetLastValue(ZDataValue& value) const
{
    return m_measurement ? m_measurement->GetLastValue(value) : NoValue(value);
}

quint32 ZComputedSourceAdapter::MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const
{
    return m_measurement ? m_measurement->MapValue(x, out, flag) : NoValue(out);
}

quint32 ZComputedSourceAdapter::SetValueText(quint32, const ZDataValue&, const ZTextValue&)
{
    // Answered before any look at the index or the measurement, so the code is the same for a
    // valid row, a row past the end and a null measurement. The other point writes below follow
    // the same rule.
    return ZData::InvalidOperation;
}

quint32 ZComputedSourceAdapter::SetValue(quint32, const ZDataValue&, const ZDataValue&)
{
    return ZData::InvalidOperation;
}

quint32 ZComputedSourceAdapter::AppendValueText(const ZDataValue&, const ZTextValue&)
{
    return ZData::InvalidOperation;
}

quint32 ZComputedSourceAdapter::AppendValue(const ZDataValue&, const ZDataValue&)
{
    return ZData::InvalidOperation;
}

quint32 ZComputedSourceAdapter::InsertValueText(quint32, const ZDataValue&, const ZTextValue&)
{
    return ZData::InvalidOperation;
}

quint32 ZComputedSourceAdapter::InsertValue(quint32, const ZDataValue&, const ZDataValue&)
{
    return ZData::InvalidOperation;
}

quint32 ZComputedSourceAdapter::SetValueTextAt(quint32, const ZDataValue&, const ZTextValue&)
{
    return ZData::InvalidOperation;
}

quint32 ZComputedSourceAdapter::SetValueAt(quint32, const ZDataValue&, const ZDataValue&)
{
    return ZData::InvalidOperation;
}

quint32 ZComputedSourceAdapter::ClearValue(quint32)
{
    // Clearing and deleting are refused like writes, since the rows are computed by the
    // measurement and not stored here.
    return ZData::InvalidOperation;
}

quint32 ZComputedSourceAdapter::DeleteAt(quint32)
{
    return ZData::InvalidOperation;
}

quint32 ZComputedSourceAdapter::ExcludeRange(QUuid&, quint32, quint32)
{
    // The code was fixed at construction by the derived class. The transaction id is left as the
    // caller passed it, so it must not be used to recover anything after this answer.
    return m_exclusionAnswer;
}

quint32 ZComputedSourceAdapter::IncludeRange(QUuid&, quint32, quint32)
{
    return m_exclusionAnswer;
}

quint32 ZComputedSourceAdapter::RecoverExclusion(const QUuid&)
{
    return m_exclusionAnswer;
}

// Exclusion gets the same code as the point writes, 10.
ZIndexDataSetAdapter::ZIndexDataSetAdapter(const ZData::IDataRead* measurement)
    : ZComputedSourceAdapter(measurement, ZData::InvalidOperation)
{
}

quint32 ZIndexDataSetAdapter::GetCommittedCount() const
{
    return m_measurement ? m_measurement->GetCommittedCount() : 0;
}

quint32 ZIndexDataSetAdapter::GetValues(quint32 first, quint32& count,
                                        QVector<ZDataValue>& values) const
{
    // count goes in as the rows wanted and is handed on by reference, so the measurement can
    // report how many it delivered.
    return m_measurement ? m_measurement->GetValues(first, count, values) : NoBlock(count, values);
}

quint32 ZIndexDataSetAdapter::FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const
{
    // NoIndex is also what ZFrameAdapter keeps for an unknown row, so a frame searched through
    // here without a measurement has a count of 0.
    return m_measurement ? m_measurement->FindIndex(x, roundUp, bounded) : ZData::NoIndex;
}

// Exclusion answers 8 here, as if there were no connection, unlike the index adapter's 10. Callers
// that tell the two codes apart depend on this. Block reads and the search are not overridden, so
// they stay with ZDataAdapter.
ZFrequencyDataSetAdapter::ZFrequencyDataSetAdapter(const ZData::IDataRead* measurement)
    : ZComputedSourceAdapter(measurement, ZData::NoDataConnection)
{
}
