// The quick-calculation adapter and its seven processors.
#include "data/bundles/quick_calc_adapter.h"

#include "data/bundles/quick_calc_names.h"

#include "data/repository/data_results.h"
#include "foundation/data_value.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QDomElement>
#include <QMap>

#include <cmath>
#include <limits>

namespace {

// Save and Load share this name. With a different one, calculations saved earlier would no longer
// be found and would load as type 0, which does no calculation.
const QString kQuickCalcTypeAttribute = QStringLiteral("QuickCalcType");

// The header holds the kind and the attribute bits in one word, so a kind has to be masked out
// before it is compared.
constexpr std::uint32_t kKindMask = ZDataValue::KindMask;

// Keeps the value's attribute bits and gives it a kind and a number.
void Store(ZDataValue& value, std::uint32_t kind, double number)
{
    // The old kind is dropped before the new one is merged in, since merging into the full header
    // would mix two kinds. The flags that stay include the one StoreRoot reads for the sign.
    value.header = ZDataValue::Flags(value.header) | kind;
    value.number = number;
}

void StoreEmptyNaN(ZDataValue& value)
{
    Store(value, ZDataValue::KindEmpty, std::numeric_limits<double>::quiet_NaN());
}

// The root of |x|, imaginary for a negative x, negated when the value says its root is negative.
void StoreRoot(ZDataValue& value)
{
    const double x = value.number;
    double root = std::sqrt(std::fabs(x));
    if (value.header & ZDataValue::NegativeRootFlag)
        root = -root;
    Store(value, x < 0 ? ZDataValue::KindImaginary : ZDataValue::KindReal, root);
}

// 1 / value, where only a set real value has a reciprocal.
void StoreReciprocalOf(ZDataValue& value, const ZDataValue& denominator)
{
    // An imaginary or empty denominator ends here as an empty NaN. A real zero passes and gives an
    // infinity by floating-point division. Either way the result keeps the flags of `value`, not
    // those of the denominator.
    if ((denominator.header & kKindMask) != ZDataValue::KindReal) {
        StoreEmptyNaN(value);
        return;
    }
    Store(value, ZDataValue::KindReal, 1.0 / denominator.number);
}

// The square of an imaginary number is negative: a plain 3 gives 9, an imaginary 3 gives -9. This
// undoes StoreRoot, which turns -9 into an imaginary 3.
double SquareOf(const ZDataValue& value)
{
    const double square = value.number * value.number;
    return value.IsImaginary() ? -square : square;
}

// Shows the square and stores the root. Writing -9 stores an imaginary 3, which Apply reads back
// as -9; this is why Apply accepts imaginary values beside the valid ones.
class SquaredProcessor : public ZQuickCalcProcessor {
public:
    qint32 GetType() const override { return 1; }
    quint32 Apply(ZDataValue& value) const override
    {
        if (value.IsImaginary() || value.IsValid())
            Store(value, ZDataValue::KindReal, SquareOf(value));
        return ZData::NoError;
    }
    quint32 Invert(ZDataValue& value) const override
    {
        if (value.IsValid())
            StoreRoot(value);
        return ZData::NoError;
    }
};

// Keeps the sign in both directions, so no imaginary kind is needed: -2 is shown as -8, and
// writing -8 stores about -2.
class CubedProcessor : public ZQuickCalcProcessor {
public:
    qint32 GetType() const override { return 2; }
    quint32 Apply(ZDataValue& value) const override
    {
        if (value.IsValid())
            Store(value, ZDataValue::KindReal, std::pow(value.number, 3));
        return ZData::NoError;
    }
    quint32 Invert(ZDataValue& value) const override
    {
        if (value.IsValid()) {
            const double x = value.number;
            const double third = 0.3333333333333333;
            // std::pow returns NaN for a negative base with a fractional exponent, so the root is
            // taken of |x| and the sign put back. The exponent is only close to one third, so a
            // root can be off in its last digits: 64 may give a number just below 4.
            Store(value, ZDataValue::KindReal,
                  x < 0 ? -std::pow(std::fabs(x), third) : std::pow(x, third));
        }
        return ZData::NoError;
    }
};

// Shows the root and stores the square. Writing -3 stores 9 with NegativeRootFlag, and Apply then
// reads -3. A stored -9 without the flag is shown as an imaginary 3.
class SqrtProcessor : public ZQuickCalcProcessor {
public:
    qint32 GetType() const override { return 3; }
    quint32 Apply(ZDataValue& value) const override
    {
        if (value.IsValid())
            StoreRoot(value);
        return ZData::NoError;
    }
    // A negative value is remembered by the flag, so that its square reads back negative.
    quint32 Invert(ZDataValue& value) const override
    {
        if (value.IsValid()) {
            const double x = value.number;
            Store(value, ZDataValue::KindReal, x * x);
            if (x < 0)
                value.header |= ZDataValue::NegativeRootFlag;
        }
        return ZData::NoError;
    }
};

// A reciprocal is its own inverse, so both directions use Apply: 4 is shown as 0.25, and writing
// 0.25 stores 4. Zero becomes an infinity, still stored as a real value.
class InverseProcessor : public ZQuickCalcProcessor {
public:
    qint32 GetType() const override { return 4; }
    quint32 Apply(ZDataValue& value) const override
    {
        if (value.IsValid())
            Store(value, ZDataValue::KindReal, 1.0 / value.number);
        return ZData::NoError;
    }
    quint32 Invert(ZDataValue& value) const override { return Apply(value); }
};

class InverseSqProcessor : public ZQuickCalcProcessor {
public:
    qint32 GetType() const override { return 5; }
    quint32 Apply(ZDataValue& value) const override
    {
        if (value.IsImaginary() || value.IsValid()) {
            // The square goes into a copy, so `value` keeps its own flags for the result. An
            // imaginary 2 squares to -4 and is shown as -0.25.
            ZDataValue square = value;
            Store(square, ZDataValue::KindReal, SquareOf(value));
            StoreReciprocalOf(value, square);
        }
        return ZData::NoError;
    }
    quint32 Invert(ZDataValue& value) const override
    {
        if (value.IsValid()) {
            // The copy carries the flags along, because StoreRoot takes the sign of the root from
            // them. 0.25 has the root 0.5 and stores 2; a negative value has an imaginary root, so
            // it is stored as an empty NaN.
            ZDataValue root = value;
            StoreRoot(root);
            StoreReciprocalOf(value, root);
        }
        return ZData::NoError;
    }
};

class NegateProcessor : public ZQuickCalcProcessor {
public:
    qint32 GetType() const override { return 6; }
    quint32 Apply(ZDataValue& value) const override
    {
        if (value.IsValid())
            Store(value, ZDataValue::KindReal, -value.number);
        return ZData::NoError;
    }
    quint32 Invert(ZDataValue& value) const override { return Apply(value); }
};

// A negative value has no real logarithm and is emptied, yet the code stays NoError, so the read
// still succeeds. Zero is not caught by the test and becomes negative infinity.
class NaturalLogProcessor : public ZQuickCalcProcessor {
public:
    qint32 GetType() const override { return 7; }
    quint32 Apply(ZDataValue& value) const override
    {
        if (!value.IsValid())
            return ZData::NoError;
        if (value.number < 0)
            StoreEmptyNaN(value);
        else
            Store(value, ZDataValue::KindReal, std::log(value.number));
        return ZData::NoError;
    }
    quint32 Invert(ZDataValue& value) const override
    {
        // The exponential is never negative, so what is stored here can be read back by Apply.
        // Large inputs overflow to infinity, 1000 for example.
        if (value.IsValid())
            Store(value, ZDataValue::KindReal, std::exp(value.number));
        return ZData::NoError;
    }
};

// The address of this object marks "not owned": the destructor and ReplaceProcessor compare
// against it before deleting. Since it is never destroyed, adapters that die late during program
// exit can still make that comparison.
ZQuickCalcProcessor& IdentityProcessor()
{
    // Shared by every adapter without a calculation and never deleted.
    static ZQuickCalcProcessor* const identity = new ZQuickCalcProcessor;
    return *identity;
}

} // namespace

