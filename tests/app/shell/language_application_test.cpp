// Applying the selected language to every subsystem that keeps translated texts.
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_name_space_factory.h"
#include "calculator/expressions/calc_manager.h"
#include "calculator/language/ast_node.h"
#include "calculator/language/function_table.h"
#include "calculator/parser/calc_expression.h"
#include "calculator/parser/calc_parser.h"
#include "data/bundles/quick_calc_names.h"
#include "data/measurements/time_measurement.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "foundation/label_utils.h"
#include "foundation/locale_settings.h"
#include "foundation/number_symbols.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "tests/app/shell/shell_languages.h"
#include "tests/support/working_folder.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class LanguageApplicationTest : public TestSupport::WorkingFolderTest {
protected:
    LanguageApplicationTest() { ZDataRepository::Initialize(); }
    ~LanguageApplicationTest() override
    {
        ZDataRepository::Shutdown();
        Namespaces::ZNamespaceFactory::Shutdown();
        ZResourceManager::SetStringIdMode(false);
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    ShellTest::ShellLanguages languages;
    SpectrometerAppCore core;
};

TEST_F(LanguageApplicationTest, WithoutAGivenLanguageTheSettingsLanguageIsSelectedAndKept)
{
    languages.SetLanguageSetting(QStringLiteral("dex"));

    core.ApplyLanguage(true);

    EXPECT_EQ(ZLocaleSettings::Instance().GetLanguageAbbreviation(), QStringLiteral("dex"));
    EXPECT_EQ(core.LanguageOverride(), QStringLiteral("dex"));
    EXPECT_EQ(ZResourceManager::GetString(STR_FORMAT_RUN_NAME), QStringLiteral("Lauf #%1"));
}

TEST_F(LanguageApplicationTest, AGivenLanguageWinsOverTheSettingsLanguage)
{
    languages.SetLanguageSetting(QStringLiteral("dex"));
    languages.Select(QStringLiteral("jpn"));
    core.SetLanguageOverride(QStringLiteral("jpn"));

    core.ApplyLanguage(true);

    EXPECT_EQ(ZLocaleSettings::Instance().GetLanguageAbbreviation(), QStringLiteral("jpn"));
    EXPECT_EQ(core.LanguageOverride(), QStringLiteral("jpn"));
    EXPECT_EQ(ZResourceManager::GetString(STR_FORMAT_RUN_NAME), QStringLiteral("Run #%1"));
}

TEST_F(LanguageApplicationTest, RunParametersTimeAndDataSetsAreNamedInTheLanguage)
{
    languages.SetLanguageSetting(QStringLiteral("dex"));
    core.ApplyLanguage(true);

    const struct {
        const QUuid& parameter;
        const char* name;
    } parameters[] = {
        {RunParameterIds::Number, "Nummer"},
        {RunParameterIds::Name, "Bezeichnung"},
        {RunParameterIds::StartTime, "Startzeit"},
        {RunParameterIds::StopTime, "Stoppzeit"},
        {RunParameterIds::RecordingStart, "Aufnahmebeginn"},
        {RunParameterIds::Rates, "Raten"},
        {RunParameterIds::Mode, "Modus"},
    };
    for (const auto& p : parameters) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(ZDataRepository::ParameterControl()->GetParameterDisplayName(p.parameter),
                  QString::fromLatin1(p.name));
    }

    using ZDataDefaultTexts::Text;
    for (const auto which : {ZDataDefaultTexts::TimeText1, ZDataDefaultTexts::TimeText2,
                             ZDataDefaultTexts::TimeText3, ZDataDefaultTexts::TimeText4})
        EXPECT_EQ(Text(which), QStringLiteral("Zeit"));
    EXPECT_EQ(Text(ZDataDefaultTexts::TimeSymbol), QStringLiteral("z"));
    EXPECT_EQ(Text(ZDataDefaultTexts::CalculationSet), QStringLiteral("Satz"));

    const ZTimeMeasurement* time = ZDataRepository::Instance()->GetMasterTime();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetLongName(), QStringLiteral("Zeit"));
    EXPECT_EQ(time->GetShortName(), QStringLiteral("Zeit"));
    EXPECT_EQ(time->GetSymbolName(), QStringLiteral("z"));
}

