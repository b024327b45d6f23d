// The calculated measurement: which data sets it keeps for its inputs, how it binds
// expressions and model calculations, how input changes become requests, and how its saved form
// keeps the user's edits and stored snapshots.
#include "tests/data/measurements/calculation_fixture.h"

#include "data/bundles/data_bundle.h"
#include "data/bundles/data_bundle_nd.h"
#include "data/measurements/model_range_measurement.h"
#include "data/repository/calculation_expression.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/run_control.h"
#include "tests/data/repository/storage_fixture.h"
#include "tests/support/event_recorder.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>

namespace {

using namespace CalculationTest;

using NullRecorder = TestSupport::EventRecorder<ZData::ICommonCalculationSource*, ZNullTypelist>;

// Adds one plain expression to the fixture, ready for a test to give it inputs. Each test has its
// own fixture object, so inputs do not carry over from one test to the next, but they do pile up
// within a test; loops over cases therefore call Make for a new expression each time.
class CalculationMeasurementTest : public CalculationFixture {
protected:
    QList<ZData::IDataInfo*> Sets(ZCalculationMeasurement& calculation)
    {
        // Null entries are dropped so that the size of the list can be compared with the number of
        // sets expected. The entries are views of sets the calculation owns.
        QList<ZData::IDataInfo*> sets;
        calculation.GetDataSets(sets, 0x1);
        sets.removeAll(nullptr);
        return sets;
    }

    // Made through the base class, whose members are already built at this point, so the
    // expression is kept in the fixture's list like any other.
    ScriptedExpression& expression = Make<ScriptedExpression>();
};

// Row i holds i + 1, so the last index is 11 and a wrong row shows up as a wrong value. Doubling
// and tripling these numbers is exact, as Holds requires.
const std::vector<double> kA = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0};

// The computed set takes the id, kind and number of its input set, which is why the run's id finds
// it in the calculation.
TEST_F(CalculationMeasurementTest, RunInputGivesOneComputedSetPerRunNamedAfterTheRun)
{
    InputMeasurement* a = AddInput(1011, true);
    const QUuid run = QUuid::createUuid();
    ZDataSet* input = a->AddSet(1, 3, kA, run);
    input->SetName(QStringLiteral("Trial"));
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(a->GetEUID());
    calculation->SetExpression(&expression);

    ASSERT_EQ(Sets(*calculation).size(), 1);
    ZDataSet* set = calculation->GetDataSet(run);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetDataGroupKind(), 1);
    EXPECT_EQ(set->GetDataGroupNumber(), 3);
    // The name is the one property not copied from the input set: renaming the input to Trial must
    // not show here.
    EXPECT_NE(set->GetName(), QStringLiteral("Trial"));
    EXPECT_TRUE(calculation->GetDataSetsTrackRuns());
    EXPECT_TRUE(Holds(set, Scaled(kA, 2.0)));
}

// A second run is computed beside the first. The danger is a late result of run 2 that lands in
// run 1, so the test drains everything before it looks at run 1 again.
TEST_F(CalculationMeasurementTest, EarlierRunKeepsItsValuesWhenTheNextRunBegins)
{
    InputMeasurement* a = AddInput(1011, true);
    const QUuid run1 = QUuid::createUuid();
    a->AddSet(1, 1, {1.0, 2.0}, run1);
    expression.AddInput(a->GetEUID());
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&expression);
    ASSERT_TRUE(Holds(calculation->GetDataSet(run1), {2.0, 4.0}));

    const QUuid run2 = QUuid::createUuid();
    a->AddSet(1, 2, {5.0, 6.0}, run2);
    // The kind 1 and number 2 given here are those of the input set added just before, which lets
    // the calculation pair the run with it.
    calculation->BeginRun(run2, 1, 2, 1, 0.0, false, 0.0, false);
    EXPECT_TRUE(Holds(calculation->GetDataSet(run2), {10.0, 12.0}));
    // Let every posted result land before looking at the first run again.
    calculation->EndRun(1.0);
    // The thread has to be idle on both sides: nothing left to compute and nothing computed that
    // is still waiting to be written.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        ZCalculationThread* thread = calculation->GetThreadOfDataSet(run2);
        return thread && thread->QueuedRequests().isEmpty() && thread->PendingResultCount() == 0;
    }));
    // Delivers what is still posted to this thread. The check after it reads the values once
    // instead of waiting, since a wait could pass on a moment before or after a stray write.
    QCoreApplication::processEvents();
    EXPECT_EQ(Values(calculation->GetDataSet(run1)), std::vector<double>({2.0, 4.0}));
}

// Stands for an expression tied to one run. It applies the replacement it is told of, so the next
// copy of its inputs names the new run, and it keeps a record for the test to check.
class RunReplacingExpression : public ScriptedExpression {
public:
    void ReplaceInputRun(int index, const QUuid& sourceId, const QUuid& oldRun,
                         const QUuid& newRun) override
    {
        replaced.push_back({index, sourceId, oldRun, newRun});
        // The index counts the expression's own inputs, so it must be within the list the
        // calculation copied from it.
        inputs[std::size_t(index)].dataSetId = newRun;
    }
    struct Replaced {
        int index;
        QUuid sourceId, oldRun, newRun;
    };
    std::vector<Replaced> replaced;
};

TEST_F(CalculationMeasurementTest, InputBoundToARunFollowsTheSetReplacingThatRun)
{
    InputMeasurement* a = AddInput(1011, true);
    const QUuid first = QUuid::createUuid();
    a->AddSet(1, 1, {1.0, 2.0}, first);
    RunReplacingExpression& bound = Make<RunReplacingExpression>();
    bound.AddInput(a->GetEUID());
    // Set before SetExpression, so the calculation is bound to this one run from the start and not
    // to all runs of the source.
    bound.inputs[0].dataSetId = first;
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&bound);
    // The set is found through the list, here and after the replacement, because the test makes no
    // assumption about the id a run-bound calculation gives its set.
    QList<ZData::IDataInfo*> sets = Sets(*calculation);
    ASSERT_EQ(sets.size(), 1);
    ASSERT_TRUE(Holds(calculation->GetDataSet(sets[0]->GetDataSetID()), {2.0, 4.0}));

    // The run is recorded again: a new set of the same run number replaces it.
    const QUuid again = QUuid::createUuid();
    // Same kind and number as before under a new id: that is what makes it a replacement and not a
    // further run. The checks below follow without a wait, so the expression must be told during
    // this call.
    a->AddSet(1, 1, {7.0, 8.0, 9.0}, again);

    ASSERT_EQ(bound.replaced.size(), 1u);
    EXPECT_EQ(bound.replaced[0].index, 0);
    EXPECT_EQ(bound.replaced[0].sourceId, a->GetEUID());
    EXPECT_EQ(bound.replaced[0].oldRun, first);
    EXPECT_EQ(bound.replaced[0].newRun, again);
    // The calculation's own view of its inputs has to change along with the expression's, or it
    // would go on looking for a run that has been replaced.
    EXPECT_EQ(calculation->GetInputs().value(0).dataSetId, again);
    sets = Sets(*calculation);
    ASSERT_EQ(sets.size(), 1);
    // The new run has three rows where the old had two, so values left over from the old one
    // cannot pass: 7, 8, 9 give 14, 16, 18.
    EXPECT_TRUE(Holds(calculation->GetDataSet(sets[0]->GetDataSetID()), {14.0, 16.0, 18.0}));
}

// Answers true for sensor data whatever readsSensors says. Of the series function answer only the
// return value varies; both flags are cleared in either case.
class SensorReadingExpression : public ScriptedExpression {
public:
    bool ReadsSensorData() const override { return true; }
    bool GetSeriesFunctionFlags(bool& first, bool& second) const override
    {
        first = second = false;
        return seriesFunction;
    }
    bool seriesFunction = false;
};

// Evenly spaced input lets the result store an interval in place of x values, but only while
// output rows line up with samples. A series function breaks that, and the second round checks
// that the result then has no uniform interval.
TEST_F(CalculationMeasurementTest, EvenlySampledInputsGiveIntervalStorageUnlessNotSampleAligned)
{
    for (const bool seriesFunction : {false, true}) {
        SCOPED_TRACE(seriesFunction);
        InputMeasurement* a = AddInput(1011, true);
        a->SetIndependentVariableType(1);
        const QUuid run = QUuid::createUuid();
        // Built by hand because AddSet gives its sets an index cache; this one needs an interval
        // of 0.25.
        auto input = std::make_unique<ZDataSet>(
            run, 1, 1, false, 1, ZStorageFactory::CreateIntervalCache(0.25),
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, 1e-9), a);
        ZDataSet* inputSet = input.get();
        a->AddDataSet(std::move(input));
        InputMeasurement::Append(*inputSet, {1.0, 2.0, 3.0});
        // Guards the premise: if the input lost its even spacing in the append, the second round
        // would pass for the wrong reason.
        ASSERT_TRUE(inputSet->HasUniformIndependentInterval());
        SensorReadingExpression& sensed = Make<SensorReadingExpression>();
        sensed.seriesFunction = seriesFunction;
        sensed.AddInput(a->GetEUID());
        ZCalculationMeasurement* calculation = AddCalculation();
        calculation->SetExpression(&sensed);

        ZDataSet* set = calculation->GetDataSet(run);
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(calculation->IsSensorUnflagged());
        EXPECT_EQ(set->HasUniformIndependentInterval(), !seriesFunction);
        if (!seriesFunction) {
            EXPECT_EQ(set->GetUniformIndependentInterval(), 0.25);
        }
        // The period comes out as 0.25 in both rounds. A result without interval storage still has
        // to report the rate of its input.
        EXPECT_EQ(calculation->GetRunSamplePeriod(run), 0.25);
        ASSERT_EQ(calculation->GetCurrentDataSet(), set);
        EXPECT_EQ(calculation->GetHardwareFlag(), !seriesFunction);
        // Unbinds this round's calculation, which stays in the repository, before the next round
        // adds another one.
        calculation->SetExpression(nullptr);
    }
}