// Leaves the value untouched and reports InvalidValue. Single reads pass that code on to their
// caller, while GetValues, TransformValue and the writes ignore it and carry the value through
// unchanged.
quint32 ZQuickCalcProcessor::Apply(ZDataValue&) const
{
    return ZData::InvalidValue;
}

quint32 ZQuickCalcProcessor::Invert(ZDataValue&) const
{
    return ZData::InvalidValue;
}

// Starts without a calculation, type -1 with the shared processor, until Load or SetParameter1
// chooses one.
ZQuickCalcAdapter::ZQuickCalcAdapter()
    : ZDataAdapter(kLoadRank), m_processor(&IdentityProcessor()), m_type(-1)
{
}

ZQuickCalcAdapter::ZQuickCalcAdapter(qint32 rank, qint32 type)
    : ZDataAdapter(quint32(rank)), m_processor(CreateProcessor(type)), m_type(type)
{
}

// The adapter owns its processor unless it is the shared one, which other adapters may still be
// using.
ZQuickCalcAdapter::~ZQuickCalcAdapter()
{
    if (m_processor != &IdentityProcessor())
        delete m_processor;
}

// The caller owns the result for types 1 to 7; any other number, such as 0 or -1, yields the
// shared processor. Each case must match the GetType of its class, because Clone feeds that number
// back in here.
ZQuickCalcProcessor* ZQuickCalcAdapter::CreateProcessor(qint32 type)
{
    switch (type) {
    case 1:
        return new SquaredProcessor;
    case 2:
        return new CubedProcessor;
    case 3:
        return new SqrtProcessor;
    case 4:
        return new InverseProcessor;
    case 5:
        return new InverseSqProcessor;
    case 6:
        return new NegateProcessor;
    case 7:
        return new NaturalLogProcessor;
    default:
        return &IdentityProcessor();
    }
}

