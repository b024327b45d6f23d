// The linear fit's result box: rows rebuilt on the first result and updated in place after it,
// values moving while a fit runs, the intercept lock restarting a fit, the failure message and
// the rows coming back, and the box following its fit item's show, hide, save and deletion.
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_linear_fit_box.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "foundation/string_ids.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/renderer_owner.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/text_element.h"
#include "tests/app/graphs/spectrum/graph_fixture.h"
#include "tests/support/graph/whole_text_elements.h"
#include "widgets/graphics_button.h"

#include <QDomDocument>

#include <limits>

namespace GraphTest {
namespace {

// A linear fit whose outcome the test scripts.
class ScriptedFit : public SpecLinearCurveFit {
public:
    // The null pointers leave this fit without a plot, data or renderer of its own, and the
    // overrides below answer from plain fields that a test sets. The type stays a parameter so
    // that a test can ask for a quadratic fit as well.
    explicit ScriptedFit(int type = CurveFitDisplayLinear)
        : SpecLinearCurveFit(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, type,
                             false)
    {
    }

    bool IsCurveFitSuccessful() const override { return success; }
    bool IsCurveFitRunning() const override { return running; }
    double GetParameterValue(int index) const override { return values.value(index); }
    double GetParameterError(int index) const override { return errors.value(index); }
    // The index is ignored, so whichever result the box asks for it gets the correlation. That is
    // enough here, since the linear box is expected to show a single result row.
    double GetResultValue(int) const override { return correlation; }
    // Inside the test's axes, so that the box stays on screen.
    QPointF GetAnchorPoint() const override { return QPointF(0.5, 0.6); }
    QString GetCurveFitExpression() const override
    {
        // An empty expression falls back to the base class, which gives "mx+b". A test sets its
        // own text only when it needs a label of another width.
        return expression.isEmpty() ? SpecLinearCurveFit::GetCurveFitExpression() : expression;
    }
    QString GetStatusText() const override
    {
        // Success and running are checked before the failure text, so a fit still under way has no
        // message to show. Only a fit that is neither successful nor running reports a failure.
        if (success || running)
            return QString();
        return failure.isEmpty() ? ZResourceManager::GetString(STR_ERROR_DIALOG_TITLE) : failure;
    }
    // Starting and cancelling only log the call. Neither touches success or running, so a test
    // that wants the state to follow must set it itself.
    void StartCurveFit() override { calls << QStringLiteral("start"); }
    void CancelCurveFit() override { calls << QStringLiteral("cancel"); }
    bool IsParameterLocked(int index) const override { return locks.value(index); }
    void SetParameterLocked(int index, bool locked) override
    {
        // The flag is stored as well as logged, so that the next read through IsParameterLocked
        // sees it and a second click can unlock. The log writes the flag as a number: locking the
        // intercept gives "lock 1 1", unlocking it "lock 1 0".
        locks[index] = locked;
        calls << QStringLiteral("lock %1 %2").arg(index).arg(locked);
    }

    // A finished fit with its slope and intercept.
    void Succeed(double m, double b, double r)
    {
        success = true;
        running = false;
        // Index 0 is the slope and index 1 the intercept, the order in which the box lists its
        // rows.
        values = {m, b};
        // Each call puts these uncertainties back, so a test with its own must assign them after
        // Succeed and before it tells the box.
        errors = {0.01, 0.002};
        correlation = r;
    }

