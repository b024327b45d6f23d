// The constant adapter: one point read from a single-value source, its changes announced as a
// change of point 0, and writes passed to the source when it allows them.
#include "data/bundles/constant_data_adapter.h"

#include "data/bundles/adapter_answers.h"
#include "data/measurements/single_value_sources.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"

namespace {

// Independent value and search argument of the one point.
bool IsAtZero(const ZDataValue& x)
{
    // Every lookup by independent value goes through this one comparison, so the tolerance of
    // ZDataValue's equality decides what counts as a hit: an x of 5e-10 finds the point, an x of
    // 0.001 does not.
    return x == ZDataValue(0.0);
}

} // namespace

ZConstantDataAdapter::ZConstantDataAdapter(ZSingleValueDataSource* source)
    : ZDataAdapter(kSourceRank), m_source(source)
{
    // A null source leaves the face null too. The adapter then exists without a value, as it does
    // after a deletion.
    m_face = m_source ? m_source->GetSingleValueFace() : nullptr;
    FollowSource(true);
}

ZConstantDataAdapter::~ZConstantDataAdapter()
{
    Release();
}

void ZConstantDataAdapter::FollowSource(bool follow)
{
    // A null face means there was no source or it has been let go, which makes a second Release
    // harmless.
    if (!m_face)
        return;
    // One list serves both linking and unlinking, so a handler added here is also taken off again.
    Link(m_face->DataSourceDeleted, this, &ZConstantDataAdapter::OnSourceDeleted, follow);
    Link(m_face->ValueChanged, this, &ZConstantDataAdapter::OnValueChanged, follow);
}

void ZConstantDataAdapter::Release()
{
    // The handlers come off first because FollowSource needs m_face; with the pointer cleared
    // earlier it would return at once and leave the source calling this adapter.
    FollowSource(false);
    m_face = nullptr;
    m_source = nullptr;
}

void ZConstantDataAdapter::OnValueChanged(ZData::ISingleValueDataSource*,
                                          ZData::ZSingleValueChangedEventArgs&)
{
    // With no listeners the change arguments need not be built.
    if (DataChanged.Count() == 0)
        return;
    ZData::ZDataChangedEventArgs change(0, 0, ZData::Modified);
    DataChanged.Raise(this, change);
}

void ZConstantDataAdapter::OnSourceDeleted(ZData::IDataSource*, ZData::ZDataSourceDeletedEventArgs&)
{
    // Takes this handler off the event while that event is being raised. No DataChanged follows;
    // users learn of the loss from the answer of their next read.
    Release();
}

quint32 ZConstantDataAdapter::ReadValue(ZDataValue& value) const
{
    if (!m_source)
        return ZAdapterAnswer::NoValue(value);
    return m_source->GetValue(value);
}

// Reads ------------------------------------------------------------------------------------------

quint32 ZConstantDataAdapter::GetValue(quint32 index, ZDataValue& value) const
{
    if (index != 0) {
        // Cleared so that a caller who ignores the code does not go on with an old value.
        value.Clear();
        return ZData::InvalidIndex;
    }
    return ReadValue(value);
}

quint32 ZConstantDataAdapter::GetValueText(quint32 index, ZTextValue& text) const
{
    ZDataValue value;
    const quint32 code = GetValue(index, value);
    // The text is emptied whatever the code, so a failed read never leaves the previous text
    // standing.
    text.Clear();
    if (code == ZData::NoError)
        text.FromNumber(value);
    return code;
}

// The incoming count is not consulted, only overwritten: a request for 50 values from index 0
// returns one value and a count of 1. On failure the list is empty and the count 0.
quint32 ZConstantDataAdapter::GetValues(quint32 first, quint32& count,
                                        QVector<ZDataValue>& values) const
{
    values.resize(0);
    if (first != 0) {
        count = 0;
        return ZData::InvalidIndex;
    }
    ZDataValue value;
    const quint32 code = ReadValue(value);
    if (code != ZData::NoError) {
        count = 0;
        return code;
    }
    count = 1;
    values.append(value);
    return ZData::NoError;
}

quint32 ZConstantDataAdapter::GetValueAtIndependent(ZDataValue x, quint32& index,
                                                    ZDataValue& value) const
{
    index = ZData::NoIndex;
    // Clearing before x is tested is harmless even when the caller passes one object for both,
    // since x is a copy.
    value.Clear();
    if (!IsAtZero(x))
        return ZData::InvalidIndex;
    const quint32 code = ReadValue(value);
    // The index is given only with a value that was read. If x is 0 but the read fails, it stays
    // NoIndex and the code tells why.
    if (code == ZData::NoError)
        index = 0;
    return code;
}

quint32 ZConstantDataAdapter::GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                                        ZTextValue& text) const
{
    ZDataValue value;
    const quint32 code = GetValueAtIndependent(x, index, value);
    text.Clear();
    if (code == ZData::NoError)
        text.FromNumber(value);
    return code;
}

quint32 ZConstantDataAdapter::GetLastValue(ZDataValue& value) const
{
    return ReadValue(value);
}

