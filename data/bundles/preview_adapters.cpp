// The four preview adapters: their row mapping, their block reads, and the changes they
// announce when their fixed value, head or upstream rows change.
#include "data/bundles/preview_adapters.h"

#include "data/bundles/adapter_answers.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Serves both as the ceiling for counts and as a row number that block reads refuse as a start.
constexpr quint32 kAllRows = std::numeric_limits<quint32>::max();

// Sums of counts stop at the largest count instead of wrapping.
quint32 CappedSum(quint32 a, quint32 b)
{
    // The sum is made in 64 bits: 4294967290 + 10 would wrap to 4 in 32 bits, but here it stops at
    // 4294967295.
    return quint32(std::min<quint64>(quint64(a) + b, kAllRows));
}

// Works for numbers and texts alike, since both carry the flag in a header field of the same name.
template <typename Value>
bool IsPreview(const Value& value)
{
    return (value.header & ZDataValue::PreviewFlag) != 0;
}

// Upstream head rows as the previews show them: previews of the upstream are emptied, rows the
// upstream did not deliver are empty.
template <typename Value>
void AppendHead(QVector<Value>& out, const QVector<Value>& read, quint32 wanted)
{
    for (const Value& value : read) {
        // An upstream that delivers more than was asked for must not push the rows after the head
        // out of place.
        if (quint32(out.size()) >= wanted)
            break;
        out.append(IsPreview(value) ? Value() : value);
    }
    // Padding keeps the rows aligned: with 5 wanted and 3 read, two empty rows follow, so whatever
    // the caller appends next still begins at the head's end.
    while (quint32(out.size()) < wanted)
        out.append(Value());
}

quint32 NoIndependentValues(ZDataValue& value)
{
    value.Clear();
    return ZData::InvalidOperation;
}

QString NumberText(const ZDataValue& value)
{
    return QString::number(value.ToDouble(), 'g');
}

bool SameFixed(const ZDataValue& a, const ZDataValue& b)
{
    // The comparison covers the whole object, so a difference in the header flags alone counts as
    // a change.
    return std::memcmp(&a, &b, sizeof(ZDataValue)) == 0;
}

bool SameFixed(const ZTextValue& a, const ZTextValue& b)
{
    return a.header == b.header && a.text == b.text;
}

} // namespace

// Fixed rows -------------------------------------------------------------------------------------

// Head and size --------------------------------------------------------------------------------

ZPreviewHeadAdapter::ZPreviewHeadAdapter(quint32 rank, quint32 head, quint32 size)
    : ZDataAdapter(rank), m_head(head), m_size(size)
{
}

void ZPreviewHeadAdapter::SetParameter1(QVariant parameter)
{
    bool ok = false;
    const quint32 head = parameter.toUInt(&ok);
    // An unreadable parameter or an unchanged head is ignored. Refresh then recomputes the row
    // limits derived from the head; listeners are not told here.
    if (ok && head != m_head) {
        m_head = head;
        Refresh();
    }
}

void ZPreviewHeadAdapter::SetParameter2(QVariant parameter)
{
    bool ok = false;
    const quint32 size = parameter.toUInt(&ok);
    if (ok) {
        m_size = size;
        Refresh();
    }
}

void ZPreviewHeadAdapter::SetUpstreamAdapter(ZDataAdapter* adapter)
{
    // The base must hold the new upstream before Refresh, because the sliding window's Refresh
    // reads its counts from there.
    ZDataAdapter::SetUpstreamAdapter(adapter);
    Refresh();
}

// Fixed rows -------------------------------------------------------------------------------------

ZPreviewFixedRowsAdapter::ZPreviewFixedRowsAdapter(quint32 rank, quint32 head, quint32 size)
    : ZPreviewHeadAdapter(rank, head, size)
{
}

void ZPreviewFixedRowsAdapter::Refresh()
{
    // With head 10 and size 5 the limit is 15 while there is a fixed value, and 10 without one,
    // when only the head rows remain.
    m_limit = HasFixed() ? CappedSum(m_head, m_size) : m_head;
}

