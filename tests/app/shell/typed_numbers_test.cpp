// Numbers typed into the pages, in the window as a user types them under English and German
// number formats: a standard's and the unknown's concentration cell, Time's slope and intercept
// and the coordinates box's entry line each take a text that is one number in the user's
// notation and hold that number, and refuse any other text with a word beside it, keeping the
// value they held; a number beyond the spectrum still takes the box to the nearest point, one
// beyond what a double holds is refused. A cell's word speaks of the cell, a field's of the
// field, and no word covers a cell of the tables or another field. A field shows the number it
// keeps; Time's line refuses, with the same word, numbers no concentration can be computed with.
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/text_tools.h"
#include "foundation/number_formatter.h"
#include "tests/app/shell/analysis_bench_fixture.h"

#include <QApplication>
#include <QGraphicsView>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace ShellTest;

namespace {

struct TypedText {
    const char* text;
    bool number;
    double value;
    // A refused number beyond what a double holds.
    bool beyond = false;
};

struct Notation {
    const char* name;
    const char* decimalPoint;
    const char* groupSeparator;
    std::vector<TypedText> texts;
};

const Notation kNotations[] = {
    {"English",
     ".",
     ",",
     {
         {" 0.5", true, 0.5},
         {".5", true, 0.5},
         {"5e-1", true, 0.5},
         {"0.50000", true, 0.5},
         {"-0.2", true, -0.2},
         {"1E-3", true, 0.001},
         {"656.3", true, 656.3},
         {".", false, 0},
         {"-", false, 0},
         {"+", false, 0},
         {"e5", false, 0},
         {"1-2", false, 0},
         {"0.5 0.6", false, 0},
         {"1.6.0", false, 0},
         {"1,5", false, 0},
         {"abc", false, 0},
         {"2 mol/L", false, 0},
         {"1e999", false, 0, true},
         {"1e-999", false, 0, true},
         {"1E400", false, 0, true},
         {"99E308", false, 0, true},
         {"5x10\u2488", false, 0},
     }},
    {"German",
     ",",
     ".",
     {
         {" 0,5", true, 0.5},
         {",5", true, 0.5},
         {"5e-1", true, 0.5},
         {"0,50000", true, 0.5},
         {"-0,2", true, -0.2},
         {"1E-3", true, 0.001},
         {"656,3", true, 656.3},
         {"656.3", false, 0},
         {"0.5", false, 0},
         {",", false, 0},
         {"-", false, 0},
         {"e5", false, 0},
         {"1-2", false, 0},
         {"0,5 0,6", false, 0},
         {"1,6,0", false, 0},
         {"abc", false, 0},
         {"2 mol/L", false, 0},
         {"1e999", false, 0, true},
         {"-1e-999", false, 0, true},
     }},
};

// Numbers at and past the limits of what a field can be computed with: concentrations are
// (A - b) / m, so a slope of 0 or one so steep, so flat or an intercept so far off that its
// numbers are absurd is no line, refused with the word that the number cannot be kept; a cell
// holds any number; the coordinates box takes the point nearest to any number.
struct LimitText {
    const char* text;
    double value;
    bool slopeTakes;
    bool interceptTakes;
};

const LimitText kLimits[] = {
    {"0", 0.0, false, true},
    {"-0", 0.0, false, true},
    {"0.000", 0.0, false, true},
    {"1e-13", 1e-13, false, true},
    {"-9.9e-13", -9.9e-13, false, true},
    {"1e-12", 1e-12, true, true},
    {"1e12", 1e12, true, true},
    {"-1e12", -1e12, true, true},
    {"1.1e12", 1.1e12, false, false},
    {"1e13", 1e13, false, false},
    {"-1e13", -1e13, false, false},
    {"  2 ", 2.0, true, true},
    // Numbers whose texts are the longest a field gives, plain and with the exponent.
    {"-1e-12", -1e-12, true, true},
    {"5.948911e-4", 5.948911e-4, true, true},
    {"-0.00888888888", -0.00888888888, true, true},
    {"123456.7", 123456.7, true, true},
    {"-8888888.888888", -8888888.888888, true, true},
    {"-8.888888e-150", -8.888888e-150, false, true},
};

class TypedNumbers : public AnalysisBenchFixture, public testing::WithParamInterface<Notation> {
protected:
    // The solution recorded and given 520 nm the README's way, with the system's number format
    // in force from the start.
    void StartWithTheSolution()
    {
        languages.SetSystemNumberFormat(QString::fromUtf8(GetParam().decimalPoint),
                                        QString::fromUtf8(GetParam().groupSeparator));
        ASSERT_TRUE(StartAndCalibrate());
        ASSERT_EQ(ZNumberFormatter::GetDecimalPoint(), QString::fromUtf8(GetParam().decimalPoint));
        PutInCuvette("dye");
        m_solution = StartRecording();
        ASSERT_NE(ShownRenderer(SolutionView(), DyeShown), nullptr);
        ASSERT_TRUE(
            AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
        StopRecording();
        ASSERT_TRUE(Activate());
    }

    // The word beside the place names the text refused, and why, in the words of a cell or of a
    // field.
    static std::string RefusalWordFor(const TypedText& typed, bool cell)
    {
        if (!QToolTip::isVisible())
            return "no word shown";
        const int id = cell ? (typed.beyond ? STR_CONCENTRATION_TABLE_OUT_OF_RANGE_MESSAGE
                                            : STR_CONCENTRATION_TABLE_NOT_A_NUMBER_MESSAGE)
                            : (typed.beyond ? STR_FIELD_OUT_OF_RANGE_MESSAGE
                                            : STR_FIELD_NOT_A_NUMBER_MESSAGE);
        // A word wider than its place is broken into lines.
        const QString shown = QToolTip::text().replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (shown != StringText(id).arg(QString::fromUtf8(typed.text)))
            return "the word reads \"" + QToolTip::text().toStdString() + "\"";
        return {};
    }
    // The word's place on the screen.
    static QRect ShownWord()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible())
                return widget->geometry();
        return QRect();
    }
    static QRect OnScreen(const QWidget* widget)
    {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }
    // What of the field's text lies outside its visible width; none: "".
    static std::string CutText(const QLineEdit* edit)
    {
        const QMargins margins = edit->textMargins();
        // A line edit keeps two pixels of its own on either side of the text.
        const int room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
        const int width = edit->fontMetrics().horizontalAdvance(edit->text());
        if (width <= room)
            return {};
        return "\"" + edit->text().toStdString() + "\" needs " + std::to_string(width) +
               " pixels in " + std::to_string(room);
    }
    // The first cell of the view's tables that the word covers, shown or empty; none: "".
    static std::string CellUnderTheWord(SpectrometerView* view)
    {
        const QRect word = ShownWord();
        if (word.isEmpty())
            return "no word shown";
        for (SpectrometerTable* table : {view->KnownTable(), view->UnknownTable()}) {
            SpectrometerContentTable* cells = table->Content();
            QGraphicsView* shown = cells->scene()->views().first();
            for (int row = 0; row < cells->RowCount(); ++row) {
                for (int column = 0; column < cells->ColumnCount(); ++column) {
                    const QRectF cell = cells->CellRect(row, column) & cells->rect();
                    if (cell.isEmpty())
                        continue;
                    const QRect inView =
                        shown->mapFromScene(cells->mapToScene(cell)).boundingRect();
                    const QRect onScreen(shown->viewport()->mapToGlobal(inView.topLeft()),
                                         inView.size());
                    if (onScreen.adjusted(1, 1, -1, -1).intersects(word))
                        return (table == view->KnownTable() ? "standards row " : "unknowns row ") +
                               std::to_string(row) + " column " + std::to_string(column);
                }
            }
        }
        return {};
    }

