// Languages for the shell's tests: the built-in English string table and tables derived from it
// for German, Japanese, Korean and Arabic (right to left), in a temporary resource folder, with
// the settings and the system locale of the process pointed at fixed stand-ins while it lives.
#pragma once

#include "tests/support/fixed_system_locale.h"
#include "tests/support/qt_print.h"
#include "tests/support/settings_folders.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QMap>
#include <QString>

#include <memory>

namespace ShellTest {

// The Arabic test table's solution-run template.
QString ArabicSolutionTemplate();

class ShellLanguages {
public:
    // Writes "enu", "dex", "esn", "jpn", "kor" and "arx" and selects English.
    ShellLanguages();
    ~ShellLanguages();
    ShellLanguages(const ShellLanguages&) = delete;
    ShellLanguages& operator=(const ShellLanguages&) = delete;

    // Makes the language current and loads its string table and number symbols, as start-up
    // does; with nativeDigits the system reports Arabic-Indic digits.
    void Select(const QString& abbreviation, bool nativeDigits = false);
    // The "Language" key of the user's settings.
    void SetLanguageSetting(const QString& abbreviation);
    // The number format the system reports, which start-up applies with the language.
    void SetSystemNumberFormat(const QString& decimalPoint, const QString& groupSeparator);

private:
    void Write(const QString& abbreviation, const QString& description, const QString& primaryId,
               bool rightToLeft, const QMap<int, QString>& texts);

    TestSupport::TempFolder m_folder;
    std::unique_ptr<TestSupport::SettingsFolders> m_settings;
    TestSupport::FixedSystemLocale m_locale;
    QString m_application;
    QDir m_resources;
    QString m_commonResources;
};

} // namespace ShellTest