// With several run inputs, a run counts only if each of them has it. B lacks the second run, so
// the calculation gets a set for the first alone, although A has both.
TEST_F(CalculationMeasurementTest, RunMissingInTheSecondRunInputGetsNoSet)
{
    InputMeasurement* a = AddInput(1011, true, "A");
    InputMeasurement* b = AddInput(1011, true, "B");
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    a->AddSet(1, 1, kA, first);
    a->AddSet(1, 2, kA, second);
    b->AddSet(1, 1, kA, first);
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(a->GetEUID());
    expression.AddInput(b->GetEUID());
    calculation->SetExpression(&expression);

    const QList<ZData::IDataInfo*> sets = Sets(*calculation);
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets.first()->GetDataSetID(), first);
    // 2a + b
    EXPECT_TRUE(Holds(calculation->GetDataSet(first), Scaled(kA, 3.0)));
}

// Entered data have no runs, so the sets are paired by number. For n = 2 the input 2, 20 gives 4,
// 40.
TEST_F(CalculationMeasurementTest, NumberedUserInputGivesOneSetPerNumber)
{
    InputMeasurement* typed = AddInput(1001, false, "Typed");
    for (qint32 n = 1; n <= 3; ++n)
        typed->AddSet(2, n, {double(n), double(10 * n)});
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(typed->GetEUID());
    calculation->SetExpression(&expression);

    EXPECT_TRUE(calculation->IsMatchedByNumber());
    EXPECT_FALSE(calculation->GetDataSetsTrackRuns());
    const QList<ZData::IDataInfo*> sets = Sets(*calculation);
    ASSERT_EQ(sets.size(), 3);
    for (qint32 n = 1; n <= 3; ++n) {
        // Looked up by kind and number, since these are what ties a result to its input here.
        ZDataSet* set = calculation->FindDataSet(2, n);
        ASSERT_NE(set, nullptr) << n;
        EXPECT_TRUE(Holds(set, {2.0 * n, 20.0 * n})) << n;
    }
}

// A run takes from the numbered input the set with its own number. Run 1 gives 2 * 1 + 10 = 12 and
// 2 * 2 + 20 = 24; run 2 gives 2 * 3 + 30 = 36 and 2 * 4 + 40 = 48.
TEST_F(CalculationMeasurementTest, RunsBesideNumberedInputsTakeTheSetOfTheirNumberOrTheLastOne)
{
    InputMeasurement* a = AddInput(1011, true, "A");
    InputMeasurement* b = AddInput(1001, false, "B");
    const QUuid run1 = QUuid::createUuid();
    const QUuid run2 = QUuid::createUuid();
    a->AddSet(1, 1, {1.0, 2.0}, run1);
    a->AddSet(1, 2, {3.0, 4.0}, run2);
    b->AddSet(2, 1, {10.0, 20.0});
    b->AddSet(2, 2, {30.0, 40.0});
    expression.AddInput(a->GetEUID());
    expression.AddInput(b->GetEUID());
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&expression);

    EXPECT_TRUE(calculation->GetDataSetsTrackRuns());
    ASSERT_EQ(Sets(*calculation).size(), 2);
    EXPECT_TRUE(Holds(calculation->GetDataSet(run1), {12.0, 24.0}));
    EXPECT_TRUE(Holds(calculation->GetDataSet(run2), {36.0, 48.0}));

    // A run numbered past the numbered sets uses the last one until its own arrives.
    const QUuid run3 = QUuid::createUuid();
    a->AddSet(1, 3, {5.0, 6.0}, run3);
    calculation->BeginRun(run3, 1, 3, 1, 0.0, false, 0.0, false);
    ZDataSet* third = calculation->GetDataSet(run3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetDataGroupKind(), 1);
    // B ends at number 2, so run 3 borrows that set: 2 * 5 + 30 = 40 and 2 * 6 + 40 = 52.
    EXPECT_TRUE(Holds(third, {40.0, 52.0}));
    // Number 3 arrives during the run and takes the place of the borrowed set: 2 * 5 + 100 = 110
    // and 2 * 6 + 200 = 212.
    b->AddSet(2, 3, {100.0, 200.0});
    // The same set object must be filled again, not a new one made, so that pointers to it held
    // elsewhere stay good.
    EXPECT_EQ(calculation->GetDataSet(run3), third);
    EXPECT_TRUE(Holds(calculation->GetDataSet(run3), {110.0, 212.0}));
    // Earlier runs keep their own numbered sets.
    EXPECT_TRUE(Holds(calculation->GetDataSet(run1), {12.0, 24.0}));
    EXPECT_TRUE(Holds(calculation->GetDataSet(run2), {36.0, 48.0}));
    calculation->EndRun(1.0);
}

// The reverse of the test before: a run that had its own numbered set loses it. Run 3 goes from 2
// * 5 + 50 = 60 to 2 * 5 + 30 = 40, while the runs whose sets are still there must not change.
TEST_F(CalculationMeasurementTest, RunWhoseNumberedSetIsDeletedFallsBackToTheLastEarlierOne)
{
    InputMeasurement* a = AddInput(1011, true, "A");
    InputMeasurement* b = AddInput(1001, false, "B");
    const QUuid run1 = QUuid::createUuid();
    const QUuid run2 = QUuid::createUuid();
    const QUuid run3 = QUuid::createUuid();
    a->AddSet(1, 1, {1.0, 2.0}, run1);
    a->AddSet(1, 2, {3.0, 4.0}, run2);
    a->AddSet(1, 3, {5.0, 6.0}, run3);
    b->AddSet(2, 1, {10.0, 20.0});
    b->AddSet(2, 2, {30.0, 40.0});
    ZDataSet* third = b->AddSet(2, 3, {50.0, 60.0});
    expression.AddInput(a->GetEUID());
    expression.AddInput(b->GetEUID());
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&expression);
    ASSERT_TRUE(Holds(calculation->GetDataSet(run3), {60.0, 72.0}));

    // Deleted with false as the second argument; the undo test below passes true and brings the
    // set back afterwards.
    b->DeleteDataSet(third->GetDataSetID(), false);

    // Checked at once: losing a partner must not cost the run its set, even before the new values
    // are in.
    ASSERT_NE(calculation->GetDataSet(run3), nullptr);
    EXPECT_TRUE(Holds(calculation->GetDataSet(run3), {40.0, 52.0}));
    EXPECT_TRUE(Holds(calculation->GetDataSet(run2), {36.0, 48.0}));
    EXPECT_TRUE(Holds(calculation->GetDataSet(run1), {12.0, 24.0}));
}

