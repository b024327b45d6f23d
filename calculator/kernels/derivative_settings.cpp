// The derivative settings' document form.
#include "calculator/kernels/derivative_settings.h"

#include "foundation/xml_helpers.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

// A decimal integer, with the given text standing in for a missing attribute; anything that is
// not a decimal integer reads as 0.
std::int32_t ReadInteger(const QDomElement& element, const QString& name, const QString& missing)
{
    const QString text = element.hasAttribute(name) ? element.attribute(name) : missing;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

void ZDerivativeSettings::Save(QDomElement& parent) const
{
    QDomElement element = parent.ownerDocument().createElement(QStringLiteral("Derivative"));
    element.setAttribute(QStringLiteral("Algorithm"), QString::number(m_algorithm));
    element.setAttribute(QStringLiteral("Span"), QString::number(m_span));
    XmlWriteBool(element, QStringLiteral("IsAdaptive"), m_isAdaptive);
    parent.appendChild(element);
}

void ZDerivativeSettings::Load(const QDomElement& parent)
{
    const QDomElement element = parent.firstChildElement(QStringLiteral("Derivative"));
    if (element.isNull())
        return;
    m_algorithm = ReadInteger(element, QStringLiteral("Algorithm"), QStringLiteral("0"));
    m_span = ReadInteger(element, QStringLiteral("Span"), QStringLiteral("5"));
    XmlReadBool(element, QStringLiteral("IsAdaptive"), m_isAdaptive);
}
