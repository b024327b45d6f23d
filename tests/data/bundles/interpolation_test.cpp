// Interpolation: answers at once over an ascending x input, the worker's scan of any other,
// requests that a newer one or a cancellation replaces, the idle countdown on a fake clock and
// the one-input interpolation of the alignment.
#include "tests/data/bundles/adapter_fixture.h"
#include "tests/data/bundles/chain_fixture.h"

#include "data/bundles/interpolation.h"
#include "foundation/timer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/wait.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using AdapterTest::CountingAdapter;
using AdapterTest::ValuesOf;
using InterpolationAnswers =
    TestSupport::EventRecorder<ZInterpolationController*, ZData::ZInterpolatedValuesResultArgs&>;

// The bit that sets a computed value apart from a stored one. It is combined with the kind in the
// value's header, so the tests compare the whole header.
constexpr std::uint32_t kInterpolatedAttribute = 0x100;

class InterpolationTest : public ChainTest::ChainFixture {
protected:
    // An input over a set with x = 0, 1, ... and the given values.
    ZDataInput* Input(const std::vector<double>& ys)
    {
        ZDataSet* set = AddFilledSet(ys);
        // The fixture owns the inputs, and the tests hold plain pointers to them. Growing the
        // vector moves only the unique_ptrs, so pointers handed out earlier stay valid.
        inputs.push_back(std::make_unique<ZDataInput>(nullptr));
        inputs.back()->SetSource(&measurement, set->GetDataSetID(), false);
        return inputs.back().get();
    }
    // Fits only requests that the worker answers: one settled inside RequestInterpolation, such as
    // a request over an ascending x input, fails the check for zero answers. The recorder exists
    // before the request is made, so no answer can be missed.
    ZData::ZInterpolatedValuesResultArgs AskAndWait(ZInterpolationController& controller,
                                                    qint32 method, ZDataInput* y, ZDataInput* x,
                                                    double at)
    {
        InterpolationAnswers answers(controller.ValuesInterpolated);
        controller.RequestInterpolation(method, y, x, ZDataValue(at));
        EXPECT_EQ(answers.Count(), 0) << "the worker answers later";
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return answers.Count() > 0; }));
        EXPECT_EQ(answers.Count(), 1);
        // After a timeout a default result is returned, so the caller's checks fail without
        // reading the last entry of an empty recorder.
        return answers.Count() > 0 ? answers.Last().args : ZData::ZInterpolatedValuesResultArgs();
    }

    TestSupport::CurrentThreadQueue queue;
    // Being members of the derived class, the inputs are destroyed before the base fixture's
    // measurement, to which they are bound.
    std::vector<std::unique_ptr<ZDataInput>> inputs;
};

TEST_F(InterpolationTest, AnAscendingXInputIsAnsweredAtOnce)
{
    ZDataInput* x = Input({0, 1, 2, 3});
    ZDataInput* y = Input({0, 10, 20, 30});
    ZInterpolationController controller;
    InterpolationAnswers answers(controller.ValuesInterpolated);
    struct Case {
        qint32 method;
        double at;
        qint32 status;
        std::vector<double> values;
        bool before, after;
    };
    // At x = 1.5, between (1, 10) and (2, 20), method 1 gives the point on the line, 15, method 2
    // the later row, 20, and method 3 the earlier row, 10. Method 4 takes the nearer row: 20 at
    // 1.6, while the tie at 1.5 goes to the earlier row, 10. Outside 0 .. 3 the status is 5 and
    // there are no values.
    const Case cases[] = {
        {1, 1.5, 0, {15}, true, true},  {1, 2.0, 0, {20}, true, true},
        {1, 3.0, 0, {30}, true, false}, {1, -1.0, 5, {}, false, false},
        {1, 5.0, 5, {}, true, false},   {2, 1.5, 0, {20}, true, true},
        {3, 1.5, 0, {10}, true, true},  {4, 1.6, 0, {20}, true, true},
        {4, 1.5, 0, {10}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " at " << c.at);
        // Cleared for each case, so the count of 1 right after the request shows that this very
        // request was answered before the call returned.
        answers.Clear();
        controller.RequestInterpolation(c.method, y, x, ZDataValue(c.at));
        ASSERT_EQ(answers.Count(), 1);
        const ZData::ZInterpolatedValuesResultArgs& answer = answers.Last().args;
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(ValuesOf(answer.values), c.values);
        EXPECT_FALSE(answer.asynchronous);
        EXPECT_EQ(answer.method, c.method);
        EXPECT_EQ(answer.x.ToDouble(), c.at);
        // The before and after columns are compared only for status 0; in the two status 5 rows
        // they have no effect.
        if (c.status == 0) {
            EXPECT_EQ(answer.before, c.before);
            EXPECT_EQ(answer.after, c.after);
        }
    }
    // x = 1.5 falls between two rows, so its value is marked as interpolated. x = 2.0 hits row 2,
    // and its value keeps a plain header although the same method was asked for.
    controller.RequestInterpolation(1, y, x, ZDataValue(1.5));
    EXPECT_EQ(answers.Last().args.values[0].header, ZDataValue::KindReal | kInterpolatedAttribute);
    controller.RequestInterpolation(1, y, x, ZDataValue(2.0));
    EXPECT_EQ(answers.Last().args.values[0].header, ZDataValue::KindReal) << "a stored point";
}

