// How the experiment control's element, its settings sets, their sensor records and their
// conditions write values: numbers that read back exactly ("inf" and "nan" included), flags as
// "1"/"0" read as any integer, and enumerations by name.
#pragma once

#include <QString>

#include <initializer_list>
#include <utility>

namespace SettingsXml {

using NameTable = std::initializer_list<std::pair<int, const char*>>;

// The shortest text that reads back to the same double.
QString NumberText(double x);
QString FlagText(bool flag);
// Non-zero integer text is true; anything else false.
bool ReadFlag(const QString& text);
// The value's name; "***Bad value***" for a value the table does not name.
QString NameOf(NameTable table, int value);
// The value of a name; false when the table has no such name.
bool ValueOf(NameTable table, const QString& name, int& value);

} // namespace SettingsXml
