#include "tests/calculator/scopes/scope_fixture.h"

#include "data/repository/data_interfaces.h"
#include "foundation/data_source_types.h"

#include "tests/support/event_recorder.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

using scope_test::FakeCalculationMeasurement;
using scope_test::ScopeTest;
using DuplicateArgs = ZCalcParserLib::ZCalcDuplicateAssignmentQueryEventArgs;
using DuplicateRecorder =
    TestSupport::EventRecorder<ZCalcParserLib::ICalculationScopeContainer*, DuplicateArgs&>;

// Lines a, b, c and x, so that x is assigned at line 3.
class ScopeEdits : public ScopeTest {
protected:
    void SetUp() override
    {
        ScopeTest::SetUp();
        Line("a = 1");
        Line("b = 2");
        Line("c = 3");
        Line("x = 4");
        xSource = Identity(3);
        ASSERT_FALSE(xSource.isNull());
    }
    int SourceType(const QUuid& id) const
    {
        ZData::IDataSource* source = Source(id);
        return source ? source->GetSourceType() : -1;
    }

    QUuid xSource;
};

} // namespace

TEST_F(ScopeEdits, WithoutSubscriberTwoLinesAssignOneName)
{
    int out = -1;
    EXPECT_EQ(Put("x = 5", 0, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(Names(), "x b c x");
}

TEST_F(ScopeEdits, DuplicateAnsweredNoIsRefused)
{
    DuplicateRecorder query(scope->DuplicateAssignmentQuery);
    int out = -1;
    EXPECT_EQ(Put("x = 5", 0, &out), 2);
    EXPECT_EQ(out, 0);
    ASSERT_EQ(query.Count(), 1);
    EXPECT_STREQ(query.Last().args.name, "x");
    EXPECT_EQ(Names(), "a b c x");
    EXPECT_EQ(Text(0), "a=1");
    EXPECT_EQ(Identity(3), xSource);
}

TEST_F(ScopeEdits, DuplicateAnsweredYesTakesTheNameOver)
{
    DuplicateRecorder query(scope->DuplicateAssignmentQuery);
    query.OnRaise([](ZCalcParserLib::ICalculationScopeContainer*, DuplicateArgs& args) {
        args.answer = true;
    });
    int out = -1;
    EXPECT_EQ(Put("x = 5", 0, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(Names(), "x b c _");
    EXPECT_EQ(scope->GetScopedExpression(3)->GetCode(), 4);
    // The constant stays a constant: x's data source moved with the name.
    EXPECT_EQ(Identity(0), xSource);
    EXPECT_NE(Source(xSource), nullptr);
    EXPECT_EQ(scope->FindSymbol("x")->sourceId, xSource);
}

TEST_F(ScopeEdits, ForcedTakeOverNeedsAnExistingLine)
{
    int out = -1;
    EXPECT_EQ(Put("x = 5", -1, &out, true), 1);
    EXPECT_EQ(Names(), "a b c x");
    EXPECT_EQ(Put("x = 5", 1, &out, true), 0);
    EXPECT_EQ(Names(), "a x c _");
}

TEST_F(ScopeEdits, ReplaceWithinACategoryKeepsTheSource)
{
    int out = -1;
    EXPECT_EQ(Put("x = 40", 3, &out), 0);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(Identity(3), xSource);
    ASSERT_NE(Source(xSource), nullptr);
    EXPECT_DOUBLE_EQ(scope->GetScopedExpression(3)->ConstantValue(), 40.0);
}

TEST_F(ScopeEdits, CategoryChangeBindsTheEarlierSourceAgain)
{
    AddSensor("A");
    ASSERT_EQ(SourceType(xSource), DataSourceType::ImmediateCalculation);

    ZCalcTransactionInfo toData(0);
    EXPECT_EQ(Put("x = 2*[A]", 3, nullptr, false, &toData), 0);
    const QUuid dataSource = Identity(3);
    EXPECT_NE(dataSource, xSource);
    EXPECT_EQ(SourceType(dataSource), DataSourceType::DataCalculation);
    EXPECT_FALSE(toData.GetSourceReused());
    ASSERT_EQ(scope->Triples().size(), 1u);
    EXPECT_EQ(scope->Triples()[0].ids[0], xSource);
    EXPECT_EQ(scope->Triples()[0].ids[1], dataSource);

    ZCalcTransactionInfo back(0);
    EXPECT_EQ(Put("x = 7", 3, nullptr, false, &back), 0);
    EXPECT_EQ(Identity(3), xSource);
    EXPECT_TRUE(back.GetSourceReused());
    EXPECT_EQ(scope->Triples().size(), 1u);
}

TEST_F(ScopeEdits, RemovedNameLeavesItsUsersUndefined)
{
    int out = -1;
    ASSERT_EQ(Put("y = x + 1", 1, &out), 0);
    EXPECT_EQ(scope->FindSymbol("y")->kind != ZCalcSymbolKind::Undefined, true);
    EXPECT_TRUE(scope->RemoveExpression(3, true, nullptr));
    EXPECT_EQ(Names(), "a y c");
    EXPECT_EQ(scope->FindSymbol("x")->kind, ZCalcSymbolKind::Undefined);
    EXPECT_NE(scope->GetScopedExpression(1)->GetCode(), 0);
}

TEST_F(ScopeEdits, RestoringInsertIsReported)
{
    static int reported = 0;
    reported = 0;
    ZCalcScopeContainer::SetRestoredHook([](ZCalcParserLib::ICalculationExpressionAccess* line,
                                            int32_t) { reported += line ? 1 : 0; });
    ZCalcTransactionInfo restore(3);
    int out = -1;
    EXPECT_EQ(Put("w = 9", 1, &out, false, &restore, true), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(Names(), "a w b c x");
    EXPECT_EQ(reported, 1);
    ZCalcTransactionInfo plain(0);
    EXPECT_EQ(Put("v = 9", 0, &out, false, &plain, true), 0);
    EXPECT_EQ(reported, 1);
    ZCalcScopeContainer::SetRestoredHook(nullptr);
}

TEST_F(ScopeEdits, AppendedLineGetsNoSource)
{
    parser->Reset();
    parser->ParseUtf8("q = 3");
    ZCalcExpression* expression = parser->TakeExpression();
    int out = -1;
    EXPECT_FALSE(scope->AppendExpression(expression, &out));
    EXPECT_EQ(out, 4);
    EXPECT_TRUE(Identity(4).isNull());

    parser->Reset();
    parser->ParseUtf8("x = 3");
    expression = parser->TakeExpression();
    EXPECT_TRUE(scope->AppendExpression(expression, &out));
    delete expression;
    EXPECT_EQ(scope->GetCount(), 5);
}

TEST_F(ScopeEdits, DataLineIsComputedByItsCalculatedMeasurement)
{
    AddSensor("A");
    int out = -1;
    ASSERT_EQ(parser->ParseAndSet(QStringLiteral("y = 2*[A]"), 1, -1, false, QUuid(), nullptr), 4);
    out = scope->IndexOfSource(Identity(4));
    EXPECT_EQ(out, 4);
    auto* measurement = dynamic_cast<FakeCalculationMeasurement*>(Source(Identity(4)));
    ASSERT_NE(measurement, nullptr);
    EXPECT_EQ(measurement->expression, static_cast<ZCalculationSupport::ICalculationExpression*>(
                                           scope->GetScopedExpression(4)));
    EXPECT_EQ(scope->FindSymbol("y")->sourceId, Identity(4));
    // The binder's symbol of the new source and the line's name know each other.
    ZCalcSymbol* bound = parser->Registry()->DataSources()->FindSymbolBySource(Identity(4));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->linked, scope->FindSymbol("y"));
    EXPECT_EQ(scope->FindSymbol("y")->linked, bound);
}

TEST_F(ScopeEdits, InsertedTakeOverFindsTheShiftedLine)
{
    ZCalcTransactionInfo transaction(0);
    int out = -1;
    EXPECT_EQ(Put("x = 9", 1, &out, true, &transaction, true), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(Names(), "a x b c _");
    EXPECT_EQ(Identity(1), xSource);
    EXPECT_EQ(transaction.GetScopeId(), 1);
}

// A long mixed run of edits keeps every line holding an expression, finds each proper
// assignment at its line, and survives saving and loading.
class MixedEdits : public ScopeEdits, public ::testing::WithParamInterface<uint32_t> {
protected:
    // Line edits only, or with the sensor renamed, the scope saved and loaded again and edited
    // as a whole among them.
    void Run(bool documents);
};

void MixedEdits::Run(bool documents)
{
    const QUuid sensorId = AddSensor("A");
    const char* const texts[] = {"a = 1",
                                 "b = a + 1",
                                 "c = b*2",
                                 "a = 3",
                                 "d = 2*[A]",
                                 "b = 5",
                                 "x + a",
                                 "e = 2 $",
                                 "d = c + 1",
                                 "c = 0..10:5",
                                 "f = d + a",
                                 "a = [A]",
                                 "1 + 2",
                                 "x = 4",
                                 "h = g + 1",
                                 "a = ",
                                 "g = derivative([A])",
                                 "b = b + 1",
                                 "smooth(5, [A])",
                                 "k = integral([A]*2)"};
    uint32_t state = GetParam();
    const auto next = [&state](uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    };
    for (int step = 0; step < 300; ++step) {
        const int count = scope->GetCount();
        const int index = int(next(uint32_t(count) + 2)) - 1;
        const char* text = texts[next(sizeof texts / sizeof *texts)];
        switch (next(documents ? 9 : 6)) {
        case 6: {
            ZData::IDataSource* sensor = Source(sensorId);
            sensor->SetLongName(sensor->GetLongName() == "A" ? "B" : "A");
            break;
        }
        case 7: {
            QDomDocument saved;
            QDomElement element = saved.createElement("Container");
            saved.appendChild(element);
            scope->Save(element);
            scope->Clear(false);
            scope->Load(element);
            break;
        }
        case 8: {
            ZCalcScopeContainer* copy = parser->Registry()->CreateScope(5);
            copy->CopyFromScope(scope);
            if (copy->GetCount() > 0)
                copy->RemoveExpression(int(next(uint32_t(copy->GetCount()))), true, nullptr);
            copy->CommitToScope(scope, {}, nullptr);
            parser->Registry()->DeleteScope(5);
            break;
        }
        case 0:
        case 1: {
            ZCalcTransactionInfo record(int32_t(next(4)));
            Put(text, index, nullptr, next(3) == 0, next(2) ? &record : nullptr);
            break;
        }
        case 2:
            Put(text, index, nullptr, next(2) == 0, nullptr, true);
            break;
        case 3:
            scope->RemoveExpression(index, next(2) == 0, nullptr);
            break;
        case 4:
            scope->MoveExpression(index, int(next(uint32_t(count) + 1)));
            break;
        default:
            scope->InsertBlank(index);
            break;
        }
        for (int i = 0; i < scope->GetCount(); ++i) {
            ZCalcScopedExpression* line = scope->GetScopedExpression(i);
            ASSERT_NE(line, nullptr) << "step " << step;
            ASSERT_NE(line->Expression(), nullptr) << "step " << step << " line " << i;
            const ZCalcSymbol* target = line->Target(false);
            if (target && target->definition == line->Expression()->Root()) {
                ASSERT_EQ(scope->FindAssignment(target, false), i) << "step " << step;
            }
        }
    }
    const int lines = scope->GetCount();
    QDomDocument document;
    QDomElement container = document.createElement("Container");
    document.appendChild(container);
    scope->Save(container);
    scope->Clear(false);
    scope->Load(container);
    EXPECT_EQ(scope->GetCount(), lines);
}

TEST_P(MixedEdits, KeepTheLinesConsistent)
{
    Run(false);
}

TEST_P(MixedEdits, KeepTheLinesConsistentThroughDocumentChanges)
{
    Run(true);
}

// Each of these runs of line edits once freed a name or a line that something still pointed at.
INSTANTIATE_TEST_SUITE_P(ScopeEdits, MixedEdits, ::testing::Values(12345u, 8u, 17u, 54u, 129u));