TEST_F(InterpolationTest, InvalidRequestsAndUnusableInputsAreRefusedAtOnce)
{
    ZDataInput* x = Input({0, 1, 2, 3});
    ZDataInput* y = Input({0, 10, 20, 30});
    ZDataInput unbound(nullptr);
    ZInterpolationController controller;
    InterpolationAnswers answers(controller.ValuesInterpolated);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The order of these requests is the order of the expected statuses. A NaN x, the methods 0
    // and 9 and an empty x value give 12; a y input that is unbound or null gives 8.
    controller.RequestInterpolation(1, y, x, ZDataValue(nan));
    controller.RequestInterpolation(0, y, x, ZDataValue(1.0));
    controller.RequestInterpolation(9, y, x, ZDataValue(1.0));
    controller.RequestInterpolation(1, y, x, ZDataValue());
    controller.RequestInterpolation(1, &unbound, x, ZDataValue(1.0));
    controller.RequestInterpolation(1, nullptr, x, ZDataValue(1.0));
    // Nothing waits before this check: all six refusals must arrive inside their own calls.
    ASSERT_EQ(answers.Count(), 6);
    std::vector<qint32> statuses;
    for (const auto& raise : answers.Raises()) {
        statuses.push_back(raise.args.status);
        EXPECT_TRUE(raise.args.values.isEmpty());
        EXPECT_FALSE(raise.args.asynchronous);
    }
    EXPECT_EQ(statuses, (std::vector<qint32>{12, 12, 12, 12, 8, 8}));
}

TEST_F(InterpolationTest, TheWorkerFindsEveryCrossing)
{
    ZInterpolationController controller;
    // The x values 0, 2, 0, 2 pass 1 in all three pairs, halfway each time, so the y values are
    // the midpoints 1, 3 and 5. A search that stopped at its first hit would give only the 1.
    ZData::ZInterpolatedValuesResultArgs answer =
        AskAndWait(controller, 1, Input({0, 2, 4, 6}), Input({0, 2, 0, 2}), 1.0);
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(ValuesOf(answer.values), (std::vector<double>{1, 3, 5}));
    EXPECT_TRUE(answer.asynchronous);
    EXPECT_TRUE(answer.before);
    EXPECT_TRUE(answer.after);
    EXPECT_EQ(answer.values[1].header, ZDataValue::KindReal | kInterpolatedAttribute);

    // Method 4 on a falling pair takes the nearer point.
    answer = AskAndWait(controller, 4, Input({30, 10}), Input({3, 1}), 2.5);
    EXPECT_EQ(ValuesOf(answer.values), std::vector<double>{10});

    // Points at x count once each, the last row too; pairs that only touch x count not.
    answer = AskAndWait(controller, 1, Input({5, 6, 7, 8}), Input({0, 2, 1, 2}), 2.0);
    EXPECT_EQ(ValuesOf(answer.values), (std::vector<double>{6, 8}));
    EXPECT_TRUE(answer.before);
    EXPECT_FALSE(answer.after);

    // x falls from 2 to 0 and never reaches 7, so the worker reports status 5, as the direct path
    // does outside its range.
    answer = AskAndWait(controller, 1, Input({5, 6}), Input({2, 0}), 7.0);
    EXPECT_EQ(answer.status, 5);
    EXPECT_TRUE(answer.values.isEmpty());

    // An x input that is not usable is answered by the worker too.
    ZDataInput unbound(nullptr);
    // The status is the same 8 that an unbound y input gets, but that one is refused within the
    // call, while this one arrives later.
    answer = AskAndWait(controller, 1, Input({5, 6}), &unbound, 1.0);
    EXPECT_EQ(answer.status, 8);
}

// A job queued before a newer request or a cancellation ends before it reads anything, and a
// job overtaken while it runs delivers nothing.
TEST_F(InterpolationTest, ReplacedRequestsEndWithoutReadingOrAnswering)
{
    ZDataInput* y = Input({0, 2, 4, 6});
    // This x input does not ascend, which sends the requests below to the worker; an ascending one
    // would be answered at once and never queue.
    ZDataInput* x = Input({0, 2, 0, 2});
    auto* counter = new CountingAdapter(20);
    TestSupport::ThreadGate gate;
    // Set before the first request, so the worker's first block read stops at the gate and the
    // later calls are sure to come while that job is running. The controller is declared after the
    // gate and is therefore destroyed before it.
    counter->gate = &gate;
    x->AddUpstreamAdapter(counter);
    ZInterpolationController controller;
    InterpolationAnswers answers(controller.ValuesInterpolated);

    controller.RequestInterpolation(1, y, x, ZDataValue(1.0));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return gate.Waiting(); }));
    InterpolationParameters request;
    // While the first job is held, its request can still be read back. After Cancel, GetRequest
    // fails even though that job has not finished.
    ASSERT_TRUE(controller.GetRequest(request));
    EXPECT_EQ(request.xInput, x);
    controller.RequestInterpolation(1, y, x, ZDataValue(1.5));
    controller.Cancel();
    EXPECT_FALSE(controller.GetRequest(request));
    // The third request is made after the cancellation and must still be answered: Cancel ends
    // what came before it, not what follows.
    controller.RequestInterpolation(1, y, x, ZDataValue(0.5));
    gate.Open();

    ASSERT_TRUE(TestSupport::WaitUntil([&] { return answers.Count() > 0; }));
    // Jobs run in order, so the first two were done before the last answered.
    ASSERT_EQ(answers.Count(), 1);
    EXPECT_EQ(answers.Last().args.x.ToDouble(), 0.5);
    // For x = 0.5 the rising pair 0 .. 2 gives y = 0.5, the falling pair gives 2 + 0.75 * 2 = 3.5
    // and the last pair 4 + 0.25 * 2 = 4.5.
    EXPECT_EQ(ValuesOf(answers.Last().args.values), (std::vector<double>{0.5, 3.5, 4.5}));
    EXPECT_EQ(counter->blockReads.load(), 2) << "the first job and the last one read";
}

