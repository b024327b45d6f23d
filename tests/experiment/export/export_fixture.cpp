#include "tests/experiment/export/export_fixture.h"

#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/settings.h"
#include "tests/support/string_file.h"

#include <QProcess>

#include <cmath>
#include <limits>

namespace ExportTest {

namespace {

QStringList LanguageLines(const QString& abbreviation, const QString& decimal, bool rightToLeft)
{
    using TestSupport::StringLine;
    return {
        StringLine(QStringLiteral("STR_PRIMARY_LANGUAGE_ID"), 5000, QStringLiteral("0x09")),
        StringLine(QStringLiteral("STR_SUB_LANGUAGE_ID"), 5001, QStringLiteral("0x01")),
        StringLine(QStringLiteral("STR_NATIVE_LANGUAGE_DESCRIPTION"), 5002, abbreviation),
        StringLine(QStringLiteral("STR_NATIVE_LANGUAGE_ABBREVIATION"), 5003, abbreviation),
        StringLine(QStringLiteral("STR_DECIMAL_POINT"), 5004, decimal),
        StringLine(QStringLiteral("STR_NUMERIC_SEPERATOR"), 5005,
                   decimal == QLatin1String(",") ? QStringLiteral(".") : QStringLiteral(",")),
        StringLine(QStringLiteral("STR_FUNCTION_ARGUMENT_SEPARATOR"), 5006,
                   decimal == QLatin1String(",") ? QStringLiteral(";") : QStringLiteral(",")),
        StringLine(QStringLiteral("STR_HOURS_MINUTES_SEPARATOR"), 5007, QStringLiteral(":")),
        StringLine(QStringLiteral("STR_MINUTES_SECONDS_SEPARATOR"), 5008, QStringLiteral(":")),
        StringLine(QStringLiteral("STR_NUMERIC_DATE_SEPARATOR"), 5009, QStringLiteral("/")),
        StringLine(QStringLiteral("STR_DEFAULT_DATE_COMPONENT_ORDER"), 5010,
                   QStringLiteral("MM_DD_YYYY")),
        StringLine(QStringLiteral("STR_24_HOUR_CLOCK_BOOLEAN"), 5011, QStringLiteral("FALSE")),
        StringLine(QStringLiteral("STR_NATIVE_LANGUAGE_DESCRIPTION2"), 5012, abbreviation),
        StringLine(QStringLiteral("STR_UI_LAYOUT_RIGHT_TO_LEFT"), 5021,
                   rightToLeft ? QStringLiteral("TRUE") : QStringLiteral("FALSE")),
    };
}

} // namespace

ExportLanguages::ExportLanguages()
    : m_resources(GetResourcePath()), m_application(GetSettingsApplicationName())
{
    SetSettingsApplicationName(QStringLiteral("Lumetra"));
    m_locale.info = TestSupport::EnglishUnitedStatesLocale();
    ZLocaleSettings::Instance().SetSystemLocaleProvider(&m_locale);
    SetResourcePath(QDir(m_folder.Path()));
    const struct {
        const char* abbreviation;
        const char* decimal;
        bool rightToLeft;
    } languages[] = {{"enu", ".", false}, {"dex", ",", false}, {"arx", ".", true}};
    for (const auto& language : languages) {
        const QString abbreviation = QString::fromLatin1(language.abbreviation);
        EXPECT_TRUE(m_folder.Write(
            QStringLiteral("Strings/Lumetra_%1.txt").arg(abbreviation),
            TestSupport::Utf16StringFile(LanguageLines(
                abbreviation, QString::fromLatin1(language.decimal), language.rightToLeft))));
    }
    Select(QStringLiteral("enu"));
}

ExportLanguages::~ExportLanguages()
{
    Select(QStringLiteral("enu"));
    SetResourcePath(m_resources);
    SetSettingsApplicationName(m_application);
    ZLocaleSettings::Instance().SetSystemLocaleProvider(nullptr);
}

void ExportLanguages::Select(const QString& abbreviation)
{
    ZLocaleSettings::Instance().FindLanguageFiles(abbreviation, false);
    EXPECT_EQ(ZLocaleSettings::Instance().GetLanguageAbbreviation(), abbreviation);
    ZNumberFormatter::UpdateSeparators();
}

ProcessResult RunProgram(const QString& program, const QStringList& arguments)
{
    ProcessResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

ProcessResult RunPython(const QString& script, const QStringList& arguments)
{
    return RunProgram(QStringLiteral("/usr/bin/python3"),
                      QStringList{QStringLiteral("-c"), script} + arguments);
}

ZExportColumn Column(const QString& name, const QString& heading, const QStringList& texts,
                     bool independent, int spec)
{
    ZExportColumn column;
    column.name = name;
    column.heading = heading;
    column.texts = texts;
    column.independent = independent;
    column.spec = spec;
    column.hasSource = true;
    for (const QString& text : texts) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        column.values.append(ok ? value : std::numeric_limits<double>::quiet_NaN());
    }
    return column;
}

ZExportColumn NumberColumn(const QString& name, const QVector<double>& values, int decimals)
{
    ZExportColumn column;
    column.name = name;
    column.hasSource = true;
    column.values = values;
    for (double value : values)
        column.texts.append(std::isnan(value) ? QString() : QString::number(value, 'f', decimals));
    return column;
}

} // namespace ExportTest