void ZPreviewFixedRowsAdapter::Announce(quint32 first, quint32 last)
{
    // Callers may compute an empty range, for instance when the head lies beyond the last upstream
    // row; it is dropped here so that they need not check.
    if (DataChanged.Count() == 0 || first > last)
        return;
    ZData::ZDataChangedEventArgs change(qint32(first), qint32(last), ZData::Modified);
    DataChanged.Raise(this, change);
}

template <typename Value>
void ZPreviewFixedRowsAdapter::ReplaceFixed(Value& held, const Value& value)
{
    // The held value carries the preview flag, so the new one is marked before the two are
    // compared. Unmarked, setting the same value again would look like a change each time.
    Value marked = value;
    if (!marked.IsEmpty())
        marked.header |= ZDataValue::PreviewFlag;
    if (SameFixed(marked, held))
        return;
    // The old limit has to be taken before Refresh overwrites m_limit; without it, rows that
    // disappear could not be announced.
    const quint32 oldLimit = m_limit;
    held = marked;
    Refresh();
    AnnounceFixedChange(oldLimit);
}

void ZPreviewFixedRowsAdapter::AnnounceFixedChange(quint32 oldLimit)
{
    // The larger limit covers rows gained and rows lost. With head 10 and size 5, clearing the
    // value drops the limit from 15 to 10, and rows 10 to 14 are announced if the upstream has
    // that many.
    const quint32 end = std::max(oldLimit, m_limit);
    // With both limits at zero there is no row to announce, and end - 1 below would wrap.
    if (end == 0)
        return;
    // An upstream without rows leaves the unsigned count less one at its largest.
    Announce(m_head, std::min(ZDataAdapter::GetCount() - 1, end - 1));
}

// Moves the boundary between upstream rows and fixed rows. Everything from the smaller head to the
// end of the longer range may differ: going from head 3 to 5 with size 4 and a fixed value moves
// the limit from 7 to 9 and announces rows 3 to 8. A quiet call updates the limits but tells no
// listener.
void ZPreviewFixedRowsAdapter::SetHead(quint32 head, bool quiet)
{
    if (head == m_head)
        return;
    const quint32 oldHead = m_head;
    const quint32 oldLimit = m_limit;
    m_head = head;
    Refresh();
    const quint32 end = std::max(oldLimit, m_limit);
    if (!quiet && end > 0)
        Announce(std::min(oldHead, head), end - 1);
}

void ZPreviewFixedRowsAdapter::CopyRowsTo(ZPreviewFixedRowsAdapter& copy) const
{
    copy.SetRank(GetRank());
    copy.m_head = m_head;
    copy.m_size = m_size;
    // The limit is copied, not recomputed, because it depends on the fixed value, which the Clone
    // methods assign only after this call.
    copy.m_limit = m_limit;
}

quint32 ZPreviewFixedRowsAdapter::GetIndependentValue(quint32, ZDataValue& value) const
{
    return NoIndependentValues(value);
}

quint32 ZPreviewFixedRowsAdapter::GetIndependentValues(quint32, quint32& count,
                                                       QVector<ZDataValue>& values) const
{
    count = 0;
    values.resize(0);
    return ZData::InvalidOperation;
}

// Splits the rows into three zones. With head 3 and limit 7, rows 0 to 2 come from the upstream
// reader, rows 3 to 6 are the fixed value, and row 7 onward clears the output and answers
// InvalidIndex.
template <typename Value, typename Read>
quint32 ZPreviewFixedRowsAdapter::ReadRow(quint32 index, Value& out, const Value& fixed,
                                          Read upstream) const
{
    if (index < m_head)
        return upstream(index, out);
    if (index >= m_limit) {
        out.Clear();
        return ZData::InvalidIndex;
    }
    out = fixed;
    return ZData::NoError;
}

quint32 ZPreviewFixedRowsAdapter::ReadTextRow(quint32 index, ZTextValue& text,
                                              const ZTextValue& fixed) const
{
    return ReadRow(index, text, fixed, [this](quint32 row, ZTextValue& out) {
        // The base is named explicitly because the plain virtual call would come back to the
        // override that called this method, and recurse.
        return ZDataAdapter::GetValueText(row, out);
    });
}

