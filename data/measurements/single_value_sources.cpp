// The single-value sources: setting and reading the value in any convertible unit, the symbol
// handed out on first use, the saved value, and the immediate calculation's expression.
#include "data/measurements/single_value_sources.h"

#include "data/bundles/constant_data_adapter.h"

#include "data/repository/calculation_expression.h"
#include "data/repository/repository_services.h"
#include "data/repository/unit_conversion.h"
#include "foundation/data_source_types.h"
#include "foundation/xml_helpers.h"

#include <QDomElement>

#include <cmath>
#include <mutex>

namespace {

// Keeps one number per source in its base unit and gives or takes it in other units. The setters
// convert a copy and end in SetValue, which drops unusable or repeated numbers, stores the rest,
// resets the display range and raises value changed. An experiment constant is set through them;
// an immediate calculation refuses them and takes its value from its expression, first in
// SetExpression and then through the delegate added there. m_valueLock guards the value and is
// released before events go out.
const QString kSingleValueAttribute = QStringLiteral("Value");
const QString kSingleSymbolElement = QStringLiteral("DataSymbol");

// A value that can be held: a real number without an unusable mark.
bool IsHoldableValue(const ZDataValue& value)
{
    // The mask test refuses a value with at least one UnusableMask bit in its header, even when
    // its number is an ordinary one such as 5.
    return !std::isnan(value.number) && !value.IsEmpty() && !value.IsImaginary() &&
           (value.header & ZDataValue::UnusableMask) == 0;
}

// Converts value from one unit to the other in place; false when the units do not convert.
bool ConvertBetweenUnits(ZDataValue& value, qint32 from, qint32 to)
{
    // Both units are set before Convert touches value, so a false return leaves it as it came in;
    // GetValueInUnit relies on this to hand back the base-unit number with its error code.
    ZUnitConversion conversion;
    if (conversion.SetFromUnit(from) != ZUnitConversion::Ready ||
        conversion.SetToUnit(to) != ZUnitConversion::Ready)
        return false;
    conversion.Convert(value);
    return true;
}

} // namespace

// The value ------------------------------------------------------------------------------------

quint32 ZSingleValueDataSource::SetValue(const ZDataValue& value)
{
    if (!IsHoldableValue(value))
        return ZData::NoError;
    const ZDataValue old = CopyValue();
    // An empty value holds no number (its 0 is none): any usable value replaces it, 0 too.
    const double held = old.NumberOrNaN();
    if (!std::isnan(held) && held == value.number)
        return ZData::NoError;
    ZData::ZSingleValueChangedEventArgs args;
    args.oldValue = old;
    args.newValue = value;
    {
        // The lock covers the assignment alone. ResetAccuracyAndRange and subscribers that read
        // the value back go through CopyValue, which takes the same non-recursive mutex, so
        // holding it longer would deadlock.
        std::lock_guard<std::mutex> lock(m_valueLock);
        m_value = value;
    }
    ResetAccuracyAndRange();
    RaiseValueChanged(args);
    return ZData::NoError;
}

// Needed beside SetValue, which drops an empty value instead of storing it. Display range and
// accuracy stay as they were, and a second call in a row raises nothing.
void ZSingleValueDataSource::HoldNoValue()
{
    const ZDataValue old = CopyValue();
    if (old.IsEmpty())
        return;
    ZData::ZSingleValueChangedEventArgs args;
    args.oldValue = old;
    {
        std::lock_guard<std::mutex> lock(m_valueLock);
        m_value.Clear();
    }
    RaiseValueChanged(args);
}

quint32 ZSingleValueDataSource::SetValueInDisplayUnit(const ZDataValue& value)
{
    ZDataValue converted = value;
    if (GetUnit() != GetBaseUnit())
        ConvertBetweenUnits(converted, GetUnit(), GetBaseUnit());
    return SetValue(converted);
}

quint32 ZSingleValueDataSource::SetValueInUnit(const ZDataValue& value, qint32 unit)
{
    ZDataValue converted = value;
    // The base unit skips the conversion and so cannot fail here. A failed conversion returns
    // before SetValue, so no event is raised either.
    if (unit != GetBaseUnit() && !ConvertBetweenUnits(converted, unit, GetBaseUnit()))
        return ZData::InvalidOperation;
    return SetValue(converted);
}

ZConstantDataAdapter* ZSingleValueDataSource::CreateAdapter()
{
    return new ZConstantDataAdapter(this);
}

