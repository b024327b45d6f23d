// The languages offered are exactly those whose string table is built into the program: a
// language without a table cannot be chosen.
#include "foundation/locale_settings.h"
#include "foundation/settings.h"
#include "resources/resources.h"
#include "tests/support/qt_print.h"

#include <QDir>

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
