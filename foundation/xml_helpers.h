// Shared conventions for writing common things into saved documents: booleans, points,
// rectangles, sizes, colours and legacy check lists, and the attribute names they share; and
// number attributes read with a stand-in for an absent or unreadable one.
//
// Writers take (element, name, value): an empty name writes on the element itself, any other
// name on a new child element of that name. Readers of points, rectangles, sizes, colour
// elements and check lists need a name and read its first child element; they convert attribute
// by attribute, store each converted value (0 when it does not convert) and stop at the first
// one that fails, answering false.
#pragma once

#include "foundation/latin1_literal.h"

#include <QDomElement>
#include <QLatin1String>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QColor;
class QPointF;
class QRectF;
class QSizeF;

namespace XmlName {
constexpr QLatin1String Enabled = Latin1Literal("Enabled");
constexpr QLatin1String False = Latin1Literal("FALSE");
constexpr QLatin1String Height = Latin1Literal("Height");
constexpr QLatin1String Index = Latin1Literal("Index");
constexpr QLatin1String Left = Latin1Literal("Left");
constexpr QLatin1String Name = Latin1Literal("Name");
constexpr QLatin1String Top = Latin1Literal("Top");
constexpr QLatin1String True = Latin1Literal("TRUE");
constexpr QLatin1String Width = Latin1Literal("Width");
constexpr QLatin1String X = Latin1Literal("X");
constexpr QLatin1String Y = Latin1Literal("Y");
constexpr QLatin1String R = Latin1Literal("R");
constexpr QLatin1String G = Latin1Literal("G");
constexpr QLatin1String B = Latin1Literal("B");
constexpr QLatin1String A = Latin1Literal("A");
} // namespace XmlName

// Attributes read as numbers (base 10 for the integers): missing when the attribute is absent,
// empty or does not read whole as a number of that type (out of range included). With the
// default missing of 0 each one answers what QString's own conversion answers.
int XmlIntAttribute(const QDomElement& element, const QString& name, int missing = 0);
unsigned XmlUnsignedAttribute(const QDomElement& element, const QString& name,
                              unsigned missing = 0);
qint64 XmlInt64Attribute(const QDomElement& element, const QString& name, qint64 missing = 0);
double XmlDoubleAttribute(const QDomElement& element, const QString& name, double missing = 0.0);

// The element a writer writes on: element itself for an empty name, else a new child of that
// name appended to it. Null when element is null.
QDomElement XmlChildOrSelf(QDomElement& element, const QString& name);

// Booleans are attributes of element itself: "TRUE" or "FALSE" when written; "TRUE" and "1" read
// as true, any other text as false. An absent or empty attribute leaves value untouched.
bool XmlWriteBool(QDomElement& element, const QString& name, bool value);
bool XmlReadBool(const QDomElement& element, const QString& name, bool& value);

bool XmlWritePoint(QDomElement& element, const QString& name, const QPointF& point);
bool XmlReadPoint(const QDomElement& parent, const QString& name, double& x, double& y);

bool XmlWriteRect(QDomElement& element, const QString& name, const QRectF& rect);
// Sets left, then top, then width, then height, so the result has exactly the stored size.
bool XmlReadRect(const QDomElement& parent, const QString& name, QRectF& rect);

bool XmlWriteSize(QDomElement& element, const QString& name, const QSizeF& size);
bool XmlReadSize(const QDomElement& parent, const QString& name, QSizeF& size);

// Colours as integer attributes "R", "G", "B" and "A"; alpha is always written.
bool XmlWriteColorElement(QDomElement& element, const QString& name, const QColor& colour);
bool XmlReadColorElement(const QDomElement& parent, const QString& name, QColor& colour);
bool XmlReadColorAttributes(const QDomElement& element, QColor& colour);

// The check-list record of older documents; it is read, never written.
struct ZCheckList {
    QStringList names;
    QMap<int, bool> checkedStates;
    bool enabled = false;
    int checkedItem = -1;
};

bool XmlReadCheckList(const QDomElement& parent, const QString& name, ZCheckList& list);
