#include "tests/experiment/export/export_fixture.h"

#include "foundation/label_utils.h"
#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/settings.h"
#include "tests/support/string_file.h"

#include <QFile>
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
    } languages[] = {
        {"enu", ".", false}, {"dex", ",", false}, {"arx", ".", true}, {"ara", "\u066B", true}};
    for (const auto& language : languages) {
        const QString abbreviation = QString::fromLatin1(language.abbreviation);
        EXPECT_TRUE(m_folder.Write(
            QStringLiteral("Strings/Lumetra_%1.txt").arg(abbreviation),
            TestSupport::Utf16StringFile(LanguageLines(
                abbreviation, QString::fromUtf8(language.decimal), language.rightToLeft))));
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

BracketedUnits::BracketedUnits() : m_previous(GetSingleLineNameAndUnitPattern())
{
    SetSingleLineNameAndUnitPattern(QStringLiteral("%1 [%2]"));
}

BracketedUnits::~BracketedUnits()
{
    SetSingleLineNameAndUnitPattern(m_previous);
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

QString WriteGpxSchema(const QString& folder)
{
    // Written for these tests from the structure GPX 1.1 publishes; anything the exporter does
    // not write is left out, so a file valid here is valid GPX 1.1.
    static const char schema[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema"
            xmlns="http://www.topografix.com/GPX/1/1"
            targetNamespace="http://www.topografix.com/GPX/1/1"
            elementFormDefault="qualified">
  <xsd:element name="gpx" type="gpxType"/>
  <xsd:complexType name="gpxType">
    <xsd:sequence>
      <xsd:element name="metadata" type="metadataType" minOccurs="0"/>
      <xsd:element name="trk" type="trkType" minOccurs="0" maxOccurs="unbounded"/>
    </xsd:sequence>
    <xsd:attribute name="version" type="xsd:string" use="required" fixed="1.1"/>
    <xsd:attribute name="creator" type="xsd:string" use="required"/>
  </xsd:complexType>
  <xsd:complexType name="metadataType">
    <xsd:sequence>
      <xsd:element name="name" type="xsd:string" minOccurs="0"/>
      <xsd:element name="desc" type="xsd:string" minOccurs="0"/>
      <xsd:element name="author" type="personType" minOccurs="0"/>
    </xsd:sequence>
  </xsd:complexType>
  <xsd:complexType name="personType">
    <xsd:sequence>
      <xsd:element name="name" type="xsd:string" minOccurs="0"/>
      <xsd:element name="email" type="emailType" minOccurs="0"/>
      <xsd:element name="link" type="linkType" minOccurs="0"/>
    </xsd:sequence>
  </xsd:complexType>
  <xsd:complexType name="emailType">
    <xsd:attribute name="id" type="xsd:string" use="required"/>
    <xsd:attribute name="domain" type="xsd:string" use="required"/>
  </xsd:complexType>
  <xsd:complexType name="linkType">
    <xsd:sequence>
      <xsd:element name="text" type="xsd:string" minOccurs="0"/>
      <xsd:element name="type" type="xsd:string" minOccurs="0"/>
    </xsd:sequence>
    <xsd:attribute name="href" type="xsd:anyURI" use="required"/>
  </xsd:complexType>
  <xsd:complexType name="trkType">
    <xsd:sequence>
      <xsd:element name="name" type="xsd:string" minOccurs="0"/>
      <xsd:element name="cmt" type="xsd:string" minOccurs="0"/>
      <xsd:element name="desc" type="xsd:string" minOccurs="0"/>
      <xsd:element name="trkseg" type="trksegType" minOccurs="0" maxOccurs="unbounded"/>
    </xsd:sequence>
  </xsd:complexType>
  <xsd:complexType name="trksegType">
    <xsd:sequence>
      <xsd:element name="trkpt" type="wptType" minOccurs="0" maxOccurs="unbounded"/>
    </xsd:sequence>
  </xsd:complexType>
  <xsd:complexType name="wptType">
    <xsd:sequence>
      <xsd:element name="ele" type="xsd:decimal" minOccurs="0"/>
      <xsd:element name="time" type="xsd:dateTime" minOccurs="0"/>
      <xsd:element name="name" type="xsd:string" minOccurs="0"/>
      <xsd:element name="cmt" type="xsd:string" minOccurs="0"/>
      <xsd:element name="desc" type="xsd:string" minOccurs="0"/>
    </xsd:sequence>
    <xsd:attribute name="lat" type="latitudeType" use="required"/>
    <xsd:attribute name="lon" type="longitudeType" use="required"/>
  </xsd:complexType>
  <xsd:simpleType name="latitudeType">
    <xsd:restriction base="xsd:decimal">
      <xsd:minInclusive value="-90.0"/>
      <xsd:maxInclusive value="90.0"/>
    </xsd:restriction>
  </xsd:simpleType>
  <xsd:simpleType name="longitudeType">
    <xsd:restriction base="xsd:decimal">
      <xsd:minInclusive value="-180.0"/>
      <xsd:maxExclusive value="180.0"/>
    </xsd:restriction>
  </xsd:simpleType>
</xsd:schema>
)";
    const QString path = folder + QStringLiteral("/gpx-1.1-subset.xsd");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(schema) != qint64(sizeof(schema) - 1))
        return QString();
    return path;
}

ProcessResult ValidateGpx(const QString& path, const QString& schemaFolder)
{
    return RunProgram(QStringLiteral("xmllint"),
                      {QStringLiteral("--noout"), QStringLiteral("--schema"),
                       WriteGpxSchema(schemaFolder), path});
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
