#include "tests/datasheets/catalog_fixture.h"

#include "datasheets/foundation_links.h"

namespace TestSupport {

CatalogFixture::CatalogFixture() : CatalogFixture(QString()) {}

CatalogFixture::CatalogFixture(const QString& commonResourceFolder)
    : m_resourceFolder(commonResourceFolder.isEmpty() ? m_folder.FilePath(QStringLiteral("res"))
                                                      : commonResourceFolder),
      m_previousFolder(DatasheetLinks::CommonResourceFolder())
{
    strings.SetCatalog(&catalog);
    DatasheetLinks::SetCommonResourceFolder(m_resourceFolder);
}

CatalogFixture::~CatalogFixture()
{
    DatasheetLinks::SetCommonResourceFolder(m_previousFolder);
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
