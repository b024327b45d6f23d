// Settings files and the folder registry: where settings land, what each use sees, the
// experiment's sub-folders and file paths, the shared resource folder and the log lines.
#include "foundation/settings.h"
#include "platform/settings_folder.h"
#include "tests/support/log_capture.h"
#include "tests/support/settings_folders.h"
#include "tests/support/temp_folder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() : m_folders(m_temp.FilePath(QStringLiteral("settings")))
    {
        m_organisation = QCoreApplication::organizationName();
        m_application = GetSettingsApplicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("VARNIC scientific"));
        SetSettingsApplicationName(QStringLiteral("Lumetra"));
    }
    ~SettingsTest() override
    {
        QCoreApplication::setOrganizationName(m_organisation);
        SetSettingsApplicationName(m_application);
    }

    TestSupport::TempFolder m_temp;
    TestSupport::SettingsFolders m_folders;
    QString m_organisation;
    QString m_application;
};

} // namespace

TEST_F(SettingsTest, EachUseSeesWhatAnEarlierUseWrote)
{
    {
        ZSettings settings(0);
        settings.setValue(QStringLiteral("Language"), QStringLiteral("dex"));
    }
    {
        ZSettings settings(0);
        EXPECT_EQ(settings.value(QStringLiteral("Language")).toString(), QStringLiteral("dex"));
        EXPECT_EQ(settings.value(QStringLiteral("SaveToFolder"), QStringLiteral("none")).toString(),
                  QStringLiteral("none"));
        EXPECT_EQ(settings.fileName(),
                  m_folders.UserFolder() + QStringLiteral("/VARNIC scientific/Lumetra.ini"));
    }
    QFile file(m_folders.UserFolder() + QStringLiteral("/VARNIC scientific/Lumetra.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Language=dex"));
}

