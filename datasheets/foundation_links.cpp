/*
 * Holds the resource folder and the language abbreviation for the whole process, empty and "enu"
 * until a setter replaces them, and classifies unit codes by the group in bits 8 to 15.
 */
#include "datasheets/foundation_links.h"

namespace DatasheetLinks {
namespace {

QString& Folder()
{
    static QString folder;
    return folder;
}

QString& Language()
{
    static QString language = QStringLiteral("enu");
    return language;
}

} // namespace

QString CommonResourceFolder()
{
    return Folder();
}

QString CurrentLanguageAbbreviation()
{
    return Language();
}

int UnitGroupOf(int code)
{
    // 0x0203 gives group 0x0200, while 0x8003 is user-defined and gives -1.
    return IsUserDefinedUnit(code) ? -1 : (code & 0xFF00);
}

bool IsUserDefinedUnit(int code)
{
    return (code & 0xFF00) == 0x8000;
}

bool UnitsInSameGroup(int first, int second)
{
    if (first < 0 || second < 0 || IsUserDefinedUnit(first) || IsUserDefinedUnit(second))
        return false;
    return (first & 0xFF00) == (second & 0xFF00);
}

void SetCommonResourceFolder(const QString& folder)
{
    Folder() = folder;
}

void SetCurrentLanguageAbbreviation(const QString& abbreviation)
{
    Language() = abbreviation;
}

} // namespace DatasheetLinks