// Block form of the same split: upstream rows first, then copies of the fixed value. With head 3
// and limit 7, a request for 10 rows from row 1 ends at 7, reads rows 1 and 2 upstream, appends
// four fixed rows and reports a count of 6.
template <typename Value, typename Read>
quint32 ZPreviewFixedRowsAdapter::ReadRows(quint32 first, quint32& count, QVector<Value>& out,
                                           const Value& fixed, Read upstream) const
{
    out.resize(0);
    if (first == kAllRows || first >= m_limit) {
        count = 0;
        return ZData::InvalidIndex;
    }
    // Adding in 64 bits lets a caller ask for the largest count to mean everything from first on,
    // without the end wrapping below first.
    const quint32 end = quint32(std::min<quint64>(quint64(first) + count, m_limit));
    // Only a count of zero gets here, as first is already below the limit; an empty block is a
    // success.
    if (end <= first) {
        count = 0;
        return ZData::NoError;
    }
    const quint32 headEnd = std::min(end, m_head);
    if (first < headEnd) {
        const quint32 wanted = headEnd - first;
        // The upstream may change this count, so wanted is kept apart for the padding in
        // AppendHead.
        quint32 read = wanted;
        QVector<Value> head;
        const quint32 code = upstream(first, read, head);
        if (code != ZData::NoError) {
            // Nothing has been appended yet, so a failed head read gives no rows at all, not even
            // the fixed ones the caller asked for.
            count = quint32(out.size());
            return code;
        }
        AppendHead(out, head, wanted);
    }
    // A block that starts behind the head begins at its own first row, not at the head's end.
    for (quint32 row = std::max(first, m_head); row < end; ++row)
        out.append(fixed);
    count = quint32(out.size());
    return ZData::NoError;
}

// Fixed value ------------------------------------------------------------------------------------

ZPreviewDataFixedValueAdapter::ZPreviewDataFixedValueAdapter()
    : ZPreviewDataFixedValueAdapter(0, 0, ZDataValue())
{
}

ZPreviewDataFixedValueAdapter::ZPreviewDataFixedValueAdapter(quint32 head, quint32 size,
                                                             const ZDataValue& value)
    : ZPreviewFixedRowsAdapter(kRank, head, size), m_value(value)
{
    if (m_value.IsSet())
        m_value.header |= ZDataValue::PreviewFlag;
    // Refresh runs in this constructor, not in the base's, because the limit depends on the fixed
    // value, which the base constructor does not have yet.
    Refresh();
}

void ZPreviewDataFixedValueAdapter::SetFixedValue(const ZDataValue& value)
{
    ReplaceFixed(m_value, value);
}

QString ZPreviewDataFixedValueAdapter::DebugText() const
{
    // The size shown is the row limit, head included, not the size parameter.
    return QStringLiteral("PreviewFixedValue\nValue=%1,size=%2")
        .arg(NumberText(m_value))
        .arg(m_limit);
}

ZDataAdapter* ZPreviewDataFixedValueAdapter::Clone() const
{
    auto* copy = new ZPreviewDataFixedValueAdapter;
    CopyRowsTo(*copy);
    copy->m_value = m_value;
    return copy;
}

void ZPreviewDataFixedValueAdapter::GetAdapterToken(ZAdapterToken& token) const
{
    // An unset value travels as an invalid QVariant, which SetParameter3 turns back into an unset
    // value because it does not convert to a number.
    FillToken(token, FixedValuePreviewAdapterType, m_head, m_size,
              m_value.IsSet() ? QVariant(m_value.ToDouble()) : QVariant());
}

void ZPreviewDataFixedValueAdapter::SetParameter3(QVariant parameter)
{
    bool ok = false;
    const double number = parameter.toDouble(&ok);
    // Anything that is not a number clears the fixed value, and the limit then falls back to the
    // head.
    SetFixedValue(ok ? ZDataValue(number) : ZDataValue());
}

quint32 ZPreviewDataFixedValueAdapter::GetValue(quint32 index, ZDataValue& value) const
{
    return ReadRow(index, value, m_value, [this](quint32 row, ZDataValue& out) {
        return ZDataAdapter::GetValue(row, out);
    });
}