TEST_F(CalculationMeasurementTest, NumberedSetBroughtBackIsMatchedToItsRunsAgain)
{
    // The two lists hold what runs 2 and 3 show while the set is away. An empty list stands for a
    // run without a set, which Holds accepts because a null set reads as empty.
    struct Case {
        const char* name;
        qint32 number;
        std::vector<double> runTwoWithout;
        std::vector<double> runThreeWithout;
    };
    // Without set 3 the third run takes set 2; without set 2, while set 3 is there, the second
    // run goes (it is kept for undo).
    const Case cases[] = {
        {"the newest number", 3, {36.0, 48.0}, {40.0, 52.0}},
        {"an older number", 2, {}, {60.0, 72.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputMeasurement* a = AddInput(1011, true, "A");
        InputMeasurement* b = AddInput(1001, false, "B");
        const QUuid run1 = QUuid::createUuid();
        const QUuid run2 = QUuid::createUuid();
        const QUuid run3 = QUuid::createUuid();
        a->AddSet(1, 1, {1.0, 2.0}, run1);
        a->AddSet(1, 2, {3.0, 4.0}, run2);
        a->AddSet(1, 3, {5.0, 6.0}, run3);
        b->AddSet(2, 1, {10.0, 20.0});
        const QUuid second = b->AddSet(2, 2, {30.0, 40.0})->GetDataSetID();
        const QUuid third = b->AddSet(2, 3, {50.0, 60.0})->GetDataSetID();
        // A new expression for each case: the fixture's own one would collect the inputs of every
        // round and add them all up.
        ScriptedExpression& sum = Make<ScriptedExpression>();
        sum.AddInput(a->GetEUID());
        sum.AddInput(b->GetEUID());
        ZCalculationMeasurement* calculation = AddCalculation();
        calculation->SetExpression(&sum);
        ASSERT_TRUE(Holds(calculation->GetDataSet(run3), {60.0, 72.0}));

        const QUuid gone = c.number == 3 ? third : second;
        b->DeleteDataSet(gone, true);
        // These waits come before the undo so that it starts from the settled state without the
        // set and not from values that were never replaced.
        ASSERT_TRUE(Holds(calculation->GetDataSet(run2), c.runTwoWithout));
        ASSERT_TRUE(Holds(calculation->GetDataSet(run3), c.runThreeWithout));

        b->UndeleteDataSet(gone);
        // All three runs are checked, also the one that lost nothing, because pairing again could
        // hand a run the wrong number. In the second case run 2 itself has to come back.
        EXPECT_TRUE(Holds(calculation->GetDataSet(run1), {12.0, 24.0}));
        EXPECT_TRUE(Holds(calculation->GetDataSet(run2), {36.0, 48.0}));
        EXPECT_TRUE(Holds(calculation->GetDataSet(run3), {60.0, 72.0}));
    }
}

// TestInputs answers twice: the return value says whether the question could be decided, and flag
// says whether the calculation follows typed entries. The cases vary one condition at a time, and
// only undecided inputs and a missing expression return false.
TEST_F(CalculationMeasurementTest, ACalculationFollowsEntriesWhenAnInputIsTypedInOrNumbered)
{
    struct Case {
        const char* name;
        qint32 inputType;
        bool throughCalculation;
        bool readsSensors;
        bool testInputs;
        bool known;
        qint32 flag;
    };
    const Case cases[] = {
        {"over entries", 1001, false, false, true, true, 1},
        {"over entries, inputs not examined", 1001, false, false, false, false, 0},
        {"over entries through a calculation", 1001, true, false, true, true, 1},
        {"over a configurable column", 1011, false, false, true, true, 0},
        {"over a live recording", 1001, false, true, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Type 1001 is entered by hand and so not collectable, with sets of kind 2. The
        // configurable type 1011 gets the opposite answer and sets of kind 1.
        InputMeasurement* input = AddInput(c.inputType, c.inputType != 1001);
        input->AddSet(c.inputType == 1001 ? 2 : 1, 1, {1.0, 2.0});
        QUuid source = input->GetEUID();
        // Puts a calculation between the input and the one tested. The outer one then names the
        // inner one as its source, so the answer has to be found one step further down.
        if (c.throughCalculation) {
            ScriptedExpression& inner = Make<ScriptedExpression>();
            inner.AddInput(source);
            ZCalculationMeasurement* first = AddCalculation();
            first->SetExpression(&inner);
            source = first->GetEUID();
        }
        ScriptedExpression& outer = Make<ScriptedExpression>();
        // Set before binding, like the other flags, so the calculation sees it when it takes the
        // expression.
        outer.readsSensors = c.readsSensors;
        outer.AddInput(source);
        ZCalculationMeasurement* calculation = AddCalculation();
        calculation->SetExpression(&outer);

        // Starts at a value no case expects, so a call that forgets to write the flag fails.
        qint32 flag = -1;
        EXPECT_EQ(calculation->TestInputs(0, c.testInputs, flag), c.known);
        EXPECT_EQ(flag, c.flag);
    }
    // A model is computed over its range, never from entries.
    InputMeasurement* entries = AddInput(1001, false);
    entries->AddSet(2, 1, {1.0, 2.0});
    ScriptedExpression& model = Make<ScriptedExpression>();
    // Only this flag sets the curve apart from the first case, which had the same kind of input
    // and gave 1.
    model.model = true;
    model.AddInput(entries->GetEUID());
    ZCalculationMeasurement* curve = AddCalculation();
    curve->SetExpression(&model);
    qint32 flag = -1;
    EXPECT_TRUE(curve->TestInputs(0, true, flag));
    EXPECT_EQ(flag, 0);
    // Without an expression nothing is known.
    EXPECT_FALSE(AddCalculation()->TestInputs(0, true, flag));
}

// The tree is written as nodes that name their parent by the number AddNode returned. Texts hold
// addresses, so only their fixed beginnings and endings are compared.
TEST_F(CalculationMeasurementTest, DiagnosticsDescribeTheFirstInputBundleAndItsInputs)
{
    struct Node {
        int kind;
        QString text;
        int parent;
    };
    // Keeps the nodes in the order they are written and ignores the first argument.
    class Writer : public ZData::IBundleTreeWriter {
    public:
        int AddNode(int, int kind, const QString& text, int parent) override
        {
            nodes.push_back({kind, text, parent});
            // The position in the list serves as the node's handle, so a parent of 0 below means
            // nodes[0], and -1 marks a node without a parent.
            return int(nodes.size()) - 1;
        }
        std::vector<Node> nodes;
    };
    ZCalculationMeasurement* calculation = AddCalculation();
    Writer none;
    // Before an expression is bound there is no input bundle to describe, and nothing at all may
    // be written.
    calculation->DescribeForDiagnostics(none, 3);
    EXPECT_TRUE(none.nodes.empty());

    InputMeasurement* a = AddInput(1011, true);
    const QUuid run = QUuid::createUuid();
    a->AddSet(1, 1, kA, run);
    expression.AddInput(a->GetEUID());
    calculation->SetExpression(&expression);
    // The description names the last index, so the data have to be in first. Twelve rows give last
    // index 11.
    ASSERT_TRUE(Holds(calculation->GetDataSet(run), Scaled(kA, 2.0)));

    Writer tree;
    calculation->DescribeForDiagnostics(tree, 3);
    // Further nodes may follow; the test fixes the first three, the bundle, its first input and
    // something beneath that input.
    ASSERT_GE(tree.nodes.size(), 3u);
    const Node& bundle = tree.nodes[0];
    EXPECT_EQ(bundle.kind, 0);
    EXPECT_EQ(bundle.parent, -1);
    EXPECT_TRUE(bundle.text.startsWith(QStringLiteral("Bundle(0x"))) << bundle.text.toStdString();
    EXPECT_TRUE(bundle.text.contains(QStringLiteral(")\nAligned:")));
    EXPECT_TRUE(bundle.text.endsWith(QStringLiteral("\nlast index=11")))
        << bundle.text.toStdString();
    EXPECT_EQ(tree.nodes[1].kind, 1);
    EXPECT_EQ(tree.nodes[1].parent, 0);
    EXPECT_TRUE(tree.nodes[1].text.startsWith(QStringLiteral("Input 0(0x")));
    EXPECT_EQ(tree.nodes[2].parent, 1);
}

// Both inputs are paired by number and the second loses its set 2. Pair 2 is then short of one
// input, and the count must say 1 although the first input still has its set.
TEST_F(CalculationMeasurementTest, InputMissingFromAMatchedListIsCountedOnce)
{
    InputMeasurement* first = AddInput(1001, false, "First");
    InputMeasurement* second = AddInput(1001, false, "Second");
    first->AddSet(2, 1, kA);
    first->AddSet(2, 2, kA);
    second->AddSet(2, 1, kA);
    ZDataSet* gone = second->AddSet(2, 2, kA);
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(first->GetEUID());
    expression.AddInput(second->GetEUID());
    calculation->SetExpression(&expression);
    ZDataSet* numberTwo = calculation->FindDataSet(2, 2);
    ASSERT_NE(numberTwo, nullptr);
    // Copied before the deletion, which may take the computed set with it; numberTwo is not used
    // after this point.
    const QUuid id = numberTwo->GetDataSetID();

    second->DeleteDataSet(gone->GetDataSetID(), false);
    // Starts at -1, so the 1 expected below can only come from the call.
    qint32 missing = -1;
    QUuid id2;
    EXPECT_FALSE(calculation->CheckInputsReady(id, 2, 2, missing, id2));
    EXPECT_EQ(missing, 1);
}

// A constant has neither runs nor numbered sets to pair with. The calculation still needs one
// place for its result, so it makes a single set of kind 10, numbered 1, and tracks no runs.
TEST_F(CalculationMeasurementTest, ExpressionOverSingleValuesGivesOneSetNumberedOne)
{
    ZDataToken constant;
    repository->CreateExperimentalConstant(constant, QStringLiteral("k"), ZDataValue(4.0), 0);
    // The token is filled in by the call above. A null id would leave the expression with an input
    // that names no source.
    ASSERT_FALSE(constant.EUID().isNull());
    expression.AddInput(constant.EUID());
    // Turns on both run qualifier answers, since they share this flag.
    expression.allRunQualifiers = true;
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&expression);

    const QList<ZData::IDataInfo*> sets = Sets(*calculation);
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets.first()->GetDataGroupKind(), 10);
    EXPECT_EQ(sets.first()->GetDataGroupNumber(), 1);
    EXPECT_FALSE(calculation->GetDataSetsTrackRuns());
}

// Two kinds of set must survive a rebuild that keeps existing ones: a computed set the user
// edited, reported as type 1, and a stored snapshot, reported as type 2. Neither could be had back
// by computing the expression again.
TEST_F(CalculationMeasurementTest, RebuildKeepingExistingSetsKeepsEditedAndStoredOnes)
{
    InputMeasurement* typed = AddInput(1001, false, "Typed");
    typed->AddSet(2, 1, kA);
    typed->AddSet(2, 2, kA);
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(typed->GetEUID());
    calculation->SetExpression(&expression);
    ZDataSet* edited = calculation->FindDataSet(2, 1);
    ASSERT_TRUE(Holds(edited, Scaled(kA, 2.0)));
    QUuid transaction;
    // Both ends count: rows 0 and 1 go, and the remaining ten begin with 6, twice the third input.
    ASSERT_EQ(edited->DeleteRange(transaction, 0, 1, true), 0u);
    EXPECT_EQ(calculation->GetCalcDataType(edited->GetDataSetID()), 1);
    // The snapshot is of kind 8 and brings its own storages. The last 2 before the flag comes back
    // as its data type below.
    const QUuid snapshot = calculation->CreateDataSetWithStorages(
        8, 1, QUuid::createUuid(), QStringLiteral("FFT"), 2, true,
        ZStorageFactory::CreateIndexCache(),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 4, 1e-9), 0.0);
    EXPECT_EQ(calculation->GetCalcDataType(snapshot), 2);

    // Bound without rebuilding, then recomputed keeping what exists.
    calculation->SetExpression(&expression, false, true);
    calculation->Recompute(true);
    ZDataSet* kept = calculation->FindDataSet(2, 1);
    // The same object, not an equal one: a set made anew would have lost the edit.
    ASSERT_EQ(kept, edited);
    std::vector<double> withoutFirstTwo = Scaled(kA, 2.0);
    withoutFirstTwo.erase(withoutFirstTwo.begin(), withoutFirstTwo.begin() + 2);
    // Read once, without a wait, so a passing state in which the deleted rows are back would be
    // caught.
    EXPECT_EQ(Values(kept), withoutFirstTwo);
    EXPECT_NE(calculation->GetDataSet(snapshot), nullptr);
}

