// User curve-fit formulas: their parameters, the independent variable, the template and texts,
// evaluation with parameter records, and a fit of a user model by the curve-fit worker.
#include "calculator/expressions/calc_manager.h"
#include "calculator/expressions/user_curve_fit_expression.h"
#include "data/bundles/curve_fit.h"
#include "data/bundles/curve_fit_function.h"
#include "data/repository/data_repository.h"
#include "tests/data/bundles/fake_bundles.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"
#include "tests/support/worker_sync.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace {

CurveFitParameters Records(std::initializer_list<double> values)
{
    CurveFitParameters records;
    for (double v : values)
        records.push_back({v, 0.0, false, false});
    return records;
}

class UserCurveFitExpressionTest : public ::testing::Test {
protected:
    UserCurveFitExpressionTest()
    {
        ZDataRepository::Initialize();
        ZCalcManager::CreateInstance();
        ZCalcManager::GetInstance()->Clear();
    }
    ~UserCurveFitExpressionTest() override
    {
        ZCalcManager::DestroyInstance();
        ZDataRepository::Shutdown();
    }

    ZUserCurveFitExpression* Formula(const QString& text)
    {
        auto* made = static_cast<ZUserCurveFitExpression*>(
            ZCalcManager::GetInstance()->CreateUserCurveFitExpression());
        made->SetFormula(text);
        return made;
    }

    static QStringList Names(ZUserCurveFitExpression* formula, bool includeIndependent)
    {
        QStringList names;
        formula->ParameterNames(includeIndependent, names);
        return names;
    }
};

TEST_F(UserCurveFitExpressionTest, ALineHasThreeNamesOfWhichTheIndependentIsNoParameter)
{
    ZUserCurveFitExpression* formula = Formula(QStringLiteral("a*x+b"));
    EXPECT_EQ(Names(formula, true), (QStringList{"a", "x", "b"}));
    EXPECT_EQ(formula->SetIndependent(QStringLiteral("x")), 1);
    EXPECT_EQ(formula->ParameterCount(true), 3);
    EXPECT_EQ(formula->ParameterCount(false), 2);
    EXPECT_EQ(Names(formula, false), (QStringList{"a", "b"}));
    QChar unknown;
    EXPECT_LE(formula->GetFormulaStatus(unknown), 1); // usable
}

TEST_F(UserCurveFitExpressionTest, TheTemplateWritesTheIndependentAsAPlaceholderWithTheUsersSpacing)
{
    const struct {
        const char* formula;
        const char* independent;
        const char* expected;
    } cases[] = {
        {"a*x+b", "x", "a*%1+b"},
        {"a * x + b", "x", "a * %1 + b"},
        {"k*exp(-t/c)", "t", "k*exp(-%1/c)"},
    };
    for (const auto& c : cases) {
        ZUserCurveFitExpression* formula = Formula(QString::fromUtf8(c.formula));
        ASSERT_GE(formula->SetIndependent(QString::fromUtf8(c.independent)), 0) << c.formula;
        EXPECT_EQ(formula->GetFormulaTemplate(), QString::fromUtf8(c.expected));
        // The variable keeps its own name outside the template.
        EXPECT_TRUE(formula->GetFormulaText(false).contains(QString::fromUtf8(c.independent)));
    }
}

TEST_F(UserCurveFitExpressionTest, PiIsAConstantNotAParameter)
{
    ZUserCurveFitExpression* formula = Formula(QStringLiteral("2*π*x"));
    EXPECT_EQ(Names(formula, true), QStringList{"x"});
    EXPECT_EQ(formula->ParameterCount(true), 1);
    ASSERT_EQ(formula->SetIndependent(QStringLiteral("x")), 0);
    double y = 0.0;
    ASSERT_TRUE(formula->Evaluate(0.5, Records({0.0}), y));
    EXPECT_DOUBLE_EQ(y, 3.141592653589793);
}

TEST_F(UserCurveFitExpressionTest, EvaluationReadsTheRecordsAndTheIndependentValue)
{
    ZUserCurveFitExpression* formula = Formula(QStringLiteral("a*x+b"));
    ASSERT_EQ(formula->SetIndependent(QStringLiteral("x")), 1);
    const struct {
        double x;
        double a;
        double b;
    } cases[] = {{2.0, 3.0, 1.0}, {-1.5, 0.5, -4.0}, {0.0, 7.0, 2.5}};
    for (const auto& c : cases) {
        double y = 0.0;
        // The independent variable's record is never read: its value is x.
        ASSERT_TRUE(formula->Evaluate(c.x, Records({c.a, 1000.0, c.b}), y));
        EXPECT_DOUBLE_EQ(y, c.a * c.x + c.b);
    }
}