void ZQuickCalcAdapter::ReplaceProcessor(qint32 type)
{
    ZQuickCalcProcessor* previous = m_processor;
    m_type = type;
    // The new processor is in place before the old one is deleted, so m_processor never points to
    // a deleted object. m_type keeps the number as given, even one that has no calculation.
    m_processor = CreateProcessor(type);
    if (previous != &IdentityProcessor())
        delete previous;
}

ZDataAdapter* ZQuickCalcAdapter::Clone() const
{
    // The copy creates its own processor, since sharing this one would have both destructors
    // delete it. The upstream is not handed over here.
    return new ZQuickCalcAdapter(qint32(GetRank()), m_processor->GetType());
}

void ZQuickCalcAdapter::GetAdapterToken(ZAdapterToken& token) const
{
    FillToken(token, QuickCalcAdapterType, QVariant(int(m_type)), QVariant(0.0));
}

void ZQuickCalcAdapter::SetParameter1(QVariant parameter)
{
    // A variant that does not convert to an integer gives 0, which removes the calculation.
    ReplaceProcessor(parameter.toInt());
}

quint32 ZQuickCalcAdapter::GetValue(quint32 index, ZDataValue& value) const
{
    if (!m_upstream)
        return ZData::NoDataConnection;
    const quint32 code = m_upstream->GetValue(index, value);
    // The calculation runs only on a successful read; a failing upstream code is returned as it
    // came.
    return code == ZData::NoError ? m_processor->Apply(value) : code;
}

quint32 ZQuickCalcAdapter::GetValues(quint32 first, quint32& count,
                                     QVector<ZDataValue>& values) const
{
    if (!m_upstream)
        return ZData::NoDataConnection;
    const quint32 code = m_upstream->GetValues(first, count, values);
    if (code != ZData::NoError)
        return code;
    // The rows are changed in place after the upstream has filled them, so their number and order
    // stay as delivered. The code returned is the upstream's, whatever Apply reports for a single
    // row.
    for (ZDataValue& value : values)
        m_processor->Apply(value);
    return code;
}

quint32 ZQuickCalcAdapter::GetValueAtIndependent(ZDataValue x, quint32& index,
                                                 ZDataValue& value) const
{
    if (!m_upstream)
        return ZData::NoDataConnection;
    // Only the dependent value is calculated; x goes upstream as given and the index comes back as
    // found there.
    const quint32 code = m_upstream->GetValueAtIndependent(x, index, value);
    return code == ZData::NoError ? m_processor->Apply(value) : code;
}

quint32 ZQuickCalcAdapter::GetLastValue(ZDataValue& value) const
{
    if (!m_upstream)
        return ZData::NoDataConnection;
    const quint32 code = m_upstream->GetLastValue(value);
    return code == ZData::NoError ? m_processor->Apply(value) : code;
}

quint32 ZQuickCalcAdapter::MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const
{
    if (!m_upstream)
        return ZData::NoDataConnection;
    const quint32 code = m_upstream->MapValue(x, out, flag);
    return code == ZData::NoError ? m_processor->Apply(out) : code;
}

void ZQuickCalcAdapter::TransformValue(ZDataValue& value) const
{
    // Upstream transformations come first, in the same order as in a read. Without an upstream
    // only this calculation is applied.
    if (m_upstream)
        m_upstream->TransformValue(value);
    m_processor->Apply(value);
}

// Works on a copy because the caller's values are const. Values a processor cannot invert stay in
// place, so the result remains as long as the x values beside it.
QVector<ZDataValue> ZQuickCalcAdapter::Inverted(const QVector<ZDataValue>& values) const
{
    QVector<ZDataValue> copy = values;
    for (ZDataValue& value : copy)
        m_processor->Invert(value);
    return copy;
}