// Binding an invalid expression must empty the calculation, yet listeners still have to hear that
// the binding changed, or they would go on showing the old one.
TEST_F(CalculationMeasurementTest, InvalidExpressionDeletesEverySetAndStillAnnouncesTheBinding)
{
    InputMeasurement* a = AddInput(1011, true);
    a->AddSet(1, 1, kA);
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(a->GetEUID());
    calculation->SetExpression(&expression);
    ASSERT_EQ(Sets(*calculation).size(), 1);

    // Both recorders start after the first binding, so the single event each expects belongs to
    // the invalid one.
    NullRecorder assigned(calculation->ExpressionAssigned);
    TestSupport::EventRecorder<ZData::ICalculationMeasurement*, ZNullTypelist> calculated(
        calculation->CalculationAssigned);
    ScriptedExpression& broken = Make<ScriptedExpression>();
    broken.valid = false;
    // The input is the same existing source as before, which leaves the valid flag as the only
    // cause for the sets to go.
    broken.AddInput(a->GetEUID());
    calculation->SetExpression(&broken);
    EXPECT_TRUE(Sets(*calculation).isEmpty());
    EXPECT_EQ(assigned.Count(), 1);
    EXPECT_EQ(calculated.Count(), 1);
}

// A model expression that also answers for its range, 0 to 10 in ten steps, as a range measurement
// needs.
class RangeExpression : public ScriptedExpression {
public:
    RangeExpression()
    {
        model = true;
        rangeAnswer = true;
    }
};

// A model is computed over a range and not over recorded rows, so it has one set. That set shares
// the id of the range's own set, and the id serves as the link between the curve and its x values.
TEST_F(CalculationMeasurementTest, ModelOverAModelRangeMakesOneModelSetWithTheRangeSetIdentifier)
{
    auto* rangeFace = repository->CreateModelRangeMeasurement(QStringLiteral("x"), 0.0, 10.0, 10);
    auto* range = dynamic_cast<ZModelRangeMeasurement*>(rangeFace);
    ASSERT_NE(range, nullptr);
    repository->AddDataSource(rangeFace);
    RangeExpression& grid = Make<RangeExpression>();
    // The range gets its grid before the curve is bound to it, so its points are there when the
    // curve takes it as input.
    range->SetExpression(&grid);

    ScriptedExpression& curve = Make<ScriptedExpression>();
    curve.model = true;
    curve.AddInput(range->GetEUID());
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&curve);
    const QList<ZData::IDataInfo*> sets = Sets(*calculation);
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets.first()->GetDataSetID(), range->GetRangeDataSetId());
    EXPECT_EQ(sets.first()->GetName(), ZDataDefaultTexts::Text(ZDataDefaultTexts::Model));
    EXPECT_EQ(calculation->GetDataGroupKind(), 3);
    // This curve is computed by a worker. With modelFirst set, as in the next test, it has no such
    // state.
    EXPECT_TRUE(calculation->HasComputeState(range->GetRangeDataSetId()));
}

// With modelFirst the curve is not computed in advance: each read works out the value on the spot.
// So there is no thread to wait for, and every value can be checked directly.
TEST_F(CalculationMeasurementTest, EvaluatedModelStopsTrackingRunsAndIsReadWithoutAThread)
{
    auto* rangeFace = repository->CreateModelRangeMeasurement(QStringLiteral("x"), 0.0, 10.0, 10);
    auto* range = dynamic_cast<ZModelRangeMeasurement*>(rangeFace);
    repository->AddDataSource(rangeFace);
    RangeExpression& grid = Make<RangeExpression>();
    range->SetExpression(&grid);

    ScriptedExpression& curve = Make<ScriptedExpression>();
    curve.model = true;
    // The one difference from the curve in the test above.
    curve.modelFirst = true;
    curve.AddInput(range->GetEUID());
    ZCalculationMeasurement* calculation = AddCalculation();
    // The premise of the event check: tracking starts as true, so binding the curve is a real
    // change and raises the event once.
    ASSERT_TRUE(calculation->GetDataSetsTrackRuns());
    TestSupport::EventRecorder<ZData::IDataMeasurement*, ZData::ZDataSetsTrackRunsChangedEventArgs&>
        tracks(calculation->DataSetsTrackRunsChanged);
    calculation->SetExpression(&curve);

    EXPECT_FALSE(calculation->GetDataSetsTrackRuns());
    ASSERT_EQ(tracks.Count(), 1);
    EXPECT_FALSE(tracks.Last().args.tracksRuns);
    EXPECT_FALSE(calculation->IsUsable());
    const QList<ZData::IDataInfo*> sets = Sets(*calculation);
    ASSERT_EQ(sets.size(), 1);
    EXPECT_FALSE(calculation->HasComputeState(sets.first()->GetDataSetID()));
    // Read through the evaluation: y = 2x over the grid 0..10.
    ZDataSet* set = calculation->GetDataSet(sets.first()->GetDataSetID());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(calculation->GetThreadOfDataSet(set->GetDataSetID()), nullptr);
    // Ten steps have eleven grid points, both ends included.
    ASSERT_EQ(set->GetCount(), 11u);
    for (quint32 i = 0; i < 11; ++i) {
        ZDataValue x;
        ZDataValue y;
        ASSERT_EQ(set->GetIndependentValue(i, x), 0u) << i;
        ASSERT_EQ(set->GetValue(i, y), 0u) << i;
        EXPECT_DOUBLE_EQ(x.ToDouble(), double(i));
        EXPECT_DOUBLE_EQ(y.ToDouble(), 2.0 * i);
    }
    // The count goes in as a wish and comes out as what was delivered. Of the 20 rows asked for
    // from row 9, only 9 and 10 exist, so it returns 2 and the last value is 2 * 10 = 20.
    quint32 count = 20;
    QVector<ZDataValue> block;
    EXPECT_EQ(set->GetValues(9, count, block), 0u);
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(block.size(), 2);
    EXPECT_DOUBLE_EQ(block[1].ToDouble(), 20.0);
    ZTextValue text;
    EXPECT_EQ(set->GetValueText(3, text), 0u);
    EXPECT_DOUBLE_EQ(text.text.toDouble(), 6.0) << text.text.toStdString();
    ZDataValue past;
    // Row 11 is the first one past the grid and must be refused, not extrapolated, although the
    // expression could compute it.
    EXPECT_EQ(set->GetValue(11, past), quint32(ZData::InvalidIndex));
}

// The run may be announced before its input has a set. The calculation then remembers the run and
// counts what it lacks, and makes the set as soon as the input arrives.
TEST_F(CalculationMeasurementTest, RunBegunBeforeItsInputSetIsCreatedWhenTheSetArrives)
{
    InputMeasurement* a = AddInput(1011, true);
    a->AddSet(1, 1, kA);
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(a->GetEUID());
    calculation->SetExpression(&expression);

    const QUuid run = QUuid::createUuid();
    calculation->BeginRun(run, 1, 2, 1, 0.0, false, 0.0, false);
    EXPECT_EQ(calculation->GetDataSet(run), nullptr);
    // The id is kept for later; without it the arriving set would not be known as that of the
    // current run.
    EXPECT_EQ(calculation->GetPendingRunDataSet(), run);
    EXPECT_EQ(calculation->GetMissingInputCount(), 1);

    // Uses the id and number announced above. The checks after it do not wait for the set, so it
    // has to be made during this call; only its values are awaited.
    a->AddSet(1, 2, {5.0, 6.0}, run);
    ZDataSet* made = calculation->GetDataSet(run);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(calculation->GetMissingInputCount(), 0);
    EXPECT_TRUE(Holds(made, {10.0, 12.0}));
    calculation->EndRun(1.0);
}

