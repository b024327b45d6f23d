// Writers and readers of the common attribute forms of saved documents.
#include "foundation/xml_helpers.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace {

// The first child element a reader reads; null for an empty name or a missing child.
QDomElement ReaderElement(const QDomElement& parent, const QString& name)
{
    if (name.isEmpty())
        return QDomElement();
    return parent.firstChildElement(name);
}

bool ReadDouble(const QDomElement& element, QLatin1String name, double& value)
{
    bool ok = false;
    value = element.attribute(name).toDouble(&ok);
    return ok;
}

bool ReadInt(const QDomElement& element, QLatin1String name, int& value)
{
    bool ok = false;
    value = element.attribute(name).toInt(&ok);
    return ok;
}

bool ReadColorChannels(const QDomElement& element, QColor& colour)
{
    int value = 0;
    bool ok = ReadInt(element, XmlName::R, value);
    colour.setRed(value);
    if (!ok)
        return false;
    ok = ReadInt(element, XmlName::G, value);
    colour.setGreen(value);
    if (!ok)
        return false;
    ok = ReadInt(element, XmlName::B, value);
    colour.setBlue(value);
    if (!ok)
        return false;
    ok = ReadInt(element, XmlName::A, value);
    colour.setAlpha(value);
    return ok;
}

} // namespace

int XmlIntAttribute(const QDomElement& element, const QString& name, int missing)
{
    bool ok = false;
    const int value = element.attribute(name).toInt(&ok, 10);
    return ok ? value : missing;
}

unsigned XmlUnsignedAttribute(const QDomElement& element, const QString& name, unsigned missing)
{
    bool ok = false;
    const unsigned value = element.attribute(name).toUInt(&ok, 10);
    return ok ? value : missing;
}

qint64 XmlInt64Attribute(const QDomElement& element, const QString& name, qint64 missing)
{
    bool ok = false;
    const qint64 value = element.attribute(name).toLongLong(&ok, 10);
    return ok ? value : missing;
}

double XmlDoubleAttribute(const QDomElement& element, const QString& name, double missing)
{
    bool ok = false;
    const double value = element.attribute(name).toDouble(&ok);
    return ok ? value : missing;
}

QDomElement XmlChildOrSelf(QDomElement& element, const QString& name)
{
    if (element.isNull() || name.isEmpty())
        return element;
    QDomElement child = element.ownerDocument().createElement(name);
    element.appendChild(child);
    return child;
}

bool XmlWriteBool(QDomElement& element, const QString& name, bool value)
{
    if (element.isNull() || name.isEmpty())
        return false;
    element.setAttribute(name, value ? XmlName::True : XmlName::False);
    return true;
}

bool XmlReadBool(const QDomElement& element, const QString& name, bool& value)
{
    if (element.isNull() || name.isEmpty())
        return false;
    const QString text = element.attribute(name);
    if (text.isEmpty())
        return false;
    value = text == XmlName::True || text == QLatin1String("1");
    return true;
}

bool XmlWritePoint(QDomElement& element, const QString& name, const QPointF& point)
{
    if (element.isNull())
        return false;
    QDomElement target = XmlChildOrSelf(element, name);
    target.setAttribute(XmlName::X, point.x());
    target.setAttribute(XmlName::Y, point.y());
    return true;
}

bool XmlReadPoint(const QDomElement& parent, const QString& name, double& x, double& y)
{
    const QDomElement element = ReaderElement(parent, name);
    if (element.isNull())
        return false;
    return ReadDouble(element, XmlName::X, x) && ReadDouble(element, XmlName::Y, y);
}

bool XmlWriteRect(QDomElement& element, const QString& name, const QRectF& rect)
{
    if (element.isNull())
        return false;
    QDomElement target = XmlChildOrSelf(element, name);
    target.setAttribute(XmlName::Left, rect.left());
    target.setAttribute(XmlName::Top, rect.top());
    target.setAttribute(XmlName::Width, rect.width());
    target.setAttribute(XmlName::Height, rect.height());
    return true;
}

bool XmlReadRect(const QDomElement& parent, const QString& name, QRectF& rect)
{
    const QDomElement element = ReaderElement(parent, name);
    if (element.isNull())
        return false;
    double value = 0.0;
    bool ok = ReadDouble(element, XmlName::Left, value);
    rect.setLeft(value);
    if (!ok)
        return false;
    ok = ReadDouble(element, XmlName::Top, value);
    rect.setTop(value);
    if (!ok)
        return false;
    ok = ReadDouble(element, XmlName::Width, value);
    rect.setWidth(value);
    if (!ok)
        return false;
    ok = ReadDouble(element, XmlName::Height, value);
    rect.setHeight(value);
    return ok;
}

bool XmlWriteSize(QDomElement& element, const QString& name, const QSizeF& size)
{
    if (element.isNull())
        return false;
    QDomElement target = XmlChildOrSelf(element, name);
    target.setAttribute(XmlName::Width, size.width());
    target.setAttribute(XmlName::Height, size.height());
    return true;
}

bool XmlReadSize(const QDomElement& parent, const QString& name, QSizeF& size)
{
    const QDomElement element = ReaderElement(parent, name);
    if (element.isNull())
        return false;
    double value = 0.0;
    bool ok = ReadDouble(element, XmlName::Width, value);
    size.setWidth(value);
    if (!ok)
        return false;
    ok = ReadDouble(element, XmlName::Height, value);
    size.setHeight(value);
    return ok;
}

bool XmlWriteColorElement(QDomElement& element, const QString& name, const QColor& colour)
{
    if (element.isNull())
        return false;
    QDomElement target = XmlChildOrSelf(element, name);
    target.setAttribute(XmlName::R, qlonglong(colour.red()));
    target.setAttribute(XmlName::G, qlonglong(colour.green()));
    target.setAttribute(XmlName::B, qlonglong(colour.blue()));
    target.setAttribute(XmlName::A, qlonglong(colour.alpha()));
    return true;
}

bool XmlReadColorElement(const QDomElement& parent, const QString& name, QColor& colour)
{
    const QDomElement element = ReaderElement(parent, name);
    if (element.isNull())
        return false;
    return ReadColorChannels(element, colour);
}

bool XmlReadColorAttributes(const QDomElement& element, QColor& colour)
{
    if (element.isNull())
        return false;
    return ReadColorChannels(element, colour);
}

bool XmlReadCheckList(const QDomElement& parent, const QString& name, ZCheckList& list)
{
    const QDomElement element = ReaderElement(parent, name);
    if (element.isNull())
        return false;
    // "NumberOfNames" is redundant with the items that follow and is not used.
    list.enabled = element.attribute(XmlName::Enabled).toInt() != 0;
    for (QDomElement item = element.firstChildElement(QStringLiteral("CheckedItem"));
         !item.isNull(); item = item.nextSiblingElement(QStringLiteral("CheckedItem"))) {
        const int index = item.attribute(XmlName::Index).toInt();
        list.checkedStates.insert(index, item.attribute(QStringLiteral("IsChecked")).toInt() != 0);
        list.names.append(item.attribute(XmlName::Name));
    }
    return true;
}
