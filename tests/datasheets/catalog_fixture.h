// A datasheet catalogue with its own strings object, reading "datasheets.xml" and strings
// files that a test writes into a temporary common resource folder.
#pragma once

#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "tests/support/temp_folder.h"

#include <QByteArray>
#include <QString>

namespace TestSupport {

class CatalogFixture {
public:
    // Points the common resource folder at a temporary folder (or at the given one) for the
    // fixture's lifetime.
    CatalogFixture();
    explicit CatalogFixture(const QString& commonResourceFolder);
    ~CatalogFixture();
    CatalogFixture(const CatalogFixture&) = delete;
    CatalogFixture& operator=(const CatalogFixture&) = delete;

    QString ResourceFolder() const { return m_resourceFolder; }
    // Writes "Sensors/datasheets.xml" and "Sensors/DatasheetStrings_<language>.txt".
    void WriteCatalog(const QByteArray& xml) const;
    void WriteStrings(const QString& language, const QByteArray& text) const;
    // A catalogue document: the given body inside a root element.
    static QByteArray Document(const QByteArray& body);

    ZDatasheetStrings strings;
    ZDatasheetCatalog catalog{&strings};

private:
    TempFolder m_folder;
    QString m_resourceFolder;
    QString m_previousFolder;
};

} // namespace TestSupport