// The input starts without rows and grows during the run, so each value in the result was computed
// from an append and not from a first pass over existing data.
TEST_F(CalculationMeasurementTest, LiveRunIsWrittenAsItsInputDataArrive)
{
    InputMeasurement* a = AddInput(1011, true);
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(a->GetEUID());
    calculation->SetExpression(&expression);
    // Live mode is switched on before the run begins and off after it ends, the order in which the
    // calculation needs to see them.
    calculation->BeginLiveCalculation();

    const QUuid run = QUuid::createUuid();
    ZDataSet* input = a->AddSet(1, 1, {}, run);
    calculation->BeginRun(run, 1, 1, 1, 0.0, false, 0.0, true);
    ZDataSet* set = calculation->GetDataSet(run);
    ASSERT_NE(set, nullptr);
    ZCalculationThread* thread = calculation->GetThreadOfDataSet(run);
    ASSERT_NE(thread, nullptr);
    // In this live run the set's thread reports itself as synchronous.
    EXPECT_TRUE(thread->IsSynchronous());
    InputMeasurement::Append(*input, {1.0, 2.0});
    EXPECT_TRUE(Holds(set, {2.0, 4.0}));
    // One further row must extend the result and leave the earlier ones: the third value is 2 * 3
    // = 6.
    InputMeasurement::Append(*input, {3.0});
    EXPECT_TRUE(Holds(set, {2.0, 4.0, 6.0}));
    calculation->EndRun(1.0);
    calculation->EndLiveCalculation();
    EXPECT_FALSE(calculation->IsLiveCalculation());
}

// SubmitRange cuts a long range so that one request does not tie up the worker, and returns false
// when it queued nothing. The thread belongs to the test, so no set or expression is needed.
TEST_F(CalculationMeasurementTest, LongRangesAreCutIntoChunksAndReversedRangesRefused)
{
    ZCalculationMeasurement* calculation = AddCalculation();
    struct Case {
        quint32 first;
        quint32 last;
        std::vector<std::pair<quint32, quint32>> queued;
    };
    // Chunks hold 500000 rows. The first range has 1200001 rows and ends in a chunk of 200001. The
    // second has 500001, one more than a chunk, and still stays whole, so no request for a single
    // row is left over.
    const std::vector<Case> cases = {
        {0, 1200000, {{0, 499999}, {500000, 999999}, {1000000, 1200000}}},
        {0, 500000, {{0, 500000}}},
        {10, 20, {{10, 20}}},
        {20, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        // Never started: the requests stay where the test reads them. Deletions (kind 4) are
        // never merged, so each chunk stays a request of its own.
        ZCalculationThread thread(false, nullptr);
        EXPECT_EQ(calculation->SubmitRange(thread, 4, c.first, c.last, false), !c.queued.empty());
        const QList<ZCalculationRequest> queued = thread.QueuedRequests();
        // Stops this case if the sizes differ; the loop below would otherwise index past the
        // expected list.
        ASSERT_EQ(queued.size(), int(c.queued.size()));
        for (int i = 0; i < queued.size(); ++i) {
            EXPECT_EQ(queued[i].first, c.queued[std::size_t(i)].first);
            EXPECT_EQ(queued[i].last, c.queued[std::size_t(i)].second);
        }
    }
}

// An expression that looks five rows back and waits at a gate on its first evaluation, so that
// the requests behind it stay queued.
class WindowExpression : public ScriptedExpression {
public:
    bool GetRowWindow(bool& wholeSet, int& lookBack, int& halfSpan) const override
    {
        // Five rows back and nothing ahead: a change at row 100 therefore touches the results from
        // row 95 on.
        wholeSet = false;
        lookBack = 5;
        halfSpan = 0;
        return true;
    }
    int ValueAtIndex(const QUuid& id, int row, ZCalculationSupport::ICalculationInputReader* reader,
                     bool option, ZCalculationSupport::ZCalculationValuePair& values) override
    {
        // While hold is false evaluations pass freely, so the first computation can finish. The
        // test then sets it and sends one request to bring the worker to the gate.
        if (hold)
            gate.Pass();
        return ScriptedExpression::ValueAtIndex(id, row, reader, option, values);
    }
    // Written by the test and read by the worker, hence atomic.
    std::atomic<bool> hold{false};
    TestSupport::ThreadGate gate;
};

// An append with a window needs two requests: one to compute the rows before it again, since the
// expression looks back, and one for the new rows. They differ in kind, 3 for the window and 1 for
// the tail.
TEST_F(CalculationMeasurementTest, AppendAfterExistingRowsRecomputesTheWindowBeforeIt)
{
    std::vector<double> many(101, 1.0);
    InputMeasurement* a = AddInput(1011, true);
    const QUuid run = QUuid::createUuid();
    a->AddSet(1, 1, many, run);
    WindowExpression& windowed = Make<WindowExpression>();
    windowed.AddInput(a->GetEUID());
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&windowed);
    ZDataSet* set = calculation->GetDataSet(run);
    ASSERT_TRUE(Holds(set, std::vector<double>(101, 2.0)));

    ZCalculationThread* thread = calculation->GetThreadOfDataSet(run);
    ASSERT_NE(thread, nullptr);
    windowed.hold = true;
    // A request for a single row, sent only to make the worker evaluate something and stop at the
    // gate.
    ZData::ZBundleDataChangedEventArgs blocker;
    blocker.FirstIndex = 0;
    blocker.LastIndex = 0;
    blocker.ChangeKind = ZData::ZBundleDataChangedEventArgs::AdapterOptionChanged;
    calculation->RequestComputation(set, false, blocker);
    // Until the worker is at the gate it could still take requests off the queue, and the append's
    // own might be gone before they are read.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return windowed.gate.Waiting(); }));

    ZData::ZBundleDataChangedEventArgs appended;
    // The append is only announced; the input keeps its 101 rows. That is enough, since the test
    // looks at the requests and not at values.
    appended.FirstIndex = 100;
    appended.LastIndex = 120;
    appended.ChangeKind = ZData::ZBundleDataChangedEventArgs::PointsChanged;
    appended.RecordKind = 1;
    appended.RecordReason = 1;
    calculation->RequestComputation(set, false, appended);
    const QList<ZCalculationRequest> queued = thread->QueuedRequests();
    // Opened before the checks. A failing ASSERT leaves the test at once, and the fixture would
    // then shut down with the worker still held.
    windowed.gate.Open();
    // Under load the held worker may still be on an earlier request with others behind it; the
    // append's two requests are the last ones queued.
    ASSERT_GE(queued.size(), 2);
    const ZCalculationRequest& window = queued[queued.size() - 2];
    const ZCalculationRequest& tail = queued.last();
    EXPECT_EQ(window.kind, 3);
    // Five rows before the append: 100 - 5 = 95, up to row 99, where the tail takes over without
    // overlap.
    EXPECT_EQ(window.first, 95u);
    EXPECT_EQ(window.last, 99u);
    EXPECT_EQ(tail.kind, 1);
    EXPECT_EQ(tail.first, 100u);
    EXPECT_EQ(tail.last, 120u);
}

// An expression whose evaluation, once armed with its worker, stays inside that evaluation until
// the worker is told to stop and only then reads its input: a worker caught mid-row while the
// repository closes.
class StopStraddlingExpression : public ScriptedExpression {
public:
    int ValueAtIndex(const QUuid& id, int row, ZCalculationSupport::ICalculationInputReader* reader,
                     bool option, ZCalculationSupport::ZCalculationValuePair& values) override
    {
        ZCalculationThread* worker = armed.load();
        // The order matters: inside is set only once the expression is armed. The exchange lets a
        // single evaluation through to the waiting part; later ones compute as usual.
        if (!worker || inside.exchange(true))
            return ScriptedExpression::ValueAtIndex(id, row, reader, option, values);
        // Holds the evaluation open until the thread is told to stop, so the read below falls into
        // the middle of the shutdown.
        while (worker->IsRunning())
            std::this_thread::yield();
        const int result = ScriptedExpression::ValueAtIndex(id, row, reader, option, values);
        // A failed read is stored as -1, which no row of the test data can give.
        lateValue = result == 0 ? values.second.ToDouble() : -1.0;
        lateRow = row;
        lateResult = result;
        return result;
    }
    // Null until the test has seen the first computation finish, so that pass runs undisturbed.
    std::atomic<ZCalculationThread*> armed{nullptr};
    std::atomic<bool> inside{false};
    std::atomic<int> lateResult{-1};
    std::atomic<int> lateRow{-1};
    std::atomic<double> lateValue{0.0};
};

// Clearing the repository while a worker is inside an evaluation must wait for that worker before
// the inputs are let go. The expression forces that timing, and the late read shows whether the
// inputs were still there.
TEST_F(CalculationMeasurementTest, ANewExperimentLetsAWorkerInsideAnEvaluationFinishReadingFirst)
{
    InputMeasurement* a = AddInput(1011, true);
    const QUuid run = QUuid::createUuid();
    a->AddSet(1, 1, kA, run);
    StopStraddlingExpression& straddling = Make<StopStraddlingExpression>();
    straddling.AddInput(a->GetEUID());
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&straddling);
    ZDataSet* set = calculation->GetDataSet(run);
    ASSERT_TRUE(Holds(set, Scaled(kA, 2.0)));
    ZCalculationThread* thread = calculation->GetThreadOfDataSet(run);
    ASSERT_NE(thread, nullptr);

    // Armed only now, with the worker idle, so the next request is the one caught.
    straddling.armed = thread;
    ZData::ZBundleDataChangedEventArgs change;
    change.FirstIndex = 4;
    change.LastIndex = 4;
    change.ChangeKind = ZData::ZBundleDataChangedEventArgs::AdapterOptionChanged;
    calculation->RequestComputation(set, false, change);
    // Clear must not start before the worker is inside, or there would be nothing to wait for.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return straddling.inside.load(); }));

    // The worker's inputs are still bound when it reads: it is stopped before anything it
    // reads through is let go of.
    repository->Clear();
    // The value is -1 until the late read is done. A 0 right after Clear, with no wait between,
    // means that Clear held back until the worker had finished and that the read succeeded.
    EXPECT_EQ(straddling.lateResult.load(), 0);
    // The row is taken from the evaluation and not assumed to be the 4 requested; only the value
    // has to fit the row. For row 4 that is 2 * 5 = 10.
    const int row = straddling.lateRow.load();
    ASSERT_GE(row, 0);
    ASSERT_LT(row, int(kA.size()));
    EXPECT_EQ(straddling.lateValue.load(), 2.0 * kA[std::size_t(row)]);
}

