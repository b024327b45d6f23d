// Number types, ranges and values of the tool panels' number fields.
#include "widgets/number_edit.h"

#include "foundation/number_formatter.h"
#include "widgets/double_validator.h"

#include <QIntValidator>

#include <limits>

ZNumberEdit::ZNumberEdit(QWidget* parent) : ZLineEdit(parent)
{
    SetNumberType(PositiveInteger);
    setText(ZNumberFormatter::FormatInteger(0, false, false));
}

ZNumberEdit::ZNumberEdit(int numberType, double value, QWidget* parent) : ZLineEdit(parent)
{
    SetNumberType(numberType);
    setText(FormatValue(value, m_digits));
}

void ZNumberEdit::SetNumberType(int type)
{
    m_numberType = type;
    switch (type) {
    case PositiveInteger:
        setValidator(new QIntValidator(1, std::numeric_limits<int>::max(), this));
        break;
    case NonNegativeInteger:
        setValidator(new QIntValidator(0, std::numeric_limits<int>::max(), this));
        break;
    case AnyInteger:
        setValidator(new QIntValidator(this));
        break;
    case StandardReal:
    case ScientificReal: {
        auto* validator = new ZDoubleValidator(this);
        validator->setNotation(type == ScientificReal ? QDoubleValidator::ScientificNotation
                                                      : QDoubleValidator::StandardNotation);
        setValidator(validator);
        break;
    }
    default:
        break;
    }
}

bool ZNumberEdit::SetIntRange(int min, int max)
{
    if (min >= max || IsRealType())
        return false;
    const int current = static_cast<int>(Value());
    setValidator(new QIntValidator(min, max, this));
    if (min < 0 && m_numberType != AnyInteger)
        m_numberType = AnyInteger;
    else if (min == 0 && m_numberType == PositiveInteger)
        m_numberType = NonNegativeInteger;
    if (current < min)
        SetIntValue(min);
    else if (current > max)
        SetIntValue(max);
    return true;
}

bool ZNumberEdit::SetDoubleRange(double min, double max)
{
    if (min >= max || IsIntegerType())
        return false;
    const double current = Value();
    auto* validator = new ZDoubleValidator(min, max, 32, this);
    validator->setNotation(m_numberType == ScientificReal ? QDoubleValidator::ScientificNotation
                                                          : QDoubleValidator::StandardNotation);
    setValidator(validator);
    if (current < min)
        SetDoubleValue(min);
    else if (current > max)
        SetDoubleValue(max);
    return true;
}

bool ZNumberEdit::SetIntValue(int value)
{
    if (IsRealType())
        return false;
    const auto* validator = qobject_cast<const QIntValidator*>(this->validator());
    if (!validator)
        return false;
    if (value >= validator->bottom() && value <= validator->top()) {
        setText(QString::number(value));
        return true;
    }
    if (!m_clampToRange)
        return false;
    setText(QString::number(value < validator->bottom() ? validator->bottom() : validator->top()));
    return true;
}

template <typename Format>
bool ZNumberEdit::SetRealValue(double value, Format format)
{
    if (IsIntegerType())
        return false;
    const auto* validator = qobject_cast<const ZDoubleValidator*>(this->validator());
    if (!validator)
        return false;
    if (value >= validator->bottom() && value <= validator->top()) {
        setText(format(value));
        return true;
    }
    if (m_clampToRange)
        setText(format(value < validator->bottom() ? validator->bottom() : validator->top()));
    return false;
}

bool ZNumberEdit::SetDoubleValue(double value)
{
    return SetRealValue(value, [this](double v) { return FormatValue(v, m_digits); });
}

bool ZNumberEdit::SetFormattedValue(double value, const ZNumberFormatter& formatter)
{
    return SetRealValue(value, [&formatter](double v) { return formatter.FormatParts(v); });
}

bool ZNumberEdit::GetIntRange(int& min, int& max) const
{
    const auto* validator = qobject_cast<const QIntValidator*>(this->validator());
    if (!IsIntegerType() || !validator)
        return false;
    min = validator->bottom();
    max = validator->top();
    return true;
}

bool ZNumberEdit::GetDoubleRange(double& min, double& max) const
{
    const auto* validator = qobject_cast<const ZDoubleValidator*>(this->validator());
    if (!IsRealType() || !validator)
        return false;
    min = validator->bottom();
    max = validator->top();
    return true;
}

double ZNumberEdit::Value() const
{
    return ZNumberFormatter::ParseNumber(text());
}

void ZNumberEdit::SetDecimals(int decimals)
{
    const auto* current = qobject_cast<const ZDoubleValidator*>(validator());
    if (!current)
        return;
    auto* replacement = new ZDoubleValidator(current->bottom(), current->top(), decimals, this);
    replacement->setNotation(current->notation());
    setValidator(replacement);
}

QString ZNumberEdit::FormatValue(double value, int digits)
{
    return ZNumberFormatter::FormatNumber(value, true, digits, false, true);
}