quint32 ZConstantDataAdapter::GetLastValueText(ZTextValue& text) const
{
    ZDataValue value;
    const quint32 code = ReadValue(value);
    text.Clear();
    if (code == ZData::NoError)
        text.FromNumber(value);
    return code;
}

quint32 ZConstantDataAdapter::MapValue(const ZDataValue&, ZDataValue& out, bool) const
{
    out.Clear();
    return ZData::InvalidOperation;
}

quint32 ZConstantDataAdapter::GetIndependentValue(quint32 index, ZDataValue& value) const
{
    value.Clear();
    if (index != 0)
        return ZData::InvalidIndex;
    // The position is fixed, so this answers without the source and still succeeds after its
    // deletion.
    value = ZDataValue(0.0);
    return ZData::NoError;
}

quint32 ZConstantDataAdapter::GetIndependentValues(quint32 first, quint32& count,
                                                   QVector<ZDataValue>& values) const
{
    values.resize(0);
    if (first != 0) {
        count = 0;
        return ZData::InvalidIndex;
    }
    // As in GetValues the requested count is ignored, but no source is needed: the position is
    // returned even when the value itself cannot be read.
    count = 1;
    values.append(ZDataValue(0.0));
    return ZData::NoError;
}

quint32 ZConstantDataAdapter::FindIndex(const ZDataValue& x, bool, bool) const
{
    // Both search options are ignored, so nothing is rounded or clamped to the point: an x of 3
    // gives NoIndex, not 0.
    return IsAtZero(x) ? 0 : ZData::NoIndex;
}

quint32 ZConstantDataAdapter::FindIndexOfValue(const ZDataValue& x) const
{
    // Compares with the independent value 0, not with the number the source holds.
    return IsAtZero(x) ? 0 : ZData::NoIndex;
}

// Edits ------------------------------------------------------------------------------------------

quint32 ZConstantDataAdapter::CheckWrite(quint32 index) const
{
    if (index != 0)
        return ZData::DataIsReadOnly;
    if (!m_source)
        return ZData::NoDataConnection;
    if (!m_face->IsEditableSource())
        return ZData::InvalidIndex;
    return ZData::NoError;
}

quint32 ZConstantDataAdapter::SetValueAt(quint32 index, const ZDataValue&, const ZDataValue& y)
{
    // Relies on NoError being 0: any other answer ends the write before the source is touched.
    if (const quint32 code = CheckWrite(index))
        return code;
    // The given x is dropped, as the point cannot move. Nothing is announced here; DataChanged
    // follows from OnValueChanged once the source reports the change.
    return m_source->SetValue(y);
}

quint32 ZConstantDataAdapter::SetValueTextAt(quint32 index, const ZDataValue&,
                                             const ZTextValue& text)
{
    // Checked before the text is parsed, so a refused write answers with its own code even when
    // the text is unusable too.
    if (const quint32 code = CheckWrite(index))
        return code;
    const ZDataValue value(text);
    // The text must convert to a valid value of the real kind; otherwise the source keeps what it
    // has.
    if (!value.IsValid() || value.Kind() != ZDataValue::KindReal)
        return ZData::InvalidValue;
    return m_source->SetValue(value);
}

quint32 ZConstantDataAdapter::SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    return SetValueAt(index, x, y);
}

quint32 ZConstantDataAdapter::SetValueText(quint32 index, const ZDataValue& x,
                                           const ZTextValue& text)
{
    return SetValueTextAt(index, x, text);
}

quint32 ZConstantDataAdapter::AppendValueText(const ZDataValue&, const ZTextValue&)
{
    // The data set has one point by definition, so the edits from here on refuse without asking
    // the source, even when it is editable.
    return ZData::InvalidOperation;
}

quint32 ZConstantDataAdapter::AppendValue(const ZDataValue&, const ZDataValue&)
{
    return ZData::InvalidOperation;
}

quint32 ZConstantDataAdapter::InsertValueText(quint32, const ZDataValue&, const ZTextValue&)
{
    return ZData::InvalidOperation;
}

quint32 ZConstantDataAdapter::InsertValue(quint32, const ZDataValue&, const ZDataValue&)
{
    return ZData::InvalidOperation;
}

quint32 ZConstantDataAdapter::ClearValue(quint32)
{
    // Refused for index 0 as well: the value can be replaced but not emptied.
    return ZData::InvalidOperation;
}

quint32 ZConstantDataAdapter::DeleteAt(quint32)
{
    return ZData::InvalidOperation;
}

quint32 ZConstantDataAdapter::ExcludeRange(QUuid&, quint32, quint32)
{
    // The transaction id is left as the caller passed it, since no exclusion is begun.
    return ZData::InvalidOperation;
}

quint32 ZConstantDataAdapter::IncludeRange(QUuid&, quint32, quint32)
{
    return ZData::InvalidOperation;
}

quint32 ZConstantDataAdapter::RecoverExclusion(const QUuid&)
{
    return ZData::InvalidOperation;
}
