// Rewriting the style sheet for the language, and installing it.
#include "app/shell/language_font_scale.h"
#include "app/shell/style_sheet.h"
#include "tests/app/shell/shell_languages.h"

#include <QApplication>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

struct SheetSizes {
    const char* big;
    const char* small;
    const char* menu;
    const char* footer;
    const char* badge;
};

// A sheet with two sizes before the menu rules (one of them no number) and three from them on,
// and the menu items' padding; mirrored, the padding stands on the left without its marker.
QString Sheet(const SheetSizes& sizes, bool mirrored)
{
    const QString padding = mirrored ? QStringLiteral("    padding-left:50px;\n")
                                     : QStringLiteral("    /* PAD_FIX: mirrored for right-to-left "
                                                      "languages */\n"
                                                      "    padding-right:50px;\n");
    return QStringLiteral("QToolButton {\n"
                          "font-size:%1pt;\n"
                          "}\n"
                          "QLabel {\n"
                          "    font-size: %2pt;\n"
                          "}\n"
                          "#Weird {\n"
                          "font-size:largept;\n"
                          "}\n"
                          "/*** QMenu styling ***/\n"
                          "QMenu {\n"
                          "    font-size:%3pt;\n"
                          "}\n"
                          "QMenu::item {\n")
               .arg(QString::fromLatin1(sizes.big), QString::fromLatin1(sizes.small),
                    QString::fromLatin1(sizes.menu)) +
           padding +
           QStringLiteral("}\n"
                          "#Footer {\n"
                          "    font-size:%1pt;\n"
                          "}\n"
                          "#Badge {\n"
                          "    font-size:%2pt;\n"
                          "}\n")
               .arg(QString::fromLatin1(sizes.footer), QString::fromLatin1(sizes.badge));
}

// The sheet as rewritten: `big` and `small` the two sizes before the menu rules, `menu` every
// size from the menu rules on; the reader's last, empty line is written as well.
QString Rewritten(const char* big, const char* small, const char* menu, bool mirrored)
{
    return Sheet({big, small, menu, menu, menu}, mirrored) + QLatin1Char('\n');
}

QString Scaled(const QString& sheet)
{
    QString input = sheet;
    QTextStream stream(&input, QIODevice::ReadOnly);
    QString output;
    ScaleStyleSheet(stream, CurrentLanguageFontScale(), output);
    return output;
}

TEST(StyleSheet, FontSizesScaleForTheLanguageAndMenusTakeOneSize)
{
    ShellTest::ShellLanguages languages;
    const struct {
        const char* language;
        QString expected;
    } cases[] = {
        {"enu", Rewritten("18", "8", "12", false)},
        {"kor", Rewritten("18", "8", "12", false)},
        {"jpn", Rewritten("21", "9", "14", false)},
        // Right to left: the menu items' padding moves to the left.
        {"arx", Rewritten("21", "9", "14", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        languages.Select(QString::fromLatin1(c.language));
        EXPECT_EQ(Scaled(Sheet({"18", "8", "16", "8", "huge"}, false)), c.expected);
    }
}

TEST(StyleSheet, LinesWithoutASizeOrAFollowingLineAreCopiedAsTheyAre)
{
    ShellTest::ShellLanguages languages;
    languages.Select(QStringLiteral("arx"));
    EXPECT_EQ(Scaled(QStringLiteral("QMenu {\nfont-size:pt;\nfont-size:\n/* PAD_FIX */")),
              QStringLiteral("QMenu {\nfont-size:pt;\nfont-size:\n\n\n"));
}

TEST(StyleSheet, InstallsTheRewrittenSheetAndLeavesTheSheetAloneWithoutAFile)
{
    ShellTest::ShellLanguages languages;
    languages.Select(QStringLiteral("jpn"));
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.Write(QStringLiteral("sheet.css"), "QLabel {\nfont-size:18pt;\n}\n"));

    ASSERT_TRUE(InstallStyleSheet(folder.FilePath(QStringLiteral("sheet.css"))));
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QLabel {\nfont-size:21pt;\n}\n\n"));

    EXPECT_FALSE(InstallStyleSheet(folder.FilePath(QStringLiteral("missing.css"))));
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QLabel {\nfont-size:21pt;\n}\n\n"));
    qApp->setStyleSheet(QString());
}

} // namespace