ZDataValue ZSingleValueDataSource::CopyValue() const
{
    std::lock_guard<std::mutex> lock(m_valueLock);
    return m_value;
}

quint32 ZSingleValueDataSource::GetValue(ZDataValue& value) const
{
    value = CopyValue();
    return ZData::NoError;
}

quint32 ZSingleValueDataSource::GetValueInDisplayUnit(ZDataValue& value) const
{
    value = CopyValue();
    if (GetUnit() != GetBaseUnit())
        ConvertBetweenUnits(value, GetBaseUnit(), GetUnit());
    return ZData::NoError;
}

quint32 ZSingleValueDataSource::GetValueInUnit(ZDataValue& value, qint32 unit) const
{
    value = CopyValue();
    if (unit != GetBaseUnit() && !ConvertBetweenUnits(value, GetBaseUnit(), unit))
        return ZData::InvalidOperation;
    return ZData::NoError;
}

void ZSingleValueDataSource::ResetAccuracyAndRange()
{
    // With 5 held, minimum and maximum both become 5. The number is read back from the source, so
    // a new value has to be stored before this is called.
    const double value = CopyValue().number;
    SetDefaultMinimumDisplayValue(value);
    SetDefaultMaximumDisplayValue(value);
    AssignDefaultAccuracy(0.0);
}

// The symbol -----------------------------------------------------------------------------------

void ZSingleValueDataSource::SetSymbol(const ZDataSymbol& symbol)
{
    // The m_symbolSet test matters for a symbol equal to the initial m_symbol: without it that
    // symbol would count as already set, and the next GetSymbol would replace it with a default.
    if (m_symbolSet && symbol == m_symbol)
        return;
    m_symbol = symbol;
    m_symbolSet = true;
    ZData::ZDataSymbolChangedEventArgs args;
    args.newSymbol = symbol;
    RaiseSymbolChanged(args);
}

ZDataSymbol ZSingleValueDataSource::GetSymbol()
{
    // The default is drawn once and kept, so later calls return the same symbol. No symbol-changed
    // event is raised for it.
    if (!m_symbolSet) {
        m_symbol = ZDataSymbol::NextDefault();
        m_symbolSet = true;
    }
    return m_symbol;
}

// Saved form ---------------------------------------------------------------------------------

void ZSingleValueDataSource::Save(QDomElement& element) const
{
    ZDataSource::Save(element);
    element.setAttribute(kSingleValueAttribute, CopyValue().ToDouble());
    QDomElement symbol = element.ownerDocument().createElement(kSingleSymbolElement);
    m_symbol.Save(symbol);
    element.appendChild(symbol);
}

void ZSingleValueDataSource::Load(const QDomElement& element)
{
    ZDataSource::Load(element);
    {
        std::lock_guard<std::mutex> lock(m_valueLock);
        m_value = ZDataValue(element.attribute(kSingleValueAttribute).toDouble());
    }
    const QDomElement symbol = element.firstChildElement(kSingleSymbolElement);
    if (!symbol.isNull()) {
        m_symbol.Load(symbol);
        m_symbolSet = true;
    }
}

// Experiment constant ------------------------------------------------------------------------

ZExperimentalConstant::ZExperimentalConstant() : ZSingleValueWithFace(QUuid()) {}

ZExperimentalConstant::ZExperimentalConstant(const QUuid& euid, bool userDefined)
    : ZSingleValueWithFace(euid), m_userDefined(userDefined)
{
}

ZExperimentalConstant::~ZExperimentalConstant()
{
    AnnounceDeleted();
}

qint32 ZExperimentalConstant::GetSourceType() const
{
    return DataSourceType::SingleValue;
}

qint32 ZExperimentalConstant::GetDataGroupKind() const
{
    return DataGroup::ExperimentalConstants;
}

void ZExperimentalConstant::Save(QDomElement& element) const
{
    ZSingleValueDataSource::Save(element);
    element.setAttribute(QStringLiteral("ConstantType"), m_constantType);
    XmlWriteBool(element, QStringLiteral("IsUserDefined"), m_userDefined);
}

void ZExperimentalConstant::Load(const QDomElement& element)
{
    ZSingleValueDataSource::Load(element);
    XmlReadBool(element, QStringLiteral("IsUserDefined"), m_userDefined);
    m_constantType = element.attribute(QStringLiteral("ConstantType")).toInt();
}

// Immediate calculation ------------------------------------------------------------------------

ZImmediateCalculation::ZImmediateCalculation(const QUuid& euid) : ZSingleValueWithFace(euid) {}

