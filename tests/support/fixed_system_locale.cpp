#include "tests/support/fixed_system_locale.h"

namespace TestSupport {

Platform::SystemLocaleInfo EnglishUnitedStatesLocale()
{
    Platform::SystemLocaleInfo info;
    info.localeId = 0x0409;
    info.abbreviatedLanguageName = QStringLiteral("ENU");
    info.languageName = QStringLiteral("English (United States)");
    info.decimalSeparator = QStringLiteral(".");
    info.thousandSeparator = QStringLiteral(",");
    info.listSeparator = QStringLiteral(",");
    info.nativeDigits = QStringLiteral("0123456789");
    return info;
}

QString ArabicIndicDigits()
{
    QString digits;
    for (ushort digit = 0x0660; digit <= 0x0669; ++digit)
        digits += QChar(digit);
    return digits;
}

} // namespace TestSupport
