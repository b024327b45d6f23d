// The temporary experiment working folder of the value-file tests.
#include "tests/support/working_folder.h"

#include "foundation/settings.h"

#include <QDir>
#include <QFile>

namespace TestSupport {

WorkingFolderTest::WorkingFolderTest() : m_work(m_temp.FilePath(QStringLiteral("work")))
{
    QDir().mkpath(m_work);
    SetExperimentStagingPath(QDir(m_work));
    CreateExperimentFolders();
}

QString WorkingFolderTest::DataPath(const QString& name) const
{
    return m_work + QStringLiteral("/data/") + name;
}

QString WorkingFolderTest::AbsolutePath(const QString& relative) const
{
    return m_work + QLatin1Char('/') + relative;
}

QByteArray WorkingFolderTest::ReadFile(const QString& relative) const
{
    QFile file(AbsolutePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool WorkingFolderTest::Exists(const QString& relative) const
{
    return QFile::exists(AbsolutePath(relative));
}

} // namespace TestSupport
