// A saved repository with its value files.
#include "tests/support/data/saved_experiment.h"

#include "data/repository/repository_interface.h"

#include <QDir>
#include <QFile>

namespace TestSupport {

// Takes a snapshot of a repository as XML together with the bytes of the files directly in its
// data folder, so a test can put those files back later. Subfolders and files that cannot be
// opened are left out.
SavedExperiment SavedExperiment::Take(const ZData::IRepository& repository,
                                      const QString& dataFolder)
{
    SavedExperiment saved;
    saved.m_dataFolder = dataFolder;
    QDomElement element = saved.m_document.createElement(QStringLiteral("DataRepository"));
    saved.m_document.appendChild(element);
    repository.Save(element);
    const QDir folder(dataFolder);
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            saved.m_files.insert(name, file.readAll());
    }
    return saved;
}

void SavedExperiment::RestoreFiles() const
{
    const QDir folder(m_dataFolder);
    // Rewrites only the files in the snapshot; files added since stay in the folder.
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        QFile file(folder.filePath(it.key()));
        // Truncating keeps no tail of a file that has grown.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(it.value());
    }
}

} // namespace TestSupport
