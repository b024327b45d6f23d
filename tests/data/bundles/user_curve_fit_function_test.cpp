// The user curve-fit model: its formula comes from the calculation services registered with the
// repository, goes back to them when the model ends, and is evaluated by one thread at a time.
#include "data/bundles/curve_fit_function.h"
#include "data/repository/calculation_expression.h"
#include "data/repository/data_repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using ZCalculationSupport::ICalculationServices;
using ZCalculationSupport::IUserCurveFitExpression;
using ZCalculationSupport::IUserCurveFitExpressionService;

// A formula y = p0 * x + p1 that can be told to fail and that records what it was asked.
class FakeFormula : public IUserCurveFitExpression {
public:
    // Answers 3 with the independent and 2 without it, so a test can tell which of the two counts
    // the model asks for.
    int ParameterCount(bool includeIndependent) override { return includeIndependent ? 3 : 2; }
    bool Evaluate(double x, const std::vector<CurveFitParameter>& p, double& y) override
    {
        // Recorded before the failure check, so a refused evaluation leaves its argument on record
        // too.
        lastX = x;
        if (!succeeds)
            return false;
        // With p0 = 3 and p1 = 1, x = 2 gives 7. A parameter list shorter than two makes at()
        // throw instead of reading past its end.
        y = p.at(0).value * x + p.at(1).value;
        return true;
    }

    bool succeeds = true;
    double lastX = 0.0;
};

// One object plays both parts, so a single registration also supplies the service that hands out
// formulas.
class FakeServices : public ICalculationServices, public IUserCurveFitExpressionService {
public:
    IUserCurveFitExpressionService* GetUserCurveFitExpressionService() override { return this; }
    bool QueryOwnerInput(const QUuid&, int&, int&, bool&) override { return false; }
    bool IsClaimedByOwner(const QUuid&) override { return false; }

    IUserCurveFitExpression* CreateUserCurveFitExpression() override
    {
        // Hands out the test's own object and notes its address. Nothing is allocated here, so
        // taking a formula back deletes nothing either.
        created.push_back(formulaToHand);
        return formulaToHand;
    }
    void DeleteUserCurveFitExpression(IUserCurveFitExpression* expression) override
    {
        returned.push_back(expression);
    }

    IUserCurveFitExpression* formulaToHand = nullptr;
    std::vector<IUserCurveFitExpression*> created;
    std::vector<IUserCurveFitExpression*> returned;
};

CurveFitParameters Params(std::initializer_list<double> values)
{
    CurveFitParameters parameters;
    for (double v : values)
        parameters.push_back({v, 0.0, false, false});
    return parameters;
}

class UserCurveFitFunctionTest : public ::testing::Test {
protected:
    UserCurveFitFunctionTest()
    {
        ZDataRepository::Initialize();
        services.formulaToHand = &formula;
    }
    // Runs before the members are destroyed, so formula and services are still alive while the
    // repository shuts down.
    ~UserCurveFitFunctionTest() override { ZDataRepository::Shutdown(); }

    // Kept out of the constructor so that a test can also run without services. Call it before
    // making the model, which fetches its formula as it is created.
    void Register() { ZDataRepository::Instance()->SetCalculationServices(&services); }

    FakeFormula formula;
    FakeServices services;
};

TEST_F(UserCurveFitFunctionTest, WithoutServicesTheModelHasNoFormulaAndGivesZero)
{
    auto model = CreateUserCurveFitFunction();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetType(), unsigned(CurveFitUser));
    EXPECT_EQ(model->GetExpression(), nullptr);
    EXPECT_EQ(model->GetParameterCount(), 0u);
    EXPECT_EQ(model->Evaluate(2.0, Params({3.0, 1.0, 0.0})), 0.0);
    EXPECT_TRUE(services.created.empty());
}

