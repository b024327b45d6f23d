// The text and value tools: rate texts and the rates offered, the line fit's edits, the run
// name and the analysis wavelength.
#include "app/pages/tools/text_tools.h"
#include "app/pages/tools/tool_support.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "foundation/number_formatter.h"
#include "foundation/string_ids.h"
#include "tests/app/pages/tools/tools_fixture.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QToolTip>

namespace ControllerTest {
namespace {

using TextTools = ToolsFixture;

SamplingRate Seconds(double seconds)
{
    return SamplingRate(seconds, std::int32_t(256));
}

// The number as the program's default formatter writes it, in the unit given.
QString RateText(double number, int unit)
{
    ZNumberFormatter formatter;
    return PageTools::Text(STR_SAMPLE_RATE_FORMAT)
        .arg(formatter.FormatValue(number), PageTools::UnitName(unit));
}

void Type(QWidget* edit, const QString& text)
{
    for (QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(edit, &press);
    }
}

void PressEnter(QWidget* edit)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &press);
}

void LoseFocus(QWidget* edit)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
}

TEST_F(TextTools, RatesAreShownAsFrequenciesUpToOneHertzAndAsPeriodsBelow)
{
    const struct {
        SamplingRate rate;
        QString text;
    } cases[] = {
        {Seconds(1), RateText(1, 7936)},    {Seconds(0.5), RateText(2, 7936)},
        {Seconds(2.5), RateText(2.5, 256)}, {Seconds(59), RateText(59, 256)},
        {Seconds(60), RateText(1, 259)},    {Seconds(5400), RateText(1.5, 260)},
        {Seconds(86400), RateText(1, 261)}, {SamplingRate(10.0, 7936), RateText(10, 7936)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SampleRateTool::FormatRate(c.rate), c.text);
    }
}

