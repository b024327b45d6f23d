// The shared state of tool parts and its saved form.
#include "graph/tools/smart_tool_base.h"

#include "foundation/xml_helpers.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

const QString kBaseElement = QStringLiteral("SmartToolBaseElement");
const QString kShow = QStringLiteral("SmartToolBaseShow");
const QString kFocused = QStringLiteral("SmartToolBaseFocused");
const QString kFocusedFill = QStringLiteral("SmartToolBaseFocusedFillColor");
const QString kUnfocusedFill = QStringLiteral("SmartToolBaseNotFocusedFillColor");
const QString kFocusedOpacity = QStringLiteral("SmartToolBaseFocusedOpacity");
const QString kUnfocusedOpacity = QStringLiteral("SmartToolBaseNotFocusedOpacity");

} // namespace

ZSmartToolBase::~ZSmartToolBase() = default;

void ZSmartToolBase::SetFillTransparent(bool transparent)
{
    m_focusedOpacity = transparent ? 0 : 255;
    m_unfocusedOpacity = m_focusedOpacity;
}

void ZSmartToolBase::SetFillColors(const QColor& focused, const QColor& unfocused)
{
    m_focusedFill = focused;
    m_unfocusedFill = unfocused;
}

void ZSmartToolBase::Save(QDomNode& parent) const
{
    if (m_suspended)
        return;
    QDomDocument document = parent.isDocument() ? parent.toDocument() : parent.ownerDocument();
    QDomElement element = document.createElement(kBaseElement);
    XmlWriteBool(element, kShow, m_shown);
    XmlWriteBool(element, kFocused, m_focused);
    XmlWriteColorElement(element, kFocusedFill, m_focusedFill);
    XmlWriteColorElement(element, kUnfocusedFill, m_unfocusedFill);
    element.setAttribute(kFocusedOpacity, m_focusedOpacity);
    element.setAttribute(kUnfocusedOpacity, m_unfocusedOpacity);
    parent.appendChild(element);
}

void ZSmartToolBase::Restore(const QDomNode& parent)
{
    const QDomElement element = parent.firstChildElement(kBaseElement);
    if (element.isNull())
        return;
    XmlReadBool(element, kShow, m_shown);
    XmlReadBool(element, kFocused, m_focused);
    XmlReadColorElement(element, kFocusedFill, m_focusedFill);
    XmlReadColorElement(element, kUnfocusedFill, m_unfocusedFill);
    m_focusedOpacity = element.attribute(kFocusedOpacity).toInt();
    m_unfocusedOpacity = element.attribute(kUnfocusedOpacity).toInt();
}
