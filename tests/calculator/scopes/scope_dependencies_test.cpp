#include "tests/calculator/scopes/scope_fixture.h"

#include "data/repository/data_source.h"

#include "tests/support/event_recorder.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

using scope_test::FakeCalculationMeasurement;
using scope_test::ScopeTest;
using ScopeChangedRecorder =
    TestSupport::EventRecorder<ZCalcParserLib::ICalculationScopeContainer*>;

class ScopeDependencies : public ScopeTest {
protected:
    double Value(int line) const { return scope->GetScopedExpression(line)->ConstantValue(); }
};

} // namespace

TEST_F(ScopeDependencies, ChangeReachesDependantsInOrder)
{
    Line("a = 1");
    Line("b = a + 1");
    Line("c = b + a");
    ASSERT_DOUBLE_EQ(Value(2), 3.0);
    int out = -1;
    ASSERT_EQ(Put("a = 5", 0, &out), 0);
    // c reads b's new value: b was treated before c.
    EXPECT_DOUBLE_EQ(Value(1), 6.0);
    EXPECT_DOUBLE_EQ(Value(2), 11.0);
}

TEST_F(ScopeDependencies, CycleEndsAndTheLineOutsideIsTreated)
{
    Line("x = 1");
    Line("y = 2");
    Line("z = x");
    Line("w = 1");
    // x and y use each other: x = y + 1, y = x + 1.
    ZCalcSymbol* x = scope->FindSymbol("x");
    ZCalcSymbol* y = scope->FindSymbol("y");
    x->list = new ZCalcSymbolCell{y, nullptr};
    y->list = new ZCalcSymbolCell{x, nullptr};
    ScopeChangedRecorder changed(scope->ScopeChanged);
    std::vector<int> lines;
    changed.OnRaise([&](ZCalcParserLib::ICalculationScopeContainer*) {
        for (int i = 0; i < scope->GetChangedCount(); ++i)
            lines.push_back(scope->GetChangedIndex(i));
    });
    scope->PropagateChange(x, 3, nullptr);
    EXPECT_EQ(lines, std::vector<int>{2});
}

TEST_F(ScopeDependencies, PlainLineFollowsAConstant)
{
    Line("k = 2");
    Line("k*10");
    EXPECT_DOUBLE_EQ(Value(1), 20.0);
    ZCalcTransactionInfo transaction(0);
    ASSERT_EQ(Put("k = 3", 0, nullptr, false, &transaction), 0);
    EXPECT_DOUBLE_EQ(Value(1), 30.0);
    EXPECT_TRUE(transaction.GetDataChanged());
}

TEST_F(ScopeDependencies, OneBatchIsTrackedAtATime)
{
    AddSensor("A");
    Line("y = 2*[A]");
    Line("u = y + 1");
    const QUuid y = Identity(0);
    ASSERT_FALSE(y.isNull());
    ASSERT_NE(parser->Registry()->DataSources()->FindSymbolBySource(y), nullptr);
    EXPECT_TRUE(scope->BeginTracking(y));
    EXPECT_FALSE(scope->BeginTracking(y));
    EXPECT_TRUE(scope->IsTracked(y, true));
    // Announcements wait for the end of the batch.
    ScopeChangedRecorder changed(scope->ScopeChanged);
    scope->MarkChanged(1, true);
    EXPECT_EQ(changed.Count(), 0);
    EXPECT_FALSE(scope->EndTracking(QUuid::createUuid()));
    EXPECT_TRUE(scope->IsTracked(y, false));
    EXPECT_TRUE(scope->EndTracking(y));
    EXPECT_FALSE(scope->IsTracked(y, false));
    EXPECT_TRUE(scope->NotifyChanged());
    EXPECT_EQ(changed.Count(), 1);
}

TEST_F(ScopeDependencies, SavedBadLineKeepsItsCodeAndCharacter)
{
    Line("q = 1");
    int out = -1;
    Put("w = 2 $ 3", -1, &out);
    ASSERT_GE(out, 0);
    ZCalcScopedExpression* bad = scope->GetScopedExpression(out);
    ASSERT_EQ(bad->GetCode(), 32);
    const QChar character = bad->GetUnknownCharacter();
    const QUuid identity = bad->GetIdentity();

    QDomDocument document;
    QDomElement container = document.createElement("Container");
    document.appendChild(container);
    scope->Save(container);
    const QDomElement saved = container.elementsByTagName("Expression").at(out).toElement();
    EXPECT_EQ(saved.attribute("ExpValidity"), "32");

    scope->Clear(false);
    scope->Load(container);
    ZCalcScopedExpression* loaded = scope->GetScopedExpression(out);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetCode(), 32);
    EXPECT_EQ(loaded->GetUnknownCharacter(), character);
    EXPECT_EQ(loaded->GetIdentity(), identity);
}

