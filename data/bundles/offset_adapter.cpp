// The offset adapter: the offset added to every numeric value read and subtracted from every
// value searched for.
#include "data/bundles/offset_adapter.h"

#include "foundation/data_value.h"
#include "foundation/text_value.h"

#include <QDomElement>

namespace {

// Save and Load share this name; changing it would make offsets in saved documents unreadable.
const QString kAdapterOffsetAttribute = QStringLiteral("Offset");

} // namespace

ZAdapterOffset::ZAdapterOffset() : ZAdapterOffset(OffsetAdapterType, 0.0) {}

ZAdapterOffset::ZAdapterOffset(qint32 type, double offset)
    : ZDataAdapter(kRank), m_type(type), m_offset(offset)
{
}

ZDataAdapter* ZAdapterOffset::Clone() const
{
    // The constructor sets the rank to kRank, so a rank changed since then has to be carried over
    // separately.
    auto* copy = new ZAdapterOffset(m_type, m_offset);
    copy->SetRank(GetRank());
    return copy;
}

void ZAdapterOffset::GetAdapterToken(ZAdapterToken& token) const
{
    FillToken(token, OffsetAdapterType, m_offset);
}

void ZAdapterOffset::SetParameter1(QVariant parameter)
{
    // A parameter that does not convert to a number yields 0, which removes the offset. No change
    // is announced here.
    m_offset = parameter.toDouble();
}

// Both arguments refer to the same read: the caller's base call fills value by reference before
// this body runs. A failed read keeps whatever the base left in value.
quint32 ZAdapterOffset::Shifted(quint32 code, ZDataValue& value) const
{
    if (code == ZData::NoError)
        value += m_offset;
    return code;
}

quint32 ZAdapterOffset::GetValue(quint32 index, ZDataValue& value) const
{
    return Shifted(ZDataAdapter::GetValue(index, value), value);
}

quint32 ZAdapterOffset::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    const quint32 code = ZDataAdapter::GetValues(first, count, values);
    if (code == ZData::NoError) {
        // The smaller of the reported count and the vector's size bounds the loop, so a
        // disagreement between them cannot index past the end.
        const int shown = qMin(int(count), values.size());
        for (int i = 0; i < shown; ++i)
            values[i] += m_offset;
    }
    return code;
}

quint32 ZAdapterOffset::GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const
{
    // x is an independent value and goes through unshifted; only the value found is offset.
    return Shifted(ZDataAdapter::GetValueAtIndependent(x, index, value), value);
}

quint32 ZAdapterOffset::GetLastValue(ZDataValue& value) const
{
    return Shifted(ZDataAdapter::GetLastValue(value), value);
}

quint32 ZAdapterOffset::GetLastValidValue(ZDataValue& value) const
{
    return Shifted(ZDataAdapter::GetLastValidValue(value), value);
}

quint32 ZAdapterOffset::GetLastValidValueText(ZTextValue& text) const
{
    ZDataValue value;
    const quint32 code = GetLastValidValue(value);
    text.FromNumber(value);
    return code;
}

quint32 ZAdapterOffset::MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const
{
    // x arrives in shifted terms. With an offset of 5, a lookup of 12 asks the upstream for 7, and
    // an answer of 7 comes back as 12.
    return Shifted(ZDataAdapter::MapValue(x - m_offset, out, flag), out);
}

quint32 ZAdapterOffset::FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const
{
    return ZDataAdapter::FindIndex(x - m_offset, roundUp, bounded);
}

quint32 ZAdapterOffset::FindIndexOfValue(const ZDataValue& x) const
{
    return ZDataAdapter::FindIndexOfValue(x - m_offset);
}

void ZAdapterOffset::TransformValue(ZDataValue& value) const
{
    ZDataAdapter::TransformValue(value);
    value += m_offset;
}

void ZAdapterOffset::Save(QDomElement& element) const
{
    ZDataAdapter::Save(element);
    // Seventeen significant digits bring the same double back on Load.
    element.setAttribute(kAdapterOffsetAttribute, QString::number(m_offset, 'g', 17));
}

void ZAdapterOffset::Load(const QDomElement& element)
{
    ZDataAdapter::Load(element);
    bool ok = false;
    const double offset = element.attribute(kAdapterOffsetAttribute).toDouble(&ok);
    // A missing or unreadable attribute keeps the current offset.
    if (ok)
        m_offset = offset;
}
