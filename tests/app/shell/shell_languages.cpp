// Test languages derived from the built-in English string table.
#include "tests/app/shell/shell_languages.h"

#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "resources/resources.h"
#include "tests/support/string_file.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

namespace ShellTest {

namespace {

QStringList BuiltInEnglishLines()
{
    InitLumetraResources();
    QFile file(QStringLiteral(":/Resources/Strings/Lumetra_enu.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QTextStream stream(&file);
    stream.setAutoDetectUnicode(true);
    QStringList lines;
    QString line;
    while (stream.readLineInto(&line))
        lines.append(line);
    return lines;
}

QString TrueOrFalse(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

// Texts of the German test table that differ from the English one, by string id.
QMap<int, QString> GermanTexts()
{
    return {
        {STR_SYSTEM_PARAMETER_RUN_NUMBER, QStringLiteral("Nummer")},
        {STR_SYSTEM_PARAMETER_RUN_NAME, QStringLiteral("Bezeichnung")},
        {STR_SYSTEM_PARAMETER_START_TIME, QStringLiteral("Startzeit")},
        {STR_SYSTEM_PARAMETER_STOP_TIME, QStringLiteral("Stoppzeit")},
        {STR_SYSTEM_PARAMETER_RECORDING_START, QStringLiteral("Aufnahmebeginn")},
        {STR_SYSTEM_PARAMETER_RATES, QStringLiteral("Raten")},
        {STR_SYSTEM_PARAMETER_MODE, QStringLiteral("Modus")},
        {STR_REPOSITORY_TIME_LONG_NAME, QStringLiteral("Zeit")},
        {STR_FORMAT_RUN_NAME, QStringLiteral("Lauf #%1")},
        {STR_NULL_RUN_NAME, QStringLiteral("Kein Lauf")},
        {STR_SINGLE_LINE_NAME_AND_UNIT_FORMAT, QStringLiteral("%1 [%2]")},
        {STR_DATA_SET, QStringLiteral("Satz")},
        {STR_REPOSITORY_TIME_SYMBOL_NAME, QStringLiteral("z")},
        {STR_FORMAT_SOLUTION_NAME, QString::fromUtf8("Lösung #%1")},
        {STR_CALCUALTOR_VALUE_RESULT_POSITIVE_INFINITY, QStringLiteral("Unendlich")},
        {STR_QUICKCALC_FORMAT_X_INVERSE, QStringLiteral("Kehrwert von %1")},
        {STR_QUICKCALC_UNIT_CHARACTERS_REQUIRING_DELIMITER_FORMAT, QStringLiteral("[%1]")},
    };
}

// The Spanish test table spells two of the calculator's functions in Spanish.
QMap<int, QString> SpanishTexts()
{
    return {
        {STR_SUB_LANGUAGE_ID, QStringLiteral("0x03")},
        {STR_CALCULATOR_FUNCTION_TOKEN_ABSOLUTE_VALUE, QStringLiteral("abs")},
        {STR_CALCULATOR_FUNCTION_TOKEN_STATISTICAL_SUM, QStringLiteral("suma")},
        {STR_CALCULATOR_FUNCTION_TOKEN_LIMIT, QString::fromUtf8("límite")},
        {STR_CALCUALTOR_VALUE_RESULT_NOT_A_NUMBER, QStringLiteral("NeN")},
    };
}

} // namespace

QString ArabicSolutionTemplate()
{
    return QString::fromUtf8("محلول #%1");
}

ShellLanguages::ShellLanguages()
{
    m_application = GetSettingsApplicationName();
    m_resources = GetResourcePath();
    m_commonResources = GetCommonResourcePath();
    m_settings = std::make_unique<TestSupport::SettingsFolders>(m_folder.FilePath("settings"));
    SetSettingsApplicationName(QStringLiteral("Lumetra"));
    SetResourcePath(QDir(m_folder.Path()));
    // No datasheet strings: the language set-up reloads them from here.
    SetCommonResourcePath(m_folder.FilePath(QStringLiteral("common-resources")));

    m_locale.info = TestSupport::EnglishUnitedStatesLocale();
    ZLocaleSettings::Instance().SetSystemLocaleProvider(&m_locale);

    Write(QStringLiteral("enu"), QStringLiteral("English"), QStringLiteral("0x09"), false, {});
    Write(QStringLiteral("dex"), QStringLiteral("Deutsch"), QStringLiteral("0x07"), false,
          GermanTexts());
    Write(QStringLiteral("esn"), QString::fromUtf8("Español"), QStringLiteral("0x0a"), false,
          SpanishTexts());
    Write(QStringLiteral("jpn"), QString::fromUtf8("日本語"), QStringLiteral("0x11"), false, {});
    Write(QStringLiteral("kor"), QString::fromUtf8("한국어"), QStringLiteral("0x12"), false, {});
    Write(QStringLiteral("arx"), QString::fromUtf8("العربية"), QStringLiteral("0x01"), true,
          {{STR_FORMAT_SOLUTION_NAME, ArabicSolutionTemplate()}});
    Select(QStringLiteral("enu"));
}

ShellLanguages::~ShellLanguages()
{
    ZLocaleSettings::Instance().SetSystemLocaleProvider(nullptr);
    SetCommonResourcePath(m_commonResources);
    SetResourcePath(m_resources);
    SetSettingsApplicationName(m_application);
}

void ShellLanguages::Select(const QString& abbreviation, bool nativeDigits)
{
    m_locale.info.nativeDigits =
        nativeDigits ? TestSupport::ArabicIndicDigits() : QStringLiteral("0123456789");
    ZLocaleSettings& locale = ZLocaleSettings::Instance();
    locale.FindLanguageFiles(abbreviation, false);
    ASSERT_EQ(locale.GetLanguageAbbreviation(), abbreviation);
    ASSERT_TRUE(ZResourceManager::LoadStringTable(QStringLiteral("Lumetra")));
    ZNumberFormatter::LoadSymbolsFromStringTable();
}

void ShellLanguages::SetLanguageSetting(const QString& abbreviation)
{
    ZSettings settings;
    settings.setValue(QStringLiteral("Language"), abbreviation);
    settings.sync();
}

void ShellLanguages::SetSystemNumberFormat(const QString& decimalPoint,
                                           const QString& groupSeparator)
{
    m_locale.info.decimalSeparator = decimalPoint;
    m_locale.info.thousandSeparator = groupSeparator;
}

void ShellLanguages::Write(const QString& abbreviation, const QString& description,
                           const QString& primaryId, bool rightToLeft,
                           const QMap<int, QString>& texts)
{
    QMap<int, QString> header{
        {STR_PRIMARY_LANGUAGE_ID, primaryId},
        {STR_NATIVE_LANGUAGE_DESCRIPTION, description},
        {STR_NATIVE_LANGUAGE_ABBREVIATION, abbreviation},
        {STR_NATIVE_LANGUAGE_DESCRIPTION2, description},
        {STR_UI_LAYOUT_RIGHT_TO_LEFT, TrueOrFalse(rightToLeft)},
    };
    QStringList lines = BuiltInEnglishLines();
    ASSERT_FALSE(lines.isEmpty()) << "the built-in English table is missing";
    for (QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 3 || line.startsWith(QLatin1Char('/')))
            continue;
        const int id = fields.at(1).trimmed().toInt();
        if (header.contains(id))
            line = TestSupport::StringLine(fields.at(0), id, header.value(id));
        else if (texts.contains(id))
            line = TestSupport::StringLine(fields.at(0), id, texts.value(id));
    }
    ASSERT_TRUE(m_folder.Write(QStringLiteral("Strings/Lumetra_%1.txt").arg(abbreviation),
                               TestSupport::Utf16StringFile(lines)));
}

} // namespace ShellTest