quint32 ZPreviewDataFixedValueAdapter::GetValueText(quint32 index, ZTextValue& text) const
{
    // The text is made from the number at each call, so there is no second copy to keep in step
    // with SetFixedValue.
    return ReadTextRow(index, text, ZTextValue(m_value));
}

quint32 ZPreviewDataFixedValueAdapter::GetValues(quint32 first, quint32& count,
                                                 QVector<ZDataValue>& values) const
{
    return ReadRows(first, count, values, m_value,
                    [this](quint32 row, quint32& n, QVector<ZDataValue>& out) {
                        return ZDataAdapter::GetValues(row, n, out);
                    });
}

quint32 ZPreviewDataFixedValueAdapter::GetLastValidValue(ZDataValue& value) const
{
    // The upstream is not asked: the fixed value is the answer, with NoError, even while it is
    // unset.
    value = m_value;
    return ZData::NoError;
}

quint32 ZPreviewDataFixedValueAdapter::GetLastValidValueText(ZTextValue& text) const
{
    text.FromNumber(m_value);
    return ZData::NoError;
}

quint32 ZPreviewDataFixedValueAdapter::GetValueAtIndependent(ZDataValue, quint32& index,
                                                             ZDataValue& value) const
{
    // The index is reset along with the value, so that a caller who ignores the code does not go
    // on with an old row.
    index = ZData::NoIndex;
    return NoIndependentValues(value);
}

// Fixed text -------------------------------------------------------------------------------------

ZPreviewDataFixedStringValueAdapter::ZPreviewDataFixedStringValueAdapter()
    : ZPreviewDataFixedStringValueAdapter(0, 0, ZTextValue())
{
}

ZPreviewDataFixedStringValueAdapter::ZPreviewDataFixedStringValueAdapter(quint32 head, quint32 size,
                                                                         const ZTextValue& text)
    : ZPreviewFixedRowsAdapter(kRank, head, size), m_text(text)
{
    // Marked the same way as in ReplaceFixed, which would otherwise see a difference when the same
    // text is set again.
    if (!m_text.IsEmpty())
        m_text.header |= ZDataValue::PreviewFlag;
    Refresh();
}

void ZPreviewDataFixedStringValueAdapter::SetFixedText(const ZTextValue& text)
{
    ReplaceFixed(m_text, text);
}

QString ZPreviewDataFixedStringValueAdapter::DebugText() const
{
    return QStringLiteral("PreviewFixedStringValue\nValue=%1,size=%2")
        .arg(m_text.text)
        .arg(m_limit);
}

ZDataAdapter* ZPreviewDataFixedStringValueAdapter::Clone() const
{
    auto* copy = new ZPreviewDataFixedStringValueAdapter;
    CopyRowsTo(*copy);
    copy->m_text = m_text;
    return copy;
}

void ZPreviewDataFixedStringValueAdapter::GetAdapterToken(ZAdapterToken& token) const
{
    FillToken(token, FixedStringPreviewAdapterType, m_head, m_size,
              m_text.IsEmpty() ? QVariant() : QVariant(m_text.text));
}

void ZPreviewDataFixedStringValueAdapter::SetParameter3(QVariant parameter)
{
    // Only an invalid variant clears the text. A number is taken as its string form, unlike in the
    // numeric adapter, where text that is not a number clears the value.
    SetFixedText(parameter.isValid() ? ZTextValue(parameter.toString()) : ZTextValue());
}

quint32 ZPreviewDataFixedStringValueAdapter::GetValueText(quint32 index, ZTextValue& text) const
{
    return ReadTextRow(index, text, m_text);
}

quint32 ZPreviewDataFixedStringValueAdapter::GetValueTexts(quint32 first, quint32& count,
                                                           QVector<ZTextValue>& texts) const
{
    // The same block reader as for numbers, so head padding, limits and failures behave alike for
    // both kinds of value.
    return ReadRows(first, count, texts, m_text,
                    [this](quint32 row, quint32& n, QVector<ZTextValue>& out) {
                        return ZDataAdapter::GetValueTexts(row, n, out);
                    });
}