    // A new fit has neither succeeded nor started, which GetStatusText treats as a failure until a
    // test says otherwise.
    bool success = false;
    bool running = false;
    QVector<double> values{0.0, 0.0};
    QVector<double> errors{0.0, 0.0};
    double correlation = 0.0;
    // An index that was never set reads as unlocked, because QMap::value returns false for a
    // missing key.
    QMap<int, bool> locks;
    QStringList calls;
    QString expression;
    // The failure's text, when not the default one.
    QString failure;
};

// A linear fit box over a scripted fit on a real plot area. Nothing here notifies the box by
// itself: a test first sets the fit's fields and then calls OnCurveFitUpdated on the content,
// which reads them back through the overrides.
class FitBox : public GraphFixture {
protected:
    void SetUp() override
    {
        GraphFixture::SetUp();
        area = MakeSpectrumArea(&layerer, QSizeF(800.0, 500.0), 0.0, 1.0, 0.0, 1.2);
        fitted = std::make_unique<ScriptedFit>();
        // The box is built last because it takes the area, its left axis and the fit as raw
        // pointers, and all three must exist by then.
        box = std::make_unique<SpectrometerLinearFitAnnotation>(area->GetDataArea(), area.get(),
                                                                fitted.get(), area->GetLeftAxis(0));
    }
    void TearDown() override
    {
        // The box goes before the fit it reads. The area is left to the fixture's destructor, so
        // it outlives both.
        box.reset();
        fitted.reset();
        GraphFixture::TearDown();
    }

    SpectrometerLinearFitContentWidget* Content() { return box->Content(); }
    QString Formatted(int kind, double value) const
    {
        // Expected texts come from the fit's own formatter, so the tests do not depend on its
        // number of digits. Kind 0 is used for parameter values, 1 for their uncertainties and 2
        // for results.
        return fitted->GetNumberFormatter(kind).FormatValue(value);
    }