// Raises changes on the input bundle itself and watches what each adds to the queue of a held
// worker. The same change counts as a replay or an edit by its Flag alone.
TEST_F(CalculationMeasurementTest, ReplayChangeRequestsNothingAndADeletionIsNeverCut)
{
    InputMeasurement* a = AddInput(1011, true);
    const QUuid run = QUuid::createUuid();
    a->AddSet(1, 1, kA, run);
    WindowExpression& windowed = Make<WindowExpression>();
    windowed.AddInput(a->GetEUID());
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&windowed);
    ZDataSet* set = calculation->GetDataSet(run);
    ASSERT_TRUE(Holds(set, Scaled(kA, 2.0)));
    ZCalculationThread* thread = calculation->GetThreadOfDataSet(run);
    windowed.hold = true;
    ZData::ZBundleDataChangedEventArgs blocker;
    blocker.ChangeKind = ZData::ZBundleDataChangedEventArgs::AdapterOptionChanged;
    calculation->RequestComputation(set, false, blocker);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return windowed.gate.Waiting(); }));

    // The calculation listens to this bundle, so raising its event takes the path of a real input
    // change, unlike the direct requests of the tests above.
    ZData::IDataBundle* bundle = calculation->GetInputBundleOfDataSet(run);
    ASSERT_NE(bundle, nullptr);
    ZData::ZBundleDataChangedEventArgs replayed;
    replayed.FirstIndex = 3;
    replayed.LastIndex = 8;
    replayed.ChangeKind = ZData::ZBundleDataChangedEventArgs::PointsChanged;
    replayed.RecordKind = 1;
    replayed.RecordReason = 3;
    replayed.Flag = true;
    // The bundle may have queued work of its own while the worker was being held: only what
    // each change below adds is counted.
    const auto ranges = [](const QList<ZCalculationRequest>& requests) {
        std::vector<std::tuple<qint32, quint32, quint32>> out;
        for (const ZCalculationRequest& r : requests)
            out.emplace_back(r.kind, quint32(r.first), quint32(r.last));
        return out;
    };
    const auto before = ranges(thread->QueuedRequests());
    bundle->BundleDataChanged.Raise(*bundle, replayed);
    const auto afterReplay = ranges(thread->QueuedRequests());
    // Everything else stays as it was, so a difference in the queue is due to the flag alone.
    replayed.Flag = false;
    bundle->BundleDataChanged.Raise(*bundle, replayed);
    const QList<ZCalculationRequest> afterEdit = thread->QueuedRequests();
    // The deletion is measured from here, because the edit may have added requests or been merged
    // into queued ones.
    const int editQueued = afterEdit.size();
    // A deletion is passed on whole, however long.
    ZData::ZBundleDataChangedEventArgs removed;
    removed.FirstIndex = 0;
    // Long enough for SubmitRange to cut it into three. On this path it must arrive as one: after
    // the first part were deleted, the row numbers of the others would no longer fit.
    removed.LastIndex = 1200000;
    removed.ChangeKind = ZData::ZBundleDataChangedEventArgs::PointsRemoved;
    bundle->BundleDataChanged.Raise(*bundle, removed);
    const QList<ZCalculationRequest> queued = thread->QueuedRequests();
    // All states of the queue are copied by now, so the worker can go on before any check ends the
    // test.
    windowed.gate.Open();
    EXPECT_EQ(afterReplay, before);
    // The edit changed the queue, on its own or widening a queued request.
    EXPECT_NE(ranges(afterEdit), afterReplay);
    // The edit is queued with its window before it, on its own or merged into a queued request.
    EXPECT_TRUE(std::any_of(afterEdit.begin(), afterEdit.end(), [](const ZCalculationRequest& r) {
        return r.first <= 3u && r.last >= 8u;
    }));
    // Exactly one more request, which is the deletion in one piece.
    ASSERT_EQ(queued.size(), editQueued + 1);
    EXPECT_EQ(queued.last().kind, 4);
    EXPECT_EQ(queued.last().first, 0u);
    EXPECT_EQ(queued.last().last, 1200000u);
}

// When the sampling targets have changed, the next request first drops the point right behind the
// committed rows, which belonged to the old target. It does so once per change, and only while the
// run lasts.
TEST_F(CalculationMeasurementTest, ChangedSamplingTargetsDropThePointBehindTheCommittedOnesOnce)
{
    InputMeasurement* a = AddInput(1011, true);
    WindowExpression& windowed = Make<WindowExpression>();
    windowed.AddInput(a->GetEUID());
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&windowed);
    const QUuid run = QUuid::createUuid();
    a->AddSet(1, 1, kA, run);
    calculation->BeginRun(run, 1, 1, 1, 0.0, false, 0.0, false);
    ZDataSet* set = calculation->GetDataSet(run);
    ASSERT_NE(set, nullptr);
    // Targets are followed for the run in progress, so the set has to be the current one.
    ASSERT_EQ(calculation->GetCurrentDataSet(), set);
    ASSERT_TRUE(Holds(set, Scaled(kA, 2.0)));
    ZCalculationThread* thread = calculation->GetThreadOfDataSet(run);
    windowed.hold = true;
    ZData::ZBundleDataChangedEventArgs blocker;
    blocker.ChangeKind = ZData::ZBundleDataChangedEventArgs::AdapterOptionChanged;
    calculation->RequestComputation(set, false, blocker);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return windowed.gate.Waiting(); }));

    ZData::SamplingTarget target;
    target.token = repository->GetDataToken(a->GetEUID(), run);
    target.index = 0;
    // Set while the worker is held, so that nothing reacts to the new target before the first
    // request below.
    repository->GetRunControl().SetManualSamplingTarget(target);
    // Deletions are never merged, so each change adds exactly its own requests.
    ZData::ZBundleDataChangedEventArgs removed;
    removed.FirstIndex = 0;
    removed.LastIndex = 0;
    removed.ChangeKind = ZData::ZBundleDataChangedEventArgs::PointsRemoved;
    // Read before the requests, as the index the dropped point must have: with twelve rows
    // committed it is index 12, the first one behind them.
    const quint32 committed = set->GetCommittedCount();
    const int before = thread->QueuedRequests().size();
    // Passes true as the second argument, where the other tests pass false. The same deletion is
    // sent three times, so any difference in what is queued comes from the targets.
    calculation->RequestComputation(set, true, removed);
    const QList<ZCalculationRequest> afterFirst = thread->QueuedRequests();
    // The target has not changed since, so only the deletion itself may be added.
    calculation->RequestComputation(set, true, removed);
    const int afterSecond = thread->QueuedRequests().size();
    calculation->EndRun(1.0);
    // Once the run has ended, changed targets are no longer followed.
    target.index = 1;
    repository->GetRunControl().SetManualSamplingTarget(target);
    const int beforeEnded = thread->QueuedRequests().size();
    calculation->RequestComputation(set, true, removed);
    const int afterEnded = thread->QueuedRequests().size();
    windowed.gate.Open();

    // Two requests for the first change: the dropped point, then the deletion asked for. They
    // stand behind the earlier ones, so they begin at index before.
    ASSERT_EQ(afterFirst.size(), before + 2);
    EXPECT_EQ(afterFirst[before].kind, 4);
    EXPECT_EQ(afterFirst[before].first, committed);
    EXPECT_EQ(afterFirst[before].last, committed);
    // The point is dropped silently; it was provisional, and listeners are not to be told of a
    // deletion.
    EXPECT_FALSE(afterFirst[before].notify);
    EXPECT_EQ(afterFirst[before + 1].kind, 4);
    EXPECT_EQ(afterFirst[before + 1].first, 0u);
    // Two from the first request and one from the second, so the point was not dropped again.
    EXPECT_EQ(afterSecond, before + 3);
    // A changed target after the run adds nothing beyond the deletion.
    EXPECT_EQ(afterEnded, beforeEnded + 1);
}

// Records the independent input it is offered but does not add it to its own inputs, so the test
// can tell the two apart.
class TimeSharingExpression : public ScriptedExpression {
public:
    struct Added {
        int index;
        QUuid sourceId;
        int column;
    };
    void AddIndependentInput(int index, const QUuid& sourceId, int column) override
    {
        added.push_back({index, sourceId, column});
    }
    std::vector<Added> added;
};