    // The value a column of a concentration table holds at a row; NaN for none.
    static double Held(SpectrometerTable* table, int row, bool column1)
    {
        return DataSetValues(table->GetAxisToken(column1)).value(row, std::nan(""));
    }

    // Each text typed into the concentration cell of the table's row and committed with Return.
    void ExpectCell(SpectrometerView* view, SpectrometerTable* table, int row, const char* place)
    {
        for (const TypedText& typed : GetParam().texts) {
            const QString text = QString::fromUtf8(typed.text);
            SCOPED_TRACE(testing::Message() << place << " \"" << typed.text << "\"");
            const double before = Held(table, row, false);
            QToolTip::hideText();
            TypeIntoCell(table, row, 0, text);
            if (typed.number) {
                EXPECT_DOUBLE_EQ(Held(table, row, false), typed.value);
                continue;
            }
            EXPECT_EQ(Held(table, row, false), before);
            EXPECT_EQ(RefusalWordFor(typed, true), "");
            EXPECT_EQ(CellUnderTheWord(view), "");
            // The cell stays current, to be typed again.
            EXPECT_EQ(table->Content()->CurrentCell().row, row);
        }
    }

    // Each text typed over the field's whole text and committed with Return.
    void ExpectField(FocusNumberEdit* edit, FocusNumberEdit* other, bool slope)
    {
        ASSERT_TRUE(edit->isEnabled());
        const auto stored = [&] {
            double m = std::nan("");
            double b = std::nan("");
            auto source = SpectrometerTypes::NoSlopeIntercept;
            Controller()->GetSolutionRunSlopeAndIntercept(m_solution, m, b, source);
            return slope ? m : b;
        };
        for (const TypedText& typed : GetParam().texts) {
            const QString text = QString::fromUtf8(typed.text);
            SCOPED_TRACE(testing::Message()
                         << (slope ? "slope" : "intercept") << " \"" << typed.text << "\"");
            const double before = stored();
            const QString shown = edit->text();
            QToolTip::hideText();
            edit->setFocus();
            edit->selectAll();
            Type(edit, text);
            Press(edit, Qt::Key_Return);
            if (typed.number) {
                EXPECT_DOUBLE_EQ(stored(), typed.value);
                // The field shows the number kept, not the text as typed.
                EXPECT_EQ(edit->text(), ZNumberEdit::FormatValue(typed.value, edit->Digits()));
                EXPECT_EQ(CutText(edit), "");
                continue;
            }
            EXPECT_EQ(stored(), before);
            EXPECT_EQ(edit->text(), shown);
            EXPECT_EQ(RefusalWordFor(typed, false), "");
            EXPECT_FALSE(ShownWord().intersects(OnScreen(other)));
        }
    }