quint32 ZPreviewDataFixedStringValueAdapter::GetLastValidValueText(ZTextValue& text) const
{
    text = m_text;
    return ZData::NoError;
}

quint32 ZPreviewDataFixedStringValueAdapter::GetValueTextAtIndependent(ZDataValue, quint32& index,
                                                                       ZTextValue& text) const
{
    index = ZData::NoIndex;
    text.Clear();
    return ZData::InvalidOperation;
}

// Fixed length -----------------------------------------------------------------------------------

ZPreviewFixedLengthAdapter::ZPreviewFixedLengthAdapter() : ZPreviewFixedLengthAdapter(0, 0.0) {}

ZPreviewFixedLengthAdapter::ZPreviewFixedLengthAdapter(quint32 length, double offset)
    : ZDataAdapter(kRank), m_length(length), m_offset(offset)
{
}

QString ZPreviewFixedLengthAdapter::DebugText() const
{
    return QStringLiteral("PreviewFixedLength\nOffset=%1,size=%2")
        .arg(QString::number(m_offset, 'g'))
        .arg(m_length);
}

ZDataAdapter* ZPreviewFixedLengthAdapter::Clone() const
{
    auto* copy = new ZPreviewFixedLengthAdapter(m_length, m_offset);
    copy->SetRank(GetRank());
    return copy;
}

void ZPreviewFixedLengthAdapter::GetAdapterToken(ZAdapterToken& token) const
{
    FillToken(token, FixedLengthPreviewAdapterType, m_length, m_offset);
}

// A missing upstream is reported before a row out of range. Callers test the result as a
// condition, which relies on NoError being zero. After it passes, first is below m_length, so
// m_length - first cannot wrap.
quint32 ZPreviewFixedLengthAdapter::RowCheck(quint32 first) const
{
    if (!m_upstream)
        return ZData::NoDataConnection;
    return first >= m_length ? ZData::InvalidIndex : ZData::NoError;
}

quint32 ZPreviewFixedLengthAdapter::GetCount() const
{
    return std::min(ZDataAdapter::GetCount(), m_length);
}

quint32 ZPreviewFixedLengthAdapter::GetValue(quint32 index, ZDataValue& value) const
{
    if (const quint32 code = RowCheck(index)) {
        value.Clear();
        return code;
    }
    const quint32 code = ZDataAdapter::GetValue(index, value);
    // The offset belongs to successful reads only; a failed one passes on what the base left.
    if (code == ZData::NoError)
        value += m_offset;
    return code;
}

quint32 ZPreviewFixedLengthAdapter::GetValueText(quint32 index, ZTextValue& text) const
{
    ZDataValue value;
    // Reading through this class's own GetValue applies the length check and the offset before the
    // number becomes text.
    const quint32 code = GetValue(index, value);
    text.FromNumber(value);
    return code;
}

quint32 ZPreviewFixedLengthAdapter::GetValues(quint32 first, quint32& count,
                                              QVector<ZDataValue>& values) const
{
    if (const quint32 code = RowCheck(first)) {
        count = 0;
        values.resize(0);
        return code;
    }
    // With length 10, a request for 5 rows from row 8 is cut to 2 before the upstream sees it.
    count = std::min(count, m_length - first);
    const quint32 code = ZDataAdapter::GetValues(first, count, values);
    if (code == ZData::NoError) {
        for (ZDataValue& value : values)
            value += m_offset;
    }
    return code;
}

quint32 ZPreviewFixedLengthAdapter::GetValueAtIndependent(ZDataValue x, quint32& index,
                                                          ZDataValue& value) const
{
    const quint32 code = ZDataAdapter::GetValueAtIndependent(x, index, value);
    if (code != ZData::NoError)
        return code;
    // The upstream searches all its rows and knows nothing of the length, so a hit beyond it is
    // rejected only afterwards.
    if (index < m_length) {
        value += m_offset;
        return code;
    }
    value.Clear();
    return ZData::InvalidIndex;
}