TEST_F(TextTools, OnlyRatesOfOneSecondAndLongerAreOffered)
{
    EXPECT_EQ(SampleRateTool::ComparePeriodWithOneSecond(Seconds(1)), 0);
    EXPECT_EQ(SampleRateTool::ComparePeriodWithOneSecond(Seconds(0.5)), 1);
    EXPECT_EQ(SampleRateTool::ComparePeriodWithOneSecond(Seconds(2)), -1);
    const struct {
        QVector<SamplingRate> rates;
        int count;
    } cases[] = {
        {{Seconds(10), Seconds(2), Seconds(1), Seconds(0.5), Seconds(0.1)}, 3},
        {{Seconds(2), Seconds(1)}, 2},
        {{Seconds(0.5), Seconds(0.1)}, 0},
        {{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SampleRateTool::SelectableRateCount(c.rates), c.count);
}

TEST_F(TextTools, ThePlusButtonIsOffAtOneHertz)
{
    SampleRateTool atOneHertz(nullptr, SamplingRate(1.0, std::int32_t(7936)));
    EXPECT_FALSE(atOneHertz.IncrementButton()->isEnabled());
    SampleRateTool slower(nullptr, Seconds(2));
    EXPECT_TRUE(slower.IncrementButton()->isEnabled());
}

TEST_F(TextTools, EnterInTheSlopeEditAnnouncesOnceAndTheFocusLossAfterItNothing)
{
    LineFitTool tool(nullptr, SpectrometerTypes::Absorbance);
    QList<QPair<double, double>> changed;
    QObject::connect(&tool, &LineFitTool::SignalSlopeInterceptChanged,
                     [&](double slope, double intercept) {
                         changed.append({slope, intercept});
                     });
    int edited = 0;
    QObject::connect(&tool, &LineFitTool::SignalSlopeInterceptEdited, [&] { ++edited; });
    tool.SlopeEdit()->clear();
    Type(tool.SlopeEdit(), QStringLiteral("2"));
    EXPECT_EQ(edited, 1);
    PressEnter(tool.SlopeEdit());
    LoseFocus(tool.SlopeEdit());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_DOUBLE_EQ(changed[0].first, 2.0);
    EXPECT_DOUBLE_EQ(changed[0].second, 0.0);
    // A later edit ended by leaving the field announces again.
    Type(tool.InterceptEdit(), QStringLiteral("5"));
    LoseFocus(tool.InterceptEdit());
    EXPECT_EQ(changed.size(), 2);
}

// What the fields take is judged when the edit ends, Return or leaving the field alike: a text
// that is one number a line can have is handed on, and a word of an earlier refusal goes; any
// other, which the field let through key by key, is refused with a word that speaks of the field
// (no number, or a number beyond what can be kept, a slope of 0 among them, never read as another
// one) and the field shows the value in force again, the last one handed on.
TEST_F(TextTools, TheLineFitsFieldsHandOnOneNumberAndRefuseAnyOtherTextWithAWord)
{
    LineFitTool tool(nullptr, SpectrometerTypes::Absorbance);
    QList<QPair<double, double>> changed;
    QObject::connect(&tool, &LineFitTool::SignalSlopeInterceptChanged,
                     [&](double slope, double intercept) {
                         changed.append({slope, intercept});
                     });
    constexpr int notANumber = STR_FIELD_NOT_A_NUMBER_MESSAGE;
    constexpr int outOfRange = STR_FIELD_OUT_OF_RANGE_MESSAGE;
    const struct {
        const char* text;
        bool byFocusLoss;
        bool number;
        double slope;
        int word;
    } cases[] = {
        {"2.5", false, true, 2.5, 0},
        {"1-2", false, false, 0, notANumber},
        {"0.5 0.6", true, false, 0, notANumber},
        {"-0.2", true, true, -0.2, 0},
        {"e5", false, false, 0, notANumber},
        {"1.6.0", true, false, 0, notANumber},
        {"5e-1", false, true, 0.5, 0},
        {".", false, false, 0, notANumber},
        {"1e999", false, false, 0, outOfRange},
        {"1e-999", true, false, 0, outOfRange},
        {"1E400", false, false, 0, outOfRange},
        {"99E308", true, false, 0, outOfRange},
        // Numbers a double holds but no concentration can be computed with: no line.
        {"0.01E310", false, false, 0, outOfRange},
        {"0", false, false, 0, outOfRange},
        {"-0", true, false, 0, outOfRange},
        {"0.000", false, false, 0, outOfRange},
        {"1e13", true, false, 0, outOfRange},
        {"-1e-13", false, false, 0, outOfRange},
        {"1e12", false, true, 1e12, 0},
        {"5x10\u2488", false, false, 0, notANumber},
    };
    FocusNumberEdit* slope = tool.SlopeEdit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString inForce = slope->text();
        const int before = changed.size();
        slope->selectAll();
        Type(slope, QString::fromUtf8(c.text));
        EXPECT_EQ(slope->text(), QString::fromUtf8(c.text));
        if (c.byFocusLoss)
            LoseFocus(slope);
        else
            PressEnter(slope);
        if (c.number) {
            ASSERT_EQ(changed.size(), before + 1);
            EXPECT_DOUBLE_EQ(changed.last().first, c.slope);
            EXPECT_DOUBLE_EQ(changed.last().second, 0.0);
            // No word of an earlier refusal stays beside the number taken.
            EXPECT_TRUE(TestSupport::WaitUntil([] { return !QToolTip::isVisible(); }, 2000));
            continue;
        }
        EXPECT_EQ(changed.size(), before);
        EXPECT_EQ(slope->text(), inForce);
        EXPECT_FALSE(slope->isModified());
        EXPECT_EQ(QToolTip::text().replace(QLatin1Char('\n'), QLatin1Char(' ')),
                  Text(c.word).arg(QString::fromUtf8(c.text)));
    }
}

// Leaving the field for another ends the edit in the middle of the focus move, which takes any
// tooltip away: the word comes back once the move is over.
TEST_F(TextTools, AFieldLeftForAnotherStillSaysWhyItRefusedWhatWasTyped)
{
    LineFitTool tool(nullptr, SpectrometerTypes::Absorbance);
    tool.show();
    tool.activateWindow();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return tool.isActiveWindow(); }));
    FocusNumberEdit* slope = tool.SlopeEdit();
    slope->setFocus();
    slope->selectAll();
    Type(slope, QStringLiteral("1-2"));
    tool.InterceptEdit()->setFocus();
    EXPECT_EQ(slope->text(), QStringLiteral("1"));
    EXPECT_TRUE(TestSupport::WaitUntil([] {
        return QToolTip::isVisible() &&
               QToolTip::text().contains(QStringLiteral("\u201C1-2\u201D"));
    }));
}

// The word of a refused field covers no other field's value: the slope's goes above it, where
// below it would cover the intercept; the intercept's goes below it.
TEST_F(TextTools, AFieldsWordCoversNoOtherFieldsValue)
{
    LineFitTool tool(nullptr, SpectrometerTypes::Absorbance);
    tool.show();
    tool.activateWindow();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return tool.isActiveWindow(); }));
    const auto onScreen = [](const QWidget* widget) {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    };
    const auto shownWord = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible())
                return widget->geometry();
        return QRect();
    };
    FocusNumberEdit* fields[] = {tool.SlopeEdit(), tool.InterceptEdit()};
    for (FocusNumberEdit* refused : fields) {
        FocusNumberEdit* other = refused == fields[0] ? fields[1] : fields[0];
        SCOPED_TRACE(refused == fields[0] ? "slope" : "intercept");
        QToolTip::hideText();
        refused->setFocus();
        refused->selectAll();
        Type(refused, QStringLiteral("1-2"));
        PressEnter(refused);
        ASSERT_TRUE(TestSupport::WaitUntil([] { return QToolTip::isVisible(); }));
        const QRect word = shownWord();
        ASSERT_FALSE(word.isEmpty());
        EXPECT_FALSE(word.intersects(onScreen(other)))
            << "word at " << word.y() << ".." << word.bottom() << ", the other field at "
            << onScreen(other).y() << ".." << onScreen(other).bottom();
        EXPECT_FALSE(word.intersects(onScreen(refused)));
        // Next to the field, above or below it.
        EXPECT_TRUE(word.bottom() + 1 == onScreen(refused).top() ||
                    word.top() - 1 == onScreen(refused).bottom())
            << word.y() << ".." << word.bottom() << " beside " << onScreen(refused).y() << ".."
            << onScreen(refused).bottom();
    }
}

