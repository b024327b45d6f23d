// The curve-fit display item: an item without a fit line, the estimate and lock rules, invalid
// parameter indices, term counts, the results while a fit runs, progress counting, the user
// list, the owner's notices and the start values before any fit.
#include "data/bundles/data_bundle.h"
#include "tests/graph/tools/curve_fit_fixture.h"

#include <QDomDocument>

#include <cmath>

namespace CurveFitTest {
namespace {

using CurveFitItem = CurveFitFixture;

// Made with a type alone, the item has no renderer, yet it does have a fit bundle. The later tests
// rely on this: they set start values and raise progress events on that bundle without building a
// plot area.
TEST_F(CurveFitItem, WithoutPlotAreaOrAxisThereIsNoFitLineAndNothingIsStarted)
{
    TestCurveFitItem* item = Make(CurveFitDisplayLinear);
    item->setGeometry(10, 20, 100, 60);
    ASSERT_NE(item->GetCurveFitBundle(), nullptr);
    EXPECT_EQ(item->GetRenderer(), nullptr);
    EXPECT_FALSE(item->IsCurveFitVisible());
    // With no fit line to read from, the curve anchor falls back to the origin. The item's own
    // anchor is the middle of its rectangle, in local coordinates, so the position 10, 20 given
    // above has no part in it.
    EXPECT_EQ(item->GetCurveAnchorValue(), QPointF(0.0, 0.0));
    EXPECT_EQ(item->GetAnchorPoint(), item->rect().center());
    EXPECT_FALSE(item->IsCurveFitRunning());
    EXPECT_EQ(item->GetCurveFitBundle()->GetFitFunction(), item->GetFunction());
    // The fit bundle has the item's start values.
    EXPECT_EQ(item->GetCurveFitBundle()->GetParameters().size(), 2u);
}

TEST_F(CurveFitItem, StatusAndProgressStartUndefinedAndZero)
{
    TestCurveFitItem* item = Make(CurveFitDisplayQuadratic);
    // 13 is the status before any fit has been started. It counts neither as a success nor as an
    // error in a user's formula.
    EXPECT_EQ(item->GetStatus(), 13);
    EXPECT_EQ(item->GetStatusText(), QStringLiteral("UNDEFINED"));
    EXPECT_FALSE(item->IsCurveFitSuccessful());
    EXPECT_FALSE(item->IsUserExpressionError());
    EXPECT_EQ(item->GetProgressCount(), 0);
}

// The estimate flag follows the start value: a value other than the default turns it off, and a
// return to the default turns it on again. Locking turns it off as well, and unlocking decides by
// the value the parameter has then. An explicit SetEstimateInitialGuess overrides the comparison.
TEST_F(CurveFitItem, EstimateFlagFollowsTheDefaultAndLocking)
{
    TestCurveFitItem* item = Make(CurveFitDisplayLinear);
    // Description 0 is m (model index 1, default 1), description 1 is b (model index 0, default 0).
    ASSERT_TRUE(item->GetEstimateInitialGuess(0));
    item->SetParameterInitialValue(0, 2.5);
    EXPECT_DOUBLE_EQ(item->GetParameterInitialValue(0), 2.5);
    // The setters go by description index but GetParameters goes by model index, so the 2.5 given
    // to description 0 is found at 1.
    EXPECT_DOUBLE_EQ(item->GetParameters()[1].value, 2.5);
    EXPECT_FALSE(item->GetEstimateInitialGuess(0));
    item->SetParameterInitialValue(0, 1.0);
    EXPECT_TRUE(item->GetEstimateInitialGuess(0));

    item->SetParameterLocked(1, true);
    EXPECT_TRUE(item->IsParameterLocked(1));
    EXPECT_FALSE(item->GetEstimateInitialGuess(1));
    item->SetParameterLocked(1, false);
    EXPECT_TRUE(item->GetEstimateInitialGuess(1)) << "unlocked at its default value";
    item->SetParameterInitialValue(1, 4.0);
    // Unlocking must not bring the estimate back for a value the user chose: 4.0 differs from the
    // default 0, so the flag stays off.
    item->SetParameterLocked(1, false);
    EXPECT_FALSE(item->GetEstimateInitialGuess(1));
    // The estimate can still be asked for at 4.0, since a direct request does not look at the
    // default.
    item->SetEstimateInitialGuess(1, true);
    EXPECT_TRUE(item->GetEstimateInitialGuess(1));

    // The reset takes b from 4.0 back to 0, and the fitted value read by GetParameterValue goes
    // along with the start value.
    item->ResetInitialValues();
    EXPECT_DOUBLE_EQ(item->GetParameterInitialValue(1), 0.0);
    EXPECT_DOUBLE_EQ(item->GetParameterValue(1), 0.0);
}

TEST_F(CurveFitItem, InvalidParameterIndicesAnswerNeutrallyAndChangeNothing)
{
    TestCurveFitItem* item = Make(CurveFitDisplayLinear);
    // Taken before the loop, so that the setters called there with bad indices can be checked
    // against it afterwards.
    const CurveFitParameters before = item->GetParameters();
    // A linear fit has parameters 0 and 1, so 2 is the first index past the end; -1 and 1000 cover
    // below the range and far above it.
    for (int index : {-1, 2, 1000}) {
        EXPECT_FALSE(item->IsValidParameterIndex(index)) << index;
        EXPECT_EQ(item->GetParameterDescription(index), QStringLiteral("Invalid Parameter Index"));
        EXPECT_EQ(item->GetParameterAbbreviation(index), QStringLiteral("Invalid Parameter Index"));
        EXPECT_EQ(item->GetParameterValue(index), 0.0);
        EXPECT_EQ(item->GetParameterError(index), 0.0);
        EXPECT_EQ(item->GetParameterInitialValue(index), 0.0);
        EXPECT_FALSE(item->IsParameterLocked(index));
        EXPECT_FALSE(item->GetEstimateInitialGuess(index));
        EXPECT_FALSE(item->SetParameterAbbreviation(index, QStringLiteral("q")));
        // These three calls report nothing themselves. Had one reached a real parameter, it would
        // show below as a changed value, fixed or guess.
        item->SetParameterInitialValue(index, 9.0);
        item->SetParameterLocked(index, true);
        item->SetEstimateInitialGuess(index, false);
    }
    // An assertion, because the loop below indexes the current list by the old size.
    ASSERT_EQ(item->GetParameters().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(item->GetParameters()[i].value, before[i].value);
        EXPECT_EQ(item->GetParameters()[i].fixed, before[i].fixed);
        EXPECT_EQ(item->GetParameters()[i].guess, before[i].guess);
    }
    // The type without a model has no valid index at all.
    TestCurveFitItem* none = Make(CurveFitDisplayNone);
    EXPECT_FALSE(none->IsValidParameterIndex(0));
    EXPECT_EQ(none->GetParameterCount(), 0);
}

TEST_F(CurveFitItem, TermCountsOutsideTheRangeAreRefusedAndKeptValuesStay)
{
    TestCurveFitItem* item = Make(CurveFitDisplayPolynomial);
    // A new polynomial's texts match its model of five coefficients.
    EXPECT_EQ(item->GetTermCount(), 5);
    EXPECT_EQ(item->GetParameterCount(), 5);
    EXPECT_EQ(item->GetParameters().size(), 5u);
    EXPECT_EQ(item->GetFormula(), QStringLiteral("A + B*x + C*x^2 + D*x^3 + E*x^4"));
    EXPECT_TRUE(item->IsValidParameterIndex(4));
    EXPECT_FALSE(item->IsValidParameterIndex(5));

    // Records 0 and 2 get values of their own because both survive the cut to three terms, which
    // has to keep the value and the lock of the records that stay.
    item->SetParameterInitialValue(0, 3.0);
    item->SetParameterLocked(0, true);
    item->SetParameterInitialValue(2, -2.0);
    // A refused count returns false and leaves the five terms in place.
    for (int refused : {0, 8}) {
        EXPECT_FALSE(item->SetTermCount(refused)) << refused;
        EXPECT_EQ(item->GetTermCount(), 5);
    }
    QStringList log;
    RecordingUser user(QStringLiteral("box"), &log);
    item->AddCurveFitUser(&user);
    ASSERT_TRUE(item->SetTermCount(3));
    // One accepted change gives one notice, although the formula, the parameters and the bundle
    // all change with it.
    EXPECT_EQ(log, QStringList{QStringLiteral("box updated")});
    EXPECT_EQ(item->GetFormula(), QStringLiteral("A + B*x + C*x^2"));
    ASSERT_EQ(item->GetParameters().size(), 3u);
    EXPECT_DOUBLE_EQ(item->GetParameters()[0].value, 3.0);
    EXPECT_TRUE(item->GetParameters()[0].fixed);
    EXPECT_DOUBLE_EQ(item->GetParameters()[2].value, -2.0);
    // The bundle's parameters and the fitted ones are cut together with the item's own, so the
    // three lists keep the same length.
    EXPECT_EQ(item->GetCurveFitBundle()->GetParameters().size(), 3u);
    EXPECT_EQ(item->GetFittedParameters().size(), 3u);

    // Growing back does not revive what was cut: record 3 was dropped at three terms and returns
    // with the default 1.0 and its estimate on, while record 0 still has its 3.0.
    ASSERT_TRUE(item->SetTermCount(5));
    ASSERT_EQ(item->GetParameters().size(), 5u);
    EXPECT_DOUBLE_EQ(item->GetParameters()[0].value, 3.0);
    EXPECT_DOUBLE_EQ(item->GetParameters()[3].value, 1.0) << "new records take the defaults";
    EXPECT_TRUE(item->GetParameters()[3].guess);
    // The item tells its listed users when it is deleted, so this local user must leave the list
    // before it goes out of scope.
    item->RemoveCurveFitUser(&user);

    // Fixed types have no settable count.
    TestCurveFitItem* quadratic = Make(CurveFitDisplayQuadratic);
    EXPECT_FALSE(quadratic->HasSettableTermCount());
    EXPECT_FALSE(quadratic->SetTermCount(1));
}

TEST_F(CurveFitItem, WhileAFitRunsEveryResultReadsTheMarkerAndIsInvalid)
{
    TestCurveFitItem* item = Make(CurveFitDisplayLinear);
    item->SetParameterInitialValue(0, 3.0);
    struct Listener : public ZEventHandlerHost {
        void OnStarted(ZCurveFitStartedEventArgs& args) { controls = args.controls; }
        ICurveFitControls* controls = nullptr;
    } listener;
    item->CurveFitStarted.AddDelegate(&listener, &Listener::OnStarted);

    item->StartCurveFit();
    // The event hands out the item itself through its controls interface, so a listener reaches
    // the very fit that was started.
    EXPECT_EQ(listener.controls, static_cast<ICurveFitControls*>(item));
    EXPECT_EQ(item->GetStatus(), 12);
    EXPECT_EQ(item->GetStatusText(), QStringLiteral("IN_PROGRESS"));
    EXPECT_FALSE(item->AreResultsCurrent());
    ASSERT_EQ(item->GetResultCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // 7.77 is a marker and not a result. Code that shows results has to ask IsResultValid,
        // since the number alone looks like any other.
        EXPECT_DOUBLE_EQ(item->GetResultValue(i), 7.77) << i;
        EXPECT_FALSE(item->IsResultValid(i)) << i;
    }
    EXPECT_DOUBLE_EQ(item->GetParameterValue(0), 3.0) << "the fitted values are the start values";
    // Index 3 is past the three results and reads 0 instead of the marker, even while the fit
    // runs.
    EXPECT_EQ(item->GetResultValue(3), 0.0);
    EXPECT_FALSE(item->IsResultValid(-1));
}

TEST_F(CurveFitItem, ProgressCountsTakeTheLargerOrStepByOne)
{
    TestCurveFitItem* item = Make(CurveFitDisplayLinear);
    ZData::IDataBundleCurveFit* bundle = item->GetCurveFitBundle();
    struct Step {
        int status;
        int count;
        int progress;
    };
    // Progress becomes the larger of the reported count and the last progress plus one. From 0, a
    // count of 5 gives 5; the lower 3 then gives 5 + 1 = 6; and 9 beats 6 + 1. So the shown
    // progress moves forward even when a report falls behind.
    for (const Step& step : {Step{12, 5, 5}, Step{12, 3, 6}, Step{0, 9, 9}}) {
        ZData::ZCurveFitBundleProgressEventArgs progress;
        progress.Status = step.status;
        progress.Value = step.count;
        bundle->CurveFitProgress.Raise(*bundle, progress);
        EXPECT_EQ(item->GetProgressCount(), step.progress) << step.count;
        EXPECT_EQ(item->GetStatus(), step.status);
    }
    // Each event is recorded, including the second 12, which repeats the status before it.
    EXPECT_EQ(item->statuses, (std::vector<int>{12, 12, 0}));
    EXPECT_TRUE(item->IsCurveFitSuccessful());
}

TEST_F(CurveFitItem, ResultsAndCancelledFitsReadAsTheStatusSays)
{
    struct Case {
        int status;
        const char* text;
        bool success;
        bool userError;
    };
    // The worker reports a cancel as 11, which reads as a user formula's error; a negative
    // status is the display's own cancel.
    const Case cases[] = {{-1, "USER_CANCELED", false, false},
                          {0, "SUCCESS_CONVERGENCE", true, false},
                          {3, "SUCCESS_SUM_AND_ERROR_SMALL", true, false},
                          {5, "FAIL_MAX_ITERATONS", false, false},
                          {11, "ERROR_USER", false, true},
                          {12, "IN_PROGRESS", false, false},
                          {13, "UNDEFINED", false, false},
                          {400, "UNDEFINED", false, false}};
    // One item takes the statuses in turn, so an answer kept from an earlier one would show: the 5
    // that follows the successful 3 must clear the success. 400, which has no text of its own,
    // reads like 13.
    TestCurveFitItem* item = Make(CurveFitDisplayQuadratic);
    ZData::IDataBundleCurveFit* bundle = item->GetCurveFitBundle();
    for (const Case& c : cases) {
        ZData::ZCurveFitBundleProgressEventArgs progress;
        progress.Status = c.status;
        bundle->CurveFitProgress.Raise(*bundle, progress);
        EXPECT_EQ(item->GetStatusText(), QString::fromLatin1(c.text)) << c.status;
        EXPECT_EQ(item->IsCurveFitSuccessful(), c.success) << c.status;
        EXPECT_EQ(item->IsUserExpressionError(), c.userError) << c.status;
    }
}

TEST_F(CurveFitItem, ResultNamesAndAbbreviationsChangeOneAtATime)
{
    TestCurveFitItem* item = Make(CurveFitDisplayLinear);
    // Name and abbreviation are held apart: changing either for result 1 leaves the other as it
    // was, and result 0 untouched.
    EXPECT_TRUE(item->SetResultAbbreviation(1, QStringLiteral("mse")));
    EXPECT_EQ(item->GetResultAbbreviation(1), QStringLiteral("mse"));
    EXPECT_EQ(item->GetResultName(1), QStringLiteral("Mean Squared Error"));
    EXPECT_TRUE(item->SetResultName(1, QStringLiteral("Error")));
    EXPECT_EQ(item->GetResultName(1), QStringLiteral("Error"));
    EXPECT_EQ(item->GetResultAbbreviation(1), QStringLiteral("mse"));
    EXPECT_EQ(item->GetResultName(0), QStringLiteral("Regression"));
    EXPECT_FALSE(item->SetResultName(3, QStringLiteral("x")));
    EXPECT_FALSE(item->SetResultAbbreviation(-1, QStringLiteral("x")));
    // An unknown result has an empty name, unlike an unknown parameter, which answers with a
    // message text.
    EXPECT_EQ(item->GetResultName(3), QString());
}

TEST_F(CurveFitItem, UsersAreListedOnceAskedInOrderAndToldOfTheEnd)
{
    QStringList log;
    RecordingUser first(QStringLiteral("first"), &log);
    RecordingUser second(QStringLiteral("second"), &log, true);
    RecordingUser third(QStringLiteral("third"), &log, true);
    TestCurveFitItem* item = Make(CurveFitDisplayLinear);
    item->AddCurveFitUser(&first);
    // Adding a user twice must not list it twice; otherwise "first updated" would appear two times
    // in the log.
    item->AddCurveFitUser(&first);
    item->AddCurveFitUser(&second);
    item->AddCurveFitUser(&third);
    item->NotifyCurveFitUsers();
    // Asking stops at the first user that says yes. The first declines, the second agrees, and so
    // the third is not asked and has no "asked 4" entry.
    EXPECT_TRUE(item->AskCurveFitUsers(4));
    // Once removed, the third hears nothing of the deletion, while the two still listed are told
    // in the order they were added.
    item->RemoveCurveFitUser(&third);
    Destroy(item);
    EXPECT_EQ(log, (QStringList{"first updated", "second updated", "third updated", "first asked 4",
                                "second asked 4", "first deleted", "second deleted"}));
}

TEST_F(CurveFitItem, ShownNeedsActiveAndTheOwnerHearsOfIt)
{
    RecordingItemOwner owner;
    TestCurveFitItem* item = Make(CurveFitDisplayLinear, false, &owner);
    EXPECT_TRUE(owner.notices.isEmpty()) << "without a fit line no creation is announced";
    item->SetCurveFitShown(false);
    EXPECT_TRUE(item->IsCurveFitShown()) << "ignored while not active";
    // Being active is what lets the next SetCurveFitShown take effect. This call sends the owner
    // no notice; "activated 1" comes from ActivateCurveFit further down.
    item->SetCurveFitActive(true);
    item->SetCurveFitShown(false);
    EXPECT_FALSE(item->IsCurveFitShown());
    item->ActivateCurveFit();
    Destroy(item);
    EXPECT_EQ(owner.notices, (QStringList{"shown 0", "activated 1", "destroyed"}));
}

TEST_F(CurveFitItem, NumberFormattersHaveTheirDefaultsAndAreCopies)
{
    TestCurveFitItem* item = Make(CurveFitDisplayLinear);
    struct Case {
        int kind;
        double value;
        const char* text;
    };
    // Each value has more digits than its kind displays, so the rounding is visible: 0.99876 is
    // shown as 0.999 for kind 2.
    const Case cases[] = {{0, 2.00123, "2.00"},
                          {1, 0.012345, "0.012"},
                          {2, 0.99876, "0.999"},
                          {3, 0.0123456, "0.0123"}};
    for (const Case& c : cases) {
        ZNumberFormatter formatter = item->GetNumberFormatter(c.kind);
        EXPECT_EQ(formatter.Format(c.value), QString::fromLatin1(c.text)) << c.kind;
    }
    ZNumberFormatter wide(0.0, ZNumberFormatter::FixedDecimalsMode, 5);
    item->SetNumberFormatter(1, wide);
    // Kind 7 is outside the four kinds above. Setting it is harmless to kind 1, and reading it
    // gives a formatter in the mode of a newly made one.
    item->SetNumberFormatter(7, wide);
    // Five fixed decimals round 0.0123456 up to 0.01235, where the default for this kind showed
    // 0.012 for a similar value.
    EXPECT_EQ(item->GetNumberFormatter(1).Format(0.0123456), QStringLiteral("0.01235"));
    EXPECT_EQ(item->GetNumberFormatter(7).GetOutputFormatMode(),
              ZNumberFormatter().GetOutputFormatMode());
}

} // namespace
} // namespace CurveFitTest
