// The languages offered are exactly those whose string table is built into the program: a
// language without a table cannot be chosen, and the README says which ones ship.
#include "foundation/locale_settings.h"
#include "foundation/settings.h"
#include "resources/resources.h"
#include "tests/support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QStringList ListedAbbreviations(const ZLocaleSettings& locale)
{
    QStringList abbreviations;
    for (int i = 0; !locale.GetAbbreviationAt(i).isEmpty(); ++i)
        abbreviations << locale.GetAbbreviationAt(i);
    return abbreviations;
}

// "Lumetra_enu.txt" -> "enu", for every table in the tree.
QStringList BuiltInTables()
{
    QStringList abbreviations;
    const QStringList files = QDir(QStringLiteral(":/Resources/Strings"))
                                  .entryList({QStringLiteral("Lumetra_*.txt")}, QDir::Files);
    for (const QString& file : files)
        abbreviations << file.mid(8, file.size() - 12);
    return abbreviations;
}

} // namespace

TEST(BuiltInLanguages, OnlyLanguagesWithABuiltInTableCanBeChosen)
{
    InitLumetraResources();
    const QDir previousResources = GetResourcePath();
    const QString previousApplication = GetSettingsApplicationName();
    SetResourcePath(QDir(QStringLiteral(":/Resources")));
    SetSettingsApplicationName(QStringLiteral("Lumetra"));
    ZLocaleSettings& locale = ZLocaleSettings::Instance();

    EXPECT_EQ(BuiltInTables(), QStringList{QStringLiteral("enu")});

    locale.FindLanguageFiles(QStringLiteral("jpn"), false);
    EXPECT_NE(locale.GetLanguageAbbreviation(), QStringLiteral("jpn"));
    EXPECT_EQ(ListedAbbreviations(locale), BuiltInTables());
    EXPECT_FALSE(locale.SelectLanguageByAbbreviation(QStringLiteral("jpn")));

    locale.FindLanguageFiles(QStringLiteral("enu"), false);
    EXPECT_EQ(locale.GetLanguageAbbreviation(), QStringLiteral("enu"));
    EXPECT_FALSE(locale.IsRightToLeft());

    SetSettingsApplicationName(previousApplication);
    SetResourcePath(previousResources);
}

// The README tells a user which string tables ship, so that "lang-" with another language is not
// taken for a promise: the tables it names are exactly the built-in ones, and a language it names
// only as an example on the command line falls back to English.
TEST(BuiltInLanguages, TheReadmeNamesTheTablesThatShip)
{
    InitLumetraResources();
    QFile readme(qEnvironmentVariable("LUMETRA_SOURCE_DIR") + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll());
    QStringList named;
    QRegularExpressionMatchIterator tables =
        QRegularExpression(QStringLiteral("resources/Strings/Lumetra_([a-z]{3})\\.txt"))
            .globalMatch(text);
    while (tables.hasNext())
        named << tables.next().captured(1);
    named.removeDuplicates();
    named.sort();
    QStringList shipped = BuiltInTables();
    shipped.sort();
    EXPECT_EQ(named, shipped);

    const QDir previousResources = GetResourcePath();
    const QString previousApplication = GetSettingsApplicationName();
    SetResourcePath(QDir(QStringLiteral(":/Resources")));
    SetSettingsApplicationName(QStringLiteral("Lumetra"));
    ZLocaleSettings& locale = ZLocaleSettings::Instance();
    QRegularExpressionMatchIterator examples =
        QRegularExpression(QStringLiteral("`lang-([a-z]{3})`")).globalMatch(text);
    int seen = 0;
    while (examples.hasNext()) {
        const QString example = examples.next().captured(1);
        ++seen;
        locale.FindLanguageFiles(example, false);
        const QString started = locale.GetLanguageAbbreviation();
        EXPECT_TRUE(started == example || started == QLatin1String("enu")) << example.toStdString();
        // A language that would not start as asked is one the README says falls back.
        if (started != example) {
            EXPECT_TRUE(text.simplified().contains(QStringLiteral("falls back to English")))
                << example.toStdString();
        }
    }
    EXPECT_GE(seen, 1);
    locale.FindLanguageFiles(QStringLiteral("enu"), false);
    SetSettingsApplicationName(previousApplication);
    SetResourcePath(previousResources);
}
