// Names of runs and settings sets from the string table's templates.
#include "app/shell/spectrometer_name_space_factory.h"
#include "tests/app/shell/shell_languages.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own fixture, so a language selected or a rebuild done in one test works on
// that test's own members.
class SpectrometerNameSpaceFactoryTest : public ::testing::Test {
protected:
    // The body runs after both members are constructed, so the languages object already exists
    // when the namespaces are built.
    SpectrometerNameSpaceFactoryTest() { factory.BuildNamespaces(); }

    // Declared ahead of the factory, so it is constructed first and destroyed last.
    ShellTest::ShellLanguages languages;
    SpectrometerNameSpaceFactory factory;
};

TEST_F(SpectrometerNameSpaceFactoryTest, NamesEachNamespaceByItsTemplate)
{
    // Run and StandardRun share one wording, while "run" differs from "Run" only in case and must
    // get an empty name.
    const struct {
        const char* nameSpace;
        int number;
        const char* name;
    } cases[] = {
        {"Run", 3, "Run #3"},
        {"StandardRun", 1, "Run #1"},
        {"SourceRun", 1, "Source #1"},
        {"SolutionRun", 12, "Solution #12"},
        {"ExperimentControlSettings", 2, "!XCSettings 2!"},
        // No template: no name.
        {"Calibration", 1, ""},
        {"run", 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameSpace);
        EXPECT_EQ(factory.Name(ZNumberedObjectID(QString::fromLatin1(c.nameSpace), c.number)),
                  QString::fromLatin1(c.name));
    }
}

TEST_F(SpectrometerNameSpaceFactoryTest, OnlyTheRunNamespaceHasATextForNoRun)
{
    EXPECT_EQ(factory.NullName(QStringLiteral("Run")), QStringLiteral("No Run"));
    EXPECT_EQ(factory.UnnamedName(QStringLiteral("Run")), QStringLiteral("No Run"));
    // An unmatched namespace gives an error text here, but UnnamedName below falls back to "*" for
    // the same "run".
    EXPECT_EQ(factory.NullName(QStringLiteral("run")), QStringLiteral("Bad namespace type"));
    EXPECT_EQ(factory.NullName(QStringLiteral("SolutionRun")),
              QStringLiteral("Bad namespace type"));
    EXPECT_EQ(factory.UnnamedName(QStringLiteral("run")), QStringLiteral("*"));
    EXPECT_EQ(factory.UnnamedName(QStringLiteral("SourceRun")), QStringLiteral("*"));
    EXPECT_EQ(factory.WildcardName(QStringLiteral("Run")), QStringLiteral("*"));
}

TEST_F(SpectrometerNameSpaceFactoryTest, RebuildingTakesTheNewLanguagesTemplatesAndDigits)
{
    // One ID serves both languages, so a changed name can come only from the rebuilt factory.
    const ZNumberedObjectID solution(QStringLiteral("SolutionRun"), 12);

    languages.Select(QStringLiteral("dex"));
    factory.BuildNamespaces();
    EXPECT_EQ(factory.Name(solution), QString::fromUtf8("Lösung #12"));
    EXPECT_EQ(factory.Name(ZNumberedObjectID(QStringLiteral("Run"), 3)), QStringLiteral("Lauf #3"));
    EXPECT_EQ(factory.NullName(QStringLiteral("Run")), QStringLiteral("Kein Lauf"));

    languages.Select(QStringLiteral("arx"), true);
    factory.BuildNamespaces();
    // The digits one and two in reading order; arg() inserts a string unchanged, so the expected
    // digits don't depend on the locale.
    const QString arabicIndicTwelve = QString(QChar(0x0661)) + QChar(0x0662);
    EXPECT_EQ(factory.Name(solution), ShellTest::ArabicSolutionTemplate().arg(arabicIndicTwelve));
}

} // namespace