// Writes run the calculation backwards before handing the value to the base class, so that a later
// read shows what was written: under type 1, writing 9 stores 3, which reads as 9. The x value
// passes unchanged, here and in the other writes.
quint32 ZQuickCalcAdapter::SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    ZDataValue stored = y;
    m_processor->Invert(stored);
    return ZDataAdapter::SetValue(index, x, stored);
}

quint32 ZQuickCalcAdapter::SetValueByIndependent(const ZDataValue& x, const ZDataValue& y)
{
    ZDataValue stored = y;
    m_processor->Invert(stored);
    return ZDataAdapter::SetValueByIndependent(x, stored);
}

quint32 ZQuickCalcAdapter::AppendValue(const ZDataValue& x, const ZDataValue& y)
{
    ZDataValue stored = y;
    m_processor->Invert(stored);
    return ZDataAdapter::AppendValue(x, stored);
}

quint32 ZQuickCalcAdapter::AppendValues(const QVector<ZDataValue>& xs,
                                        const QVector<ZDataValue>& ys)
{
    return ZDataAdapter::AppendValues(xs, Inverted(ys));
}

quint32 ZQuickCalcAdapter::InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    ZDataValue stored = y;
    m_processor->Invert(stored);
    return ZDataAdapter::InsertValue(index, x, stored);
}

quint32 ZQuickCalcAdapter::InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                                        const QVector<ZDataValue>& ys)
{
    return ZDataAdapter::InsertValues(index, xs, Inverted(ys));
}

quint32 ZQuickCalcAdapter::SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    ZDataValue stored = y;
    m_processor->Invert(stored);
    return ZDataAdapter::SetValueAt(index, x, stored);
}

quint32 ZQuickCalcAdapter::SetValuesAt(quint32 index, const QVector<ZDataValue>& xs,
                                       const QVector<ZDataValue>& ys)
{
    return ZDataAdapter::SetValuesAt(index, xs, Inverted(ys));
}

quint32 ZQuickCalcAdapter::SetDependentValuesAt(quint32 index, const QVector<ZDataValue>& ys)
{
    return ZDataAdapter::SetDependentValuesAt(index, Inverted(ys));
}

void ZQuickCalcAdapter::Save(QDomElement& element) const
{
    ZDataAdapter::Save(element);
    // Writes m_type rather than the processor's own type, so a number without a calculation
    // survives saving and loading.
    element.setAttribute(kQuickCalcTypeAttribute, QString::number(m_type));
}

void ZQuickCalcAdapter::Load(const QDomElement& element)
{
    ZDataAdapter::Load(element);
    bool ok = false;
    const int type = element.attribute(kQuickCalcTypeAttribute).toInt(&ok);
    // A missing or unreadable attribute counts as type 0, so the adapter loads without a
    // calculation and any earlier processor is released.
    ReplaceProcessor(ok ? type : 0);
}

// The name texts are class-wide and shared with the data export: one store in ZQuickCalcNames.
QString ZQuickCalcAdapter::FormatQuickCalcName(qint32 type, const QString& text, bool isUnit)
{
    return ZQuickCalcNames::FormatQuickCalcName(type, text, isUnit);
}

void ZQuickCalcAdapter::SetNameTemplate(qint32 type, const QString& nameTemplate)
{
    ZQuickCalcNames::SetNameTemplate(type, nameTemplate);
}

void ZQuickCalcAdapter::SetOperatorCharacters(const QString& characters)
{
    ZQuickCalcNames::SetOperatorCharacters(characters);
}

void ZQuickCalcAdapter::SetNameText(const QString& delimiterFormat)
{
    ZQuickCalcNames::SetNameText(delimiterFormat);
}

// The name texts are shared, so one call serves every adapter. Only types 4 and 7 get a template
// from the resources here.
void ZQuickCalcAdapter::ApplyLanguage()
{
    SetNameTemplate(4, ZResourceManager::GetString(STR_QUICKCALC_FORMAT_X_INVERSE));
    SetNameTemplate(7, ZResourceManager::GetString(STR_QUICKCALC_FORMAT_NATURAL_LOG_OF_X));
    SetOperatorCharacters(
        ZResourceManager::GetString(STR_QUICKCALC_UNIT_CHARACTERS_REQUIRING_DELIMITER));
    SetNameText(
        ZResourceManager::GetString(STR_QUICKCALC_UNIT_CHARACTERS_REQUIRING_DELIMITER_FORMAT));
}
