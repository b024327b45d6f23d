/*
 * Redirects the process-wide common resource path to a folder of test files while a fixture lives,
 * so that a catalogue reads what the test wrote. Construction makes English current, gives the
 * strings object its catalogue and then switches the path; destruction puts the earlier path back.
 * A test writes its files first and calls the catalogue's load itself afterwards.
 */
#include "tests/datasheets/catalog_fixture.h"

#include "foundation/locale_settings.h"
#include "foundation/settings.h"
#include "resources/resources.h"

namespace TestSupport {
namespace {

// The catalogue's load reads the strings of the current language: make it English, from the
// program's built-in English string file.
void MakeEnglishCurrent()
{
    if (ZLocaleSettings::Instance().GetLanguageAbbreviation() == QLatin1String("enu"))
        return;
    InitLumetraResources();
    // Application name and resource path are global settings, changed just for the language
    // search; their old values are kept here and set again after it.
    const QString application = GetSettingsApplicationName();
    const QDir resources = GetResourcePath();
    SetSettingsApplicationName(QStringLiteral("Lumetra"));
    SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZLocaleSettings::Instance().FindLanguageFiles(QStringLiteral("enu"), true);
    SetResourcePath(resources);
    SetSettingsApplicationName(application);
}

} // namespace

CatalogFixture::CatalogFixture() : CatalogFixture(QString()) {}

// m_resourceFolder is built from m_folder, so m_folder must stay declared first.
CatalogFixture::CatalogFixture(const QString& commonResourceFolder)
    : m_resourceFolder(commonResourceFolder.isEmpty() ? m_folder.FilePath(QStringLiteral("res"))
                                                      : commonResourceFolder),
      m_previousFolder(GetCommonResourcePath())
{
    MakeEnglishCurrent();
    strings.SetCatalog(&catalog);
    SetCommonResourcePath(m_resourceFolder);
}

CatalogFixture::~CatalogFixture()
{
    SetCommonResourcePath(m_previousFolder);
}

void CatalogFixture::WriteCatalog(const QByteArray& xml) const
{
    m_folder.Write(QStringLiteral("res/Sensors/datasheets.xml"), xml);
}

void CatalogFixture::WriteStrings(const QString& language, const QByteArray& text) const
{
    m_folder.Write(QStringLiteral("res/Sensors/DatasheetStrings_%1.txt").arg(language), text);
}

QByteArray CatalogFixture::Document(const QByteArray& body)
{
    return QByteArrayLiteral("<?xml version=\"1.0\"?>\n<Datasheets>\n") + body +
           QByteArrayLiteral("\n</Datasheets>\n");
}

} // namespace TestSupport