TEST_F(InterpolationTest, IdleIsAnnouncedFifteenSecondsAfterTheLastAnswer)
{
    // Beyond what 32 bits of milliseconds hold.
    TestSupport::FakeClock clock(std::int64_t(1) << 33);
    ZDataInput* x = Input({0, 1, 2, 3});
    ZDataInput* y = Input({0, 10, 20, 30});
    ZInterpolationController controller;
    TestSupport::EventRecorder<ZInterpolationController*> idle(controller.InterpolationIdle);
    // The tests call OnTick themselves and move the fake clock, so the fifteen seconds pass
    // without any waiting.
    controller.GetTimer().OnTick();
    EXPECT_EQ(idle.Count(), 0) << "no countdown before an answer";

    controller.RequestInterpolation(1, y, x, ZDataValue(1.5));
    EXPECT_TRUE(controller.GetTimer().IsActive());
    // Checks both sides of the limit: at 14999 ms nothing is announced, and one more millisecond
    // announces idle. The timer then stops, so a further tick does not announce it again.
    clock.Advance(14999);
    controller.GetTimer().OnTick();
    EXPECT_EQ(idle.Count(), 0);
    clock.Advance(1);
    controller.GetTimer().OnTick();
    EXPECT_EQ(idle.Count(), 1);
    EXPECT_FALSE(controller.GetTimer().IsActive());
    controller.GetTimer().OnTick();
    EXPECT_EQ(idle.Count(), 1);

    // A cancellation starts the countdown again; a request to the worker holds it.
    controller.Cancel();
    clock.Advance(15000);
    controller.GetTimer().OnTick();
    EXPECT_EQ(idle.Count(), 2);
    // The falling x input goes to the worker. The timer is active again once the answer is in, and
    // the fake clock stands still during the wait, so the full 15000 ms are still to come.
    AskAndWait(controller, 1, Input({1, 2}), Input({2, 1}), 1.5);
    EXPECT_TRUE(controller.GetTimer().IsActive());
    clock.Advance(15000);
    controller.GetTimer().OnTick();
    EXPECT_EQ(idle.Count(), 3);
}

TEST_F(InterpolationTest, OneInputIsInterpolatedBetweenItsNeighbouringRows)
{
    // Values x squared over x = 0 .. 3.
    ZDataInput* input = Input({0, 1, 4, 9});
    ZDataValue value;
    // x = 2.5 lies halfway between row 2 with 4 and row 3 with 9, so the value is 4 + 0.5 * 5 =
    // 6.5. The input remembers the lower of the two rows, 2.
    ASSERT_EQ(ZInterpolationController::InterpolateInputAt(value, *input, ZDataValue(2.5)),
              ZData::NoError);
    EXPECT_DOUBLE_EQ(value.ToDouble(), 6.5);
    EXPECT_EQ(value.header, ZDataValue::KindReal | kInterpolatedAttribute);
    EXPECT_EQ(input->GetInterpolationIndex(), 2);

    // Below the first row: the line through the first two rows; the remembered row stays.
    ASSERT_EQ(ZInterpolationController::InterpolateInputAt(value, *input, ZDataValue(-1.0)),
              ZData::NoError);
    EXPECT_DOUBLE_EQ(value.ToDouble(), -1.0);
    EXPECT_EQ(input->GetInterpolationIndex(), 2);

    // Starting past x, the neighbours are still the rows around x.
    ASSERT_EQ(ZInterpolationController::InterpolateInputAt(value, *input, ZDataValue(0.5)),
              ZData::NoError);
    EXPECT_DOUBLE_EQ(value.ToDouble(), 0.5);
    EXPECT_EQ(input->GetInterpolationIndex(), 0);

    // Above the last row there is no extension of the line as there is below the first. The call
    // fails and empties the value, which held 0.5 until now.
    EXPECT_NE(ZInterpolationController::InterpolateInputAt(value, *input, ZDataValue(10.0)),
              ZData::NoError);
    EXPECT_TRUE(value.IsEmpty());
}

} // namespace