quint32 ZPreviewFixedLengthAdapter::GetLastValue(ZDataValue& value) const
{
    const quint32 count = ZDataAdapter::GetCount();
    // With no rows there is no last index to compute; the base gives its own answer for an empty
    // input.
    if (count == 0)
        return ZDataAdapter::GetLastValue(value);
    // The last shown row counts, not the upstream's last: with 100 upstream rows and length 10,
    // row 9 is read.
    const quint32 code = ZDataAdapter::GetValue(std::min(count, m_length) - 1, value);
    if (code == ZData::NoError)
        value += m_offset;
    return code;
}

quint32 ZPreviewFixedLengthAdapter::GetLastValueText(ZTextValue& text) const
{
    ZDataValue value;
    const quint32 code = GetLastValue(value);
    text.FromNumber(value);
    return code;
}

quint32 ZPreviewFixedLengthAdapter::GetLastValidValue(ZDataValue& value) const
{
    // No search back for a valid row takes place; the last shown row answers whatever it holds.
    return GetLastValue(value);
}

quint32 ZPreviewFixedLengthAdapter::GetLastValidValueText(ZTextValue& text) const
{
    return GetLastValueText(text);
}

quint32 ZPreviewFixedLengthAdapter::GetIndependentValue(quint32 index, ZDataValue& value) const
{
    if (const quint32 code = RowCheck(index)) {
        value.Clear();
        return code;
    }
    // Independent values are limited to the shown rows but carry no offset.
    return ZDataAdapter::GetIndependentValue(index, value);
}

quint32 ZPreviewFixedLengthAdapter::GetIndependentValues(quint32 first, quint32& count,
                                                         QVector<ZDataValue>& values) const
{
    if (const quint32 code = RowCheck(first)) {
        count = 0;
        values.resize(0);
        return code;
    }
    count = std::min(count, m_length - first);
    return ZDataAdapter::GetIndependentValues(first, count, values);
}

// Passes on only the part of a change that falls within the shown rows: with length 10, a change
// of rows 8 to 25 goes out as 8 to 9, and one starting at row 10 is dropped.
void ZPreviewFixedLengthAdapter::OnUpstreamDataChanged(ZData::IDataRead*,
                                                       ZData::ZDataChangedEventArgs& args)
{
    if (DataChanged.Count() == 0)
        return;
    // A change without a range concerns the shown rows too.
    if (args.first < 0 || args.last < 0) {
        DataChanged.Raise(this, args);
        return;
    }
    // This also catches a length of zero, for which m_length - 1 below would wrap.
    if (quint32(args.first) >= m_length)
        return;
    // The range is clipped in a copy, so the args object received keeps the upstream's range.
    ZData::ZDataChangedEventArgs clipped = args;
    clipped.last = qint32(std::min(quint32(args.last), m_length - 1));
    DataChanged.Raise(this, clipped);
}

// Sliding window ---------------------------------------------------------------------------------

ZPreviewDataSlidingWindowAdapter::ZPreviewDataSlidingWindowAdapter()
    : ZPreviewDataSlidingWindowAdapter(0, 0)
{
}

ZPreviewDataSlidingWindowAdapter::ZPreviewDataSlidingWindowAdapter(quint32 head, quint32 size)
    : ZPreviewHeadAdapter(kRank, head, size)
{
    Refresh();
}

// Derives the window from the upstream's counts. With size 5, 100 committed rows and 110 rows in
// all, 105 are visible and 5 are skipped. The other methods work from these stored figures, so
// this must run after each change of size, upstream or upstream data.
void ZPreviewDataSlidingWindowAdapter::Refresh()
{
    quint32 count = 0;
    quint32 committed = 0;
    ZDataAdapter::GetCounts(count, committed);
    m_committed = committed;
    m_visible = CappedSum(m_size, committed);
    m_skip = count > m_visible ? count - m_visible : 0;
}

QString ZPreviewDataSlidingWindowAdapter::DebugText() const
{
    return QStringLiteral("PreviewSlidingWindow\nOffset=%1,size=%2").arg(m_skip).arg(m_visible);
}