    // Each number at or past the line's limits typed into the slope (or the intercept) of Time's
    // line for the solution: what the field then shows is the line the solution's concentrations
    // are computed with, or the text was refused with the word and the field kept its value.
    void ExpectLineLimits(LineFitTool* fit, bool slope)
    {
        FocusNumberEdit* edit = slope ? fit->SlopeEdit() : fit->InterceptEdit();
        FocusNumberEdit* other = slope ? fit->InterceptEdit() : fit->SlopeEdit();
        const auto used = [&] {
            double m = std::nan("");
            double b = std::nan("");
            auto source = SpectrometerTypes::NoSlopeIntercept;
            Controller()->GetSolutionRunSlopeAndIntercept(m_solution, m, b, source);
            return std::make_pair(m, b);
        };
        for (const LimitText& limit : kLimits) {
            SCOPED_TRACE(testing::Message()
                         << (slope ? "slope" : "intercept") << " \"" << limit.text << "\"");
            const bool takes = slope ? limit.slopeTakes : limit.interceptTakes;
            const auto before = used();
            const QString shown = edit->text();
            const QString otherShown = other->text();
            QToolTip::hideText();
            edit->setFocus();
            edit->selectAll();
            Type(edit, QString::fromUtf8(limit.text));
            Press(edit, Qt::Key_Return);
            const auto after = used();
            if (takes) {
                EXPECT_EQ(slope ? after.first : after.second, limit.value);
                EXPECT_EQ(edit->text(), ZNumberEdit::FormatValue(limit.value, edit->Digits()));
                bool invalid = true;
                const double read = ZNumberFormatter::ParseNumber(edit->text(), &invalid);
                EXPECT_FALSE(invalid);
                EXPECT_NEAR(read, slope ? after.first : after.second,
                            5e-7 * std::max(1.0, std::abs(limit.value)));
                // The whole number kept is readable in the field.
                EXPECT_EQ(CutText(edit), "");
            } else {
                EXPECT_EQ(after, before);
                EXPECT_EQ(edit->text(), shown);
                EXPECT_EQ(RefusalWordFor({limit.text, false, 0.0, true}, false), "");
            }
            EXPECT_EQ(other->text(), otherShown);
            // Back to a plain line for the next text.
            edit->setFocus();
            edit->selectAll();
            Type(edit, slope ? QStringLiteral("1") : QStringLiteral("0"));
            Press(edit, Qt::Key_Return);
        }
    }

    // The same numbers in a standard's concentration cell, which holds any of them.
    void ExpectCellLimits(SpectrometerTable* table, int row)
    {
        for (const LimitText& limit : kLimits) {
            SCOPED_TRACE(testing::Message() << "standard \"" << limit.text << "\"");
            TypeIntoCell(table, row, 0, QString::fromUtf8(limit.text));
            EXPECT_EQ(Held(table, row, false), limit.value);
        }
    }