// A document may name a code for a line whose tree is no bad assignment, though bad assignments
// lie deeper in it: the line shows the code its check gives, as it does once saved and opened
// again (the code is saved only for a bad assignment at the root).
TEST_F(ScopeDependencies, ASavedCodeReturnsOnlyToABadAssignmentAtTheRoot)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(
        "<Container><Expression Index=\"0\" ExpValidity=\"3\">"
        "<ASTNode Type=\"15\" WSCount=\"0,0,0\">"
        "<ASTNode Type=\"30\" WSCount=\"1,0,0\"/><ASTNode Type=\"30\" WSCount=\"1,0,0\"/>"
        "</ASTNode></Expression></Container>")));
    QDomElement container = document.documentElement();
    scope->Load(container);
    ZCalcScopedExpression* loaded = scope->GetScopedExpression(0);
    ASSERT_NE(loaded, nullptr);
    const int code = loaded->GetCode();
    EXPECT_EQ(code, 21);

    QDomDocument again;
    QDomElement saved = again.createElement("Container");
    again.appendChild(saved);
    scope->Save(saved);
    scope->Clear(false);
    scope->Load(saved);
    ASSERT_NE(scope->GetScopedExpression(0), nullptr);
    EXPECT_EQ(scope->GetScopedExpression(0)->GetCode(), code);
}

TEST_F(ScopeDependencies, LoadedLinesAreEvaluatedAfterTheirNames)
{
    Line("b = a + 1");
    Line("a = 2");
    QDomDocument document;
    QDomElement container = document.createElement("Container");
    document.appendChild(container);
    scope->Save(container);
    // A document brings its sources back before its scopes.
    const QUuid sources[] = {Identity(0), Identity(1)};
    scope->Clear(false);
    for (const QUuid& id : sources)
        ASSERT_TRUE(ZDataRepository::Instance()->UndeleteDataSource(id));
    scope->Load(container);
    EXPECT_EQ(Identity(0), sources[0]);
    EXPECT_EQ(scope->GetScopedExpression(0)->GetCode(), 0);
    EXPECT_DOUBLE_EQ(Value(0), 3.0);
}

TEST_F(ScopeDependencies, ConstantSourceValueReachesItsUsers)
{
    auto* constant = new ZExperimentalConstant(QUuid::createUuid(), true);
    constant->SetLongName("k");
    ASSERT_EQ(constant->SetValue(ZDataValue(2.0)), 0u);
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(constant));
    Line("y = [k]*10");
    Line("[k] + 1");
    ASSERT_DOUBLE_EQ(Value(0), 20.0);
    ASSERT_DOUBLE_EQ(Value(1), 3.0);

    ASSERT_EQ(constant->SetValue(ZDataValue(5.0)), 0u);
    EXPECT_DOUBLE_EQ(Value(0), 50.0);
    EXPECT_DOUBLE_EQ(Value(1), 6.0);
}

TEST_F(ScopeDependencies, DeletedSourceInvalidatesItsUsers)
{
    auto* measured = new FakeCalculationMeasurement();
    measured->SetLongName("A");
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(measured));
    const QUuid sensor = measured->GetEUID();
    Line("y = 2*[A]");
    Line("[A] + 1");
    ASSERT_EQ(scope->GetScopedExpression(0)->GetCode(), 0);
    ASSERT_EQ(scope->GetScopedExpression(1)->GetCode(), 0);
    ScopeChangedRecorder changed(scope->ScopeChanged);
    ASSERT_TRUE(ZDataRepository::Instance()->DeleteDataSource(sensor, false));
    EXPECT_EQ(scope->GetScopedExpression(0)->GetCode(), 33);
    EXPECT_EQ(scope->GetScopedExpression(1)->GetCode(), 33);
    EXPECT_GE(changed.Count(), 1);
}

TEST_F(ScopeDependencies, DegreesReachOnlyAnglesAndAreAnnounced)
{
    Line("s = sin(90)");
    Line("t = 90");
    ZCalcExpressionSettings degrees;
    degrees.useDegrees = true;
    ScopeChangedRecorder changed(scope->ScopeChanged);
    EXPECT_TRUE(scope->ApplyEvaluationSettings(0, degrees, true));
    EXPECT_DOUBLE_EQ(Value(0), 1.0);
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_FALSE(scope->ApplyEvaluationSettings(1, degrees, true));
    EXPECT_DOUBLE_EQ(Value(1), 90.0);
    // A decimal comma is never applied to an expression parsed without one.
    ZCalcExpressionSettings comma = degrees;
    comma.decimalComma = true;
    EXPECT_FALSE(scope->ApplyEvaluationSettings(1, comma, true));
    EXPECT_FALSE(scope->ApplyEvaluationSettings(5, degrees, true));
}
