// The unit converter: values converted on their way down the chain and back on their way up,
// texts parsed and formatted again in the other unit.
#include "data/bundles/unit_converter_adapter.h"

#include "foundation/data_value.h"
#include "foundation/number_formatter.h"
#include "foundation/text_value.h"

#include <QDomElement>

#include <algorithm>
#include <cmath>

namespace {

// Save and Load share these two names, so they are part of the stored format: after a rename, Load
// would no longer find units saved under the old name and would keep the ones already set.
const QString kBaseUnitAttribute = QStringLiteral("ConverterBaseUnit");
const QString kConverterUnitAttribute = QStringLiteral("ConverterConverterUnit");

} // namespace

ZUnitConverterAdapter::ZUnitConverterAdapter() : ZDataAdapter(kRank) {}

// The constructor sets kRank, so a rank changed since then has to be copied by hand, as does the
// conversion with its pair of units. Nothing here attaches the copy to an upstream, and the caller
// receives a plain new object that it must take over.
ZDataAdapter* ZUnitConverterAdapter::Clone() const
{
    auto* copy = new ZUnitConverterAdapter;
    copy->SetRank(GetRank());
    copy->m_conversion = m_conversion;
    return copy;
}

// Both units go into the token, source first and target second, so two converters with swapped
// units fill it differently.
void ZUnitConverterAdapter::GetAdapterToken(ZAdapterToken& token) const
{
    FillToken(token, UnitConverterAdapterType, m_conversion.GetFromUnit(),
              m_conversion.GetToUnit());
}

// Texts ------------------------------------------------------------------------------------------

ZTextValue ZUnitConverterAdapter::ConvertText(const ZTextValue& text, bool back) const
{
    // Only the text member of this copy is rewritten below, so whatever else the value carries
    // comes back unchanged, and every early return hands back the text as it came in.
    ZTextValue copy = text;
    // Without a conversion the typed text is the number itself: written again at fixed decimals a
    // small one would be lost (1e-120 became 0).
    if (!m_conversion.IsActive() || copy.IsEmpty() || copy.text.isEmpty() ||
        (m_valueType != 0 && m_valueType != 1 && m_valueType != 3))
        return copy;
    bool invalid = false;
    int typedDecimals = 0;
    // The parse also reports how many decimals were typed, which the formatting below uses as a
    // lower limit. Text that is not a number is returned as it is, so words in a column survive
    // reads and writes.
    const double parsed = ZNumberFormatter::ParseNumber(copy.text, &invalid, &typedDecimals);
    if (invalid)
        return copy;
    ZDataValue value(parsed);
    if (back)
        m_conversion.ConvertBack(value);
    else
        m_conversion.Convert(value);
    const double number = value.ToDouble();
    ZNumberFormatter formatter(number);
    formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    formatter.SetSNThresholdAllowed(false);
    // The larger count wins, so neither typed precision nor digits gained by the conversion are
    // cut: with 2 decimals typed and a result that needs 4, 4 are written; with 2 typed and a
    // whole result, 2 zeros remain.
    formatter.SetFixedDecimals(std::max(typedDecimals, GetDecimalPlaceCount(number)));
    copy.text = formatter.FormatValue(number);
    // Fixed decimals end at the fifteenth: a number they do not hold is written in scientific
    // form, which does.
    bool unread = false;
    const double written = ZNumberFormatter::ParseNumber(copy.text, &unread);
    // The written text is parsed again and compared with a relative tolerance. For 1.23456e-12,
    // fifteen decimals leave 1.235e-12, an error of about 4e-16 against an allowed 1e-25, so the
    // scientific form replaces it. A result of exactly 0 allows no error, and reads back as 0.
    if (unread || std::abs(written - number) > 1e-13 * std::abs(number)) {
        ZNumberFormatter scientific(number, ZNumberFormatter::RoriroredaMode, 15);
        copy.text = scientific.FormatValue(number);
    }
    return copy;
}

ZTextValue ZUnitConverterAdapter::ConvertBackText(const ZTextValue& text) const
{
    return ConvertText(text, true);
}

