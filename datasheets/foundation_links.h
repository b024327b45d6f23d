// The foundation services the datasheet library reads: the common resource folder, the
// current language and the layout of unit codes.
#pragma once

#include <QString>

namespace DatasheetLinks {

// The common resource folder exactly as the folder registry holds it.
QString CommonResourceFolder();
// Three-letter abbreviation of the current language.
QString CurrentLanguageAbbreviation();

// -1 for a user-defined code, else the code with its unit number cleared.
int UnitGroupOf(int code);
bool IsUserDefinedUnit(int code);
// Neither code negative nor user-defined, and both of one group.
bool UnitsInSameGroup(int first, int second);

// Stand-ins until the folder registry and the language settings are available.
void SetCommonResourceFolder(const QString& folder);
void SetCurrentLanguageAbbreviation(const QString& abbreviation);

} // namespace DatasheetLinks
