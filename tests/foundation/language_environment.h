// Test languages for number and date output: string files with a language header and the
// number texts, a fixed system locale, and switching the current language the way start-up
// does (select, load the string table, fill the number symbols).
#pragma once

#include "tests/support/fixed_system_locale.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QString>
#include <QStringList>

namespace FoundationTest {

struct TestLanguage {
    QString abbreviation;
    QString description;
    QString primaryId;
    QString decimalPoint = QStringLiteral(".");
    QString groupSeparator = QStringLiteral(",");
    QString hoursMinutes = QStringLiteral(":");
    QString minutesSeconds = QStringLiteral(":");
    QString dateSeparator = QStringLiteral("/");
    QString dateOrder = QStringLiteral("MM_DD_YYYY");
    bool twentyFourHour = false;
    bool rightToLeft = false;
};

TestLanguage EnglishLanguage(); // "enu"
TestLanguage GermanLanguage();  // "dex": "," and ".", DD_MM_YYYY, 24-hour clock
TestLanguage ArabicLanguage();  // "arx": U+066B as decimal point, right to left
TestLanguage HebrewLanguage();  // "heb": right to left with "." as decimal point

using TestSupport::ArabicIndicDigits;
using TestSupport::FixedSystemLocale;

// The tests spell non-ASCII symbols as UTF-8 literals.
inline QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

class LanguageEnvironment {
public:
    // Writes the English, German, Arabic and Hebrew files and selects English.
    LanguageEnvironment();
    ~LanguageEnvironment();
    LanguageEnvironment(const LanguageEnvironment&) = delete;
    LanguageEnvironment& operator=(const LanguageEnvironment&) = delete;

    // Adds or replaces a language file.
    void Add(const TestLanguage& language);
    // Makes the language current; with nativeDigits the system reports Arabic-Indic digits.
    void Select(const QString& abbreviation, bool nativeDigits = false);

private:
    TestSupport::TempFolder m_folder;
    FixedSystemLocale m_locale;
    QString m_application;
    QDir m_resources;
};

} // namespace FoundationTest