// Shared last step of the single text reads. A failed read leaves the text as upstream left it,
// and ConvertText works on its own copy, so assigning the result over its source is sound.
void ZUnitConverterAdapter::ConvertTextRead(quint32 code, ZTextValue& text) const
{
    if (code == ZData::NoError && m_conversion.IsActive())
        text = ConvertText(text, false);
}

quint32 ZUnitConverterAdapter::GetValueText(quint32 index, ZTextValue& text) const
{
    const quint32 code = ZDataAdapter::GetValueText(index, text);
    ConvertTextRead(code, text);
    return code;
}

quint32 ZUnitConverterAdapter::GetValueTexts(quint32 first, quint32& count,
                                             QVector<ZTextValue>& texts) const
{
    const quint32 code = ZDataAdapter::GetValueTexts(first, count, texts);
    // The units are checked once for the whole block. The loop goes over the vector's real size
    // rather than count, so a short read converts just the texts that arrived.
    if (code == ZData::NoError && m_conversion.IsActive()) {
        for (ZTextValue& text : texts)
            text = ConvertText(text, false);
    }
    return code;
}

quint32 ZUnitConverterAdapter::GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                                         ZTextValue& text) const
{
    const quint32 code = ZDataAdapter::GetValueTextAtIndependent(x, index, text);
    ConvertTextRead(code, text);
    return code;
}

quint32 ZUnitConverterAdapter::GetLastValueText(ZTextValue& text) const
{
    const quint32 code = ZDataAdapter::GetLastValueText(text);
    ConvertTextRead(code, text);
    return code;
}

quint32 ZUnitConverterAdapter::GetLastValidValueText(ZTextValue& text) const
{
    const quint32 code = ZDataAdapter::GetLastValidValueText(text);
    ConvertTextRead(code, text);
    return code;
}

// Numeric reads ----------------------------------------------------------------------------------

quint32 ZUnitConverterAdapter::GetValue(quint32 index, ZDataValue& value) const
{
    const quint32 code = ZDataAdapter::GetValue(index, value);
    if (code == ZData::NoError)
        m_conversion.Convert(value);
    return code;
}

quint32 ZUnitConverterAdapter::GetValues(quint32 first, quint32& count,
                                         QVector<ZDataValue>& values) const
{
    const quint32 code = ZDataAdapter::GetValues(first, count, values);
    if (code == ZData::NoError && m_conversion.IsActive()) {
        for (ZDataValue& value : values)
            m_conversion.Convert(value);
    }
    return code;
}

// Here x belongs to the independent side and goes upstream unconverted; only the value found there
// changes unit.
quint32 ZUnitConverterAdapter::GetValueAtIndependent(ZDataValue x, quint32& index,
                                                     ZDataValue& value) const
{
    const quint32 code = ZDataAdapter::GetValueAtIndependent(x, index, value);
    if (code == ZData::NoError)
        m_conversion.Convert(value);
    return code;
}

quint32 ZUnitConverterAdapter::GetLastValue(ZDataValue& value) const
{
    const quint32 code = ZDataAdapter::GetLastValue(value);
    if (code == ZData::NoError)
        m_conversion.Convert(value);
    return code;
}

quint32 ZUnitConverterAdapter::GetLastValidValue(ZDataValue& value) const
{
    const quint32 code = ZDataAdapter::GetLastValidValue(value);
    if (code == ZData::NoError)
        m_conversion.Convert(value);
    return code;
}

quint32 ZUnitConverterAdapter::MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const
{
    const quint32 code = ZDataAdapter::MapValue(x, out, flag);
    if (code == ZData::NoError)
        m_conversion.Convert(out);
    return code;
}

// The opposite direction from the reads: x arrives in the converted unit while the rows upstream
// are in the source unit, so it is converted back before the search. Passed on as it is, it would
// be compared with numbers in another unit.
quint32 ZUnitConverterAdapter::FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const
{
    return ZDataAdapter::FindIndex(Back(x), roundUp, bounded);
}

// Upstream goes first, because this adapter's input is upstream's output. The order matters for
// units with an offset: if upstream doubles 10 to 20 and the conversion is Celsius to Fahrenheit,
// the result is 68, while converting first would give 100.
void ZUnitConverterAdapter::TransformValue(ZDataValue& value) const
{
    ZDataAdapter::TransformValue(value);
    m_conversion.Convert(value);
}

