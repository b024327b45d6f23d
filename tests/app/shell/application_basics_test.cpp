// The program's version texts, its command line and the tab titles in the language's digits.
#include "app/core/application_version.h"
#include "app/core/tab_titles.h"
#include "app/shell/command_line.h"
#include "app/shell/spectrometer_app_core.h"
#include "foundation/string_ids.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/app/shell/shell_languages.h"
#include "tests/support/wait.h"
#include "tests/support/temp_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(ApplicationVersion, PartsAreReadAsDecimalsWithMissingAndBadPartsZero)
{
    const struct {
        const char* text;
        int major, minor, patch, build;
    } cases[] = {
        {"3.1", 3, 1, 0, 0},     {"2..7", 2, 0, 7, 0},      {"2.5.0.4", 2, 5, 0, 4},
        {"2.x.1", 2, 0, 1, 0},   {"1.2.3.4.5", 1, 2, 3, 4}, {"", 0, 0, 0, 0},
        {"010.08", 10, 8, 0, 0},
    };
    for (const auto& c : cases) {
        const ApplicationVersion version = ParseApplicationVersion(QString::fromLatin1(c.text));
        EXPECT_EQ(version.major, c.major) << c.text;
        EXPECT_EQ(version.minor, c.minor) << c.text;
        EXPECT_EQ(version.patch, c.patch) << c.text;
        EXPECT_EQ(version.build, c.build) << c.text;
    }
}

TEST(ApplicationVersion, TheProgramIsVersion2504AndDocumentsRecordThreeParts)
{
    EXPECT_EQ(FormatApplicationVersion(), QStringLiteral("2.5.0.4"));
    EXPECT_EQ(GetFileVersion(), QStringLiteral("2.5.0.4"));
    const QString previous = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(GetFileVersion());
    EXPECT_EQ(ShortApplicationVersion(), QStringLiteral("2.5.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1"));
    EXPECT_EQ(ShortApplicationVersion(), QStringLiteral("3.1.0"));
    QCoreApplication::setApplicationVersion(previous);
}