ZDataAdapter* ZPreviewDataSlidingWindowAdapter::Clone() const
{
    auto* copy = new ZPreviewDataSlidingWindowAdapter(m_head, m_size);
    copy->SetRank(GetRank());
    // The constructor's Refresh ran on a copy that has no upstream, so the derived figures are
    // taken from this adapter instead.
    copy->m_committed = m_committed;
    copy->m_visible = m_visible;
    copy->m_skip = m_skip;
    return copy;
}

void ZPreviewDataSlidingWindowAdapter::GetAdapterToken(ZAdapterToken& token) const
{
    FillToken(token, SlidingWindowPreviewAdapterType, m_head, m_size);
}

quint32 ZPreviewDataSlidingWindowAdapter::GetCount() const
{
    if (!m_upstream)
        return 0;
    quint32 count = 0;
    quint32 committed = 0;
    m_upstream->GetCounts(count, committed);
    // Head rows plus uncommitted rows, capped by the window. With head 100, 110 rows, 100 of them
    // committed and 105 visible, 110 is cut to 105. Taking the smaller of committed and count
    // keeps the unsigned subtraction from wrapping.
    const quint64 shown = quint64(m_head) + count - std::min(committed, count);
    return quint32(std::min<quint64>(shown, m_visible));
}

// Head rows keep their number and later ones move past the skipped rows: with head 100 and skip 5,
// row 99 stays 99 and row 102 becomes 107. The cap keeps a huge index from wrapping round to a
// low, existing row.
quint32 ZPreviewDataSlidingWindowAdapter::UpstreamRow(quint32 index) const
{
    return index < m_head ? index : quint32(std::min<quint64>(quint64(index) + m_skip, kAllRows));
}

quint32 ZPreviewDataSlidingWindowAdapter::GetValue(quint32 index, ZDataValue& value) const
{
    const quint32 code = ZDataAdapter::GetValue(UpstreamRow(index), value);
    // Only head rows lose the upstream's previews; behind the head, preview rows are what the
    // window shows. The test uses the window index, not the upstream row.
    if (code == ZData::NoError && index < m_head && IsPreview(value))
        value.Clear();
    return code;
}

quint32 ZPreviewDataSlidingWindowAdapter::GetValueText(quint32 index, ZTextValue& text) const
{
    const quint32 code = ZDataAdapter::GetValueText(UpstreamRow(index), text);
    if (code == ZData::NoError && index < m_head && IsPreview(text))
        text.Clear();
    return code;
}

quint32 ZPreviewDataSlidingWindowAdapter::GetIndependentValue(quint32 index,
                                                              ZDataValue& value) const
{
    const quint32 code = ZDataAdapter::GetIndependentValue(UpstreamRow(index), value);
    if (code == ZData::NoError && index < m_head && IsPreview(value))
        value.Clear();
    return code;
}

// Reads a block in two parts: the head at its own row numbers, then the tail moved by the skip.
// With head 100, 100 committed, 105 visible and skip 5, ten rows from 98 become two head rows and
// a request for 8 rows from upstream row 105. The lambda chooses between values and independent
// values.
template <typename Read>
quint32 ZPreviewDataSlidingWindowAdapter::ReadWindow(quint32 first, quint32& count,
                                                     QVector<ZDataValue>& values, bool checkRange,
                                                     bool fromCommitted, Read read) const
{
    values.resize(0);
    if (!m_upstream)
        return ZAdapterAnswer::NoBlock(count, values);
    // GetIndependentValues turns this check off, so there a start behind the window is left to the
    // upstream to answer.
    if (checkRange && (first == kAllRows || first >= m_visible)) {
        count = 0;
        return ZData::InvalidIndex;
    }
    const quint32 wanted = std::min(count, m_visible);
    if (wanted == 0) {
        count = 0;
        return ZData::NoError;
    }
    const quint64 end = quint64(first) + wanted;
    const quint32 headEnd = quint32(std::min<quint64>(end, m_head));
    quint32 code = ZData::NoError;
    if (first < headEnd) {
        const quint32 headRows = headEnd - first;
        quint32 n = headRows;
        QVector<ZDataValue> head;
        code = read(first, n, head);
        if (code != ZData::NoError) {
            // Still empty at this point: a failed head read returns no rows, and the tail is not
            // tried.
            count = quint32(values.size());
            return code;
        }
        AppendHead(values, head, headRows);
    }
    const quint32 tail = std::max(first, m_head);
    if (quint64(tail) < end) {
        // With fromCommitted set, the tail starts no lower than the committed count, even when the
        // head is shorter than that.
        const quint32 start = fromCommitted ? std::max(tail, m_committed) : tail;
        quint32 n = quint32(end - tail);
        QVector<ZDataValue> rows;
        code = read(quint32(std::min<quint64>(quint64(start) + m_skip, kAllRows)), n, rows);
        // If only the tail fails, the head rows stay in values and count covers them, while the
        // tail's error code is returned.
        if (code == ZData::NoError)
            values += rows;
    }
    count = quint32(values.size());
    return code;
}

