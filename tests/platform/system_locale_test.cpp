// The system locale as the language choice sees it: Windows locale ids, three-letter names,
// separators and native digits derived from Qt locales.
#include "platform/system_locale.h"

#include <QLocale>
#include <gtest/gtest.h>

TEST(SystemLocale, QtLocalesMapToWindowsLanguages)
{
    struct Case {
        const char* locale;
        quint32 localeId;
        const char* abbreviation;
        const char* languageName;
    };
    const Case cases[] = {
        {"C", 0x0409, "ENU", "English (United States)"},
        {"en_US", 0x0409, "ENU", "English (United States)"},
        {"en_GB", 0x0809, "ENG", "English (United Kingdom)"},
        {"de_DE", 0x0407, "DEU", "German (Germany)"},
        {"de_AT", 0x0c07, "DEA", "German (Austria)"},
        {"es_ES", 0x0c0a, "ESN", "Spanish (Spain)"},
        {"es_MX", 0x080a, "ESM", "Spanish (Mexico)"},
        {"he_IL", 0x040d, "HEB", "Hebrew (Israel)"},
        {"ar_EG", 0x0c01, "ARE", "Arabic (Egypt)"},
        {"pt_PT", 0x0816, "PTG", "Portuguese (Portugal)"},
        {"zh_TW", 0x0404, "CHT", "Chinese (Taiwan)"},
        {"cs_CZ", 0x0405, "CSY", "Czech (Czech Republic)"},
        // No entry for the country: the language's first entry.
        {"fr_LU", 0x040c, "FRA", "French (Luxembourg)"},
        // No Windows id for the language at all.
        {"sw_KE", 0x1000, "SWK", "Swahili (Kenya)"},
    };
    for (const Case& c : cases) {
        const Platform::SystemLocaleInfo info =
            Platform::SystemLocaleInfoFrom(QLocale(QLatin1String(c.locale)));
        EXPECT_EQ(info.localeId, c.localeId) << c.locale;
        EXPECT_EQ(info.abbreviatedLanguageName, QLatin1String(c.abbreviation)) << c.locale;
        EXPECT_EQ(info.languageName, QLatin1String(c.languageName)) << c.locale;
    }
}

TEST(SystemLocale, SeparatorsAndDigits)
{
    const Platform::SystemLocaleInfo english = Platform::SystemLocaleInfoFrom(QLocale("en_US"));
    EXPECT_EQ(english.decimalSeparator, QStringLiteral("."));
    EXPECT_EQ(english.thousandSeparator, QStringLiteral(","));
    EXPECT_EQ(english.listSeparator, QStringLiteral(","));
    EXPECT_EQ(english.nativeDigits, QStringLiteral("0123456789"));

    const Platform::SystemLocaleInfo german = Platform::SystemLocaleInfoFrom(QLocale("de_DE"));
    EXPECT_EQ(german.decimalSeparator, QStringLiteral(","));
    EXPECT_EQ(german.thousandSeparator, QStringLiteral("."));
    EXPECT_EQ(german.listSeparator, QStringLiteral(";"));

    const Platform::SystemLocaleInfo arabic = Platform::SystemLocaleInfoFrom(QLocale("ar_EG"));
    QString arabicIndic;
    for (ushort digit = 0x0660; digit <= 0x0669; ++digit)
        arabicIndic += QChar(digit);
    EXPECT_EQ(arabic.nativeDigits, arabicIndic);
}