// Writes -----------------------------------------------------------------------------------------

ZDataValue ZUnitConverterAdapter::Back(const ZDataValue& value) const
{
    ZDataValue copy = value;
    m_conversion.ConvertBack(copy);
    return copy;
}

QVector<ZDataValue> ZUnitConverterAdapter::Back(const QVector<ZDataValue>& values) const
{
    // The copy shares the caller's storage until the loop first writes to it, so the caller's
    // values stay as they were, and without an active conversion no elements are copied.
    QVector<ZDataValue> copy = values;
    if (m_conversion.IsActive()) {
        for (ZDataValue& value : copy)
            m_conversion.ConvertBack(value);
    }
    return copy;
}

// As in the other numeric writes below, only y is converted back; x and the index pass through,
// and the upstream code is returned as it is.
quint32 ZUnitConverterAdapter::SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    return ZDataAdapter::SetValue(index, x, Back(y));
}

quint32 ZUnitConverterAdapter::SetValueByIndependent(const ZDataValue& x, const ZDataValue& y)
{
    return ZDataAdapter::SetValueByIndependent(x, Back(y));
}

quint32 ZUnitConverterAdapter::AppendValue(const ZDataValue& x, const ZDataValue& y)
{
    return ZDataAdapter::AppendValue(x, Back(y));
}

quint32 ZUnitConverterAdapter::AppendValues(const QVector<ZDataValue>& xs,
                                            const QVector<ZDataValue>& ys)
{
    return ZDataAdapter::AppendValues(xs, Back(ys));
}

quint32 ZUnitConverterAdapter::InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    return ZDataAdapter::InsertValue(index, x, Back(y));
}

quint32 ZUnitConverterAdapter::InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                                            const QVector<ZDataValue>& ys)
{
    return ZDataAdapter::InsertValues(index, xs, Back(ys));
}

quint32 ZUnitConverterAdapter::SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    return ZDataAdapter::SetValueAt(index, x, Back(y));
}

quint32 ZUnitConverterAdapter::SetValuesAt(quint32 index, const QVector<ZDataValue>& xs,
                                           const QVector<ZDataValue>& ys)
{
    return ZDataAdapter::SetValuesAt(index, xs, Back(ys));
}

// Text writes go through ConvertBackText, so text that does not parse as a number is stored as
// typed.
quint32 ZUnitConverterAdapter::SetValueText(quint32 index, const ZDataValue& x,
                                            const ZTextValue& text)
{
    return ZDataAdapter::SetValueText(index, x, ConvertBackText(text));
}

quint32 ZUnitConverterAdapter::AppendValueText(const ZDataValue& x, const ZTextValue& text)
{
    return ZDataAdapter::AppendValueText(x, ConvertBackText(text));
}

quint32 ZUnitConverterAdapter::InsertValueText(quint32 index, const ZDataValue& x,
                                               const ZTextValue& text)
{
    return ZDataAdapter::InsertValueText(index, x, ConvertBackText(text));
}

quint32 ZUnitConverterAdapter::SetValueTextAt(quint32 index, const ZDataValue& x,
                                              const ZTextValue& text)
{
    return ZDataAdapter::SetValueTextAt(index, x, ConvertBackText(text));
}

// Persistence ------------------------------------------------------------------------------------

void ZUnitConverterAdapter::Save(QDomElement& element) const
{
    ZDataAdapter::Save(element);
    element.setAttribute(kBaseUnitAttribute, QString::number(m_conversion.GetFromUnit()));
    element.setAttribute(kConverterUnitAttribute, QString::number(m_conversion.GetToUnit()));
}

void ZUnitConverterAdapter::Load(const QDomElement& element)
{
    ZDataAdapter::Load(element);
    bool ok = false;
    // A missing or non-numeric attribute fails the conversion, and the unit already set stays. The
    // two units are read independently, so an element holding one of them changes that one alone.
    const qint32 base = element.attribute(kBaseUnitAttribute).toInt(&ok);
    if (ok)
        m_conversion.SetFromUnit(base);
    const qint32 shown = element.attribute(kConverterUnitAttribute).toInt(&ok);
    if (ok)
        m_conversion.SetToUnit(shown);
}
