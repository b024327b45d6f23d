// The application's folders form layers: each includes only the folders listed after it in the
// library's description, so that none reaches up into one that uses it.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString SourceFolder()
{
    return qEnvironmentVariable("LUMETRA_SOURCE_DIR");
}

QString ReadSource(const QString& relative)
{
    QFile file(SourceFolder() + QLatin1Char('/') + relative);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The folders of the app library in the order its description lists them.
QStringList AppFolders()
{
    const QString description = ReadSource(QStringLiteral("app/CMakeLists.txt"));
    const QRegularExpression dirs(QStringLiteral("DIRS([^A-Z]*)DEPS"));
    return dirs.match(description).captured(1).simplified().split(QLatin1Char(' '),
                                                                   Qt::SkipEmptyParts);
}

TEST(FolderLayers, EachAppFolderIncludesOnlyTheFoldersBelowIt)
{
    ASSERT_FALSE(SourceFolder().isEmpty());
    const QStringList folders = AppFolders();
    ASSERT_TRUE(folders.contains(QStringLiteral("app/shell/dialogs")));
    ASSERT_TRUE(folders.contains(QStringLiteral("app/shell/toolbars")));
    const QRegularExpression include(QStringLiteral("#include \"(app/[^\"]+)/[^/\"]+\""));
    QStringList upward;
    int sources = 0;
    for (int layer = 0; layer < folders.size(); ++layer) {
        const QDir folder(SourceFolder() + QLatin1Char('/') + folders[layer]);
        for (const QString& name : folder.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                                                    QDir::Files)) {
            ++sources;
            const QString source = folders[layer] + QLatin1Char('/') + name;
            for (auto found = include.globalMatch(ReadSource(source)); found.hasNext();) {
                const QString included = found.next().captured(1);
                const int below = folders.indexOf(included);
                if (included != folders[layer] && below < layer)
                    upward << source + QStringLiteral(" includes ") + included;
            }
        }
    }
    EXPECT_GT(sources, 100);
    EXPECT_EQ(upward, QStringList());
}

} // namespace
