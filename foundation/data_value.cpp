// The XML form of a data value.
#include "foundation/data_value.h"

#include <QDomElement>
#include <QLocale>
#include <QString>

namespace {

// The shortest decimal text that reads back to the same double; the sign of a negative zero is
// kept as well, since the short form drops it.
QString ExactDoubleText(double x)
{
    if (x == 0.0 && std::signbit(x))
        return QStringLiteral("-0");
    return QString::number(x, 'g', QLocale::FloatingPointShortest);
}

} // namespace

void ZDataValue::Save(QDomElement& element) const
{
    element.setAttribute(QStringLiteral("Value"), ExactDoubleText(number));
    element.setAttribute(QStringLiteral("Attribute"), QString::number(header));
}

void ZDataValue::Load(const QDomElement& element)
{
    number = element.attribute(QStringLiteral("Value")).toDouble();
    header = element.attribute(QStringLiteral("Attribute")).toUInt();
}