TEST_F(LanguageApplicationTest, NumberTextsAndNameAndUnitFormatsComeFromTheLanguage)
{
    languages.SetLanguageSetting(QStringLiteral("dex"));
    core.ApplyLanguage(true);

    EXPECT_EQ(GetSingleLineNameAndUnitPattern(), QStringLiteral("%1 [%2]"));
    EXPECT_EQ(GetUnitPartPattern(), QStringLiteral("(%1)"));
    EXPECT_EQ(ZNumberSymbols::Current().infinity, QStringLiteral("Unendlich"));
    // Quick-calculation names take the language's templates and delimiters.
    EXPECT_EQ(ZQuickCalcNames::FormatQuickCalcName(4, QStringLiteral("A")),
              QStringLiteral("Kehrwert von A"));
    EXPECT_EQ(ZQuickCalcNames::FormatQuickCalcName(4, QStringLiteral("m/s"), true),
              QStringLiteral("Kehrwert von [m/s]"));
    EXPECT_EQ(ZQuickCalcNames::FormatQuickCalcName(7, QStringLiteral("A")),
              QStringLiteral("ln(A)"));
}

TEST_F(LanguageApplicationTest, TheInstalledNameFactoryNamesRunsInTheNewLanguage)
{
    auto installed = std::make_unique<SpectrometerNameSpaceFactory>();
    installed->BuildNamespaces();
    Namespaces::ZNamespaceFactory::Install(std::move(installed));
    const ZNumberedObjectID run(QStringLiteral("Run"), 3);
    ASSERT_EQ(Namespaces::ZNamespaceFactory::Instance().Name(run), QStringLiteral("Run #3"));

    languages.SetLanguageSetting(QStringLiteral("dex"));
    core.ApplyLanguage(true);

    EXPECT_EQ(Namespaces::ZNamespaceFactory::Instance().Name(run), QStringLiteral("Lauf #3"));
}

TEST_F(LanguageApplicationTest, NoNameFactoryIsInstalledByTheLanguageAndABaseOneIsLeftAlone)
{
    core.ApplyLanguage(true);
    EXPECT_FALSE(Namespaces::ZNamespaceFactory::IsInstalled());

    Namespaces::ZNamespaceFactory::EnsureInstalled();
    core.ApplyLanguage(true);
    EXPECT_EQ(
        Namespaces::ZNamespaceFactory::Instance().Name(ZNumberedObjectID(QStringLiteral("Run"), 3)),
        QString());
}

TEST_F(LanguageApplicationTest, RightToLeftLanguagesTurnTheLayoutAndOthersTurnItBack)
{
    languages.SetLanguageSetting(QStringLiteral("arx"));
    core.ApplyLanguage(true);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);

    SpectrometerAppCore english;
    languages.SetLanguageSetting(QStringLiteral("enu"));
    english.ApplyLanguage(true);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

TEST_F(LanguageApplicationTest, TheStringIdSwitchMakesTextsShowTheirIds)
{
    core.SetShowStringIds(true);
    core.ApplyLanguage(true);
    EXPECT_EQ(ZResourceManager::GetString(STR_FORMAT_RUN_NAME),
              QStringLiteral("Run #%1(STR_FORMAT_RUN_NAME)"));

    SpectrometerAppCore plain;
    plain.ApplyLanguage(true);
    EXPECT_EQ(ZResourceManager::GetString(STR_FORMAT_RUN_NAME), QStringLiteral("Run #%1"));
}

// The calculator as start-up leaves it: made and cleared once, before the language is applied.
class CalculatorLanguageTest : public LanguageApplicationTest {
protected:
    CalculatorLanguageTest()
    {
        ZCalcManager::CreateInstance();
        ZCalcManager::GetInstance()->Clear();
    }
    ~CalculatorLanguageTest() override { ZCalcManager::DestroyInstance(); }