ZImmediateCalculation::~ZImmediateCalculation()
{
    // The expression is held by plain pointer and not deleted here, so it must still be alive at
    // this point. Removing the delegate keeps a later value change from calling into a destroyed
    // object.
    if (m_expression)
        m_expression->ImmediateValueChanged.RemoveDelegate(
            this, &ZImmediateCalculation::OnImmediateValueChanged);
    AnnounceDeleted();
}

qint32 ZImmediateCalculation::GetSourceType() const
{
    return DataSourceType::ImmediateCalculation;
}

qint32 ZImmediateCalculation::GetDataGroupKind() const
{
    return DataGroup::ImmediateCalculation;
}

// Closes the value to outside callers. Code in this class that stores a result names
// ZSingleValueDataSource::SetValue explicitly, since an unqualified call would come back here and
// be refused.
quint32 ZImmediateCalculation::SetValue(const ZDataValue&)
{
    return ZData::DataIsReadOnly;
}

quint32 ZImmediateCalculation::SetValueInDisplayUnit(const ZDataValue&)
{
    return ZData::DataIsReadOnly;
}

quint32 ZImmediateCalculation::SetValueInUnit(const ZDataValue&, qint32)
{
    return ZData::DataIsReadOnly;
}

void ZImmediateCalculation::SetExpression(ZCalculationSupport::ICalculationExpression* expression,
                                          bool, bool)
{
    // Detaching first stops the old expression from driving the value, and lets the same
    // expression be assigned again without a second delegate.
    if (m_expression)
        m_expression->ImmediateValueChanged.RemoveDelegate(
            this, &ZImmediateCalculation::OnImmediateValueChanged);
    m_expression = expression;
    // A null expression only unbinds: the last value and the formatter stay, and the two events
    // below are still raised.
    if (expression) {
        bool flag = false;
        ZDataValue value;
        if (!expression->GetImmediateValue(flag, value))
            value.Clear();
        // An empty value tells of a line not evaluated yet, which leaves the value held; a
        // value that is no number, of a line whose result has none (ln(-1)), which empties it.
        if (value.IsSet() && !IsHoldableValue(value))
            HoldNoValue();
        else
            ZSingleValueDataSource::SetValue(value);
        ZNumberFormatter formatter = GetNumberFormatter();
        if (expression->SuggestFormatter(formatter))
            AssignNumberFormatter(formatter);
        expression->ImmediateValueChanged.AddDelegate(
            this, &ZImmediateCalculation::OnImmediateValueChanged);
    }
    // Raised last, so subscribers already find the value, the formatter and GetExpression of the
    // new binding.
    if (ExpressionAssigned.Count() > 0)
        ExpressionAssigned.Raise(this);
    if (CalculationAssigned.Count() > 0)
        CalculationAssigned.Raise(this);
}

// Repeats are dropped on both branches: after a held 2, the results 3, 3 and NaN raise value
// changed for the first 3 and for the NaN, not for the second 3.
void ZImmediateCalculation::OnImmediateValueChanged(
    ZCalculationSupport::ICalculationExpression* expression,
    ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs& args)
{
    Q_UNUSED(expression);
    // The expression's value is NaN, empty or imaginary where it has none (ln(-1), 0/0): the
    // calculation then has no value either, as a calculated column's row has none.
    if (IsHoldableValue(args.newValue))
        ZSingleValueDataSource::SetValue(args.newValue);
    else
        HoldNoValue();
}

ZData::IDataSource* AnnounceReplacementTypeChange(ZDataSource& source, const QUuid& replacementId,
                                                  qint32 newType)
{
    // The replacement is looked up by identifier, so it has to be in the repository before the
    // type change is announced.
    IRepositoryServices* services = GetRepositoryServices();
    ZData::IDataSource* replacement = services ? services->FindSource(replacementId) : nullptr;
    if (!replacement)
        return nullptr;
    ZData::ZDataSourceTypeChangingArgs args;
    args.newType = newType;
    args.replacement = replacement->GetDataToken();
    source.RaiseDataSourceTypeChanging(args);
    return replacement;
}

ZData::IDataSource* ZImmediateCalculation::AnnounceTypeChange(const QUuid& replacementId,
                                                              qint32 newType)
{
    return AnnounceReplacementTypeChange(*this, replacementId, newType);
}

void ZImmediateCalculation::RaiseExpressionChanged()
{
    if (ExpressionChanged.Count() > 0)
        ExpressionChanged.Raise(this);
}