// An input over time lets the calculation use the repository's master time as a common independent
// input. The expression is told of it, the bundle gets it as a further column, and the set is
// associated with it.
TEST_F(CalculationMeasurementTest, InputsOnOneTimeBaseShareTheMasterTimeAsIndependentInput)
{
    InputMeasurement* a = AddInput(1011, true);
    a->SetIndependentVariableType(1);
    const QUuid run = QUuid::createUuid();
    a->AddSet(1, 1, kA, run);
    TimeSharingExpression& timed = Make<TimeSharingExpression>();
    timed.AddInput(a->GetEUID());
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&timed);
    ZData::IDataSource* master = repository->GetMasterTime();
    ASSERT_NE(master, nullptr);

    EXPECT_EQ(calculation->GetIndependentVariableType(), 1);
    // No input reads the master time itself: it is added behind the expression's inputs.
    EXPECT_EQ(calculation->GetCommonIndependentSlot(), 1);
    ASSERT_EQ(timed.added.size(), 1u);
    // The expression has one input, at index 0, so the shared time comes in at 1.
    EXPECT_EQ(timed.added[0].index, 1);
    EXPECT_EQ(timed.added[0].sourceId, master->GetEUID());
    ASSERT_NE(calculation->GetDataSet(run), nullptr);
    // Cast to the concrete bundle, which is where the number of inputs can be asked for: the input
    // itself and the master time make two.
    auto* bundle = dynamic_cast<ZDataBundlenD*>(calculation->GetInputBundleOfDataSet(run));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetInputCount(), 2);
    EXPECT_EQ(calculation->GetCommonIndependentInput(), 1);
    EXPECT_EQ(calculation->GetAssociatedDataSets(master->GetEUID()), QList<QUuid>{run});
    // Computing the set again keeps its single association with the master time.
    calculation->Recompute(false);
    EXPECT_EQ(calculation->GetAssociatedDataSets(master->GetEUID()), QList<QUuid>{run});

    // Inputs on different time bases share nothing.
    a->SetIndependentVariableType(2);
    calculation->ReevaluateExpression();
    EXPECT_EQ(calculation->GetCommonIndependentSlot(), -1);
    EXPECT_EQ(calculation->GetIndependentVariableType(), 2);
}

// A result can be computed and posted when its compute state is released. It must be dropped then,
// not written into a set whose thread is gone.
TEST_F(CalculationMeasurementTest, ReleasingAComputeStateWithPostedResultsWritesNothingLater)
{
    InputMeasurement* a = AddInput(1011, true);
    const QUuid run = QUuid::createUuid();
    a->AddSet(1, 1, kA, run);
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(a->GetEUID());
    calculation->SetExpression(&expression);
    ZDataSet* set = calculation->GetDataSet(run);
    ASSERT_TRUE(Holds(set, Scaled(kA, 2.0)));
    ZCalculationThread* thread = calculation->GetThreadOfDataSet(run);
    ZData::ZBundleDataChangedEventArgs edit;
    edit.FirstIndex = 0;
    edit.LastIndex = 11;
    // A deletion of all twelve rows: if its result were written after all, the values would
    // visibly be gone.
    edit.ChangeKind = ZData::ZBundleDataChangedEventArgs::PointsRemoved;
    calculation->RequestComputation(set, false, edit);
    // The result has to be computed and still undelivered at this moment, the one state in which a
    // late write could happen.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return thread->PendingResultCount() == 1; }));
    // Binding no expression releases every compute state with its thread.
    calculation->SetExpression(nullptr);
    // Gives a late result the chance to land. The second pass picks up what was posted while the
    // first one ran.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Also shows that the set outlives the binding: it is still read here through the old pointer.
    EXPECT_EQ(Values(set), Scaled(kA, 2.0));
}

// Saved form ------------------------------------------------------------------------------------

class CalculationSavedTest : public CalculationMeasurementTest {
protected:
    // The element hangs in the fixture's document, so a saved form can be used after the
    // calculation it came from is deleted.
    QDomElement SaveOf(ZCalculationMeasurement& calculation)
    {
        QDomElement element = document.createElement(QStringLiteral("DataSource"));
        document.appendChild(element);
        calculation.Save(element);
        return element;
    }
    ZCalculationMeasurement* Reopen(const QDomElement& element)
    {
        auto* loaded = new ZCalculationMeasurement();
        // Loaded before it is added, so the repository receives a source that already has its
        // saved content. The expression is not bound here: tests do that themselves, to look at
        // the state in between. They also delete the original first, so that it and its reopened
        // form are not in the repository together.
        loaded->Load(element);
        repository->AddDataSource(loaded);
        return loaded;
    }
    QDomDocument document;
};

// Computed rows are not saved, only the user's edits to them. After a reopen the edits wait until
// the rows exist again and are then applied to them.
TEST_F(CalculationSavedTest, DeletedPointsComeBackDeletedOnceTheRowsAreComputedAgain)
{
    InputMeasurement* a = AddInput(1011, true);
    const QUuid run = QUuid::createUuid();
    a->AddSet(1, 1, kA, run);
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(a->GetEUID());
    calculation->SetExpression(&expression);
    ZDataSet* set = calculation->GetDataSet(run);
    ASSERT_TRUE(Holds(set, Scaled(kA, 2.0)));
    QUuid transaction;
    // Rows 5 to 9, five in all, both ends included. What remains is 2, 4, 6, 8, 10, 22, 24.
    ASSERT_EQ(set->DeleteRange(transaction, 5, 9, true), 0u);
    const QDomElement saved = SaveOf(*calculation);
    EXPECT_FALSE(saved.firstChildElement(QStringLiteral("DataSetAttributes"))
                     .firstChildElement(QStringLiteral("DataSetTransactions"))
                     .isNull());
    repository->DeleteDataSource(calculation->GetEUID(), false);

    ZCalculationMeasurement* reopened = Reopen(saved);
    ZDataSet* loaded = reopened->GetDataSet(run);
    ASSERT_NE(loaded, nullptr);
    // The set is there under its id but has no rows yet, so the deletion cannot be applied and has
    // to be pending.
    EXPECT_EQ(loaded->GetCount(), 0u);
    EXPECT_TRUE(reopened->HasPendingTransactions());
    reopened->SetExpression(&expression);
    std::vector<double> expected = Scaled(kA, 2.0);
    expected.erase(expected.begin() + 5, expected.begin() + 10);
    EXPECT_TRUE(Holds(reopened->GetDataSet(run), expected));
    // Applied means used up: if the records stayed pending, they could be applied a second time.
    EXPECT_FALSE(reopened->HasPendingTransactions());
}

// A document may be opened and saved without the expression ever being bound. The waiting edits
// must then be written out again, or that save would lose them.
TEST_F(CalculationSavedTest, EditsWaitingForTheirRowsAreSavedAgainAsRead)
{
    InputMeasurement* a = AddInput(1011, true);
    const QUuid run = QUuid::createUuid();
    a->AddSet(1, 1, kA, run);
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(a->GetEUID());
    calculation->SetExpression(&expression);
    ASSERT_TRUE(Holds(calculation->GetDataSet(run), Scaled(kA, 2.0)));
    QUuid transaction;
    ASSERT_EQ(calculation->GetDataSet(run)->DeleteRange(transaction, 1, 2, true), 0u);
    const QDomElement saved = SaveOf(*calculation);
    repository->DeleteDataSource(calculation->GetEUID(), false);

    // Reopened and saved again before the expression is bound: the edits are still there.
    ZCalculationMeasurement* reopened = Reopen(saved);
    // Nothing has been computed at this point, so the records can only come from those read.
    const QDomElement again = SaveOf(*reopened);
    const QDomElement records = again.firstChildElement(QStringLiteral("DataSetAttributes"))
                                    .firstChildElement(QStringLiteral("DataSetTransactions"));
    EXPECT_FALSE(records.firstChildElement().isNull());
    repository->DeleteDataSource(reopened->GetEUID(), false);

    ZCalculationMeasurement* third = Reopen(again);
    third->SetExpression(&expression);
    std::vector<double> expected = Scaled(kA, 2.0);
    expected.erase(expected.begin() + 1, expected.begin() + 3);
    // Two trips through the saved form later, rows 1 and 2 are still the ones deleted, and the
    // result begins 2, 8.
    EXPECT_TRUE(Holds(third->GetDataSet(run), expected));
}

// Every "FileName" the element and its descendants name.
void CollectNamedFiles(const QDomElement& element, QStringList& names)
{
    const QString name = element.attribute(QStringLiteral("FileName"));
    // A missing attribute reads as empty, so both are skipped. An element's own name comes before
    // those of its children, which fixes the order the test compares.
    if (!name.isEmpty())
        names << name;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        CollectNamedFiles(child, names);
}