TEST_F(UserCurveFitFunctionTest, TheFormulaComesFromTheRegisteredServicesAndGoesBackToThem)
{
    Register();
    {
        // The inner scope ends the model while the services are still registered; the return of
        // the formula is checked after it.
        auto model = CreateUserCurveFitFunction();
        ASSERT_EQ(services.created.size(), 1u);
        EXPECT_EQ(model->GetExpression(), &formula);
        EXPECT_EQ(model->GetParameterCount(), 3u); // every parameter, the independent included
        // The formula settles the shape of the model, so neither setter has an effect: the term
        // count still reads 0 and the weighting false.
        model->SetTermCount(5);
        model->SetWeighted(true);
        EXPECT_EQ(model->GetTermCount(), 0u);
        EXPECT_FALSE(model->IsWeighted());
        EXPECT_TRUE(services.returned.empty());
    }
    ASSERT_EQ(services.returned.size(), 1u);
    EXPECT_EQ(services.returned[0], &formula);
}

TEST_F(UserCurveFitFunctionTest, AFormulaIsNotHandedToServicesThatLeft)
{
    Register();
    auto model = CreateUserCurveFitFunction();
    // The order is the point: the services leave while the model still holds their formula, and
    // its end must not call back into them.
    ZDataRepository::Instance()->ClearCalculationServices();
    model.reset();
    EXPECT_TRUE(services.returned.empty());
}

TEST_F(UserCurveFitFunctionTest, EvaluationGivesTheFormulasValueOrZeroWhenItHasNone)
{
    Register();
    auto model = CreateUserCurveFitFunction();
    const struct {
        bool succeeds;
        double x;
        // With p0 = 3 and p1 = 1 the formula gives 3 * 2 + 1 = 7 and 3 * -1 + 1 = -2. The refused
        // case must come out as 0.
        double expected;
    } cases[] = {{true, 2.0, 7.0}, {true, -1.0, -2.0}, {false, 2.0, 0.0}};
    for (const auto& c : cases) {
        formula.succeeds = c.succeeds;
        EXPECT_EQ(model->Evaluate(c.x, Params({3.0, 1.0})), c.expected) << c.x;
        // Shows that the zero of the failing case came after a real call to the formula.
        EXPECT_EQ(formula.lastX, c.x);
    }
}

// The first evaluation holds on inside the formula until a second thread is about to evaluate,
// then gives that thread a while to come in. Taking turns means it never does.
class OverlapProbe : public IUserCurveFitExpression {
public:
    int ParameterCount(bool) override { return 1; }
    bool Evaluate(double, const std::vector<CurveFitParameter>&, double& y) override
    {
        // Guards the counters only. Both waits below release it, so a second thread could come in
        // here if the model let it through.
        std::unique_lock<std::mutex> lock(mutex);
        const int now = ++inside;
        maxInside = std::max(maxInside, now);
        ++entries;
        changed.notify_all();
        if (entries == 1) {
            // Has no time limit: it relies on the test setting secondCalling once it has seen the
            // first entry.
            changed.wait(lock, [this] { return secondCalling; });
            // If a second thread gets in, entries becomes 2 and maxInside 2. If the threads take
            // turns, the wait runs its full 200 ms and maxInside stays 1.
            changed.wait_for(lock, std::chrono::milliseconds(200), [this] { return entries > 1; });
        }
        --inside;
        y = 1.0;
        return true;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    int maxInside = 0;
    int entries = 0;
    bool secondCalling = false;
};

TEST_F(UserCurveFitFunctionTest, TwoThreadsEvaluatingAtOnceTakeTurns)
{
    OverlapProbe probe;
    services.formulaToHand = &probe;
    Register();
    auto model = CreateUserCurveFitFunction();
    const CurveFitParameters parameters = Params({1.0});

    std::thread worker([&] { model->Evaluate(1.0, parameters); });
    {
        std::unique_lock<std::mutex> lock(probe.mutex);
        // Makes sure the worker is the one inside the formula before this thread starts its own
        // evaluation.
        probe.changed.wait(lock, [&] { return probe.entries == 1; });
        probe.secondCalling = true;
        probe.changed.notify_all();
    }
    // Called after the block above has released the probe's mutex. Holding it here would block
    // this thread's own entry and keep the worker from waking.
    EXPECT_EQ(model->Evaluate(2.0, parameters), 1.0);
    // Joined before the counters are read, since the checks below take no lock.
    worker.join();

    EXPECT_EQ(probe.entries, 2);
    EXPECT_EQ(probe.maxInside, 1);
}

} // namespace