TEST_F(SettingsTest, SystemScopeIsWritableOnceRedirected)
{
    const QString folder = m_temp.FilePath(QStringLiteral("shared"));
    EXPECT_EQ(Platform::UseWritableSystemSettingsFolder(folder), folder);
    {
        ZSettings settings(1);
        EXPECT_EQ(settings.fileName(), folder + QStringLiteral("/VARNIC scientific/Lumetra.ini"));
        settings.setValue(QStringLiteral("AppVersion"), QStringLiteral("1.2"));
        settings.sync();
        EXPECT_EQ(settings.status(), QSettings::NoError);
    }
    QFile file(folder + QStringLiteral("/VARNIC scientific/Lumetra.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("AppVersion=1.2"));
    EXPECT_FALSE(QFileInfo::exists(m_folders.UserFolder() +
                                   QStringLiteral("/VARNIC scientific/Lumetra.ini")));
}

TEST_F(SettingsTest, SettersWriteTheirLogLines)
{
    const QString common = m_temp.FilePath(QStringLiteral("common app"));
    const QString staging = m_temp.FilePath(QStringLiteral("work"));
    const QString commonResources = QStringLiteral("/opt/lumetra/../CommonResources");

    TestSupport::LogCapture log;
    SetCommonAppPath(QDir(common));
    SetResourcePath(QDir(QStringLiteral(":/Resources")));
    SetCommonResourcePath(commonResources);
    SetExperimentStagingPath(QDir(staging));

    const QStringList expected = {
        QStringLiteral("Common App Path  \"%1\"").arg(common),
        QStringLiteral("Resource Path \":/Resources\""),
        QStringLiteral("Common Resource Path \"%1\"").arg(commonResources),
        QStringLiteral("Experiment Staging Path \"%1\"").arg(staging),
    };
    EXPECT_EQ(log.Texts(QtDebugMsg), expected);
    EXPECT_EQ(GetCommonAppPath().absolutePath(), common);
    EXPECT_EQ(GetResourcePath().absolutePath(), QStringLiteral(":/Resources"));
    EXPECT_EQ(GetCommonResourcePath(), commonResources);
}

TEST_F(SettingsTest, ExperimentSubfoldersAndFilePaths)
{
    const QString staging = m_temp.FilePath(QStringLiteral("work"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/kept.tmp"), "values"));
    SetExperimentStagingPath(QDir(staging));

    CreateExperimentFolders();
    for (const char* name : {"data", "images", "videos"})
        EXPECT_TRUE(QFileInfo(staging + QLatin1Char('/') + QLatin1String(name)).isDir()) << name;
    EXPECT_EQ(m_temp.Read(QStringLiteral("work/data/kept.tmp")), QByteArray("values"));

    struct Case {
        int type;
        const char* name;
        const char* subfolder;
        const char* relativeFile;
    };
    const Case cases[] = {
        {1, "images", "/images", "images/a.png"},
        {2, "data", "/data", "data/a.png"},
        {3, "videos", "/videos", "videos/a.png"},
        {0, "", "", "a.png"},
        {7, "", "", "a.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetExperimentSubfolderName(c.type), QLatin1String(c.name)) << c.type;
        EXPECT_EQ(GetExperimentSubfolder(c.type).absolutePath(),
                  staging + QLatin1String(c.subfolder))
            << c.type;
        const QString relative = GetExperimentFilePath(c.type, QStringLiteral("a.png"));
        EXPECT_EQ(relative, QLatin1String(c.relativeFile)) << c.type;
        EXPECT_EQ(GetAbsoluteFilePath(relative), staging + QLatin1Char('/') + relative) << c.type;
    }
    EXPECT_EQ(GetAbsoluteFilePath(QStringLiteral("/elsewhere/b.png")),
              QStringLiteral("/elsewhere/b.png"));
    // Not a path into the program's resources.
    EXPECT_EQ(GetAbsoluteFilePath(QStringLiteral(":/b.png")), staging + QStringLiteral("/:/b.png"));
}

TEST_F(SettingsTest, DocumentsNameOnlyPlainFilesOfTheDataFolder)
{
    const QString staging = m_temp.FilePath(QStringLiteral("work"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/kept.tmp"), "values"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("secret.tmp"), "elsewhere"));
    ASSERT_TRUE(QFile::link(m_temp.FilePath(QStringLiteral("secret.tmp")),
                            staging + QStringLiteral("/data/link.tmp")));
    SetExperimentStagingPath(QDir(staging));

    const std::pair<const char*, const char*> accepted[] = {
        {"data/kept.tmp", "data/kept.tmp"},
        {"data/SpecCal_00000000000012ab_7.tmp", "data/SpecCal_00000000000012ab_7.tmp"},
        {"data\\Z_0000002a_3.tmp", "data/Z_0000002a_3.tmp"},
        {"data/./kept.tmp", "data/kept.tmp"},
        {"data/sub/../kept.tmp", "data/kept.tmp"},
    };
    for (const auto& [name, checked] : accepted)
        EXPECT_EQ(CheckedDataFolderFileName(QString::fromLatin1(name)), QLatin1String(checked))
            << name;

    const char* refused[] = {
        "",
        "data",
        "data/",
        "data/.",
        "data/..",
        "data/../../secret.tmp",
        "data\\..\\secret.tmp",
        "data/sub/kept.tmp",
        "../secret.tmp",
        "kept.tmp",
        "images/kept.tmp",
        "database/kept.tmp",
        "C:\\Windows\\kept.tmp",
        "data/link.tmp",
    };
    for (const char* name : refused)
        EXPECT_TRUE(CheckedDataFolderFileName(QString::fromLatin1(name)).isEmpty()) << name;
    EXPECT_TRUE(CheckedDataFolderFileName(staging + QStringLiteral("/data/kept.tmp")).isEmpty())
        << "an absolute path, even into the data folder";
}

TEST_F(SettingsTest, RelativePathsStayInsideTheirFolder)
{
    const QString folder = m_temp.FilePath(QStringLiteral("work"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/kept.tmp"), "values"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("secret.tmp"), "elsewhere"));
    ASSERT_TRUE(QFile::link(m_temp.FilePath(QStringLiteral("secret.tmp")),
                            folder + QStringLiteral("/data/link.tmp")));
    ASSERT_TRUE(QFile::link(m_temp.Path(), folder + QStringLiteral("/up")));

    const std::pair<const char*, const char*> accepted[] = {
        {"main.xml", "main.xml"},
        {"data/kept.tmp", "data/kept.tmp"},
        {"data\\new.tmp", "data/new.tmp"},
        {"./images//a.png", "images/a.png"},
        {"a/../b", "b"},
        {"data/", "data"},
        {"..x/y", "..x/y"},
        {"a/:/x", "a/:/x"},
    };
    for (const auto& [name, checked] : accepted) {
        EXPECT_EQ(CheckedRelativePath(QString::fromLatin1(name), folder), QLatin1String(checked))
            << name;
        EXPECT_EQ(CheckedRelativePath(QString::fromLatin1(name), QString()), QLatin1String(checked))
            << name;
    }

    // A leading ':' once cleaned would make Qt read the program's own resources.
    const char* refused[] = {"",          ".",     "./",  "..",    "../x",         "/abs",
                             "a/../../x", "C:\\x", "c:x", "..\\x", "data/../../x", "\\abs",
                             ":",         "./:",   ":/x", "a/../:x"};
    for (const char* name : refused) {
        EXPECT_TRUE(CheckedRelativePath(QString::fromLatin1(name), folder).isEmpty()) << name;
        EXPECT_TRUE(CheckedRelativePath(QString::fromLatin1(name), QString()).isEmpty()) << name;
    }
    // A link below the folder, as the file or on the way to it, could lead anywhere.
    for (const char* name : {"data/link.tmp", "up/secret.tmp", "up"})
        EXPECT_TRUE(CheckedRelativePath(QString::fromLatin1(name), folder).isEmpty()) << name;
}

TEST_F(SettingsTest, ADataFolderThatIsALinkLeadsNowhere)
{
    ASSERT_TRUE(m_temp.Write(QStringLiteral("elsewhere/secret.tmp"), "not the experiment's"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/images/kept.png"), "image"));
    const QString staging = m_temp.FilePath(QStringLiteral("work"));
    SetExperimentStagingPath(QDir(staging));

    struct Case {
        const char* target; // what "data" links to
        bool toFolder;
    };
    const Case cases[] = {
        {"elsewhere", true},
        {"work/images", true},
        {"work", true},
        {"nowhere", false}, // a dangling link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const QString link = staging + QStringLiteral("/data");
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(m_temp.FilePath(QLatin1String(c.target)), link));
        EXPECT_EQ(QFileInfo(link).isDir(), c.toFolder);
        for (const char* name : {"data/secret.tmp", "data/kept.png", "data/new.tmp"})
            EXPECT_TRUE(CheckedDataFolderFileName(QString::fromLatin1(name)).isEmpty()) << name;
    }

    // The working folder itself may be reached through a link; its own data folder is fine.
    QFile::remove(staging + QStringLiteral("/data"));
    ASSERT_TRUE(QDir(staging).mkdir(QStringLiteral("data")));
    ASSERT_TRUE(QFile::link(staging, m_temp.FilePath(QStringLiteral("alias"))));
    SetExperimentStagingPath(QDir(m_temp.FilePath(QStringLiteral("alias"))));
    EXPECT_EQ(CheckedDataFolderFileName(QStringLiteral("data/new.tmp")),
              QStringLiteral("data/new.tmp"));
}

TEST_F(SettingsTest, CommonResourcesBesideTheProgramOrInTheSharedFolder)
{
    ASSERT_TRUE(m_temp.Write(QStringLiteral("with/Resources/datasheets.xml"), "<x/>"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("file/Resources"), "not a folder"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("without/Lumetra"), "program"));

    struct Case {
        const char* programFolder;
        const char* expectedSuffix;
    };
    const Case cases[] = {
        {"with", "/with/Resources"},
        {"without", "/without/../CommonResources"},
        {"file", "/file/../CommonResources"},
    };
    for (const Case& c : cases) {
        const QString program = m_temp.FilePath(QLatin1String(c.programFolder));
        EXPECT_EQ(FindCommonResourcePath(program), m_temp.Path() + QLatin1String(c.expectedSuffix))
            << c.programFolder;
    }
}