TEST_F(UserCurveFitExpressionTest, NoUsableValueMeansFalseAndYUnchanged)
{
    const struct {
        const char* formula;
        double x;
    } cases[] = {
        {"sqrt(a*x)", -4.0},   // imaginary
        {"ln(a*x)", -4.0},     // empty
        {"sqrt(a*x)+1", -4.0}, // empty: an imaginary and a real number do not add
        {"a*x+", 1.0},         // does not parse
    };
    for (const auto& c : cases) {
        ZUserCurveFitExpression* formula = Formula(QString::fromUtf8(c.formula));
        formula->SetIndependent(QStringLiteral("x"));
        double y = 42.0;
        EXPECT_FALSE(formula->Evaluate(c.x, Records({1.0, 0.0}), y)) << c.formula;
        EXPECT_EQ(y, 42.0);
    }
}

TEST_F(UserCurveFitExpressionTest, AFormulaWithAnUnknownCharacterReportsItAndDoesNotEvaluate)
{
    ZUserCurveFitExpression* formula = Formula(QStringLiteral("a*x+$"));
    QChar unknown;
    EXPECT_EQ(formula->GetFormulaStatus(unknown), 32);
    EXPECT_EQ(unknown, QLatin1Char('$'));
    double y = 42.0;
    EXPECT_FALSE(formula->Evaluate(1.0, Records({1.0, 1.0}), y));
    EXPECT_EQ(y, 42.0);

    // A formula set again replaces the broken one.
    formula->SetFormula(QStringLiteral("a*x"));
    EXPECT_LE(formula->GetFormulaStatus(unknown), 1);
    ASSERT_EQ(formula->SetIndependent(QStringLiteral("x")), 1);
    ASSERT_TRUE(formula->Evaluate(3.0, Records({2.0, 0.0}), y));
    EXPECT_DOUBLE_EQ(y, 6.0);
}

TEST_F(UserCurveFitExpressionTest, WithoutAFormulaThereIsNothingToEvaluate)
{
    auto* empty = static_cast<ZUserCurveFitExpression*>(
        ZCalcManager::GetInstance()->CreateUserCurveFitExpression());
    QChar unknown;
    EXPECT_EQ(empty->GetFormulaStatus(unknown), 3);
    EXPECT_EQ(empty->ParameterCount(true), 0);
    EXPECT_EQ(empty->SetIndependent(QStringLiteral("x")), -1);
    EXPECT_TRUE(empty->GetFormulaTemplate().isEmpty());
    EXPECT_TRUE(empty->GetFormulaText(false).isEmpty());
    double y = 42.0;
    EXPECT_FALSE(empty->Evaluate(1.0, Records({}), y));
}

TEST_F(UserCurveFitExpressionTest, AnUnknownIndependentNameIsRefusedAndTheOldOneStays)
{
    ZUserCurveFitExpression* formula = Formula(QStringLiteral("a*x+b"));
    ASSERT_EQ(formula->SetIndependent(QStringLiteral("x")), 1);
    EXPECT_EQ(formula->SetIndependent(QStringLiteral("q")), -1);
    EXPECT_EQ(formula->ParameterCount(false), 2);
    double y = 0.0;
    ASSERT_TRUE(formula->Evaluate(2.0, Records({3.0, 0.0, 1.0}), y));
    EXPECT_DOUBLE_EQ(y, 7.0);
}

TEST_F(UserCurveFitExpressionTest, ChangingTheIndependentMakesTheOldOneAParameterAgain)
{
    ZUserCurveFitExpression* formula = Formula(QStringLiteral("a*x+b"));
    ASSERT_EQ(formula->SetIndependent(QStringLiteral("x")), 1);
    ASSERT_EQ(formula->SetIndependent(QStringLiteral("a")), 0);
    EXPECT_EQ(Names(formula, false), (QStringList{"x", "b"}));
    double y = 0.0;
    // a is now the independent (5), x reads record 1.
    ASSERT_TRUE(formula->Evaluate(5.0, Records({0.0, 2.0, 1.0}), y));
    EXPECT_DOUBLE_EQ(y, 11.0);
}