class CommandLineTest : public ::testing::Test {
protected:
    CommandLineTest()
    {
        for (const char* name : {"a.lmx", "B.LMX", "a.lmx.bak"}) {
            QFile file(folder.FilePath(QString::fromLatin1(name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_TRUE(QDir().mkpath(folder.FilePath(QStringLiteral("box.lmx"))));
    }

    CommandLineOptions Parse(const QStringList& arguments) const
    {
        return ParseCommandLine(QStringList{QStringLiteral("/opt/lumetra/lumetra")} + arguments,
                                QStringLiteral(".lmx"));
    }
    QString Path(const char* name) const { return folder.FilePath(QString::fromLatin1(name)); }

    TestSupport::TempFolder folder;
};

// A document is found with or without the open prefix and with or without its extension, as
// File > Open finds it; a name that finds none is kept to be said, never dropped without a word.
TEST_F(CommandLineTest, DocumentsAreFoundWithOrWithoutPrefixAndExtensionOrSaidMissing)
{
    const struct {
        QStringList arguments;
        QString document;
        QString missing;
    } cases[] = {
        {{Path("a.lmx")}, Path("a.lmx"), QString()},
        {{QStringLiteral("-Open:") + Path("a.lmx")}, Path("a.lmx"), QString()},
        {{QStringLiteral("-open:") + Path("a.lmx")}, Path("a.lmx"), QString()},
        {{Path("B.LMX")}, Path("B.LMX"), QString()},
        {{Path("a")}, Path("a.lmx"), QString()},
        {{QStringLiteral("-Open:") + Path("a")}, Path("a.lmx"), QString()},
        {{Path("B")}, QString(), Path("B")},
        // A file of that very name, which the open judges and refuses with its own word.
        {{Path("a.lmx.bak")}, Path("a.lmx.bak"), QString()},
        {{Path("missing.lmx")}, QString(), Path("missing.lmx")},
        // A folder is there and goes to the open, which says it is a folder, not missing.
        {{Path("box.lmx")}, Path("box.lmx"), QString()},
        {{Path("box")}, Path("box.lmx"), QString()},
        {{Path("missing")}, QString(), Path("missing")},
        {{QStringLiteral("-Open:") + Path("missing")}, QString(), Path("missing")},
        {{Path("a.lmx"), Path("B.LMX")}, Path("B.LMX"), QString()},
        {{Path("a.lmx"), Path("missing.lmx")}, Path("a.lmx"), Path("missing.lmx")},
        // Switches, Qt's own and those written wrongly, name no document.
        {{QStringLiteral("-style"), QStringLiteral("StringID"), QStringLiteral("stringid"),
          QStringLiteral("lang-de"), QStringLiteral("lang-dex")},
         QString(),
         QString()},
        {{}, QString(), QString()},
    };
    for (const auto& c : cases) {
        const CommandLineOptions options = Parse(c.arguments);
        EXPECT_EQ(options.document, c.document) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(options.missingDocument, c.missing) << c.arguments.join(' ').toStdString();
    }
}

TEST_F(CommandLineTest, StringIdsAndLanguageSwitches)
{
    const struct {
        QStringList arguments;
        bool stringIds;
        QString language;
    } cases[] = {
        {{QStringLiteral("StringID")}, true, QString()},
        {{QStringLiteral("stringid")}, false, QString()},
        {{QStringLiteral("lang-dex")}, false, QStringLiteral("dex")},
        {{QStringLiteral("/lang-x/lang-jpn")}, false, QStringLiteral("jpn")},
        {{QStringLiteral("lang-de")}, false, QString()},
        {{QStringLiteral("lang-deux")}, false, QString()},
        {{QStringLiteral("StringID"), QStringLiteral("lang-arx")}, true, QStringLiteral("arx")},
    };
    for (const auto& c : cases) {
        const CommandLineOptions options = Parse(c.arguments);
        EXPECT_EQ(options.showStringIds, c.stringIds) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(options.language, c.language) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(options.document.isEmpty());
    }
}

TEST_F(CommandLineTest, TheCoreTakesTheCommandLineAndOpensTheDocumentASecondLater)
{
    ShellTest::ShellLanguages languages;
    languages.SetLanguageSetting(QStringLiteral("dex"));
    SpectrometerAppCore core(QStringList{QStringLiteral("lumetra"), QStringLiteral("StringID"),
                                         QStringLiteral("lang-jpn"), Path("a.lmx")});
    EXPECT_TRUE(core.ShowsStringIds());
    EXPECT_EQ(core.LanguageOverride(), QStringLiteral("jpn"));
    EXPECT_EQ(core.CommandLineDocument(), Path("a.lmx"));
    EXPECT_TRUE(core.IsOpenFilePending());

    SpectrometerAppCore plain(QStringList{QStringLiteral("lumetra")});
    EXPECT_FALSE(plain.IsOpenFilePending());
    EXPECT_TRUE(plain.LanguageOverride().isEmpty());
}

// A name that finds no document is said once the program runs, naming what was given.
TEST_F(CommandLineTest, TheCoreSaysWhenTheNamedDocumentIsNotThere)
{
    ShellTest::ShellLanguages languages;
    ShellTest::ScriptedPrompts prompts;
    prompts.Queue(0);
    SpectrometerAppCore core(QStringList{QStringLiteral("lumetra"), Path("trial8")});
    EXPECT_TRUE(core.CommandLineDocument().isEmpty());
    ASSERT_TRUE(core.IsOpenFilePending());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !core.IsOpenFilePending(); }, 5000));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown.first().message,
              ShellTest::StringText(STR_DOCUMENT_NOT_FOUND_MESSAGE)
                  .arg(QDir::toNativeSeparators(Path("trial8"))));
}

TEST(TabTitles, FluorescenceDigitsFollowTheLanguage)
{
    ShellTest::ShellLanguages languages;
    const QString violet = QString::fromUtf8("\u0664\u0660\u0665");
    const QString green = QString::fromUtf8("\u0665\u0660\u0660");
    const int ids[] = {STR_ANALYZE_PAGE_TAB1_TITLE, STR_ANALYZE_PAGE_TAB2_TITLE,
                       STR_ANALYZE_PAGE_TAB3_TITLE, STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_GREEN,
                       STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_VIOLET};
    QStringList western;
    for (int id : ids)
        western << TabTitleString(id);
    EXPECT_EQ(western[1], QStringLiteral("Fluorescence (405 nm)"));

    languages.Select(QStringLiteral("arx"), true);
    const QStringList native = {
        TabTitleString(ids[0]), TabTitleString(ids[1]),
        TabTitleString(ids[2]), TabTitleString(ids[3]),
        TabTitleString(ids[4])};
    EXPECT_EQ(native[0], western[0]);
    EXPECT_EQ(native[1], QString(western[1]).replace(QStringLiteral("405"), violet));
    EXPECT_EQ(native[2], QString(western[2]).replace(QStringLiteral("500"), green));
    EXPECT_EQ(native[3], QString(western[3]).replace(QStringLiteral("500"), green));
    EXPECT_EQ(native[4], QString(western[4]).replace(QStringLiteral("405"), violet));
    EXPECT_NE(native[1], western[1]);
}

} // namespace
