// A calculated column while its worker computes a long run and this thread appends to, edits,
// deletes from and clears rows of the input: once the input stops changing and the queues
// drain, every row holds the expression over the final input. Also run under ThreadSanitizer
// (scripts/tsan-stress.sh).
#include "tests/data/measurements/calculation_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace CalculationTest;

// y = 2a; an empty input row gives an empty value.
class DoublingOrEmpty : public ScriptedExpression {
public:
    int ValueAtIndex(const QUuid&, int row, ZCalculationSupport::ICalculationInputReader* reader,
                     bool, ZCalculationSupport::ZCalculationValuePair& values) override
    {
        ++evaluations;
        if (!reader || row < 0 || row >= reader->RowCount(QUuid()))
            return 4;
        ZDataValue v;
        const bool read = reader->ReadValue(inputs[0].column, row, v) == 0 && v.IsValid();
        const double number = v.number;
        values = {ZDataValue(double(row)), read ? ZDataValue(2.0 * number) : ZDataValue()};
        return 0;
    }
};

class CalculationStressTest : public CalculationFixture {
protected:
    // The first mismatching row, or -1 when the output is the expression over the input.
    static qint64 FirstMismatch(const ZDataSet& input, const ZDataSet& output)
    {
        if (input.GetCount() != output.GetCount())
            return qint64(std::min(input.GetCount(), output.GetCount()));
        for (quint32 i = 0; i < input.GetCount(); ++i) {
            ZDataValue a;
            ZDataValue y;
            input.GetValue(i, a);
            output.GetValue(i, y);
            if (a.IsValid() != y.IsValid())
                return i;
            const double expected = 2.0 * a.number;
            const double got = y.number;
            if (a.IsValid() && expected != got)
                return i;
        }
        return -1;
    }
};

TEST_F(CalculationStressTest, OutputFollowsAppendsEditsDeletionsAndClearsDuringALongComputation)
{
    constexpr int kRows = 1000000;
    std::vector<double> values(kRows);
    for (int i = 0; i < kRows; ++i)
        values[std::size_t(i)] = 0.25 * i;
    InputMeasurement* a = AddInput(1011, true);
    const QUuid run = QUuid::createUuid();
    ZDataSet* input = a->AddSet(1, 1, values, run);
    auto& expression = Make<DoublingOrEmpty>();
    expression.AddInput(a->GetEUID());
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&expression);
    ZDataSet* output = calculation->GetDataSet(run);
    ASSERT_NE(output, nullptr);
    ZCalculationThread* thread = calculation->GetThreadOfDataSet(run);
    ASSERT_NE(thread, nullptr);
    ASSERT_FALSE(thread->IsSynchronous());

    // The worker is inside the long range when the input starts changing.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return expression.evaluations.load() > 1000; }, 60000));
    InputMeasurement::Append(*input, std::vector<double>(1000, 3.0));
    for (quint32 i = 10; i <= 20; ++i)
        input->SetValueAt(i, ZDataValue(double(i)), ZDataValue(-1.0), true);
    QUuid deletion;
    ASSERT_EQ(input->DeleteRange(deletion, 100, 199, false), 0u);
    ASSERT_EQ(input->ClearValues(300, 310, true), 0u);
    InputMeasurement::Append(*input, std::vector<double>(10, 7.0));

    qint64 mismatch = 0;
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            if (!thread->QueuedRequests().isEmpty() || thread->PendingResultCount() != 0 ||
                output->GetCount() != input->GetCount())
                return false;
            mismatch = FirstMismatch(*input, *output);
            return mismatch == -1;
        },
        120000))
        << "first wrong row " << mismatch << ", rows " << output->GetCount() << " of "
        << input->GetCount();
}

// A run's second input loses the numbered set the run reads, and has it back, again and again
// while the run's worker computes a long range: each time the input is bound anew, the worker is
// between two reads. Once the input rests, the run holds the expression over the set it reads.
TEST_F(CalculationStressTest, WorkerReadsOnWhileTheInputItReadsIsDeletedAndRestored)
{
    constexpr int kRows = 200000;
    constexpr int kRounds = 6;
    std::vector<double> driving(kRows);
    std::vector<double> older(kRows);
    std::vector<double> newest(kRows);
    for (int i = 0; i < kRows; ++i) {
        driving[std::size_t(i)] = 0.5 * i;
        older[std::size_t(i)] = 3.0 + i;
        newest[std::size_t(i)] = 7.0 - i;
    }
    InputMeasurement* a = AddInput(1011, true, "A");
    InputMeasurement* b = AddInput(1001, false, "B");
    const QUuid run = QUuid::createUuid();
    a->AddSet(1, 1, {1.0}, QUuid::createUuid());
    a->AddSet(1, 2, driving, run);
    b->AddSet(2, 1, older);
    const QUuid numbered = b->AddSet(2, 2, newest)->GetDataSetID();
    auto& expression = Make<ScriptedExpression>();
    expression.AddInput(a->GetEUID());
    expression.AddInput(b->GetEUID());
    ZCalculationMeasurement* calculation = AddCalculation();
    calculation->SetExpression(&expression);
    ZDataSet* output = calculation->GetDataSet(run);
    ASSERT_NE(output, nullptr);
    ZCalculationThread* thread = calculation->GetThreadOfDataSet(run);
    ASSERT_NE(thread, nullptr);
    ASSERT_FALSE(thread->IsSynchronous());

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // The worker is inside a range when the input set goes, and when it comes back.
        for (const bool deleting : {true, false}) {
            const int before = expression.evaluations.load();
            ASSERT_TRUE(TestSupport::WaitUntil(
                [&] { return expression.evaluations.load() > before + 1000; }, 60000));
            if (deleting)
                b->DeleteDataSet(numbered, true);
            else
                b->UndeleteDataSet(numbered);
        }
    }

    std::vector<double> expected(kRows);
    for (int i = 0; i < kRows; ++i)
        expected[std::size_t(i)] = 2.0 * driving[std::size_t(i)] + newest[std::size_t(i)];
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            return thread->QueuedRequests().isEmpty() && thread->PendingResultCount() == 0 &&
                   Values(output) == expected;
        },
        120000));
}

} // namespace