// A damaged document's column whose edit, waiting for its rows, names a value file that is not
// there (or is too broken to be read at all): the open keeps what can be kept, and every save
// before the expression is bound again names only files that are there, or the document could
// not be saved at all.
TEST_F(CalculationSavedTest, EditsWaitingForTheirRowsNameOnlyValueFilesThatAreThere)
{
    // Five values, the number the record below restores. The file lies in the data folder under
    // the name that one of the cases uses.
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/1.tmp"),
                             StorageTest::ValueRecords({3.0, 4.0, 5.0, 6.0, 7.0})));
    // A deletion of five rows from row 2 that keeps the removed values for undo. The placeholder
    // takes the elements describing where those values are stored, which is the part the cases
    // damage.
    const QString record = QStringLiteral(
        "<TransactionRecord TransactionRecordID=\"{05738517-1696-4683-9e85-1990b0886ac3}\" "
        "TransactionRecordType=\"0\"><DeletionTransaction RestoreIndex=\"2\" "
        "RestoreCount=\"5\">%1</DeletionTransaction></TransactionRecord>");
    const QString independent =
        QStringLiteral("<IndependentStorageElement StorageType=\"4\" CacheDataCount=\"5\"/>");
    struct Case {
        const char* what;
        QString copies;
        bool kept;              // the record is read and waits for its rows
        QStringList firstSave;  // the files the first save names
    };
    // A missing value file costs the record only its kept values: the deletion still waits and is
    // saved without naming a file. A record whose stored parts cannot be made out is dropped
    // altogether.
    const Case cases[] = {
        {"the kept values' file is missing",
         independent + QStringLiteral("<DependentStorageElement StorageType=\"0\" "
                                      "FileName=\"data/9.tmp\" DataCacheDataSize=\"5\"/>"),
         true, {}},
        {"the kept values' file is there",
         independent + QStringLiteral("<DependentStorageElement StorageType=\"0\" "
                                      "FileName=\"data/1.tmp\" DataCacheDataSize=\"5\"/>"),
         true, {QStringLiteral("data/1.tmp")}},
        {"a record without its independent copy names a missing file",
         QStringLiteral("<DependentStorageElement StorageType=\"0\" FileName=\"data/9.tmp\"/>"),
         false, {}},
        {"a record of unknown parts names a file outside the data folder",
         QStringLiteral("<In CacheEpsilon=\"1e09\" FileName=\"tp\" StorageType=\"0\"/>"), false,
         {}},
    };
    const QUuid setId = QUuid::createUuid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDomDocument source;
        // The three texts are filled in by one arg call, so a percent sign inside an inserted text
        // is not taken for a placeholder. The record receives its own part before that.
        ASSERT_TRUE(source.setContent(
            QStringLiteral("<DataSource DataMeasSourceType=\"1007\" EUID=\"%1\" LongName=\"y\">"
                           "<DataSetAttributes DataSetID=\"%2\" DataGroup=\"1\">"
                           "<DataSetTransactions>%3</DataSetTransactions></DataSetAttributes>"
                           "</DataSource>")
                .arg(QUuid::createUuid().toString(), setId.toString(), record.arg(c.copies))));
        QDomElement element = source.documentElement();
        // The second round opens what the first one saved, so a form that is correct once but
        // breaks when read again is found too.
        for (int round = 0; round < 2; ++round) {
            ZCalculationMeasurement* reopened = Reopen(element);
            if (c.kept) {
                EXPECT_TRUE(reopened->HasPendingTransactions());
            }
            element = SaveOf(*reopened);
            QStringList named;
            CollectNamedFiles(element, named);
            // Names are relative to the working folder. This holds for both rounds, while the
            // exact list is compared for the first save only.
            for (const QString& name : named)
                EXPECT_TRUE(QFileInfo(QDir(m_work).filePath(name)).isFile()) << name;
            if (round == 0) {
                EXPECT_EQ(named, c.firstSave);
            }
            // Each step on a null element gives another null element, so the chain can be followed
            // even where the record was dropped.
            const QDomElement deletion =
                element.firstChildElement(QStringLiteral("DataSetAttributes"))
                    .firstChildElement(QStringLiteral("DataSetTransactions"))
                    .firstChildElement(QStringLiteral("TransactionRecord"))
                    .firstChildElement(QStringLiteral("DeletionTransaction"));
            EXPECT_EQ(!deletion.isNull(), c.kept) << "round " << round;
            if (c.kept) {
                EXPECT_EQ(deletion.attribute(QStringLiteral("RestoreIndex")), QStringLiteral("2"));
                EXPECT_EQ(deletion.attribute(QStringLiteral("RestoreCount")), QStringLiteral("5"));
            }
            // The next round loads the same saved source, so this one has to leave the repository
            // first.
            repository->DeleteDataSource(reopened->GetEUID(), false);
        }
    }
}

// Three kinds of set are saved in three ways: the computed one as attributes only, the snapshot
// with its data because nothing could compute it again, and the named copy not at all.
TEST_F(CalculationSavedTest, SnapshotIsSavedWholeAndNamedCopyNotAtAll)
{
    InputMeasurement* a = AddInput(1011, true);
    a->AddSet(1, 1, kA);
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(a->GetEUID());
    calculation->SetExpression(&expression);
    auto values = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 4, 1e-9);
    auto index = ZStorageFactory::CreateIndexCache();
    const QUuid snapshot =
        calculation->CreateDataSetWithStorages(8, 1, QUuid::createUuid(), QStringLiteral("FFT"), 2,
                                               true, std::move(index), std::move(values), 0.0);
    ZDataSet* fft = calculation->GetDataSet(snapshot);
    ASSERT_NE(fft, nullptr);
    // Values no computation here would give, written straight into the snapshot.
    InputMeasurement::Append(*fft, {7.0, 8.0, 9.0});
    QUuid copy;
    calculation->CreateDataSet(copy, QStringLiteral("Copy"), 1, 2);
    ASSERT_FALSE(copy.isNull());
    // Type 3 marks the copy, next to 1 for an edited set and 2 for a snapshot.
    EXPECT_EQ(calculation->GetCalcDataType(copy), 3);

    const QDomElement saved = SaveOf(*calculation);
    const QDomElement whole = saved.firstChildElement(QStringLiteral("DataSet"));
    ASSERT_FALSE(whole.isNull());
    EXPECT_EQ(whole.attribute(QStringLiteral("CalcDataType")), QStringLiteral("2"));
    // No second whole set: the copy would appear here if it were saved.
    EXPECT_TRUE(whole.nextSiblingElement(QStringLiteral("DataSet")).isNull());
    // Counts at all depths, so the one entry of the computed run is the only one in the whole
    // saved form.
    EXPECT_EQ(saved.elementsByTagName(QStringLiteral("DataSetAttributes")).size(), 1);

    repository->DeleteDataSource(calculation->GetEUID(), false);
    ZCalculationMeasurement* reopened = Reopen(saved);
    ZDataSet* loaded = reopened->GetDataSet(snapshot);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetDataGroupKind(), 8);
    // Stored, not computed: no thread ever writes it.
    EXPECT_FALSE(reopened->HasComputeState(snapshot));
    EXPECT_EQ(reopened->GetDataSet(copy), nullptr);
    EXPECT_EQ(reopened->GetCalcDataType(snapshot), 2);
}

// A changed expression makes edits and snapshots meaningless, so they are put aside as one saved
// state. Undoing the change has to bring both back.
TEST_F(CalculationSavedTest, ExpressionChangeDeletesSnapshotsAndUndoRestoresThemWithTheEdits)
{
    InputMeasurement* a = AddInput(1011, true);
    const QUuid run = QUuid::createUuid();
    a->AddSet(1, 1, kA, run);
    ZCalculationMeasurement* calculation = AddCalculation();
    expression.AddInput(a->GetEUID());
    calculation->SetExpression(&expression);
    ZDataSet* set = calculation->GetDataSet(run);
    ASSERT_TRUE(Holds(set, Scaled(kA, 2.0)));
    QUuid transaction;
    ASSERT_EQ(set->DeleteRange(transaction, 0, 2, true), 0u);
    const QUuid snapshot = calculation->CreateDataSetWithStorages(
        8, 1, QUuid::createUuid(), QStringLiteral("FFT"), 2, true,
        ZStorageFactory::CreateIndexCache(),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 4, 1e-9), 0.0);

    // The event is raised on the expression itself, as an edit in the calculator would do it. The
    // last argument is false for a change and true when one is undone.
    ZCalculationSupport::ZExpressionChangedEventArgs change(3, false, false);
    expression.changedEvent.Raise(&expression, change);
    EXPECT_EQ(calculation->GetDataSet(snapshot), nullptr);
    // One state put aside for one change; it holds the snapshot and the deletion of rows 0 to 2.
    EXPECT_EQ(calculation->GetSavedStateCount(), 1);
    calculation->Recompute(false);
    // All twelve rows are back, so the deletion no longer applies to the changed expression.
    EXPECT_TRUE(Holds(set, Scaled(kA, 2.0)));

    // Undo passes the restoring flag.
    ZCalculationSupport::ZExpressionChangedEventArgs undo(3, false, true);
    expression.changedEvent.Raise(&expression, undo);
    EXPECT_NE(calculation->GetDataSet(snapshot), nullptr);
    // The state is used up by the undo, so a further undo would find none.
    EXPECT_EQ(calculation->GetSavedStateCount(), 0);
    calculation->Recompute(false);
    std::vector<double> expected = Scaled(kA, 2.0);
    // The first three rows are deleted again once they are computed, and the result begins with 8.
    expected.erase(expected.begin(), expected.begin() + 3);
    EXPECT_TRUE(Holds(set, expected));
    EXPECT_FALSE(calculation->HasPendingTransactions());
}

TEST_F(CalculationSavedTest, LoadComputesNothingBeforeAnExpressionIsBound)
{
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    element.setAttribute(QStringLiteral("DataGroup"), QStringLiteral("1"));
    QDomElement attributes = document.createElement(QStringLiteral("DataSetAttributes"));
    element.appendChild(attributes);
    // Lives on the stack and is not added to the repository, so loading has to work without either
    // a repository entry or an expression.
    ZCalculationMeasurement loaded;
    loaded.Load(element);
    EXPECT_EQ(loaded.GetDataGroupKind(), 1);
    // An attributes element without an identifier gives no set.
    QList<QUuid> ids;
    // The list starts empty, so an id in it could only come from the attributes element, which
    // names none.
    loaded.GetDataSetIds(ids, 13);
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_FALSE(loaded.HasPendingTransactions());
}

} // namespace