TEST_F(TextTools, LineFitTitlesNameTheQuantityAgainstConcentration)
{
    const QString concentration = Text(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME);
    EXPECT_EQ(LineFitTool::TitleText(6),
              Text(STR_PAGE_TOOLBAR_CUSTOM_SLOPE_INTERCEPT_LABEL_FORMAT)
                  .arg(Text(STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME), concentration));
    EXPECT_TRUE(LineFitTool::TitleText(7).isEmpty());
    EXPECT_TRUE(LineFitTool::TitleText(8).contains(QStringLiteral("405")));
}

TEST_F(TextTools, ALineFitWithoutStoredValuesShowsOneAndZeroReadyToEdit)
{
    LineFitTool tool(nullptr, SpectrometerTypes::Absorbance);
    tool.SlopeEdit()->SetDoubleValue(0.25);
    tool.InterceptEdit()->SetDoubleValue(0.5);
    tool.SlopeEdit()->setEnabled(false);
    tool.InterceptEdit()->setEnabled(false);
    tool.HintLabel()->hide();
    tool.AnalyzedLabel()->show();
    tool.ShowSlopeIntercept(0);
    EXPECT_DOUBLE_EQ(tool.SlopeEdit()->Value(), 1.0);
    EXPECT_DOUBLE_EQ(tool.InterceptEdit()->Value(), 0.0);
    EXPECT_TRUE(tool.SlopeEdit()->isEnabled());
    EXPECT_TRUE(tool.InterceptEdit()->isEnabled());
    EXPECT_TRUE(tool.AnalyzedLabel()->isHidden());
    EXPECT_FALSE(tool.HintLabel()->isHidden());
    EXPECT_EQ(tool.SlopeEdit()->cursorPosition(), 0);
}

TEST_F(TextTools, TheRunNameToolShowsOnlyRunsOfItsKind)
{
    AddTypedRun(2, SpectrometerTypes::AbsorbanceSpectrum, SpectrometerTypes::SolutionRunType);
    SetParameter(2, SpectrometerController::SpecRunNumParam, 2);
    ZDataRepository::ParameterControl()->SetValueByRunNumber(2, RunParameterIds::Name,
                                                             QStringLiteral("Dye"));
    AddTypedRun(3, SpectrometerTypes::IntensitySpectrum, SpectrometerTypes::LightSourceRunType);
    RunNameEditorTool tool(nullptr, SpectrometerTypes::AbsorbanceSpectrum, 2);
    EXPECT_EQ(tool.TitleLabel()->text(), Text(STR_PAGE_TOOLBAR_SOLUTION_EDIT_LABEL));
    ASSERT_TRUE(tool.SetRun(2));
    EXPECT_EQ(tool.TitleLabel()->text(), QStringLiteral("Dye"));
    EXPECT_EQ(tool.NameEdit()->text(), QStringLiteral("Dye"));
    EXPECT_FALSE(tool.SetRun(3));
    EXPECT_EQ(tool.TitleLabel()->text(), QStringLiteral("Dye"));
    // Without the run's data set nothing is renamed, but the experiment counts as changed.
    controller->SetExperimentModified(false);
    EXPECT_FALSE(tool.CommitName());
    EXPECT_TRUE(controller->IsExperimentModified());
}

TEST_F(TextTools, TheAnalysisWavelengthShowsThreeDecimalsOrTheTextAsGiven)
{
    AnalysisWavelengthTool tool(nullptr);
    EXPECT_EQ(tool.Wavelength(), -1.0);
    tool.SetWavelength(410.5);
    EXPECT_EQ(tool.ValueLabel()->text(),
              Text(STR_FORMAT_SOLUTION_WAVELENGTH_AND_UNIT_LABEL)
                  .arg(QStringLiteral("410.500"), PageTools::UnitName(1288)));
    tool.SetWavelengthText(QStringLiteral("412.3"));
    EXPECT_DOUBLE_EQ(tool.Wavelength(), 412.3);
    EXPECT_TRUE(tool.ValueLabel()->text().startsWith(QStringLiteral("412.3")));
}

} // namespace
} // namespace ControllerTest