    static int FunctionIdOf(const char* name)
    {
        QUuid source;
        int id = -1;
        return ZCalcManager::GetInstance()->LookupName(QString::fromUtf8(name), source, id) == 4
                   ? id
                   : -1;
    }
};

TEST_F(CalculatorLanguageTest, TheFunctionTableTakesTheLanguageItsNamesAndTheResultText)
{
    languages.SetLanguageSetting(QStringLiteral("esn"));
    core.ApplyLanguage(true);

    ZCalcManager* manager = ZCalcManager::GetInstance();
    ZCalcFunctionTable* table = manager->FunctionTable();
    EXPECT_EQ(table->Language(), 0x03 * 1024 + 0x0a);
    EXPECT_STREQ(table->NameOfId(39), "suma");
    EXPECT_STREQ(table->NameOfId(47), "límite");
    EXPECT_STREQ(table->NameOfId(21), "abs");
    EXPECT_EQ(manager->KeyedText(0), QStringLiteral("NeN"));
}

TEST_F(CalculatorLanguageTest, ALocalizedNameParsesWithoutWaitingForTheNextClear)
{
    languages.SetLanguageSetting(QStringLiteral("esn"));
    core.ApplyLanguage(true);

    EXPECT_EQ(FunctionIdOf("suma"), 39);
    EXPECT_EQ(FunctionIdOf("límite"), 47);
    ZCalcParser* parser = ZCalcManager::GetInstance()->GetParser();
    parser->Reset();
    parser->Parse(QStringLiteral("suma(1)"), false);
    const ASTNode* root = parser->GetExpression() ? parser->GetExpression()->Root() : nullptr;
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->nodeType, ASTKind::FunctionCall);
    EXPECT_EQ(root->first.symbol->functionId, 39);
}

TEST_F(CalculatorLanguageTest, EnglishKeepsTheTableNames)
{
    core.ApplyLanguage(true);
    ZCalcFunctionTable* table = ZCalcManager::GetInstance()->FunctionTable();
    EXPECT_EQ(table->Language(), 0x01 * 1024 + 0x09);
    EXPECT_STREQ(table->NameOfId(39), "sum");
    EXPECT_EQ(FunctionIdOf("sum"), 39);
    EXPECT_EQ(ZCalcManager::GetInstance()->KeyedText(0), QStringLiteral("NAN"));
}

// The "StringID" switch labels texts, not what the calculator reads: its language and the
// names of its functions stay those of the table, so expressions parse as without the switch.
TEST_F(CalculatorLanguageTest, WithTheStringIdsShownTheCalculatorKeepsItsLanguageAndNames)
{
    core.SetShowStringIds(true);
    core.ApplyLanguage(true);
    ASSERT_TRUE(ZResourceManager::GetString(STR_CALCULATOR_FUNCTION_TOKEN_STATISTICAL_SUM)
                    .endsWith(QLatin1String(")")));
    ZCalcFunctionTable* table = ZCalcManager::GetInstance()->FunctionTable();
    EXPECT_EQ(table->Language(), 0x01 * 1024 + 0x09);
    EXPECT_STREQ(table->NameOfId(39), "sum");
    for (const auto& name : {std::make_pair("sum", 39), std::make_pair("abs", 21),
                             std::make_pair("limit", 47)})
        EXPECT_EQ(FunctionIdOf(name.first), name.second) << name.first;
}

TEST_F(LanguageApplicationTest, WithoutACalculatorTheLanguageStillApplies)
{
    languages.SetLanguageSetting(QStringLiteral("esn"));
    core.ApplyLanguage(true);
    EXPECT_EQ(ZCalcManager::GetInstance(), nullptr);
    EXPECT_EQ(ZLocaleSettings::Instance().GetLanguageAbbreviation(), QStringLiteral("esn"));
}

} // namespace
