// Value encodings of the experiment control's saved form.
#include "experiment/common/settings_xml.h"

#include <QLocale>

namespace SettingsXml {

// Turns numbers, flags and enumeration values into attribute text and back, scanning the caller's
// name table from the top so that the first matching entry wins.
QString NumberText(double x)
{
    return QString::number(x, 'g', QLocale::FloatingPointShortest);
}

QString FlagText(bool flag)
{
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

bool ReadFlag(const QString& text)
{
    // toInt gives 0 for text that is no integer, so "true" reads as false.
    return text.toInt() != 0;
}

QString NameOf(NameTable table, int value)
{
    for (const auto& entry : table) {
        if (entry.first == value)
            return QString::fromLatin1(entry.second);
    }
    return QStringLiteral("***Bad value***");
}

// On failure value is left as it was, which lets ZCondition::Load try the text as a number
// instead.
bool ValueOf(NameTable table, const QString& name, int& value)
{
    for (const auto& entry : table) {
        if (name == QLatin1String(entry.second)) {
            value = entry.first;
            return true;
        }
    }
    return false;
}

} // namespace SettingsXml
