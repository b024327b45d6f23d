// The repository saved as a document would hold it: its "DataRepository" element and a copy of
// the value files it names, which the document carries while the experiment is closed and puts
// back into the working folder when it is opened again.
#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QMap>
#include <QString>

namespace ZData {
class IRepository;
}

namespace TestSupport {

class SavedExperiment {
public:
    // Saves the repository and copies every file of the data folder.
    static SavedExperiment Take(const ZData::IRepository& repository, const QString& dataFolder);

    // Writes the copied files back (after the repository was cleared and removed its own).
    void RestoreFiles() const;
    QDomElement Element() const { return m_document.documentElement(); }

private:
    QDomDocument m_document;
    QString m_dataFolder;
    QMap<QString, QByteArray> m_files;
};

} // namespace TestSupport