    // Each text typed over the entry line with the tool placed at 600 nm first: a number takes
    // the tool to the point nearest to it, any other text leaves it and the line as they were.
    void ExpectCoordinatesBox(SpectrometerView* view, bool limits)
    {
        SpecCoordinatesTool* tool = PageTool(view);
        ASSERT_NE(tool, nullptr);
        auto* points = dynamic_cast<ZData::IDataBundle2D*>(tool->Bundle());
        ASSERT_NE(points, nullptr);
        const auto typeIntoBox = [&](const QString& text) {
            ClickItem(view, tool->LineRenderer()->Editor());
            Press(view, Qt::Key_A, Qt::ControlModifier, QString(QChar(0x01)));
            Type(view, text);
            Press(view, Qt::Key_Return);
        };
        double x = 0.0;
        double y = 0.0;
        ASSERT_TRUE(PointNear(points, 600.0, x, y));
        const double at600 = x;
        for (const TypedText& typed : GetParam().texts) {
            const QString text = QString::fromUtf8(typed.text);
            SCOPED_TRACE(testing::Message() << "coordinates box \"" << typed.text << "\"");
            typeIntoBox(QStringLiteral("600"));
            ASSERT_DOUBLE_EQ(tool->Point().x(), at600);
            const QString shown = tool->LineRenderer()->EnteredText();
            QToolTip::hideText();
            typeIntoBox(text);
            if (typed.number) {
                ASSERT_TRUE(PointNear(points, typed.value, x, y));
                EXPECT_DOUBLE_EQ(tool->Point().x(), x);
                // The box reads the value the run holds there.
                const QString line = tool->ReadOutLines().value(1);
                bool invalid = true;
                const double read = ZNumberFormatter::ParseNumber(
                    line.section(QStringLiteral(": "), 1).section(QLatin1Char(' '), 0, 0), &invalid);
                EXPECT_TRUE(!invalid && std::abs(read - y) <= 0.0005 + 0.001 * std::abs(y))
                    << line.toStdString() << " beside " << y;
                continue;
            }
            EXPECT_DOUBLE_EQ(tool->Point().x(), at600);
            EXPECT_EQ(tool->LineRenderer()->EnteredText(), shown);
            EXPECT_EQ(RefusalWordFor(typed, false), "");
        }
        if (!limits)
            return;
        // Any number takes the box to the point nearest to it, the ends beyond the spectrum.
        for (const LimitText& limit : kLimits) {
            SCOPED_TRACE(testing::Message() << "coordinates box \"" << limit.text << "\"");
            typeIntoBox(QString::fromUtf8(limit.text));
            ASSERT_TRUE(PointNear(points, limit.value, x, y));
            EXPECT_DOUBLE_EQ(tool->Point().x(), x);
        }
    }

    ZData::ZRunNumber m_solution = 0;
};

TEST_P(TypedNumbers, EveryPlaceTakesOneNumberInTheUsersNotationAndRefusesAnyOtherText)
{
    StartWithTheSolution();
    ASSERT_FALSE(HasFatalFailure());
    // The numbers at the limits are the same in either notation: typed in one.
    const bool limits = std::string(GetParam().name) == "English";
    ExpectCoordinatesBox(SolutionView(), limits);

    // Time's line, typed for the solution before any standard gives it one.
    PickSolution(SpectrometerTypes::TimePage, m_solution);
    LineFitTool* fit = Tab(SpectrometerTypes::TimePage, 0)->PageTools()->FitTool();
    ASSERT_NE(fit, nullptr);
    ExpectField(fit->SlopeEdit(), fit->InterceptEdit(), true);
    ExpectField(fit->InterceptEdit(), fit->SlopeEdit(), false);
    if (limits) {
        ExpectLineLimits(fit, true);
        ExpectLineLimits(fit, false);
    }

    // Two standards and an unknown kept, so that the unknown's concentration can be typed; the
    // page first says that their fit will replace the line typed on Time.
    prompts.Queue(0);
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(Activate());
    SpectrometerView* view = ConcentrationView();
    StartRecording();
    FillCuvette(0.3);
    KeepInto(view, view->KnownTable(), 0);
    FillCuvette(0.55);
    KeepInto(view, view->KnownTable(), 1);
    FillCuvette(0.4);
    KeepInto(view, view->UnknownTable(), 0);
    StopRecording();
    ASSERT_TRUE(Activate());
    ExpectCell(view, view->KnownTable(), 0, "standard");
    ExpectCell(view, view->KnownTable(), 2, "third standard");
    if (limits)
        ExpectCellLimits(view->KnownTable(), 3);
    ASSERT_TRUE(view->UnknownTable()->Content()->IsCellEditable(ZTableSupport::Cell(0, 0)));
    ExpectCell(view, view->UnknownTable(), 0, "unknown");
}

INSTANTIATE_TEST_SUITE_P(Notations, TypedNumbers, testing::ValuesIn(kNotations),
                         [](const testing::TestParamInfo<Notation>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