TEST_F(UserCurveFitExpressionTest, RenamingTheIndependentKeepsItsSlot)
{
    ZUserCurveFitExpression* formula = Formula(QStringLiteral("a*x+b"));
    ASSERT_EQ(formula->SetIndependent(QStringLiteral("x")), 1);
    EXPECT_EQ(formula->RenameIndependent(QStringLiteral("x"), QStringLiteral("t")), 1);
    EXPECT_EQ(Names(formula, true), (QStringList{"a", "t", "b"}));
    EXPECT_EQ(formula->GetFormulaTemplate(), QStringLiteral("a*%1+b"));
    double y = 0.0;
    ASSERT_TRUE(formula->Evaluate(2.0, Records({3.0, 0.0, 1.0}), y));
    EXPECT_DOUBLE_EQ(y, 7.0);
}

TEST_F(UserCurveFitExpressionTest, TheWorkerFitsAUserModel)
{
    TestSupport::CurrentThreadQueue queue;
    TestSupport::FakeBundle2D bundle;
    for (int i = 0; i < 20; ++i)
        bundle.AddPoint(0.5 * i, 3.0 * (0.5 * i) + 1.0);

    std::unique_ptr<ZData::IDataUserCurveFitFunction> model = CreateUserCurveFitFunction();
    auto* formula = ZCalcManager::GetInstance()->AsUserCurveFitExpressionAccess(
        model->GetExpression());
    ASSERT_NE(formula, nullptr);
    formula->SetFormula(QStringLiteral("a*x+b"));
    const int slot = formula->SetIndependent(QStringLiteral("x"));
    ASSERT_EQ(slot, 1);
    ASSERT_EQ(model->GetParameterCount(), 3u);

    CurveFitParameters start = Records({1.0, 0.0, 0.0});
    start[std::size_t(slot)].fixed = true;
    ZCurveFit fit(&bundle);
    fit.SetBundle(&bundle);
    fit.SetFunction(model.get());
    fit.SetParameters(start);
    fit.Start();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return bundle.finishedCount.load() > 0; }));

    const CurveFitParameters fitted = fit.GetParameters();
    ASSERT_EQ(fitted.size(), 3u);
    EXPECT_NEAR(fitted[0].value, 3.0, 1e-6);
    EXPECT_NEAR(fitted[2].value, 1.0, 1e-6);
}

TEST_F(UserCurveFitExpressionTest, AUserModelTakesItsFormulaFromTheManagerAndGivesItBack)
{
    ZCalcManager* manager = ZCalcManager::GetInstance();
    {
        std::unique_ptr<ZData::IDataUserCurveFitFunction> model = CreateUserCurveFitFunction();
        ASSERT_NE(model->GetExpression(), nullptr);
        EXPECT_EQ(manager->UserCurveFitExpressionCount(), 1);
        auto* formula = manager->AsUserCurveFitExpressionAccess(model->GetExpression());
        ASSERT_NE(formula, nullptr);
        formula->SetFormula(QStringLiteral("a*x^2+b*x+c"));
        ASSERT_EQ(formula->SetIndependent(QStringLiteral("x")), 1);
        EXPECT_EQ(model->GetParameterCount(), 4u);
        EXPECT_DOUBLE_EQ(model->Evaluate(2.0, Records({1.0, 0.0, -3.0, 5.0})), 3.0);
        // No value at x: the model gives 0.
        formula->SetFormula(QStringLiteral("sqrt(a*x)"));
        formula->SetIndependent(QStringLiteral("x"));
        EXPECT_EQ(model->Evaluate(-1.0, Records({1.0, 0.0})), 0.0);
    }
    EXPECT_EQ(manager->UserCurveFitExpressionCount(), 0);
}

TEST_F(UserCurveFitExpressionTest, TheManagerForgetsFormulasItDidNotHandOut)
{
    ZCalcManager* manager = ZCalcManager::GetInstance();
    auto* made = manager->CreateUserCurveFitExpression();
    ZUserCurveFitExpression stranger(manager);
    manager->DeleteUserCurveFitExpression(&stranger);
    manager->DeleteUserCurveFitExpression(nullptr);
    EXPECT_EQ(manager->UserCurveFitExpressionCount(), 1);
    manager->DeleteUserCurveFitExpression(made);
    EXPECT_EQ(manager->UserCurveFitExpressionCount(), 0);
}

} // namespace
