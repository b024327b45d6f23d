// Turning a sensor's compact datasheet into a catalogue-style "Sensor" element (tags instead of
// English names and unit texts), and writing element trees to XML files with a fixed attribute
// order.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class QDomElement;
class QIODevice;

namespace DatasheetConversion {

// Each list: an element path suffix, then the attributes written first, in that order.
using AttributeOrderTable = QVector<QStringList>;

// The attribute orders of the catalogue's elements.
const AttributeOrderTable& CatalogueAttributeOrder();

// A string-table tag made of the name's letters and digits ("Force (N)" gives "ForceN").
QString TagFromName(const QString& name);
// The unit tag of a units text ("V", "Volts" and "v" give "V"); "?? text ??" when unknown.
QString UnitTypeOfUnits(const QString& units);
// A number with the residue of 16.16 fixed point removed (1.99999 gives 2).
double TidyDatasheetNumber(const QString& text);

// Writes "<path>.xml" beside a .sds file; failures are logged.
bool ConvertSdsFile(const QString& path);

// The element and its descendants, after a document type line, replacing the file.
bool WriteOrderedXmlFile(const QString& path, const QDomElement& element);
bool WriteXmlElement(const QDomElement& element, QIODevice& out, const AttributeOrderTable& table);

// An attribute value fit for double quotes: markup characters and line breaks as references,
// characters that XML cannot hold at all as U+FFFD.
QString EscapeAttributeValue(const QString& value);

} // namespace DatasheetConversion