quint32 ZPreviewDataSlidingWindowAdapter::GetValues(quint32 first, quint32& count,
                                                    QVector<ZDataValue>& values) const
{
    return ReadWindow(first, count, values, true, true,
                      [this](quint32 row, quint32& n, QVector<ZDataValue>& out) {
                          // The upstream is called directly because ReadWindow has already turned
                          // away the case without one.
                          return m_upstream->GetValues(row, n, out);
                      });
}

quint32 ZPreviewDataSlidingWindowAdapter::GetIndependentValues(quint32 first, quint32& count,
                                                               QVector<ZDataValue>& values) const
{
    return ReadWindow(first, count, values, false, false,
                      [this](quint32 row, quint32& n, QVector<ZDataValue>& out) {
                          return m_upstream->GetIndependentValues(row, n, out);
                      });
}

// Turns an upstream search result back into a window row, the reverse of the shift behind the
// head: with skip 5, upstream row 107 becomes 102. A row below the skip is reported as not found,
// with value and index reset so that neither looks like a hit.
template <typename Value>
quint32 ZPreviewDataSlidingWindowAdapter::WindowRowOf(quint32 code, quint32& index,
                                                      Value& value) const
{
    if (code != ZData::NoError)
        return code;
    if (index < m_skip) {
        value.Clear();
        index = ZData::NoIndex;
        return ZData::ValueNotFound;
    }
    index -= m_skip;
    return code;
}

quint32 ZPreviewDataSlidingWindowAdapter::GetValueAtIndependent(ZDataValue x, quint32& index,
                                                                ZDataValue& value) const
{
    // The search fills index and value by reference before WindowRowOf's body runs, so the order
    // in which the arguments are evaluated does not matter.
    return WindowRowOf(ZDataAdapter::GetValueAtIndependent(x, index, value), index, value);
}

quint32 ZPreviewDataSlidingWindowAdapter::GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                                                    ZTextValue& text) const
{
    return WindowRowOf(ZDataAdapter::GetValueTextAtIndependent(x, index, text), index, text);
}

void ZPreviewDataSlidingWindowAdapter::OnUpstreamDataChanged(ZData::IDataRead*,
                                                             ZData::ZDataChangedEventArgs& args)
{
    // Comes before the listener check, because reads rely on the skip and the visible count even
    // when nobody listens for changes.
    Refresh();
    if (DataChanged.Count() == 0)
        return;
    if (args.first < 0 || args.last < 0) {
        DataChanged.Raise(this, args);
        return;
    }
    ZData::ZDataChangedEventArgs shown = args;
    const quint32 first = quint32(args.first);
    const quint32 last = quint32(args.last);
    // New upstream rows can slide the window and so alter rows already shown, which is why any
    // ranged change goes out as a modification, whatever its kind upstream.
    shown.kind = ZData::Modified;
    // Once the window slides, each row behind the head may hold something else, so the range
    // reaches back to the head: with head 100, a change at upstream row 109 is announced from row
    // 100.
    shown.first = qint32(std::min(first, m_head));
    if (last < m_head)
        shown.last = qint32(last);
    else
        shown.last = qint32(std::min(last - m_skip, m_visible - 1));
    DataChanged.Raise(this, shown);
}