    ZGraphVisualLayerer layerer;
    std::unique_ptr<SpectrometerPlotArea> area;
    std::unique_ptr<ScriptedFit> fitted;
    std::unique_ptr<SpectrometerLinearFitAnnotation> box;
};

TEST_F(FitBox, TheFirstResultRebuildsTheRowsAndLaterResultsUpdateThemInPlace)
{
    ScriptedFit& fit = *fitted;
    ASSERT_NE(Content(), nullptr);
    EXPECT_EQ(Content()->TitleLabel()->Text(), QStringLiteral("Linear Fit"));
    EXPECT_EQ(Content()->ExpressionLabel()->Text(), QStringLiteral("mx+b"));
    // The rows made together with the box, before any result. The pointer is kept only to be
    // compared, never followed, since the first result replaces the widget.
    CurveFitParameterWidget* built = Content()->ParameterWidget();

    fit.Succeed(1.25, 0.05, 1.0);
    Content()->OnCurveFitUpdated();
    // The rows must be fetched again here, as the update has just put a new widget in place of the
    // old one.
    CurveFitParameterWidget* rows = Content()->ParameterWidget();
    EXPECT_NE(rows, built);
    ASSERT_EQ(rows->ParameterRowCount(), 2);
    // A parameter row has four texts: name, equals sign, value and uncertainty. The tests below
    // therefore read the value at position 2 and the uncertainty at position 3.
    EXPECT_EQ(rows->ParameterRowTexts(0),
              (QStringList{QStringLiteral("m"), QStringLiteral("="), Formatted(0, 1.25),
                           QStringLiteral("± ") + Formatted(1, 0.01)}));
    EXPECT_EQ(rows->ParameterRowTexts(1).value(2), Formatted(0, 0.05));
    // Only the correlation coefficient among the results; the lock sits on the intercept.
    ASSERT_EQ(rows->ResultRowCount(), 1);
    EXPECT_EQ(rows->ResultRowTexts(0),
              (QStringList{QStringLiteral("r"), QStringLiteral("="), Formatted(2, 1.0)}));
    ASSERT_NE(rows->ZeroInterceptButton(), nullptr);
    EXPECT_EQ(rows->ZeroInterceptButton()->objectName(), QStringLiteral("ZeroYInterceptToolButton"));
    EXPECT_FALSE(rows->ZeroInterceptButton()->isChecked());
    // The box must have grown with the rebuilt rows, or their texts would be cut at its edge.
    EXPECT_GE(box->MainBox()->size().width(),
              Content()->effectiveSizeHint(Qt::PreferredSize).width());

    fit.Succeed(1.23, 0.06, 0.99947);
    Content()->OnCurveFitUpdated();
    // The same pointer after a second success in a row shows that only the texts changed. The
    // three checks after it make sure that they did change.
    EXPECT_EQ(Content()->ParameterWidget(), rows);
    EXPECT_EQ(rows->ParameterRowTexts(0).value(2), Formatted(0, 1.23));
    EXPECT_EQ(rows->ParameterRowTexts(1).value(2), Formatted(0, 0.06));
    EXPECT_EQ(rows->ResultRowTexts(0).value(2), Formatted(2, 0.99947));
}

// An uncertainty the fit cannot give (two standards fix the line exactly) shows the program's
// mark for a missing value, never "NAN"; those it gives show as numbers.
TEST_F(FitBox, AnUncertaintyTheFitCannotGiveShowsTheMarkOfAMissingValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const QString missing =
        QStringLiteral("± ") + ZResourceManager::GetString(STR_COORDINATE_TOOL_INVALID_VALUE_TEXT);
    // The two uncertainties are judged separately: the third case has a number for the slope and
    // the mark for the intercept, so one missing value must not hide the other.
    const struct {
        double slopeError;
        double interceptError;
        QString slopeText;
        QString interceptText;
    } cases[] = {
        {nan, nan, missing, missing},
        {infinity, -infinity, missing, missing},
        {0.0087, nan, QStringLiteral("± ") + Formatted(1, 0.0087), missing},
        {0.0087, 0.0048, QStringLiteral("± ") + Formatted(1, 0.0087),
         QStringLiteral("± ") + Formatted(1, 0.0048)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slopeError << " " << c.interceptError);
        fitted->Succeed(0.0801, 18.1, 1.0);
        // Assigned after Succeed, which would otherwise overwrite them with its own uncertainties.
        fitted->errors = {c.slopeError, c.interceptError};
        Content()->OnCurveFitUpdated();
        // Fetched in each pass, because the first one rebuilds the rows while the later ones
        // update them in place. The mark is thus checked on both ways of filling a row.
        CurveFitParameterWidget* rows = Content()->ParameterWidget();
        ASSERT_EQ(rows->ParameterRowCount(), 2);
        EXPECT_EQ(rows->ParameterRowTexts(0).value(3), c.slopeText);
        EXPECT_EQ(rows->ParameterRowTexts(1).value(3), c.interceptText);
    }
}

TEST_F(FitBox, ABoxGrownByItsTextsStaysInsideTheGraph)
{
    // A box against the graph's right edge, which a longer expression (the x axis named after
    // its quantity) widens past it.
    const QRectF display(QPointF(0, 0), area->GetDataArea()->size());
    const QSizeF before = box->MainBox()->size();
    // This leaves 2 units between the box and the right edge, so a box that widened by more than
    // that without moving would stick out of the graph.
    box->MainBox()->setPos(display.right() - before.width() - 2, 100);
    fitted->expression = QStringLiteral("mConcentration+b");
    box->RefreshTexts();
    // The content's next size notice, once its labels have their new sizes.
    box->SlotUpdateSize();
    // Without this check the test would pass for a box that never grew, since the old size fits
    // where it was put.
    ASSERT_GT(box->MainBox()->size().width(), before.width());
    const QRectF shown = box->MainBox()->geometry();
    EXPECT_TRUE(display.contains(shown))
        << shown.left() << ".." << shown.right() << ", " << shown.top() << ".." << shown.bottom()
        << " in " << display.right() << " x " << display.bottom();
}

// A live refit updates the values in place; one that lengthens a value (a slope that turns to
// powers of ten, another digit, a sign) leaves every text of the box whole, once the program
// has handled what the change posted, as its event loop does.
TEST_F(FitBox, ARefitThatLengthensAValueLeavesEveryTextWholeInTheBox)
{
    // The first three cases change the slope, by an exponent, a sign or both. The last keeps the
    // slope at 1.0 and lengthens only the intercept, so the second row has to widen the box by
    // itself.
    const struct {
        double slopeBefore;
        double slopeAfter;
        double interceptAfter;
    } cases[] = {
        {1.25, 3.68e-5, 0.498},
        {0.5, -0.0154, 0.907},
        {-0.0242, -3.03e-4, -0.961},
        {1.0, 1.0, -1234.5678},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slopeBefore << " to " << c.slopeAfter);
        fitted->Succeed(c.slopeBefore, 0.05, 0.9);
        Content()->OnCurveFitUpdated();
        // No event loop runs in a test, so what the update posted is delivered by hand. Measured
        // before this, the labels could still have their old sizes.
        QCoreApplication::sendPostedEvents();
        CurveFitParameterWidget* rows = Content()->ParameterWidget();
        // The starting state must be whole too, otherwise a cut text found after the refit could
        // not be put down to the longer value.
        EXPECT_EQ(TestSupport::CutTextElements(box->MainBox()), "");

        // The correlation goes from 0.9 to -0.999, so the result row gets longer as well.
        fitted->Succeed(c.slopeAfter, c.interceptAfter, -0.999);
        fitted->errors = {2.3e-5, 4.6e-4};
        Content()->OnCurveFitUpdated();
        QCoreApplication::sendPostedEvents();
        // The rows are still the same widget, so the room for the longer texts was made in place
        // and not by a rebuild.
        EXPECT_EQ(Content()->ParameterWidget(), rows);
        EXPECT_EQ(rows->ParameterRowTexts(0).value(2), Formatted(0, c.slopeAfter));
        EXPECT_EQ(TestSupport::CutTextElements(box->MainBox()), "");
    }
}

TEST_F(FitBox, WhileAFitRunsItsValuesMoveWithoutRebuildOrFailureText)
{
    ScriptedFit& fit = *fitted;
    fit.Succeed(1.0, 0.0, 0.9);
    Content()->OnCurveFitUpdated();
    CurveFitParameterWidget* rows = Content()->ParameterWidget();
    // A running fit has no success yet, just like a failed one. The running flag alone keeps the
    // box from taking this for a failure, as GetStatusText then stays empty.
    fit.success = false;
    fit.running = true;
    fit.values = {2.5, 0.5};
    Content()->OnCurveFitUpdated();
    EXPECT_EQ(Content()->ParameterWidget(), rows);
    // Page 0 holds the rows and page 1 the failure message.
    EXPECT_EQ(Content()->ShownPage(), 0);
    EXPECT_EQ(rows->ParameterRowTexts(0).value(2), Formatted(0, 2.5));
}

struct LockCase {
    bool running;
    QStringList calls;
};

TEST_F(FitBox, TheInterceptLockRestartsTheFitCancellingOneUnderWay)
{
    // The order of the cases matters, because the lock keeps its state between them: the first
    // click locks the intercept and the second unlocks it. A cancel is expected only where a fit
    // is running, and before the new start.
    const LockCase cases[] = {
        {true, {QStringLiteral("lock 1 1"), QStringLiteral("cancel"), QStringLiteral("start")}},
        {false, {QStringLiteral("lock 1 0"), QStringLiteral("start")}},
    };
    ScriptedFit& fit = *fitted;
    fit.Succeed(1.0, 0.1, 0.9);
    Content()->OnCurveFitUpdated();
    ZGraphicsButton* lock = Content()->ParameterWidget()->ZeroInterceptButton();
    ASSERT_NE(lock, nullptr);
    // The icon's rectangle is brought up to date before its centre is read, since the clicks are
    // aimed at the icon and not at the middle of the button.
    lock->updateIconRect();
    const QPointF centre = lock->iconRect().center();
    for (const LockCase& c : cases) {
        fit.calls.clear();
        fit.running = c.running;
        TestSupport::SendSceneMouse(scene, lock, QEvent::GraphicsSceneMousePress, centre,
                                    Qt::LeftButton, Qt::LeftButton);
        // The release names the left button as its cause but reports no button as still held, as
        // Qt does for a real click.
        TestSupport::SendSceneMouse(scene, lock, QEvent::GraphicsSceneMouseRelease, centre,
                                    Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(fit.calls, c.calls) << c.running;
    }
}

TEST_F(FitBox, AFailureShowsItsMessageAndTheNextSuccessBringsTheRowsBack)
{
    ScriptedFit& fit = *fitted;
    fit.Succeed(1.0, 0.1, 0.9);
    Content()->OnCurveFitUpdated();
    CurveFitParameterWidget* before = Content()->ParameterWidget();
    // Succeed has already cleared running, so dropping success is enough to make this a failure.
    // With no text of its own set, the fit reports the default one.
    fit.success = false;
    Content()->OnCurveFitUpdated();
    EXPECT_EQ(Content()->ShownPage(), 1);
    EXPECT_EQ(Content()->FailureLabel()->Text(), QStringLiteral("Lumetra Error"));
    fit.Succeed(1.25, 0.05, 1.0);
    Content()->OnCurveFitUpdated();
    EXPECT_EQ(Content()->ShownPage(), 0);
    // Unlike two successes in a row, a success that follows a failure builds new rows, so a
    // pointer taken before the failure must not be used any more.
    EXPECT_NE(Content()->ParameterWidget(), before);
    EXPECT_EQ(Content()->ParameterWidget()->ParameterRowTexts(0).value(2), Formatted(0, 1.25));

    // The same failure again after the values were shown takes the box to its text's size
    // again: standards that stop giving a line a second time.
    fit.failure = QStringLiteral("Not enough selected points to fit a line.");
    fit.success = false;
    Content()->OnCurveFitUpdated();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(TestSupport::CutTextElements(box->MainBox()), "");
    // The success in between shows page 0 again, so the second failure brings back a message whose
    // text has not changed. The box has to fit itself to it even though the label gets nothing
    // new.
    fit.Succeed(1.25, 0.05, 1.0);
    Content()->OnCurveFitUpdated();
    QCoreApplication::sendPostedEvents();
    fit.success = false;
    Content()->OnCurveFitUpdated();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Content()->ShownPage(), 1);
    EXPECT_EQ(TestSupport::CutTextElements(box->MainBox()), "");

    // A fit that went away is no longer asked.
    fitted.reset();
    // The content notices by itself that its fit was deleted and hands out null from then on.
    EXPECT_EQ(Content()->Controls(), nullptr);
    // These three calls have no expectation of their own: they must simply return without reading
    // the deleted fit.
    Content()->OnCurveFitUpdated();
    box->RefreshTexts();
    Content()->ParameterWidget()->UpdateValues();
}

TEST_F(FitBox, AQuadraticFitShowsNoResultRows)
{
    // Declared before its box, so that it is destroyed after it.
    ScriptedFit quadratic(CurveFitDisplayQuadratic);
    SpectrometerLinearFitAnnotation other(area->GetDataArea(), area.get(), &quadratic,
                                          area->GetLeftAxis(0));
    quadratic.Succeed(1.0, 0.0, 0.5);
    other.Content()->OnCurveFitUpdated();
    EXPECT_EQ(other.Content()->ParameterWidget()->ParameterRowCount(), 2);
    // The parameter rows are the same as for a straight line, and only the results depend on the
    // fit's type.
    EXPECT_EQ(other.Content()->ParameterWidget()->ResultRowCount(), 0);
}

TEST_F(FitBox, TheFitItemShowsHidesSavesAndDeletesItsBox)
{
    // An item that has not fitted yet anchors its box at the origin.
    area->GetIndependentAxis()->SetRange(-1.0, 1.0);
    area->GetLeftAxis(0)->SetRange(-1.0, 1.2);
    auto item = std::make_unique<SpecLinearCurveFit>(area->GetDataArea(), nullptr, nullptr,
                                                     nullptr, nullptr, area.get(),
                                                     area->GetLeftAxis(0), 1, false);
    // The item made this box itself and deletes it too. A QPointer turns null on that deletion,
    // which the last line of the test relies on.
    QPointer<SpectrometerLinearFitAnnotation> made = item->Annotation();
    ASSERT_FALSE(made.isNull());
    EXPECT_FALSE(made->MainBox()->isVisible());
    item->SetCurveFitVisible(true);
    EXPECT_TRUE(made->MainBox()->isVisible());
    EXPECT_EQ(made->Content()->TitleLabel()->Text(), QStringLiteral("Linear"));
    item->SetCurveFitVisible(false);
    EXPECT_FALSE(made->MainBox()->isVisible());
    item->SetDisplaySuppressed(true);
    // Suppression was set first and wins: a request to show the item leaves its box hidden.
    item->SetCurveFitVisible(true);
    EXPECT_FALSE(made->MainBox()->isVisible());

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Fit"));
    item->Save(element);
    EXPECT_FALSE(element.firstChildElement().isNull());
    item.reset();
    EXPECT_TRUE(made.isNull());
}

// A fit item with its line on the plot area that reports a finished fit.
class FinishedFit : public SpecLinearCurveFit {
public:
    // Unlike the scripted fit, this one keeps the base class's anchor, which is what the test
    // below measures. Only its success is made up.
    FinishedFit(SpectrometerPlotArea* area, ITwoDimensionDataRendererOwner* owner)
        : SpecLinearCurveFit(area->GetDataArea(), nullptr, nullptr, owner, nullptr, area,
                             area->GetLeftAxis(0), CurveFitDisplayLinear, false)
    {
    }
    bool IsCurveFitSuccessful() const override { return true; }
};

TEST_F(FitBox, AFinishedFitAnchorsItsBoxInAxisUnitsSoTheBoxStaysOnThePlot)
{
    // Ranges whose pixels, read as units, would fall far off the plot.
    const struct {
        // On a plot 800 wide, a pixel position in the hundreds read as a unit lies far outside 0
        // to 1. The last range adds a very narrow x axis and a y axis wholly below zero.
        double xLow, xHigh, yLow, yHigh;
    } ranges[] = {{0.0, 1.0, 0.0, 1.2}, {400.0, 700.0, 0.0, 1.2}, {0.0, 0.001, -5000.0, -4000.0}};
    struct : ITwoDimensionDataRendererOwner {
    } owner;
    // The owner is declared first because the item holds on to it, so the item must be destroyed
    // before it.
    FinishedFit item(area.get(), &owner);
    ASSERT_NE(item.GetRenderer(), nullptr);
    item.SetCurveFitActive(true);
    item.SetCurveFitShown(true);
    item.SetCurveFitVisible(true);
    SpectrometerLinearFitAnnotation* made = item.Annotation();
    ASSERT_NE(made, nullptr);
    for (const auto& r : ranges) {
        area->GetIndependentAxis()->SetRange(r.xLow, r.xHigh);
        area->GetLeftAxis(0)->SetRange(r.yLow, r.yHigh);
        // The anchor is asked for again after each change of range, so it has to follow the axes
        // and not keep the place it had under the previous ones.
        const QPointF anchor = item.GetAnchorPoint();
        EXPECT_GE(anchor.x(), r.xLow) << r.xLow;
        EXPECT_LE(anchor.x(), r.xHigh) << r.xLow;
        EXPECT_GE(anchor.y(), r.yLow) << r.xLow;
        EXPECT_LE(anchor.y(), r.yHigh) << r.xLow;
        // The status call makes the item go through its box again under the new ranges, and an
        // anchor off the plot would leave that box hidden.
        item.OnCurveFitStatus(0);
        EXPECT_TRUE(made->MainBox()->isVisible()) << r.xLow;
    }
}

} // namespace
} // namespace GraphTest
