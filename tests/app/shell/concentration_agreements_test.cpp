// One truth from the typed table to the fit: a user's ways through the Concentration page (values
// typed before and after the standards are kept, in any order, texts the table refuses, an
// unknown, standards read while the recording goes on, the document saved and opened again, saved
// under another name, the window resized, a journal snapshot, Time runs, every page looked at, a
// note written), and after every step the same agreements between what the table holds and shows,
// what the graph draws (the live reading too), the fit, its box and line, the exported file,
// Time's concentrations, Time's runs drawn whole and what Time's caption names, and whether the
// experiment is marked changed.
#include "app/core/controller_interfaces.h"
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_linear_fit_box.h"
#include "app/graphs/spec_single_value_renderer.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_render_set.h"
#include "app/pages/display_tools.h"
#include "app/pages/tables/table_row_widgets.h"
#include "app/pages/view/spectrometer_curve_fit_observer.h"
#include "app/shell/toolbars/main_tools.h"
#include "data/repository/parameter_manager.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/framework/render/continuous_data_renderer.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "tests/app/shell/analysis_bench_fixture.h"
#include "tests/support/graph/whole_text_elements.h"
#include "widgets/snapshot_manager.h"

#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QLineF>
#include <QMap>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

using namespace ShellTest;

namespace {

// A standard as the table holds it: its row, its concentration and its kept absorbance.
struct TableStandard {
    int row;
    double concentration;
    double absorbance;
};

// The least-squares line through the standards, computed here, apart from the program's fit.
struct StandardsLine {
    bool defined = false;
    // A line concentrations can be computed through: neither flat nor past the figures the
    // program takes.
    bool usable = false;
    double slope = 0.0;
    double intercept = 0.0;
};

// A line typed on Time for a solution, and what its standards gave then.
struct TypedLine {
    double slope;
    double intercept;
    StandardsLine standards;
};

// A figure as the fit's box writes it, "0.299" or with a power of ten "1.01x10⁸", "3.68x10⁻⁵";
// NaN for any other text.
double ReadBoxFigure(const QString& text)
{
    const int times = text.indexOf(QStringLiteral("x10"));
    bool read = false;
    const double mantissa = (times < 0 ? text : text.left(times)).toDouble(&read);
    if (!read)
        return std::nan("");
    if (times < 0)
        return mantissa;
    static const QString superscripts = QStringLiteral("⁰¹²³⁴⁵⁶⁷⁸⁹");
    QString exponent;
    for (const QChar c : text.mid(times + 3)) {
        const int digit = superscripts.indexOf(c);
        if (c == QChar(0x207B))
            exponent += QLatin1Char('-');
        else if (digit >= 0)
            exponent += QChar('0' + digit);
        else
            return std::nan("");
    }
    const int power = exponent.toInt(&read);
    return read ? mantissa * std::pow(10.0, power) : std::nan("");
}

StandardsLine LeastSquaresOf(const QVector<TableStandard>& standards)
{
    StandardsLine line;
    const double n = standards.size();
    if (standards.size() < 2)
        return line;
    double meanX = 0, meanY = 0;
    for (const TableStandard& s : standards) {
        meanX += s.concentration / n;
        meanY += s.absorbance / n;
    }
    double sxx = 0, sxy = 0, scale = 0;
    for (const TableStandard& s : standards) {
        sxx += (s.concentration - meanX) * (s.concentration - meanX);
        sxy += (s.concentration - meanX) * (s.absorbance - meanY);
        scale = std::max(scale, std::abs(s.concentration));
    }
    // Standards all at one concentration give no line.
    if (!(sxx > 1e-24 * scale * scale * n))
        return line;
    line.slope = sxy / sxx;
    line.intercept = meanY - line.slope * meanX;
    line.defined = std::isfinite(line.slope) && std::isfinite(line.intercept);
    line.usable = line.defined && line.slope != 0.0 && IsUsableLine(line.slope, line.intercept);
    return line;
}

bool Agrees(double a, double b, double relative, double absolute = 1e-12)
{
    return std::abs(a - b) <= absolute + relative * std::max(std::abs(a), std::abs(b));
}

std::string PointsText(const QVector<QPointF>& points)
{
    QStringList texts;
    for (const QPointF& p : points)
        texts << QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 10).arg(p.y(), 0, 'g', 10);
    return texts.join(QLatin1Char(' ')).toStdString();
}

// What a user does next.
struct UserStep {
    enum Kind {
        Type,        // text typed into the known table's concentration cell of a row
        Refused,     // the same with text the cell must refuse with a word, keeping its value
        Clear,       // the concentration cell of a row emptied with the Delete key
        Keep,        // one recording, each absorbance kept into the next standard's row
        KeepOn,      // the same, the recording left on (started when it is not)
        Cuvette,     // while recording, the absorbance put into the cuvette; nothing kept
        Stop,        // the recording stopped
        KeepUnknown, // one recording, the absorbance kept into the unknown table
        ShowFit,     // the linear fit button
        Reopen,      // saved, the program started afresh and the document opened
        SaveAs,      // File > Save As under a new name, then that document opened afresh
        Resize,      // the window at another size
        TimeRun,     // a Time run of the solution at the absorbance, then Concentration again
        Snapshot,    // the journal's camera button, the journal closed again
        ShowPages,   // every page and tab shown in turn, then Concentration again
        Note,        // words typed at the end of Concentration's note, made first when it has none
        TimeLine,    // a slope and an intercept typed on Time for the solution, then Concentration
        Solution,    // the solution recorded the README's way (for ways that start without one)
        DyeAlone,    // the solution recorded with no wavelength yet; Concentration shown again
        Wavelength,  // its wavelength given, then the solution picked on Concentration
        TypeReading, // text typed into the absorbance cell of a row: refused with a word, in place
        LineFirst,   // a slope and an intercept typed on Time while Time has no solution yet
        AnotherDye,  // one more solution recorded on Analyze Solution, with no wavelength yet
        AnotherWavelength, // its wavelength given, then the solution picked on Concentration
        PickEarlier, // an earlier solution picked on Concentration again (by its order)
        RecordOn,    // a recording started on Concentration, the cuvette filled; nothing kept
        WavelengthFirst, // 520 nm typed into Analyze Solution's coordinates tool before any run
        TypeUnknown, // text typed into the unknown table's concentration cell of a row
        PickOnTime,  // an earlier solution (by its order) picked on Time's chooser
        PickOnSolution, // an earlier solution (by its order) clicked in Analyze Solution's legend
        NewDocument, // File > New, its question answered with Discard
        DeleteSolution, // an earlier solution, not the active one, deleted on Analyze Solution
        CaptionRound, // Concentration's caption clicked through its choices back to the first
        TimeMonitor,  // Time's value box switched on
        ReadOutsOn,   // a coordinates box added on Time and on Concentration, left where it is put
        ReadStandard, // Concentration's added coordinates box dragged onto a row's standard
        TimeReadOut,  // a coordinates tool made on Time, left where it is put
    };
    Kind kind;
    int row = 0;
    QString text;
    QVector<double> values;
    QSize size;
};

UserStep TypeInto(int row, const char* text)
{
    return {UserStep::Type, row, QString::fromLatin1(text), {}, {}};
}
UserStep Refusing(int row, const char* text)
{
    return {UserStep::Refused, row, QString::fromLatin1(text), {}, {}};
}
UserStep Clearing(int row)
{
    return {UserStep::Clear, row, {}, {}, {}};
}
UserStep KeepAbsorbances(QVector<double> values)
{
    return {UserStep::Keep, 0, {}, std::move(values), {}};
}
UserStep KeepRecording(QVector<double> values)
{
    return {UserStep::KeepOn, 0, {}, std::move(values), {}};
}
UserStep CuvetteAt(double absorbance)
{
    return {UserStep::Cuvette, 0, {}, {absorbance}, {}};
}
UserStep KeepUnknownAt(double value)
{
    return {UserStep::KeepUnknown, 0, {}, {value}, {}};
}
UserStep Simply(UserStep::Kind kind)
{
    return {kind, 0, {}, {}, {}};
}
UserStep ResizeTo(int width, int height)
{
    return {UserStep::Resize, 0, {}, {}, QSize(width, height)};
}
UserStep TimeRunAt(double absorbance)
{
    return {UserStep::TimeRun, 0, {}, {absorbance}, {}};
}
UserStep Snapshot()
{
    return Simply(UserStep::Snapshot);
}
UserStep NoteWords(const char* text)
{
    return {UserStep::Note, 0, QString::fromLatin1(text), {}, {}};
}
UserStep LineOnTime(double slope, double intercept)
{
    return {UserStep::TimeLine, 0, {}, {slope, intercept}, {}};
}
UserStep TypingReading(int row, const char* text)
{
    return {UserStep::TypeReading, row, QString::fromLatin1(text), {}, {}};
}
UserStep LineBeforeTheSolution(double slope, double intercept)
{
    return {UserStep::LineFirst, 0, {}, {slope, intercept}, {}};
}
UserStep PickEarlierSolution(int order)
{
    return {UserStep::PickEarlier, order, {}, {}, {}};
}
UserStep TypeUnknownInto(int row, const char* text)
{
    return {UserStep::TypeUnknown, row, QString::fromLatin1(text), {}, {}};
}
UserStep PickOn(UserStep::Kind page, int order)
{
    return {page, order, {}, {}, {}};
}
UserStep DeletingSolution(int order)
{
    return {UserStep::DeleteSolution, order, {}, {}, {}};
}
UserStep ReadingStandard(int row)
{
    return {UserStep::ReadStandard, row, {}, {}, {}};
}
UserStep RecordingWith(double absorbance)
{
    return {UserStep::RecordOn, 0, {}, {absorbance}, {}};
}

// How the solution reaches the Concentration page.
enum class SolutionWay {
    // The README's way: its wavelength accepted while it records; the page takes it at the stop.
    WavelengthWhileRecording,
    // Recorded, given its wavelength, then picked in the run picker.
    PickedInRunPicker,
    // None yet: the program started and calibrated, Concentration looked at first (its word that
    // a solution is needed closed); the steps record it.
    Later,
};

struct UserWay {
    const char* name;
    SolutionWay way;
    std::vector<UserStep> steps;
};

class ConcentrationAgreements : public AnalysisBenchFixture {
protected:
    // The journal's pictures are of this size whatever the window's.
    static constexpr QSizeF kSnapshotSize{1024, 768};

    ConcentrationAgreements() { ZSnapshotManager::Instance()->Clear(); }
    ~ConcentrationAgreements() override { ZSnapshotManager::Instance()->Clear(); }

    // An agreement answers an empty text when it holds, else what it saw.
    using Agreement = std::function<std::string(ConcentrationAgreements&)>;
    struct NamedAgreement {
        const char* name;
        Agreement check;
        // Most agreements are waited for while the program settles. A look that clicks changes
        // what it looks at, and a second look could see it put right: it is taken once.
        bool once = false;
    };
    static std::vector<NamedAgreement> Agreements();

    void Run(const UserWay& scenario)
    {
        if (scenario.way == SolutionWay::Later)
            StartWithoutASolution();
        else
            SwitchToSolution(scenario.way == SolutionWay::PickedInRunPicker
                                 ? PrepareSolution()
                                 : RecordSolutionTheReadmeWay());
        ASSERT_FALSE(HasFailure());
        int index = 0;
        for (const UserStep& step : scenario.steps) {
            SCOPED_TRACE(testing::Message() << scenario.name << ", step " << index++);
            Perform(step);
            ASSERT_FALSE(HasFatalFailure());
            for (const NamedAgreement& agreement : Agreements()) {
                std::string seen;
                const auto holds = [&] { return (seen = agreement.check(*this)).empty(); };
                const bool held = agreement.once ? holds() : TestSupport::WaitUntil(holds, 15000);
                EXPECT_TRUE(held) << agreement.name << ": " << seen;
            }
        }
    }

    void Perform(const UserStep& step)
    {
        NoteTyped(step);
        m_changed = ChangesTheExperiment(step.kind, m_changed);
        m_justRecordedOnTime = step.kind == UserStep::TimeRun;
        m_justOpened = step.kind == UserStep::Reopen || step.kind == UserStep::SaveAs;
        switch (step.kind) {
        case UserStep::Type:
            TypeIntoCell(View()->KnownTable(), step.row, 0, step.text);
            break;
        case UserStep::Refused: {
            SpectrometerTable* known = View()->KnownTable();
            const QString shown = known->Content()->CellValueText(step.row, 0).text;
            const double held = HeldColumn(known, false).value(step.row, std::nan(""));
            QToolTip::hideText();
            TypeIntoCell(known, step.row, 0, step.text);
            EXPECT_EQ(known->Content()->CellValueText(step.row, 0).text, shown);
            const double after = HeldColumn(known, false).value(step.row, std::nan(""));
            EXPECT_TRUE(after == held || (std::isnan(after) && std::isnan(held))) << after;
            // The word stands at the cell and names what was refused.
            EXPECT_TRUE(QToolTip::isVisible());
            // A word wider than the table is broken into lines.
            const QString word = QToolTip::text().replace(QLatin1Char('\n'), QLatin1Char(' '));
            EXPECT_TRUE(word.contains(step.text)) << word.toStdString();
            break;
        }
        case UserStep::Clear: {
            SpectrometerContentTable* grid = View()->KnownTable()->Content();
            grid->SelectCell(step.row, 0, false);
            grid->setFocus();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            grid->scene()->sendEvent(grid, &press);
            ASSERT_TRUE(grid->CellValueText(step.row, 0).text.isEmpty());
            break;
        }
        case UserStep::Keep:
        case UserStep::KeepOn:
            if (!Controller()->IsRecording())
                StartRecording();
            for (const double absorbance : step.values) {
                Fill(absorbance);
                KeepInto(View(), View()->KnownTable(), m_keptRows);
                // The reading goes into the row the keep stood at, and stays there.
                const double kept =
                    HeldColumn(View()->KnownTable(), true).value(m_keptRows, std::nan(""));
                EXPECT_TRUE(std::isfinite(kept)) << "row " << m_keptRows << " took no reading";
                m_readingsKept[m_keptRows++] = kept;
            }
            if (step.kind == UserStep::Keep)
                StopAndActivate();
            break;
        case UserStep::Cuvette:
            ASSERT_TRUE(Controller()->IsRecording());
            Fill(step.values.front());
            break;
        case UserStep::Stop:
            StopAndActivate();
            break;
        case UserStep::KeepUnknown:
            KeepUnknown(step.values.front());
            break;
        case UserStep::ShowFit:
            Window()->DisplayTools()->LinearFitButton()->click();
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return ShownFit() != nullptr; }));
            break;
        case UserStep::Reopen:
            ASSERT_TRUE(SaveAndReopen(QStringLiteral("reopened-%1.lmx").arg(++m_saves)));
            ShowConcentration();
            break;
        case UserStep::SaveAs: {
            const QString path = folder.FilePath(QStringLiteral("saved-as-%1.lmx").arg(++m_saves));
            choosers.Queue(path);
            ASSERT_TRUE(Window()->SlotSaveAsExperiment());
            ASSERT_TRUE(QFileInfo::exists(path));
            ASSERT_TRUE(OpenAfresh(path));
            ShowConcentration();
            break;
        }
        case UserStep::Resize:
            Window()->resize(step.size);
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return Window()->size() == step.size; }));
            break;
        case UserStep::Snapshot:
            TakeSnapshotShowingTheFit();
            break;
        case UserStep::TimeRun: {
            // The first run of the document is of the solution picked on Time, and the user turns
            // the caption to its concentration; a later one goes on as Time stands.
            const bool first = m_timeRuns.isEmpty();
            // Time tells of the default line a solution without one computes with, as it does of
            // a solution never fitted, when it shows that solution's concentration. The word is
            // read and closed as the other steps' warnings are (1 also confirms a deletion).
            double slope = 1.0;
            double intercept = 0.0;
            auto source = SpectrometerTypes::NoSlopeIntercept;
            if (!Controller()->GetSolutionRunSlopeAndIntercept(m_solution, slope, intercept,
                                                               source) ||
                source == SpectrometerTypes::NoSlopeIntercept)
                prompts.AnswerAlways(PromptRequest::Warning, 1);
            if (first || Tab(SpectrometerTypes::TimePage, 0)->View()->AnalysisRun() != m_solution)
                PickSolution(SpectrometerTypes::TimePage, m_solution);
            else
                ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
            PutInCuvette("flat " + QByteArray::number(step.values.front()));
            m_timeRuns.append(RecordSeries(4));
            if (first) {
                ASSERT_TRUE(ChooseCaption(StringText(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME)));
            }
            ShowConcentration();
            break;
        }
        case UserStep::ShowPages:
            ShowEveryPage();
            break;
        case UserStep::Note:
            if (!NoteOf(View())) {
                Window()->DisplayTools()->AnnotationButton()->click();
                ASSERT_NE(NoteOf(View()), nullptr);
            }
            TypeIntoNote(View(), NoteOf(View()), step.text);
            break;
        case UserStep::TimeLine:
            TypeLineOnTime(step.values.at(0), step.values.at(1));
            m_linesTyped[m_solution] = {step.values.at(0), step.values.at(1),
                                        LeastSquaresOf(TableStandards())};
            break;
        case UserStep::Solution:
            ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                    SpectrometerTypes::AbsorbanceTransmittanceTab);
            SwitchToSolution(RecordSolutionTheReadmeWay(false));
            break;
        case UserStep::DyeAlone:
            ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                    SpectrometerTypes::AbsorbanceTransmittanceTab);
            SwitchToSolution(RecordDye());
            ShowConcentration();
            break;
        case UserStep::Wavelength:
            ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                    SpectrometerTypes::AbsorbanceTransmittanceTab);
            ASSERT_TRUE(
                AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
            PickSolution(SpectrometerTypes::ConcentrationPage, m_solution);
            ASSERT_TRUE(Activate());
            break;
        case UserStep::TypeReading:
            TypeIntoReadingCell(step.row, step.text);
            break;
        case UserStep::LineFirst:
            TypeLineBeforeTheSolution(step.values.at(0), step.values.at(1));
            break;
        case UserStep::AnotherDye:
            ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                    SpectrometerTypes::AbsorbanceTransmittanceTab);
            m_recorded = RecordDye();
            // The solution shown on Analyze Solution is the one the other pages take up, each
            // saying that it has no wavelength yet, and Time that it has no line.
            prompts.AnswerAlways(PromptRequest::PageWarning, 0);
            prompts.AnswerAlways(PromptRequest::Warning, 1);
            ShowConcentration();
            SwitchToSolution(m_recorded);
            break;
        case UserStep::AnotherWavelength:
            ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                    SpectrometerTypes::AbsorbanceTransmittanceTab);
            ASSERT_TRUE(AcceptWavelength(SolutionView(), NewestTool(SolutionView()),
                                         QStringLiteral("520")));
            PickSolution(SpectrometerTypes::ConcentrationPage, m_recorded);
            ASSERT_TRUE(Activate());
            SwitchToSolution(m_recorded);
            break;
        case UserStep::PickEarlier:
            ASSERT_LT(step.row, m_solutionsInOrder.size());
            PickSolution(SpectrometerTypes::ConcentrationPage, m_solutionsInOrder[step.row]);
            ASSERT_TRUE(Activate());
            SwitchToSolution(m_solutionsInOrder[step.row]);
            break;
        case UserStep::RecordOn:
            StartRecordingBeforeAnyChoice(step.values.front());
            break;
        case UserStep::WavelengthFirst:
            ChooseWavelengthBeforeAnyRun();
            break;
        case UserStep::TypeUnknown:
            TypeIntoCell(View()->UnknownTable(), step.row, 0, step.text);
            break;
        case UserStep::PickOnTime:
        case UserStep::PickOnSolution:
            ASSERT_LT(step.row, m_solutionsInOrder.size());
            if (step.kind == UserStep::PickOnTime)
                PickSolution(SpectrometerTypes::TimePage, m_solutionsInOrder[step.row]);
            else
                ClickInSolutionLegend(m_solutionsInOrder[step.row]);
            ASSERT_TRUE(Activate());
            SwitchToSolution(m_solutionsInOrder[step.row]);
            ShowConcentration();
            break;
        case UserStep::NewDocument:
            StartANewDocument();
            break;
        case UserStep::DeleteSolution:
            DeleteEarlierSolution(step.row);
            break;
        case UserStep::TimeMonitor:
            ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
            Window()->DisplayTools()->MonitorButton()->click();
            ASSERT_TRUE(Window()->DisplayTools()->MonitorButton()->isChecked());
            ShowConcentration();
            break;
        case UserStep::ReadOutsOn:
            ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
            Window()->DisplayTools()->CoordinatesButton()->click();
            ShowConcentration();
            Window()->DisplayTools()->CoordinatesButton()->click();
            ASSERT_NE(AddedReadOut(View()), nullptr);
            break;
        case UserStep::ReadStandard:
            DropReadOutOnStandard(step.row);
            break;
        case UserStep::TimeReadOut: {
            ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
            SpectrometerView* time = TimeView();
            ASSERT_NE(time, nullptr);
            const int before = time->MainGraph()->ToolList().size();
            Window()->DisplayTools()->CoordinatesButton()->click();
            ASSERT_EQ(time->MainGraph()->ToolList().size(), before + 1);
            time->viewport()->grab();
            ShowConcentration();
            break;
        }
        case UserStep::CaptionRound: {
            // Absorbance, transmittance and back.
            auto* caption = View()->MainGraph()->DependentSelector();
            ASSERT_NE(caption, nullptr);
            const QString first = View()->MainGraph()->GetPlotArea()->GetLeftAxis(0)->GetMeasurementText();
            for (int click = 0; click < 3; ++click) {
                ClickItem(View(), caption);
                if (View()->MainGraph()->GetPlotArea()->GetLeftAxis(0)->GetMeasurementText() == first)
                    break;
            }
            break;
        }
        }
    }

    // The coordinates box the tool bar's button added to a page: the newest that is no value box.
    static SpecCoordinatesTool* AddedReadOut(SpectrometerView* view)
    {
        const QList<ZGraphTool*> tools = view->MainGraph()->ToolList();
        for (auto tool = tools.crbegin(); tool != tools.crend(); ++tool)
            if (auto* coordinates = qobject_cast<SpecCoordinatesTool*>(*tool);
                coordinates && !coordinates->IsMonitorTool())
                return coordinates;
        return nullptr;
    }

    // Concentration's added box dragged by its marker onto the row's standard, let go once the
    // nearest-point search has put it there.
    void DropReadOutOnStandard(int row)
    {
        ShowConcentration();
        SpecCoordinatesTool* tool = AddedReadOut(View());
        ASSERT_NE(tool, nullptr);
        SpectrometerTwoDimensionDataRender* points = View()->MainGraph()->CurrentRunRenderer();
        ASSERT_TRUE(points && points->GetXAxis() && points->GetYAxis());
        std::optional<TableStandard> standard;
        for (const TableStandard& each : TableStandards())
            if (each.row == row)
                standard = each;
        ASSERT_TRUE(standard.has_value()) << "no standard in row " << row;
        ZSmartToolBox* marker = tool->Marker();
        const QPointF from = marker->mapToScene(marker->rect().center());
        const QPointF to =
            points->mapToScene(QPointF(points->GetXAxis()->ValueToPixel(standard->concentration),
                                       points->GetYAxis()->ValueToPixel(standard->absorbance)));
        MouseAt(View(), QEvent::MouseButtonPress, from);
        MouseAt(View(), QEvent::MouseMove, (from + to) / 2);
        MouseAt(View(), QEvent::MouseMove, to);
        const ZRenderSetAggregator* searches = View()->MainGraph()->GetPlotArea()->GetAggregator();
        const bool found = TestSupport::WaitUntil([&] {
            return searches->PendingNearestPoints() == 0 && tool->IsAssociatedWithData() &&
                   tool->Point().x() == standard->concentration;
        });
        MouseAt(View(), QEvent::MouseButtonRelease, to);
        ASSERT_TRUE(found) << "the box stands at " << tool->Point().x();
    }

    // The solution's item clicked in Analyze Solution's legend.
    void ClickInSolutionLegend(ZData::ZRunNumber run)
    {
        ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                SpectrometerTypes::AbsorbanceTransmittanceTab);
        SpectrometerRunLegend* legend = SolutionView()->RunLegend();
        for (int i = 0; i < legend->Items().size(); ++i)
            if (legend->Items()[i].runNumber == int(run))
                legend->SetActiveItem(i, true);
        int shown = 0;
        ASSERT_TRUE(SolutionView()->GetCurrentRunNumber(shown));
        ASSERT_EQ(ZData::ZRunNumber(shown), run);
    }

    // The solution's delete button in Analyze Solution's legend, the question answered yes.
    void DeleteEarlierSolution(int order)
    {
        ASSERT_LT(order, m_solutionsInOrder.size());
        const ZData::ZRunNumber run = m_solutionsInOrder[order];
        ASSERT_NE(run, m_solution);
        ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                SpectrometerTypes::AbsorbanceTransmittanceTab);
        SpectrometerRunLegend* legend = SolutionView()->RunLegend();
        int index = -1;
        for (int i = 0; i < legend->Items().size(); ++i)
            if (legend->Items()[i].runNumber == int(run))
                index = i;
        ASSERT_GE(index, 0);
        prompts.Queue(1);
        legend->ConfirmDelete(index);
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            const auto& items = legend->Items();
            return std::none_of(items.begin(), items.end(), [&](const auto& item) {
                return item.runNumber == int(run);
            });
        }));
        m_solutionsInOrder.removeAll(run);
        m_stepsOf.remove(run);
        ASSERT_TRUE(Activate());
        ShowConcentration();
    }

    // File > New with the changes discarded: nothing of the old document stays, and the user
    // starts again with no solution at all.
    void StartANewDocument()
    {
        // Discard.
        prompts.Queue(0);
        Window()->SlotNewExperiment();
        ASSERT_TRUE(Activate());
        ASSERT_TRUE(SolutionView()->RunLegend()->Items().isEmpty());
        m_stepsOf.clear();
        m_solutionsInOrder.clear();
        m_typed.clear();
        m_typedBeforeAnySolution.clear();
        m_unknownsTyped.clear();
        m_readingsKept.clear();
        m_linesTyped.clear();
        m_timeRuns.clear();
        m_keptRows = 0;
        m_solution = 0;
        m_recorded = 0;
        m_lineBeforeTheSolution.reset();
        m_wavelengthBeforeTheSolution.reset();
        prompts.AnswerAlways(PromptRequest::PageWarning, 0);
        ShowConcentration();
    }

    // The analysis wavelength typed into Analyze Solution's coordinates tool while no solution
    // is recorded; the tools show it at once.
    void ChooseWavelengthBeforeAnyRun()
    {
        ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                SpectrometerTypes::AbsorbanceTransmittanceTab);
        ASSERT_TRUE(SolutionView()->RunLegend()->Items().isEmpty());
        if (!NewestTool(SolutionView()))
            Window()->DisplayTools()->CoordinatesButton()->click();
        ASSERT_TRUE(AcceptWavelength(SolutionView(), NewestTool(SolutionView()),
                                     QStringLiteral("520")));
        EXPECT_NEAR(Tab(SpectrometerTypes::AnalyzeSolutionPage, 0)
                        ->PageTools()
                        ->WavelengthTool()
                        ->Wavelength(),
                    520.0, 1e-9);
        m_wavelengthBeforeTheSolution = 520.0;
        ShowConcentration();
    }

    // What the user did for each solution: the concentrations typed, the rows kept, the Time
    // runs recorded.
    struct SolutionSteps {
        QMap<int, double> typed;
        int keptRows = 0;
        QVector<ZData::ZRunNumber> timeRuns;
        QMap<int, double> unknowns;
        QMap<int, double> readings;
    };
    // The steps from now on are for that solution; a new one starts from the standards typed
    // before there was any.
    void SwitchToSolution(ZData::ZRunNumber solution)
    {
        if (m_solution != 0)
            m_stepsOf[m_solution] = {m_typed, m_keptRows, m_timeRuns, m_unknownsTyped,
                                     m_readingsKept};
        const SolutionSteps steps = m_stepsOf.value(
            solution, {m_typedBeforeAnySolution, 0, {}, {}, {}});
        m_readingsKept = steps.readings;
        m_typed = steps.typed;
        m_unknownsTyped = steps.unknowns;
        m_keptRows = steps.keptRows;
        m_timeRuns = steps.timeRuns;
        m_solution = solution;
        if (!m_solutionsInOrder.contains(solution))
            m_solutionsInOrder.append(solution);
    }

    // The page's own coordinates tool of the newest run: each run recorded takes a copy.
    static SpecCoordinatesTool* NewestTool(SpectrometerView* view)
    {
        const QList<ZGraphTool*> tools = view->MainGraph()->ToolList();
        for (auto tool = tools.crbegin(); tool != tools.crend(); ++tool)
            if (auto* coordinates = qobject_cast<SpecCoordinatesTool*>(*tool))
                return coordinates;
        return nullptr;
    }

    // A line typed on Time, keys and Return in each field, while no solution is there to take
    // it; Time's word that a solution is needed is read and closed.
    void TypeLineBeforeTheSolution(double slope, double intercept)
    {
        prompts.AnswerAlways(PromptRequest::PageWarning, 0);
        // Concentration warns that its fit will replace the line, once the solution has it.
        prompts.AnswerAlways(PromptRequest::Warning, 1);
        ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
        ZData::ZRunNumber solution = 0;
        ASSERT_FALSE(Tab(SpectrometerTypes::TimePage, 0)->GetSolutionRun(solution));
        LineFitTool* line = Tab(SpectrometerTypes::TimePage, 0)->PageTools()->FitTool();
        for (const auto& [edit, value] :
             {std::pair<FocusNumberEdit*, double>{line->SlopeEdit(), slope},
              {line->InterceptEdit(), intercept}}) {
            edit->setFocus();
            edit->selectAll();
            Type(edit, QString::number(value));
            Press(edit, Qt::Key_Return);
        }
        double shownSlope = 0.0;
        double shownIntercept = 0.0;
        ASSERT_TRUE(line->ReadSlopeIntercept(shownSlope, shownIntercept));
        EXPECT_EQ(shownSlope, slope);
        EXPECT_EQ(shownIntercept, intercept);
        m_lineBeforeTheSolution = std::make_pair(slope, intercept);
        // The page tools hand the fields on once more 2 s after the last key; a user takes
        // longer than that to record a solution.
        SpectrometerPageTools* tools = Tab(SpectrometerTypes::TimePage, 0)->PageTools();
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return tools->SlopeTimer() == 0; }));
        ShowConcentration();
    }

    // A recording started on Concentration and the cuvette filled, no cell chosen: the keep
    // button stands at once at the first standard with a concentration and no reading, where
    // the next keep goes.
    void StartRecordingBeforeAnyChoice(double absorbance)
    {
        if (!Controller()->IsRecording())
            StartRecording();
        Fill(absorbance);
        SpectrometerTable* known = View()->KnownTable();
        const QVector<double> concentrations = HeldColumn(known, false);
        const QVector<double> readings = HeldColumn(known, true);
        int free = 0;
        while (free < concentrations.size() &&
               !(std::isfinite(concentrations[free]) && !std::isfinite(readings.value(free, NAN))))
            ++free;
        ASSERT_LT(free, concentrations.size()) << "no standard waits for a reading";
        SpectrometerTableKeepWidget* keep = View()->RowWidgets()->KeepWidget();
        const QVector<ZData::SamplingTarget> targets =
            ZDataRepository::Instance()->GetRunState().manualSamplingTargets;
        EXPECT_TRUE(keep->isVisible() && !keep->IsHidden()) << "no keep button";
        EXPECT_EQ(keep->Table(), known);
        EXPECT_EQ(keep->Row(), free);
        EXPECT_EQ(targets.isEmpty() ? -1 : targets.front().index, free);
        m_keptRows = free;
    }

    // The program started and calibrated, Concentration shown before any solution exists; the
    // page's word that one is needed is read and closed.
    void StartWithoutASolution()
    {
        ASSERT_TRUE(StartAndCalibrate());
        prompts.AnswerAlways(PromptRequest::PageWarning, 0);
        ShowConcentration();
    }

    // What the user typed into the known table's concentration cells, by row; NaN for a cell
    // emptied. Refused texts change nothing.
    void NoteTyped(const UserStep& step)
    {
        if (step.kind == UserStep::TypeUnknown) {
            m_unknownsTyped[step.row] = step.text.toDouble();
            return;
        }
        if (step.kind != UserStep::Type && step.kind != UserStep::Clear)
            return;
        const double value = step.kind == UserStep::Type ? step.text.toDouble() : std::nan("");
        m_typed[step.row] = value;
        // Standards typed while Concentration has no solution are every later solution's first.
        ZData::ZRunNumber solution = 0;
        if (!Tab(SpectrometerTypes::ConcentrationPage, 0)->GetSolutionRun(solution))
            m_typedBeforeAnySolution[step.row] = value;
    }

    // A reading typed over: refused with the word at the cell, which stays current and keeps
    // the reading it holds, also after Return.
    void TypeIntoReadingCell(int row, const QString& text)
    {
        SpectrometerTable* known = View()->KnownTable();
        SpectrometerContentTable* grid = known->Content();
        const QVector<double> held = HeldColumn(known, true);
        ASSERT_TRUE(std::isfinite(held.value(row, std::nan("")))) << "no reading kept in " << row;
        QToolTip::hideText();
        TypeIntoCell(known, row, 1, text);
        EXPECT_TRUE(QToolTip::isVisible());
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        grid->scene()->sendEvent(grid, &enter);
        EXPECT_EQ(grid->CurrentCell().row, row);
        EXPECT_EQ(grid->CurrentCell().column, 1);
        EXPECT_TRUE(SameHeld(HeldColumn(known, true), held));
    }
    static bool SameHeld(const QVector<double>& a, const QVector<double>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
            return x == y || (std::isnan(x) && std::isnan(y));
        });
    }

    // Whether the experiment holds a change to save after the step: a user's edit is one, an open
    // clears it, and looking, resizing or a refused text leave it as it was.
    static bool ChangesTheExperiment(UserStep::Kind kind, bool changedBefore)
    {
        switch (kind) {
        case UserStep::Reopen:
        case UserStep::SaveAs:
        case UserStep::NewDocument:
            return false;
        case UserStep::Refused:
        case UserStep::TypeReading:
        case UserStep::Cuvette:
        case UserStep::Stop:
        case UserStep::Resize:
        case UserStep::ShowPages:
        case UserStep::CaptionRound:
        case UserStep::TimeMonitor:
            return changedBefore;
        // The boxes are kept with the document, where they stand.
        case UserStep::ReadOutsOn:
        case UserStep::ReadStandard:
            return true;
        case UserStep::Type:
        case UserStep::TypeUnknown:
        case UserStep::Clear:
        case UserStep::Keep:
        case UserStep::KeepOn:
        case UserStep::KeepUnknown:
        case UserStep::ShowFit:
        case UserStep::TimeRun:
        case UserStep::Snapshot:
        case UserStep::Note:
        case UserStep::TimeReadOut:
        case UserStep::TimeLine:
        case UserStep::Solution:
        case UserStep::DyeAlone:
        case UserStep::Wavelength:
        case UserStep::LineFirst:
        case UserStep::AnotherDye:
        case UserStep::AnotherWavelength:
        case UserStep::RecordOn:
        case UserStep::WavelengthFirst:
        // The solution a page analyses is kept with the document.
        case UserStep::PickEarlier:
        case UserStep::PickOnTime:
        case UserStep::PickOnSolution:
        case UserStep::DeleteSolution:
            return true;
        }
        return true;
    }

    void ShowEveryPage()
    {
        // The pages without a solution of their own say so; the user reads it and goes on.
        prompts.AnswerAlways(PromptRequest::PageWarning, 0);
        const int pages[][2] = {
            {SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab},
            {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab},
            {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence405Tab},
            {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::Fluorescence500Tab},
            {SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence405Tab},
            {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence500Tab},
        };
        for (const auto& [page, tab] : pages)
            ShowTab(page, tab);
        Window()->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
        ShowConcentration();
    }

    ZData::ZRunNumber RecordSolutionTheReadmeWay(bool start = true)
    {
        if (start) {
            EXPECT_TRUE(StartAndCalibrate());
        }
        PutInCuvette("dye");
        const ZData::ZRunNumber run = StartRecording();
        EXPECT_NE(ShownRenderer(SolutionView(), DyeShown), nullptr);
        EXPECT_TRUE(
            AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
        StopRecording();
        EXPECT_TRUE(Activate());
        ShowConcentration();
        return run;
    }

    // The journal's picture of the page draws the line where the box puts it, and its text gives
    // the box's m and b.
    void TakeSnapshotShowingTheFit()
    {
        SpecLinearCurveFit* fit = nullptr;
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            fit = ShownFit();
            return fit && fit->IsCurveFitSuccessful() && !fit->IsCurveFitRunning();
        }));
        const double m = fit->GetParameterValue(0);
        const double b = fit->GetParameterValue(1);
        const QColor colour = fit->GetCurveFitColor();

        // Where the line must lie at the journal's picture size, away from the points themselves
        // (half way between the standards) and from what may stand over the line.
        SpectrometerView* view = View();
        const QSizeF shown = view->SceneRect().size();
        view->RelayoutAt(kSnapshotSize, true);
        SpectrometerTwoDimensionDataRender* points = view->MainGraph()->CurrentRunRenderer();
        ASSERT_NE(points, nullptr);
        QList<QRectF> covers;
        if (view->InsetGraph())
            covers << view->InsetGraph()->sceneBoundingRect();
        if (fit->Annotation() && fit->Annotation()->MainBox())
            covers << fit->Annotation()->MainBox()->sceneBoundingRect();
        // A note's box and anchor; its thin line is drawn over by few of the looked-at pixels.
        if (SpecTextAnnotationTool* note = NoteOf(view); note && note->Annotation()) {
            for (ZSmartToolBox* part :
                 {note->Annotation()->MainBox(), note->Annotation()->AnchorBox()})
                if (part && part->isVisible())
                    covers << part->sceneBoundingRect();
        }
        QVector<double> concentrations;
        for (const TableStandard& standard : TableStandards())
            concentrations << standard.concentration;
        std::sort(concentrations.begin(), concentrations.end());
        QList<QPointF> along;
        const QRectF area = points->sceneBoundingRect().adjusted(3, 3, -3, -3);
        for (int i = 1; i < concentrations.size(); ++i) {
            const double c = (concentrations[i - 1] + concentrations[i]) / 2;
            const QPointF at = points->mapToScene(QPointF(
                points->GetXAxis()->ValueToPixel(c), points->GetYAxis()->ValueToPixel(m * c + b)));
            const bool covered = std::any_of(covers.begin(), covers.end(), [&](const QRectF& r) {
                return r.adjusted(-3, -3, 3, 3).contains(at);
            });
            if (area.contains(at) && !covered)
                along << at;
        }
        view->RelayoutAt(shown, true);
        ASSERT_FALSE(along.isEmpty()) << "nothing of the line to look at";

        const QImage image = TakeJournalPicture();
        ASSERT_EQ(image.size(), kSnapshotSize.toSize());
        for (const QPointF& at : along)
            EXPECT_GT(PixelsOfColourNear(image, at.toPoint(), colour, 2, 2), 0)
                << "no line at " << at.x() << ", " << at.y();

        ZSnapshotManager* journal = ZSnapshotManager::Instance();
        QString annotation;
        ASSERT_TRUE(journal->GetSnapshotAnnotation(journal->Count() - 1, annotation));
        const auto figure = [&](int name) {
            const QString label = ZResourceManager::GetString(name) + QStringLiteral(" = ");
            const int at = annotation.indexOf(label);
            return at < 0 ? QString()
                          : annotation.mid(at + label.size()).section(QStringLiteral("<br>"), 0, 0);
        };
        const QString slope = figure(STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL);
        const QString intercept = figure(STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL);
        EXPECT_TRUE(Agrees(slope.toDouble(), m, 0.006, 0.0006) &&
                    Agrees(intercept.toDouble(), b, 0.006, 0.0006))
            << annotation.toStdString() << " beside a box of m " << m << " b " << b;
    }

    // The line typed into Time's tools for the solution. Concentration then warns, each time
    // it is shown, that its fit will replace the line: the user reads it and closes it.
    void TypeLineOnTime(double slope, double intercept)
    {
        PickSolution(SpectrometerTypes::TimePage, m_solution);
        ASSERT_TRUE(EnterLineOnTime(slope, intercept));
        prompts.AnswerAlways(PromptRequest::Warning, 1);
        ShowConcentration();
    }

    void ShowConcentration()
    {
        ShowTab(SpectrometerTypes::ConcentrationPage,
                SpectrometerTypes::AbsorbanceTransmittanceTab);
        ASSERT_TRUE(Activate());
    }

    // The cuvette filled, what it holds remembered for the live readings' agreements.
    void Fill(double absorbance)
    {
        FillCuvette(absorbance);
        m_cuvette = absorbance;
    }
    void StopAndActivate()
    {
        StopRecording();
        EXPECT_TRUE(Activate());
    }
    void KeepUnknown(double absorbance)
    {
        StartRecording();
        Fill(absorbance);
        KeepInto(View(), View()->UnknownTable(), 0);
        StopAndActivate();
    }

    SpectrometerView* View() const { return ConcentrationView(); }

    // The values a column of the known table holds, by row; NaN where it holds none (a reading
    // not yet kept is none).
    static QVector<double> HeldColumn(SpectrometerTable* table, bool column1)
    {
        const ZDataToken token = table->GetAxisToken(column1);
        ZData::IDataMeasurement* measurement =
            ZDataRepository::Instance()->FindMeasurement(token.EUID());
        ZData::IDataRead* read =
            measurement ? measurement->GetDataSetRead(token.DataSetID()) : nullptr;
        QVector<double> values;
        quint32 count = read ? read->GetCount() : 0;
        QVector<ZDataValue> held;
        if (read && count > 0)
            read->GetValues(0, count, held);
        for (const ZDataValue& value : held)
            values.append(value.IsValid() && !IsLive(value) ? value.ToDouble() : std::nan(""));
        return values;
    }
    // The rows of the known table with both a concentration and an absorbance, as held.
    QVector<TableStandard> TableStandards() const
    {
        SpectrometerTable* table = View()->KnownTable();
        const QVector<double> concentrations = HeldColumn(table, false);
        const QVector<double> absorbances = HeldColumn(table, true);
        QVector<TableStandard> standards;
        for (int row = 0; row < std::min(concentrations.size(), absorbances.size()); ++row) {
            if (std::isfinite(concentrations[row]) && std::isfinite(absorbances[row]))
                standards.append({row, concentrations[row], absorbances[row]});
        }
        return standards;
    }
    static QVector<QPointF> Points(const QVector<TableStandard>& standards)
    {
        QVector<QPointF> points;
        for (const TableStandard& s : standards)
            points.append(QPointF(s.concentration, s.absorbance));
        return points;
    }
    // Whether a shown or exported number is the value held, to the digits it shows: nothing
    // held but zero reads as zero.
    static bool ShowsHeld(const QString& shown, double held)
    {
        bool invalid = true;
        const double read = ZNumberFormatter::ParseNumber(shown, &invalid);
        if (invalid || (held != 0.0 && read == 0.0))
            return false;
        return std::abs(read - held) <= 0.0005 + 0.0005 * std::abs(held);
    }
    static bool SamePoints(QVector<QPointF> a, QVector<QPointF> b)
    {
        const auto byX = [](const QPointF& p, const QPointF& q) {
            return p.x() < q.x() || (p.x() == q.x() && p.y() < q.y());
        };
        std::sort(a.begin(), a.end(), byX);
        std::sort(b.begin(), b.end(), byX);
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (!Agrees(a[i].x(), b[i].x(), 1e-12) || !Agrees(a[i].y(), b[i].y(), 1e-12))
                return false;
        return true;
    }
    // The fit of the standards while its line and box are shown; null otherwise.
    SpecLinearCurveFit* ShownFit() const
    {
        SpectrometerTwoDimensionDataRender* renderer = View()->MainGraph()->CurrentRunRenderer();
        if (!renderer)
            return nullptr;
        for (ICurveFitDisplayItem* each : renderer->CurveFits()) {
            auto* fit = dynamic_cast<SpecLinearCurveFit*>(each);
            if (fit && fit->IsCurveFitShown() && fit->GetRenderer() &&
                fit->GetRenderer()->isVisible())
                return fit;
        }
        return nullptr;
    }

    // --- the agreements ---------------------------------------------------------------------

    // Table cells = drawn points = the points every fit of the standards is computed from.
    std::string TableDrawnAndFitted()
    {
        const QVector<QPointF> table = Points(TableStandards());
        SpectrometerTable* known = View()->KnownTable();
        for (int column = 0; column < 2; ++column) {
            const QVector<double> held = HeldColumn(known, column == 1);
            for (int row = 0; row < held.size(); ++row) {
                const QString shown = known->Content()->CellValueText(row, column).text;
                if (!std::isfinite(held[row]) && !shown.isEmpty() && !Controller()->IsRecording())
                    return QStringLiteral("row %1 column %2 shows \"%3\" but holds nothing")
                        .arg(row)
                        .arg(column)
                        .arg(shown)
                        .toStdString();
                if (std::isfinite(held[row]) && !ShowsHeld(shown, held[row]))
                    return QStringLiteral("row %1 column %2 shows \"%3\" but holds %4")
                        .arg(row)
                        .arg(column)
                        .arg(shown)
                        .arg(held[row], 0, 'g', 10)
                        .toStdString();
            }
        }
        const QVector<QPointF> drawn = DrawnPoints(View());
        if (!SamePoints(drawn, table))
            return "drawn " + PointsText(drawn) + " table " + PointsText(table);
        if (SpecLinearCurveFit* fit = ShownFit()) {
            ZData::IDataBundleCurveFit* bundle = fit->GetCurveFitBundle();
            const QVector<QPointF> fitted =
                BundlePoints(bundle ? bundle->GetFittedBundle() : nullptr);
            if (!SamePoints(fitted, table))
                return "the shown fit reads " + PointsText(fitted) + " table " + PointsText(table);
        }
        SpectrometerCurveFitObserver* observer = View()->FindObserver(m_solution);
        ICurveFitControls* controls = observer ? observer->Controls() : nullptr;
        ZData::IDataBundleCurveFit* bundle = controls ? controls->GetCurveFitBundle() : nullptr;
        if (bundle && table.size() >= 2) {
            const QVector<QPointF> fitted = BundlePoints(bundle->GetFittedBundle());
            if (!SamePoints(fitted, table))
                return "the solution's fit reads " + PointsText(fitted) + " table " +
                       PointsText(table);
        }
        return {};
    }

    // The solution's line (which Time and the export use) and the box's m and b are the least
    // squares of the table.
    std::string LineOfTheTable()
    {
        const StandardsLine expected = LeastSquaresOf(TableStandards());
        if (!expected.defined)
            return {};
        double slope = 0.0;
        double intercept = 0.0;
        auto source = SpectrometerTypes::NoSlopeIntercept;
        // A line no concentration can be computed through is the box's alone (the solution's
        // line is checked by "no fit's line where the standards give none"); a line typed on
        // Time stands beside the table's.
        const StandardsLine inForce = LineInForce();
        if (expected.usable &&
            (!Controller()->GetSolutionRunSlopeAndIntercept(m_solution, slope, intercept, source) ||
             !Agrees(slope, inForce.slope, 1e-6) ||
             !Agrees(intercept, inForce.intercept, 1e-6, 1e-9)))
            return QStringLiteral("the solution's line is m %1 b %2, the table's m %3 b %4, "
                                  "the line in force m %5 b %6")
                .arg(slope)
                .arg(intercept)
                .arg(expected.slope)
                .arg(expected.intercept)
                .arg(inForce.slope)
                .arg(inForce.intercept)
                .toStdString();
        SpecLinearCurveFit* fit = ShownFit();
        if (!fit)
            return {};
        if (!fit->IsCurveFitSuccessful() ||
            !Agrees(fit->GetParameterValue(0), expected.slope, 1e-6) ||
            !Agrees(fit->GetParameterValue(1), expected.intercept, 1e-6, 1e-9))
            return QStringLiteral("the box's fit is m %1 b %2, the table's m %3 b %4")
                .arg(fit->GetParameterValue(0))
                .arg(fit->GetParameterValue(1))
                .arg(expected.slope)
                .arg(expected.intercept)
                .toStdString();
        SpectrometerLinearFitAnnotation* box = fit->Annotation();
        CurveFitParameterWidget* rows =
            box && box->Content() ? box->Content()->ParameterWidget() : nullptr;
        if (!rows || rows->ParameterRowCount() != 2)
            return "the box shows no m and b";
        for (int row = 0; row < 2; ++row) {
            const QString uncertainty = rows->ParameterRowTexts(row).value(3);
            if (uncertainty.contains(QStringLiteral("nan"), Qt::CaseInsensitive) ||
                uncertainty.contains(QStringLiteral("inf"), Qt::CaseInsensitive))
                return "the box reads " + rows->ParameterRowTexts(row).join(' ').toStdString();
        }
        const double shownSlope = ReadBoxFigure(rows->ParameterRowTexts(0).value(2));
        const double shownIntercept = ReadBoxFigure(rows->ParameterRowTexts(1).value(2));
        // Three significant figures.
        if (!Agrees(shownSlope, expected.slope, 0.006) ||
            !Agrees(shownIntercept, expected.intercept, 0.006, 0.0005 * std::abs(expected.slope)))
            return ("the box reads " + rows->ParameterRowTexts(0).join(' ') + " / " +
                    rows->ParameterRowTexts(1).join(' '))
                .toStdString();
        return {};
    }

    // The drawn line passes, on screen, through (c, m c + b) at every standard's concentration
    // with the box's m and b, where the standards' own points are drawn.
    std::string LineWhereTheBoxSays()
    {
        if (!LeastSquaresOf(TableStandards()).defined) {
            // No line fits the table: none is drawn, and the box does not show one.
            SpectrometerTwoDimensionDataRender* renderer =
                View()->MainGraph()->CurrentRunRenderer();
            if (!renderer)
                return {};
            for (ICurveFitDisplayItem* each : renderer->CurveFits()) {
                auto* fit = dynamic_cast<SpecLinearCurveFit*>(each);
                if (!fit || !fit->IsCurveFitShown())
                    continue;
                if (fit->IsCurveFitSuccessful())
                    return "the box shows a line the table's standards do not give";
                if (fit->GetRenderer() && fit->GetRenderer()->isVisible() &&
                    !fit->GetRenderer()->Segments().isEmpty())
                    return "a line is drawn though the table's standards give none";
            }
            return {};
        }
        SpecLinearCurveFit* fit = ShownFit();
        if (!fit || !fit->IsCurveFitSuccessful())
            return {};
        ZCurveFitRenderer* line = fit->GetRenderer();
        SpectrometerTwoDimensionDataRender* points = View()->MainGraph()->CurrentRunRenderer();
        ZLinearAxis* x = points ? points->GetXAxis() : nullptr;
        ZLinearAxis* y = points ? points->GetYAxis() : nullptr;
        if (!x || !y)
            return "no axes";
        if (line->Segments().isEmpty())
            return "no line drawn";
        const double m = fit->GetParameterValue(0);
        const double b = fit->GetParameterValue(1);
        for (const TableStandard& s : TableStandards()) {
            const double c = s.concentration;
            if (c < std::min(x->GetMinimum(), x->GetMaximum()) ||
                c > std::max(x->GetMinimum(), x->GetMaximum()))
                continue;
            const QPointF expected =
                points->mapToScene(QPointF(x->ValueToPixel(c), y->ValueToPixel(m * c + b)));
            double nearest = 1e300;
            for (const QLineF& segment : line->Segments()) {
                const QLineF drawn(line->mapToScene(segment.p1()), line->mapToScene(segment.p2()));
                nearest = std::min(nearest, DistanceToSegment(expected, drawn));
            }
            if (nearest > 1.5)
                return QStringLiteral("at c = %1 the line is %2 px from (c, m c + b)")
                    .arg(c)
                    .arg(nearest)
                    .toStdString();
        }
        return {};
    }
    static double DistanceToSegment(const QPointF& p, const QLineF& segment)
    {
        const QPointF d = segment.p2() - segment.p1();
        const double length = QPointF::dotProduct(d, d);
        double t = length > 0 ? QPointF::dotProduct(p - segment.p1(), d) / length : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const QPointF foot = segment.p1() + t * d;
        return std::hypot(p.x() - foot.x(), p.y() - foot.y());
    }

    // Export Data writes the table's cells, and beside them the line of the table.
    std::string ExportedIsTheTable()
    {
        // The File menu waits for the recording to stop.
        if (Controller()->IsRecording())
            return {};
        const QList<QStringList> rows =
            ExportShownPage(QStringLiteral("export-%1.csv").arg(++m_exports));
        SpectrometerTable* known = View()->KnownTable();
        for (int column = 0; column < 2; ++column) {
            const QVector<double> held = HeldColumn(known, column == 1);
            for (int row = 0; row < held.size(); ++row) {
                const QString written = rows.value(row + 1).value(column);
                const bool agrees =
                    std::isfinite(held[row]) ? ShowsHeld(written, held[row]) : written.isEmpty();
                if (!agrees)
                    return QStringLiteral("row %1 column %2 exported \"%3\", the table holds %4")
                        .arg(row)
                        .arg(column)
                        .arg(written)
                        .arg(held[row], 0, 'g', 10)
                        .toStdString();
            }
        }
        // A table whose standards give no line is exported beside the line in force, which
        // "no fit's line where the standards give none" checks; a line typed on Time is that
        // line.
        const StandardsLine expected = LineInForce();
        if (!expected.usable)
            return {};
        const auto besideName = [&](int id) {
            const QString name = ZResourceManager::GetString(id);
            for (const QStringList& row : rows) {
                const int at = row.indexOf(name);
                if (at >= 0)
                    return row.value(at + 1);
            }
            return QString();
        };
        const QString slope = besideName(STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL);
        const QString intercept = besideName(STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL);
        if (!Agrees(slope.toDouble(), expected.slope, 0.006) ||
            !Agrees(intercept.toDouble(), expected.intercept, 0.006,
                    0.0005 * std::abs(expected.slope)))
            return QStringLiteral("exported m %1 b %2, the line in force m %3 b %4")
                .arg(slope, intercept)
                .arg(expected.slope)
                .arg(expected.intercept)
                .toStdString();
        return {};
    }

    // While recording, the graph shows the live reading beside the kept standards: the newest
    // readings at the concentration of the row the next keep goes into, and nowhere else.
    std::string LiveReadingDrawn()
    {
        const QVector<QPointF> live = DrawnPoints(View(), true);
        if (!Controller()->IsRecording())
            return live.isEmpty() ? std::string() : "live readings drawn after the recording";
        const QVector<ZData::SamplingTarget> targets =
            ZDataRepository::Instance()->GetRunState().manualSamplingTargets;
        const int row = targets.isEmpty() ? -1 : targets.front().index;
        const QVector<double> concentrations = HeldColumn(View()->KnownTable(), false);
        const double c = concentrations.value(row, std::nan(""));
        if (!std::isfinite(c))
            return live.isEmpty() ? std::string()
                                  : "live readings drawn for a row without a concentration";
        if (live.isEmpty())
            return QStringLiteral("no live reading drawn for row %1").arg(row).toStdString();
        for (const QPointF& point : live)
            if (point.x() != c)
                return "live readings " + PointsText(live) + " beside row " + std::to_string(row) +
                       " at " + std::to_string(c);
        if (std::abs(live.back().y() - m_cuvette) > 0.05)
            return "the newest live reading is " + std::to_string(live.back().y()) +
                   ", the cuvette holds " + std::to_string(m_cuvette);
        return {};
    }

    // While recording, the live-scan inset shows the spectrum in the cuvette now, its
    // absorbance at the analysis wavelength that of the content.
    std::string LiveReadingInTheInset()
    {
        if (!Controller()->IsRecording())
            return {};
        SpectrometerLineGraph* inset = View()->InsetGraph();
        if (!inset || !inset->isVisible())
            return "no live-scan inset";
        QStringList seen;
        for (ZRenderSet* set : inset->GetPlotArea()->RenderSets())
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                double x = 0.0;
                double y = 0.0;
                if (!renderer->isVisible() || !PointNear(points, 520.0, x, y) ||
                    std::abs(x - 520.0) > 2.0)
                    continue;
                if (std::abs(y - m_cuvette) < 0.05)
                    return {};
                seen << QString::number(y);
            }
        return QStringLiteral("the inset shows %1 at 520 nm, the cuvette holds %2")
            .arg(seen.isEmpty() ? QStringLiteral("nothing") : seen.join(QLatin1Char(' ')))
            .arg(m_cuvette)
            .toStdString();
    }

    // Every Time run's concentration is (A - b) / m of its absorbance with the table's line.
    std::string TimeConcentrations()
    {
        const StandardsLine line = LineInForce();
        if (!line.usable)
            return {};
        for (const ZData::ZRunNumber run : m_timeRuns) {
            ZDataToken token;
            if (!Controller()->GetCalculationToken(m_solution, run, token))
                return QStringLiteral("run %1 has no concentration").arg(run).toStdString();
            const QVector<double> concentrations = DataSetValues(token);
            const QVector<double> absorbances = RunValues(Controller()->AbsorbanceID(), run);
            if (concentrations.size() != absorbances.size() || absorbances.isEmpty())
                return QStringLiteral("run %1: %2 concentrations for %3 absorbances")
                    .arg(run)
                    .arg(concentrations.size())
                    .arg(absorbances.size())
                    .toStdString();
            for (int i = 0; i < absorbances.size(); ++i) {
                const double expected = (absorbances[i] - line.intercept) / line.slope;
                if (!Agrees(concentrations[i], expected, 1e-6, 1e-9))
                    return QStringLiteral("run %1 point %2: A %3 gives c %4, (A - b) / m is %5")
                        .arg(run)
                        .arg(i)
                        .arg(absorbances[i])
                        .arg(concentrations[i])
                        .arg(expected)
                        .toStdString();
            }
        }
        return {};
    }

    // Time's runs are drawn whole under Time's axes, whatever changed their values since they
    // were recorded (a new line), as the user looks at Time.
    std::string TimeRunsDrawnWhole()
    {
        if (m_timeRuns.isEmpty() || Controller()->IsRecording())
            return {};
        ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
        const testing::AssertionResult whole = CurvesWithinAxes(TimeView()->MainGraph());
        ShowConcentration();
        return whole ? std::string() : std::string(whole.message());
    }

    // The experiment is marked changed when, and only when, a step since it was opened changed it.
    std::string ChangedMarkAsExpected()
    {
        const bool marked = Controller()->IsExperimentModified();
        if (marked == m_changed)
            return {};
        return marked ? "the experiment is marked changed, though it was only opened and looked at"
                      : "the experiment is not marked changed after the user's edit";
    }

    // Time's caption names what Time draws, and Time draws its own runs alone, never the
    // standards kept on Concentration. Right after a Time run the caption is clicked through each
    // of its choices and round to the one the user left, those clicks leaving the changed mark as
    // it was; elsewhere the choice the user left is looked at alone, since a click rebuilds Time's
    // curves and would put right what the user's own next step is to meet.
    std::string TimeNamesWhatItDraws()
    {
        if (m_timeRuns.isEmpty() || Controller()->IsRecording())
            return {};
        ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
        if (!m_justRecordedOnTime) {
            const testing::AssertionResult drawn = CaptionNamesWhatIsDrawn();
            ShowConcentration();
            return drawn ? std::string() : std::string(drawn.message());
        }
        const bool marked = Controller()->IsExperimentModified();
        const QString concentration = StringText(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME);
        const QString chosen = CaptionText();
        QString caption = chosen;
        bool concentrationOffered = false;
        std::string seen;
        // Absorbance, transmittance and concentration, and round to the first again.
        for (int click = 0; click < 4; ++click) {
            concentrationOffered = concentrationOffered || caption.startsWith(concentration);
            const testing::AssertionResult drawn = CaptionNamesWhatIsDrawn();
            if (!drawn)
                seen += (seen.empty() ? "" : "; ") + std::string(drawn.message());
            ClickItem(TimeView(), TimeView()->MainGraph()->DependentSelector());
            caption = CaptionText();
            if (caption == chosen)
                break;
        }
        if (seen.empty() && caption != chosen)
            seen = "the caption never came back to \"" + chosen.toStdString() + "\"";
        if (seen.empty() && !concentrationOffered)
            seen = "the caption never offered the concentration";
        Controller()->SetExperimentModified(marked);
        ShowConcentration();
        return seen;
    }

    // The concentrations the user typed are the ones the table holds, whatever came after: the
    // number typed itself, also where the cell shows fewer digits of it (a tiny one as 0).
    std::string TypedConcentrationsHeld()
    {
        const QVector<double> held = HeldColumn(View()->KnownTable(), false);
        for (auto typed = m_typed.cbegin(); typed != m_typed.cend(); ++typed) {
            const double value = held.value(typed.key(), std::nan(""));
            if (std::isnan(value) ? std::isnan(typed.value())
                                  : std::abs(value - typed.value()) <=
                                        1e-12 * std::abs(typed.value()))
                continue;
            return QStringLiteral("row %1 holds %2, %3 was typed")
                .arg(typed.key())
                .arg(value)
                .arg(typed.value())
                .toStdString();
        }
        return {};
    }

    // Every reading kept stays in the row it was kept into, whatever was recorded, picked or
    // opened since.
    std::string KeptReadingsHeld()
    {
        const QVector<double> held = HeldColumn(View()->KnownTable(), true);
        for (auto kept = m_readingsKept.cbegin(); kept != m_readingsKept.cend(); ++kept) {
            const double value = held.value(kept.key(), std::nan(""));
            if (std::isnan(kept.value()) || Agrees(value, kept.value(), 1e-6))
                continue;
            return QStringLiteral("row %1 holds the reading %2, %3 was kept there")
                .arg(kept.key())
                .arg(value)
                .arg(kept.value())
                .toStdString();
        }
        return {};
    }

    // A line typed on Time stays in force until the standards give a line other than the one
    // they gave when it was typed: standards that stop giving a line, and are put back, leave it.
    const TypedLine* TypedLineInForce()
    {
        const auto typed = m_linesTyped.find(m_solution);
        if (typed == m_linesTyped.end())
            return nullptr;
        const StandardsLine now = LeastSquaresOf(TableStandards());
        const StandardsLine& then = typed->standards;
        if (now.usable && !(then.usable && Agrees(now.slope, then.slope, 1e-9) &&
                            Agrees(now.intercept, then.intercept, 1e-9))) {
            m_linesTyped.erase(typed);
            return nullptr;
        }
        return &*typed;
    }
    // The line the solution's concentrations are computed with: the one typed on Time while it
    // stands, otherwise the standards' own.
    StandardsLine LineInForce()
    {
        if (const TypedLine* typed = TypedLineInForce())
            return {true, true, typed->slope, typed->intercept};
        return LeastSquaresOf(TableStandards());
    }
    std::string TypedLineStays()
    {
        const TypedLine* typed = TypedLineInForce();
        if (!typed)
            return {};
        double slope = 0.0;
        double intercept = 0.0;
        auto source = SpectrometerTypes::NoSlopeIntercept;
        Controller()->GetSolutionRunSlopeAndIntercept(m_solution, slope, intercept, source);
        if (source == SpectrometerTypes::SlopeInterceptEntered && slope == typed->slope &&
            intercept == typed->intercept)
            return {};
        return QStringLiteral("m %1 b %2 was typed on Time; solution %3 computes with m %4 b %5 "
                              "(source %6)")
            .arg(typed->slope)
            .arg(typed->intercept)
            .arg(m_solution)
            .arg(slope, 0, 'g', 10)
            .arg(intercept, 0, 'g', 10)
            .arg(source)
            .toStdString();
    }

    // The unknowns' concentrations the user typed are the ones the unknown table holds, and
    // every unknown's concentration is shown in its cell and written by Export Data as held, no
    // other solution's; an unknown's row shows no concentration before its user gives one.
    std::string UnknownsShownAreHeld()
    {
        SpectrometerTable* unknown = View()->UnknownTable();
        const QVector<double> held = HeldColumn(unknown, false);
        for (auto typed = m_unknownsTyped.cbegin(); typed != m_unknownsTyped.cend(); ++typed) {
            const double value = held.value(typed.key(), std::nan(""));
            if (!(std::abs(value - typed.value()) <= 1e-12 * std::abs(typed.value())))
                return QStringLiteral("unknown row %1 holds %2, %3 was typed")
                    .arg(typed.key())
                    .arg(value)
                    .arg(typed.value())
                    .toStdString();
        }
        for (int row = 0; row < held.size(); ++row) {
            if (!m_unknownsTyped.contains(row) && std::isfinite(held[row]))
                return QStringLiteral("unknown row %1 holds %2, typed for no unknown of the "
                                      "solution")
                    .arg(row)
                    .arg(held[row])
                    .toStdString();
        }
        // The button that adds an unknown stands once every unknown up to the last measured has
        // its concentration, and never for another solution's.
        const QVector<double> readings = HeldColumn(unknown, true);
        int measured = int(readings.size());
        while (measured > 0 && !std::isfinite(readings[measured - 1]))
            --measured;
        bool complete = measured > 0;
        for (int row = 0; row < measured; ++row)
            complete = complete && std::isfinite(held.value(row, std::nan("")));
        SpectrometerTableAddUnknown* add = View()->RowWidgets()->AddWidget();
        const bool addShown = add && add->isVisible() && !add->IsHidden();
        if (addShown != complete)
            return complete ? "no button to add an unknown beside complete unknowns"
                            : "a button to add an unknown beside unknowns not complete";
        QList<QStringList> rows;
        if (!Controller()->IsRecording())
            rows = ExportShownPage(QStringLiteral("export-%1.csv").arg(++m_exports));
        // The unknowns' concentration is the fourth column the export writes.
        const int column = 3;
        for (int row = 0; row < held.size(); ++row) {
            const QString shown = unknown->Content()->CellValueText(row, 0).text;
            const QString written = rows.isEmpty() ? shown : rows.value(row + 1).value(column);
            // Without any concentration held the export may leave the unknowns' columns out.
            const bool agrees = std::isfinite(held[row])
                                    ? ShowsHeld(shown, held[row]) && ShowsHeld(written, held[row])
                                    : shown.isEmpty();
            if (!agrees)
                return QStringLiteral("unknown row %1 holds %2, shows \"%3\", exported \"%4\" "
                                      "under \"%5\"")
                    .arg(row)
                    .arg(held[row])
                    .arg(shown, written, rows.value(0).value(column))
                    .toStdString();
        }
        return {};
    }

    // While recording, the keep button and the current cell stand at the row the next keep goes
    // into.
    std::string KeepButtonAtTheNextRow()
    {
        SpectrometerTableRowWidgets* widgets = View()->RowWidgets();
        SpectrometerTableKeepWidget* keep = widgets ? widgets->KeepWidget() : nullptr;
        SpectrometerTable* known = View()->KnownTable();
        if (!Controller()->IsRecording() || !keep || keep->IsHidden() || keep->Table() != known)
            return {};
        const QVector<ZData::SamplingTarget> targets =
            ZDataRepository::Instance()->GetRunState().manualSamplingTargets;
        const int row = targets.isEmpty() ? -1 : targets.front().index;
        QRectF band;
        if (row < 0 || !known->GetRowRect(row, band))
            return "no row for the next keep";
        const int current = known->Content()->CurrentCell().row;
        if (keep->Row() != row || current != row || keep->pos().y() != band.top())
            return QStringLiteral("the next keep goes into row %1; the button acts on row %2 at "
                                  "y %3 (the row's top is %4), the current cell is in row %5")
                .arg(row)
                .arg(keep->Row())
                .arg(keep->pos().y())
                .arg(band.top())
                .arg(current)
                .toStdString();
        return {};
    }

    // A reading not kept is drawn as live (the newest alone, while recording), never as a standard
    // in the standards' colour, at a row that holds no kept reading.
    std::string NoStandardWithoutAKeptReading()
    {
        SpectrometerView* view = View();
        SpectrometerTwoDimensionDataRender* renderer = view->MainGraph()->CurrentRunRenderer();
        if (!renderer || !renderer->isVisible() || !renderer->GetXAxis() || !renderer->GetYAxis())
            return {};
        QVector<QPointF> notKept = DrawnPoints(view, true);
        QVector<QPointF> spared = Points(TableStandards());
        std::optional<QPointF> newest;
        if (Controller()->IsRecording() && !notKept.isEmpty()) {
            newest = notKept.last();
            spared.append(notKept.takeLast());
        }
        QGraphicsScene* scene = renderer->scene();
        const QRectF shown = scene->sceneRect();
        QImage image(shown.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            scene->render(&painter, QRectF(image.rect()), shown);
        }
        // The live reading's orange stands on the graph while recording alone, and there only
        // where the live reading is: never on a reading kept.
        const QRect data =
            renderer->sceneBoundingRect().translated(-shown.topLeft()).toAlignedRect();
        const QColor live(QStringLiteral("darkorange"));
        if (Controller()->IsRecording()) {
            const auto pixelOf = [&](const QPointF& value) {
                return renderer->mapToScene(
                    QPointF(renderer->GetXAxis()->ValueToPixel(value.x()),
                            renderer->GetYAxis()->ValueToPixel(value.y())));
            };
            const QRectF inset = view->InsetGraph() && view->InsetGraph()->isVisible()
                                     ? view->InsetGraph()->sceneBoundingRect()
                                     : QRectF();
            const std::optional<QPointF> reading =
                newest ? std::optional<QPointF>(pixelOf(*newest) - shown.topLeft())
                       : std::nullopt;
            for (int y = data.top(); y <= data.bottom(); ++y)
                for (int x = data.left(); x <= data.right(); ++x) {
                    if (!image.rect().contains(x, y) || QColor(image.pixel(x, y)) != live ||
                        inset.contains(QPointF(x, y) + shown.topLeft()))
                        continue;
                    if (reading && std::abs(reading->x() - x) <= 8 &&
                        std::abs(reading->y() - y) <= 8)
                        continue;
                    return QStringLiteral("a live reading drawn at %1, %2 where the recording "
                                          "shows none (%3)")
                        .arg(x)
                        .arg(y)
                        .arg(reading ? QStringLiteral("the live reading is at %1, %2")
                                           .arg(reading->x())
                                           .arg(reading->y())
                                     : QStringLiteral("no live reading"))
                        .toStdString();
                }
        }
        if (!Controller()->IsRecording())
            for (int y = data.top(); y <= data.bottom(); ++y)
                for (int x = data.left(); x <= data.right(); ++x)
                    if (image.rect().contains(x, y) && QColor(image.pixel(x, y)) == live) {
                        QString seen;
                        for (QGraphicsItem* item : scene->items(QPointF(x, y) + shown.topLeft()))
                            seen += QString::fromLatin1(typeid(*item).name()) + QLatin1Char(' ');
                        return QStringLiteral("a live reading drawn at %1, %2 after the "
                                              "recording: %3")
                            .arg(x)
                            .arg(y)
                            .arg(seen)
                            .toStdString();
                    }
        if (notKept.isEmpty())
            return {};
        const auto pixel = [&](const QPointF& value) {
            return renderer->mapToScene(QPointF(renderer->GetXAxis()->ValueToPixel(value.x()),
                                                renderer->GetYAxis()->ValueToPixel(value.y())));
        };
        const QColor standards = renderer->GetEffectiveColor();
        const QRectF area = renderer->sceneBoundingRect().adjusted(4, 4, -4, -4);
        for (const QPointF& reading : qAsConst(notKept)) {
            const QPointF at = pixel(reading);
            const bool apart = std::none_of(spared.begin(), spared.end(), [&](const QPointF& p) {
                const QPointF d = pixel(p) - at;
                return std::abs(d.x()) < 10 && std::abs(d.y()) < 10;
            });
            if (!apart || !area.contains(at))
                continue;
            if (PixelsOfColourNear(image, (at - shown.topLeft()).toPoint(), standards, 1, 1) > 0)
                return QStringLiteral("a reading not kept, (%1, %2), is drawn as a standard")
                    .arg(reading.x())
                    .arg(reading.y())
                    .toStdString();
        }
        return {};
    }

    // The line Export Data writes beside the table is the solution's, to the six decimals the
    // line fields show, not cut to three.
    std::string ExportedLineWhole()
    {
        double slope = 0.0;
        double intercept = 0.0;
        auto source = SpectrometerTypes::NoSlopeIntercept;
        if (Controller()->IsRecording() ||
            !Controller()->GetSolutionRunSlopeAndIntercept(m_solution, slope, intercept, source) ||
            source != SpectrometerTypes::SlopeInterceptFromFit)
            return {};
        const QList<QStringList> rows =
            ExportShownPage(QStringLiteral("line-%1.csv").arg(++m_exports));
        for (const auto& [id, value] :
             {std::pair<int, double>{STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL, slope},
              {STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL, intercept}}) {
            const QString name = ZResourceManager::GetString(id);
            QString written;
            for (const QStringList& row : rows) {
                if (const int at = row.indexOf(name); at >= 0)
                    written = row.value(at + 1);
            }
            bool number = false;
            const double read = written.toDouble(&number);
            // Six decimals, of the mantissa where the value is written with a power of ten.
            if (!number || std::abs(read - value) > 5.01e-7 * std::max(1.0, std::abs(value)))
                return (name + QStringLiteral(" exported \"%1\", the line's is %2")
                                   .arg(written)
                                   .arg(value, 0, 'g', 12))
                    .toStdString();
        }
        return {};
    }

    // The fit's box shows each of its texts whole, whatever refit came before.
    std::string FitBoxWhole()
    {
        SpecLinearCurveFit* fit = ShownFit();
        SpectrometerLinearFitAnnotation* box = fit ? fit->Annotation() : nullptr;
        if (!box || !box->MainBox()->isVisible())
            return {};
        // The formula reads as a product of the slope and the concentration.
        const QString formula = QStringLiteral("m\u00B7%1+b")
                                    .arg(StringText(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME));
        const QString shown =
            box->Content() && box->Content()->ExpressionLabel() ? box->Content()->ExpressionLabel()->Text()
                                                              : QString();
        if (shown != formula)
            return "the box's formula reads \"" + shown.toStdString() + "\"";
        return TestSupport::CutTextElements(box->MainBox());
    }

    // After the recording the window itself, as the screen holds it, shows no live reading on
    // the graph: a scene drawn afresh into a picture would not show a stale one.
    std::string NoLiveReadingOnScreenAfterTheRecording()
    {
        SpectrometerView* view = View();
        SpectrometerTwoDimensionDataRender* renderer = view->MainGraph()->CurrentRunRenderer();
        if (Controller()->IsRecording() || !renderer || !view->isVisible())
            return {};
        const QImage screen =
            Window()->windowHandle()->screen()->grabWindow(Window()->winId()).toImage();
        const QRect area = view->mapFromScene(renderer->sceneBoundingRect()).boundingRect();
        const QRect shown(view->viewport()->mapTo(Window(), area.topLeft()), area.size());
        const QColor live(QStringLiteral("darkorange"));
        for (int y = shown.top(); y <= shown.bottom(); ++y)
            for (int x = shown.left(); x <= shown.right(); ++x)
                if (screen.rect().contains(x, y) && QColor(screen.pixel(x, y)) == live)
                    return QStringLiteral("the window shows a live reading at %1, %2 after the "
                                          "recording")
                        .arg(x)
                        .arg(y)
                        .toStdString();
        return {};
    }

    // The fit button is pressed when, and only when, the graph draws a fit of the solution's
    // standards.
    std::string FitButtonSaysWhatIsDrawn()
    {
        const bool pressed = Window()->DisplayTools()->LinearFitButton()->isChecked();
        const bool drawn = ShownFit() != nullptr;
        if (pressed == drawn)
            return {};
        return pressed ? "the fit button is pressed, and no fit is drawn"
                       : "a fit is drawn, and its button is not pressed";
    }

    // The line Time's fields show is the line Time's concentrations are computed with, in
    // whatever order it was typed: the line of Time's solution (1 and 0 while it has none of
    // its own), every Time run of it computed with that line, and Time's export writing it.
    std::string TimeLineShownIsUsed()
    {
        SpectrometerTabPage* time = Tab(SpectrometerTypes::TimePage, 0);
        LineFitTool* fields = time->PageTools()->FitTool();
        double slope = 0.0;
        double intercept = 0.0;
        if (!fields->ReadSlopeIntercept(slope, intercept))
            return "Time's line fields hold no line: \"" +
                   fields->SlopeEdit()->text().toStdString() + "\", \"" +
                   fields->InterceptEdit()->text().toStdString() + "\"";
        ZData::ZRunNumber solution = 0;
        // Without a solution no concentration is computed yet: the fields keep what was typed
        // for the solution to come, and the solution Time takes uses it, as checked from then
        // on.
        if (!time->GetSolutionRun(solution)) {
            if (!m_lineBeforeTheSolution || (slope == m_lineBeforeTheSolution->first &&
                                             intercept == m_lineBeforeTheSolution->second))
                return {};
            return QStringLiteral("Time shows m %1 b %2; m %3 b %4 was typed for the solution "
                                  "to come")
                .arg(slope)
                .arg(intercept)
                .arg(m_lineBeforeTheSolution->first)
                .arg(m_lineBeforeTheSolution->second)
                .toStdString();
        }
        m_lineBeforeTheSolution.reset();
        double usedSlope = 1.0;
        double usedIntercept = 0.0;
        auto source = SpectrometerTypes::NoSlopeIntercept;
        Controller()->GetSolutionRunSlopeAndIntercept(solution, usedSlope, usedIntercept, source);
        // The fields show six decimals.
        const auto shows = [](double shown, double used) {
            return std::abs(shown - used) <= 5.01e-7 * std::max(1.0, std::abs(used));
        };
        if (!shows(slope, usedSlope) || !shows(intercept, usedIntercept))
            return QStringLiteral("Time shows m %1 b %2; solution %3 is computed with m %4 b %5")
                .arg(slope)
                .arg(intercept)
                .arg(solution)
                .arg(usedSlope)
                .arg(usedIntercept)
                .toStdString();
        QVector<ZData::ZRunNumber> runs;
        QVector<ZDataToken> tokens;
        if (Controller()->GetConcentrationCalculations(solution, runs, tokens)) {
            for (int index = 0; index < runs.size(); ++index) {
                const QVector<double> concentrations = DataSetValues(tokens[index]);
                const QVector<double> absorbances =
                    RunValues(Controller()->AbsorbanceID(), runs[index]);
                if (concentrations.size() != absorbances.size())
                    return QStringLiteral("Time run %1: %2 concentrations for %3 absorbances")
                        .arg(runs[index])
                        .arg(concentrations.size())
                        .arg(absorbances.size())
                        .toStdString();
                for (int i = 0; i < absorbances.size(); ++i)
                    if (!Agrees(concentrations[i], (absorbances[i] - intercept) / slope, 1e-5,
                                1e-6))
                        return QStringLiteral("Time run %1 point %2: A %3 gives c %4 beside the "
                                              "line shown, m %5 b %6")
                            .arg(runs[index])
                            .arg(i)
                            .arg(absorbances[i])
                            .arg(concentrations[i])
                            .arg(slope)
                            .arg(intercept)
                            .toStdString();
            }
        }
        if (!m_justRecordedOnTime || Controller()->IsRecording())
            return {};
        ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
        const QList<QStringList> rows =
            ExportShownPage(QStringLiteral("time-%1.csv").arg(++m_exports));
        ShowConcentration();
        for (const auto& [id, value] :
             {std::pair<int, double>{STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL, slope},
              {STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL, intercept}}) {
            const QString name = ZResourceManager::GetString(id);
            QString written;
            for (const QStringList& row : rows)
                if (const int at = row.indexOf(name); at >= 0)
                    written = row.value(at + 1);
            if (!shows(written.toDouble(), value))
                return (name + QStringLiteral(" exported from Time \"%1\", Time shows %2")
                                   .arg(written)
                                   .arg(value))
                    .toStdString();
        }
        return {};
    }

    // Standards that give no line (too few, all at one concentration, or a line past the figures
    // the program takes) leave their solution without the line of their fit: it computes with
    // the default line, as before any fit, and Time shows that line for the user to edit. Time's
    // concentrations, its export and the reopened document follow the line in force ("Time's
    // line as shown is the line used").
    std::string NoFitLineWithoutALine()
    {
        if (LeastSquaresOf(TableStandards()).usable)
            return {};
        double slope = 1.0;
        double intercept = 0.0;
        auto source = SpectrometerTypes::NoSlopeIntercept;
        if (!Controller()->GetSolutionRunSlopeAndIntercept(m_solution, slope, intercept, source) ||
            source == SpectrometerTypes::SlopeInterceptEntered)
            return {};
        if (source != SpectrometerTypes::NoSlopeIntercept || slope != 1.0 || intercept != 0.0)
            return QStringLiteral("solution %1 computes with m %2 b %3 (source %4) though its "
                                  "standards give no line")
                .arg(m_solution)
                .arg(slope, 0, 'g', 10)
                .arg(intercept, 0, 'g', 10)
                .arg(source)
                .toStdString();
        SpectrometerTabPage* time = Tab(SpectrometerTypes::TimePage, 0);
        ZData::ZRunNumber shown = 0;
        if (!time->GetSolutionRun(shown) || shown != m_solution)
            return {};
        LineFitTool* fields = time->PageTools()->FitTool();
        if (!fields->SlopeEdit()->isEnabled() || !fields->InterceptEdit()->isEnabled() ||
            fields->HintLabel()->isHidden() || !fields->AnalyzedLabel()->isHidden())
            return std::string("Time shows the default line as a fit's: the fields ") +
                   (fields->SlopeEdit()->isEnabled() ? "editable" : "greyed") + ", \"" +
                   (fields->AnalyzedLabel()->isHidden() ? fields->HintLabel()->text()
                                                        : fields->AnalyzedLabel()->text())
                       .toStdString() +
                   "\"";
        return {};
    }

    // Each solution's wavelength marker stands at its own wavelength, and a solution without
    // one shows none: on Analyze Solution's curves, in its tools, and in Concentration's inset.
    std::string OwnWavelengthShown()
    {
        ZData::IDataParameterControl* parameters = ZDataRepository::ParameterControl();
        const auto wavelengthOf = [&](ZData::ZRunNumber run) {
            double nm = -1.0;
            return run != 0 && Controller()->GetWavelength(run, nm) ? nm : -1.0;
        };
        // A wavelength chosen before any solution is the first solution's.
        if (m_wavelengthBeforeTheSolution && !m_solutionsInOrder.isEmpty()) {
            const double first = wavelengthOf(m_solutionsInOrder.front());
            if (std::abs(first - *m_wavelengthBeforeTheSolution) > 0.05)
                return QStringLiteral("%1 nm was chosen before the first solution, which has %2")
                    .arg(*m_wavelengthBeforeTheSolution)
                    .arg(first)
                    .toStdString();
        }
        for (SpectrometerRenderSet* set :
             SolutionView()->MainGraph()->GetPlotArea()->SpectrumRenderSets())
            for (SpectrometerTwoDimensionDataRender* curve : set->SpectrumRenderers()) {
                SpecSingleValueRenderer* marker = curve->GetMarker();
                if (!curve->ShowRenderer || !marker || !marker->isVisible())
                    continue;
                const ZData::ZRunNumber run =
                    parameters->GetRunNumber(curve->GetDataToken().DataSetID());
                const double own = wavelengthOf(run);
                if (own < 0 || std::abs(marker->GetValue().ToDouble() - own) > 0.05)
                    return QStringLiteral("solution %1 (its wavelength %2) is drawn with a "
                                          "marker at %3 nm")
                        .arg(run)
                        .arg(own)
                        .arg(marker->GetValue().ToDouble())
                        .toStdString();
            }
        int active = 0;
        if (SolutionView()->GetCurrentRunNumber(active) && active > 0) {
            const double own = wavelengthOf(ZData::ZRunNumber(active));
            const double shown = Tab(SpectrometerTypes::AnalyzeSolutionPage, 0)
                                     ->PageTools()
                                     ->WavelengthTool()
                                     ->Wavelength();
            if (std::abs(shown - own) > 0.05)
                return QStringLiteral("the tools show %1 nm for solution %2 of %3 nm")
                    .arg(shown)
                    .arg(active)
                    .arg(own)
                    .toStdString();
        }
        SpectrometerPlotArea* inset =
            View()->InsetGraph() ? View()->InsetGraph()->GetPlotArea() : nullptr;
        SpecSingleValueRenderer* marker = inset ? inset->GetValueMarker() : nullptr;
        if (marker && marker->isVisible()) {
            const double own = wavelengthOf(View()->AnalysisRun());
            if (own < 0 || std::abs(marker->GetValue().ToDouble() - own) > 0.05)
                return QStringLiteral("Concentration's inset marks %1 nm for solution %2 of %3")
                    .arg(marker->GetValue().ToDouble())
                    .arg(View()->AnalysisRun())
                    .arg(own)
                    .toStdString();
        }
        return {};
    }

    // Every read-out box of every page and tab (the coordinates tools, Time's value box) shows,
    // beside each quantity, a value that a run holds at the box's point, or "---": never the
    // height of its own marker over no data, nor a value of a run since deleted or hidden.
    std::string ReadOutsShowWhatIsHeld()
    {
        const QString missing = StringText(STR_COORDINATE_TOOL_INVALID_VALUE_TEXT);
        const int pages[][2] = {
            {SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab},
            {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab},
            {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence405Tab},
            {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab},
            {SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab},
            {SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence500Tab},
        };
        for (const auto& [page, tab] : pages) {
            ISpectrometerPage* shown = Pages()->PageOrTab(page, tab);
            auto* container = shown ? dynamic_cast<SpectrometerView*>(shown->GetDisplayContainer())
                                    : nullptr;
            if (!container)
                continue;
            for (SpectrometerLineGraph* graph : {container->MainGraph(), container->InsetGraph()}) {
                if (!graph)
                    continue;
                for (ZGraphTool* each : graph->ToolList()) {
                    auto* tool = qobject_cast<SpecCoordinatesTool*>(each);
                    if (!tool || !tool->isVisible())
                        continue;
                    const QStringList lines = tool->ReadOutLines();
                    // The first line names where the box reads: the point it stands on, or,
                    // standing on none, where its marker is.
                    const QString at = ShownIndependentValue(lines.value(0),
                                                             tool->IsExpandedFormat());
                    const std::optional<Place> where = WhereItReads(tool);
                    if (!at.isEmpty() && at != missing &&
                        (!where || !ShowsToItsDigits(at, where->x, where->slack)))
                        return QStringLiteral("page %1 tab %2: the read-out says \"%3\" where it "
                                              "stands at %4")
                            .arg(page)
                            .arg(tab)
                            .arg(lines.value(0))
                            .arg(where ? QString::number(where->x) : QStringLiteral("nothing"))
                            .toStdString();
                    // A fluorescence tab reads fluorescence, whatever the sensor calls it.
                    const QString fluorescence =
                        StringText(STR_DATA_SOURCE_FLUORESCENCE_SYMBOL_NAME) + QLatin1Char(':');
                    if (tab != SpectrometerTypes::AbsorbanceTransmittanceTab &&
                        tab != SpectrometerTypes::NoTab && tool->IsExpandedFormat() &&
                        !lines.value(1).startsWith(fluorescence))
                        return QStringLiteral("page %1 tab %2: the read-out says \"%3\"")
                            .arg(page)
                            .arg(tab)
                            .arg(lines.value(1))
                            .toStdString();
                    // On Time, where no time is typed, the first line names the time the
                    // marker stands at (the point read, else where the marker was left), or
                    // "---". Elsewhere it is the wavelength typed, or only the symbol.
                    if (tool->IsExpandedFormat() && page == SpectrometerTypes::TimePage) {
                        const QString named = ShownReadOutValue(lines.value(0), true);
                        double markerAt = 0.0;
                        double spare = 0.0;
                        if (!named.isEmpty() && named != missing &&
                            !NamesWhereItStands(tool, named, markerAt, spare))
                            return QStringLiteral("page %1 tab %2: the read-out names \"%3\" "
                                                  "with its marker at %4 (to %5)")
                                .arg(page)
                                .arg(tab)
                                .arg(lines.value(0))
                                .arg(markerAt)
                                .arg(spare)
                                .toStdString();
                    }
                    // The rest read the point.
                    for (int line = tool->IsExpandedFormat() ? 1 : 0; line < lines.size();
                         ++line) {
                        const QString value = ShownReadOutValue(lines[line],
                                                                tool->IsExpandedFormat());
                        if (value == missing || HeldAtThePoint(tool, value))
                            continue;
                        return QStringLiteral("page %1 tab %2: the read-out shows \"%3\" where "
                                              "its run holds %4")
                            .arg(page)
                            .arg(tab)
                            .arg(lines[line])
                            .arg(HeldText(tool))
                            .toStdString();
                    }
                }
            }
        }
        return {};
    }
    // The value of a read-out's line: "A: 0.512 AU" in the expanded format, "520.0 nm, 0.512 AU"
    // in the compact one.
    static QString ShownReadOutValue(const QString& line, bool expanded)
    {
        const QString value = expanded ? line.section(QStringLiteral(": "), 1)
                                       : line.section(QStringLiteral(", "), 1);
        return value.section(QLatin1Char(' '), 0, 0);
    }
    // The x of a read-out's first line: "C: 0.300 mol/L" in the expanded format, "520.0 nm,
    // 0.512 AU" in the compact one; empty when the line is the entry line's label alone ("λ:").
    static QString ShownIndependentValue(const QString& line, bool expanded)
    {
        const QString value = expanded ? line.section(QStringLiteral(": "), 1) : line;
        return value.section(QLatin1Char(' '), 0, 0).trimmed();
    }
    // Where a box reads: the x of the point it stands on (as its run holds it), or, on none, the
    // x its marker stands at, which a window laid out again may move by a pixel.
    struct Place {
        double x;
        double slack;
    };
    static std::optional<Place> WhereItReads(SpecCoordinatesTool* tool)
    {
        if (tool->IsAssociatedWithData()) {
            auto* points = dynamic_cast<ZData::IDataBundle2D*>(tool->Bundle());
            ZDataValue x;
            ZDataValue y;
            if (points && points->GetPoint(tool->PointIndex(), x, y) == 0)
                return Place{x.ToDouble(), 0.0};
            return Place{tool->Point().x(), 0.0};
        }
        // A free marker pushed against an edge (a shorter run's axis leaves its place out of
        // sight) reads at the place it was given, which it comes back to.
        double own = 0.0;
        if (tool->PushedMarkerOwnX(own))
            return Place{own, 0.0};
        auto* area = dynamic_cast<SpectrometerPlotArea*>(tool->GetPlotArea());
        ZSmartToolBox* marker = tool->Marker();
        if (!area || !marker)
            return std::nullopt;
        const auto xAt = [&](const QPointF& scenePoint) {
            QVector<double> values;
            QStringList units;
            double x = 0.0;
            QString xName;
            area->GetAxisValuesAt(scenePoint, values, units, x, xName);
            return x;
        };
        const QPointF centre = marker->mapToScene(marker->rect().center());
        const double x = xAt(centre);
        return Place{x, std::abs(xAt(centre + QPointF(1, 0)) - x)};
    }
    // Whether a number shown with its decimals is the value to those decimals, give or take the
    // slack.
    static bool ShowsToItsDigits(const QString& shown, double value, double slack = 0.0)
    {
        bool invalid = true;
        const double read = ZNumberFormatter::ParseNumber(shown, &invalid);
        if (invalid)
            return false;
        const int point = shown.indexOf(ZNumberFormatter::GetDecimalPoint());
        const int decimals = point < 0 ? 0 : shown.size() - point - 1;
        return std::abs(read - value) <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + slack +
                                              1e-12 * std::abs(value);
    }
    // Whether the text is the x the tool's marker stands at: the x of the point it reads, or,
    // on no point, where its marker's middle stands on the x axis, to two pixels (a marker
    // brought back with its document is pinned to the x it saved, its box laid on whole
    // pixels), or, pushed against an edge, the place it was given. `at` and `spare` are that x
    // and how far from it the text may be.
    static bool NamesWhereItStands(SpecCoordinatesTool* tool, const QString& text, double& at,
                                   double& spare)
    {
        bool invalid = true;
        const double named = ZNumberFormatter::ParseNumber(text, &invalid);
        ZSmartToolBox* marker = tool->Marker();
        ZPlotArea* plotArea = tool->GetPlotArea();
        ZLinearAxis* x = plotArea ? plotArea->GetIndependentAxis() : nullptr;
        if (invalid || !x)
            return false;
        // The value shown rounded to three decimals.
        spare = 0.0005 + 1e-9 * std::abs(named);
        double own = 0.0;
        if (tool->IsAssociatedWithData()) {
            at = tool->Point().x();
        } else if (tool->PushedMarkerOwnX(own)) {
            // Pushed against an edge, it names the place it was given.
            at = own;
        } else if (marker && marker->parentItem()) {
            const double middle = marker->mapToParent(marker->rect().center()).x();
            at = x->PixelToValue(middle);
            spare += std::abs(x->PixelToValue(middle + 2.0) - at);
        } else {
            return false;
        }
        return std::abs(named - at) <= spare;
    }
    // Whether the run the tool reads holds a point at the tool's x whose value shows as the text.
    static bool HeldAtThePoint(SpecCoordinatesTool* tool, const QString& text)
    {
        auto* points = dynamic_cast<ZData::IDataBundle2D*>(tool->Bundle());
        bool invalid = true;
        const double shown = ZNumberFormatter::ParseNumber(text, &invalid);
        if (!points || invalid || !tool->IsAssociatedWithData())
            return false;
        for (int i = 0; i < int(points->GetCount()); ++i) {
            ZDataValue x;
            ZDataValue y;
            if (points->GetPoint(i, x, y) == 0 && x.ToDouble() == tool->Point().x() &&
                std::abs(y.ToDouble() - shown) <= 0.0005 + 1e-9 * std::abs(shown))
                return true;
        }
        return false;
    }
    static QString HeldText(SpecCoordinatesTool* tool)
    {
        auto* points = dynamic_cast<ZData::IDataBundle2D*>(tool->Bundle());
        if (!points || !tool->IsAssociatedWithData())
            return QStringLiteral("nothing (the tool is on no run)");
        ZDataValue x;
        ZDataValue y;
        if (points->GetPoint(tool->PointIndex(), x, y) != 0)
            return QStringLiteral("no point %1").arg(tool->PointIndex());
        return QStringLiteral("%1 at %2").arg(y.ToDouble()).arg(x.ToDouble());
    }

    // Every page shows the active solution when it is next shown: Analyze Solution (the
    // solution it is to take up, else the one its legend shows), Concentration and Time once the
    // solution has its wavelength, and neither of these is marked as waiting for one. Read
    // without showing a page, since showing Analyze Solution makes what it shows the active one,
    // apart from right after an open, when the user looks at it. Taken once.
    std::string EveryPageShowsTheActiveSolution()
    {
        if (Controller()->IsRecording())
            return {};
        std::string seen;
        const auto note = [&](const QString& what) {
            seen += (seen.empty() ? "" : "; ") + what.toStdString();
        };
        const auto shownOn = [&](int page) {
            ZData::ZRunNumber run = Tab(page, 0)->PendingSolutionRun();
            int current = 0;
            if (run == 0 && page == SpectrometerTypes::AnalyzeSolutionPage)
                run = SolutionView()->GetCurrentRunNumber(current) && current > 0
                          ? ZData::ZRunNumber(current)
                          : 0;
            else if (run == 0)
                Tab(page, 0)->GetSolutionRun(run);
            return run;
        };
        ZData::ZRunNumber onSolutionPage = shownOn(SpectrometerTypes::AnalyzeSolutionPage);
        // Right after an open the user looks at Analyze Solution itself: the page then shows
        // what it restored.
        if (m_justOpened) {
            ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                    SpectrometerTypes::AbsorbanceTransmittanceTab);
            int current = 0;
            onSolutionPage = SolutionView()->GetCurrentRunNumber(current) && current > 0
                                 ? ZData::ZRunNumber(current)
                                 : 0;
            ShowConcentration();
        }
        if (onSolutionPage != m_solution)
            note(QStringLiteral("Analyze Solution shows solution %1, the active one is %2")
                     .arg(onSolutionPage)
                     .arg(m_solution));
        const ZData::ZRunNumber active = Pages()->SolutionRun();
        if (m_solution != 0 && active != m_solution)
            note(QStringLiteral("the pages' active solution is %1, the user's %2")
                     .arg(active)
                     .arg(m_solution));
        double nm = -1.0;
        if (m_solution == 0 || !Controller()->GetWavelength(m_solution, nm))
            return seen;
        for (const int page : {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::TimePage}) {
            const ZData::ZRunNumber analysed = shownOn(page);
            if (analysed != m_solution)
                note(QStringLiteral("page %1 analyses solution %2, the active one is %3")
                         .arg(page)
                         .arg(analysed)
                         .arg(m_solution));
        }
        SpectrometerMainTools* tools = Window()->MainTools();
        if (tools->ConcentrationMark()->isVisible() || tools->TimeMark()->isVisible())
            note(QStringLiteral("a page is marked as waiting for a wavelength that solution %1 "
                                "has")
                     .arg(m_solution));
        return seen;
    }

    // The run picker names the solution Concentration shows, as its tab's title does.
    std::string PickerNamesTheSolution()
    {
        ZData::ZRunNumber solution = 0;
        if (!Tab(SpectrometerTypes::ConcentrationPage, 0)->GetSolutionRun(solution))
            return {};
        SpectrometerRunItemPickerTool* picker = Window()->DisplayTools()->RunPicker();
        QString name;
        if (!Controller()->GetRunName(solution, SpectrometerTypes::AbsorbanceSpectrum,
                                      SpectrometerTypes::SolutionRunType, name))
            return "the solution has no name";
        QString page;
        QString tab;
        Tab(SpectrometerTypes::ConcentrationPage, 0)->GetTitles(page, tab);
        const QString shown = picker->Button()->text().replace(QStringLiteral("&&"), "&");
        if (picker->SelectedRun() != solution || shown != name || !tab.endsWith(name))
            return QStringLiteral("Concentration shows solution %1 \"%2\"; the picker holds %3 "
                                  "\"%4\", the tab reads \"%5\"")
                .arg(solution)
                .arg(name, QString::number(picker->SelectedRun()), shown, tab)
                .toStdString();
        return {};
    }

    ZData::ZRunNumber m_solution = 0;
    QMap<int, double> m_typed;
    QMap<int, double> m_typedBeforeAnySolution;
    // The unknowns' concentrations typed for the solution, by row.
    QMap<int, double> m_unknownsTyped;
    // The reading each keep of the solution's standards put into its row.
    QMap<int, double> m_readingsKept;
    QMap<ZData::ZRunNumber, TypedLine> m_linesTyped;
    QMap<ZData::ZRunNumber, SolutionSteps> m_stepsOf;
    QVector<ZData::ZRunNumber> m_solutionsInOrder;
    // The newest solution recorded on Analyze Solution.
    ZData::ZRunNumber m_recorded = 0;
    // A line typed on Time while it had no solution, until it has one.
    std::optional<std::pair<double, double>> m_lineBeforeTheSolution;
    // A wavelength chosen on Analyze Solution before any solution was recorded.
    std::optional<double> m_wavelengthBeforeTheSolution;
    // Whether the user's steps since the experiment was opened changed it.
    bool m_changed = true;
    bool m_justRecordedOnTime = false;
    bool m_justOpened = false;
    int m_keptRows = 0;
    // What the cuvette holds.
    double m_cuvette = 0.0;
    QVector<ZData::ZRunNumber> m_timeRuns;
    int m_saves = 0;
    int m_exports = 0;
};

std::vector<ConcentrationAgreements::NamedAgreement> ConcentrationAgreements::Agreements()
{
    return {
        {"the changed mark as a user expects", &ConcentrationAgreements::ChangedMarkAsExpected},
        {"table = drawn points = the fits' input", &ConcentrationAgreements::TableDrawnAndFitted},
        {"the solution's line and the box = least squares of the table",
         &ConcentrationAgreements::LineOfTheTable},
        {"the line drawn where its box says", &ConcentrationAgreements::LineWhereTheBoxSays},
        {"the exported file = the table", &ConcentrationAgreements::ExportedIsTheTable},
        {"Time's concentration = (A - b) / m", &ConcentrationAgreements::TimeConcentrations},
        {"Time's runs drawn whole", &ConcentrationAgreements::TimeRunsDrawnWhole},
        {"the live reading beside the standards", &ConcentrationAgreements::LiveReadingDrawn},
        {"the live reading in the inset", &ConcentrationAgreements::LiveReadingInTheInset},
        {"Time's caption names what Time draws", &ConcentrationAgreements::TimeNamesWhatItDraws,
         true},
        {"the concentrations typed are the table's",
         &ConcentrationAgreements::TypedConcentrationsHeld},
        {"every reading kept stays in its row", &ConcentrationAgreements::KeptReadingsHeld},
        {"a line typed on Time stays until the standards give another",
         &ConcentrationAgreements::TypedLineStays},
        {"the unknowns shown are the table's and the export's",
         &ConcentrationAgreements::UnknownsShownAreHeld},
        {"the keep button at the next keep's row",
         &ConcentrationAgreements::KeepButtonAtTheNextRow},
        {"no standard drawn without a kept reading",
         &ConcentrationAgreements::NoStandardWithoutAKeptReading},
        {"no live reading on screen after the recording",
         &ConcentrationAgreements::NoLiveReadingOnScreenAfterTheRecording},
        {"the exported line = the solution's line", &ConcentrationAgreements::ExportedLineWhole},
        {"the fit's box shows its texts whole", &ConcentrationAgreements::FitBoxWhole},
        {"the fit button says whether a fit is drawn",
         &ConcentrationAgreements::FitButtonSaysWhatIsDrawn},
        {"Time's line as shown is the line used", &ConcentrationAgreements::TimeLineShownIsUsed},
        {"no fit's line where the standards give none",
         &ConcentrationAgreements::NoFitLineWithoutALine},
        {"each solution's own wavelength shown", &ConcentrationAgreements::OwnWavelengthShown},
        {"the run picker names the solution shown",
         &ConcentrationAgreements::PickerNamesTheSolution},
        {"every read-out shows a value held or \"---\"",
         &ConcentrationAgreements::ReadOutsShowWhatIsHeld},
        {"every page shows the active solution",
         &ConcentrationAgreements::EveryPageShowsTheActiveSolution, true},
    };
}

class ConcentrationAgreementScenarios : public ConcentrationAgreements,
                                        public testing::WithParamInterface<UserWay> {};

TEST_P(ConcentrationAgreementScenarios, EveryPlaceAStandardShowsAgreesAfterEveryStep)
{
    Run(GetParam());
}

const UserWay kUserWays[] = {
    // Concentrations of the user's own, falling down the rows, typed before anything is kept; a
    // Time run shown as concentration, and a second one in the reopened document after every page
    // was looked at.
    {"typed before keeping",
     SolutionWay::WavelengthWhileRecording,
     {TypeInto(0, "1.5"), TypeInto(1, "1.0"), TypeInto(2, "0.5"), TypeInto(3, "0.25"),
      KeepAbsorbances({1.2, 0.85, 0.45, 0.25}), Simply(UserStep::ShowFit), TimeRunAt(0.6),
      Simply(UserStep::Reopen), Simply(UserStep::ShowPages), TimeRunAt(0.45), TypeInto(3, "0.1"),
      ResizeTo(1024, 768)}},
    // The defaults kept, then corrected one by one with the fit shown, a Time run after either
    // correction, in a reopened document and after Save As.
    {"typed after keeping",
     SolutionWay::PickedInRunPicker,
     {Simply(UserStep::ReadOutsOn), KeepAbsorbances({0.3, 0.55, 0.8}), Simply(UserStep::ShowFit),
      TypeInto(0, "0.25"), TimeRunAt(0.5), ReadingStandard(2), TypeInto(2, "0.9"),
      TimeRunAt(0.7), Simply(UserStep::Reopen),
      ResizeTo(1200, 800), Snapshot(), TypeInto(1, "0.5"), Simply(UserStep::SaveAs),
      Simply(UserStep::ShowPages), TypeInto(0, "0.1"), Snapshot()}},
    // Some rows typed, a standard kept and a note written, the document reopened and looked at,
    // the note gone on with, the rest kept with an unknown.
    {"kept in two sittings with an unknown",
     SolutionWay::WavelengthWhileRecording,
     {TypeInto(0, "0.05"), TypeInto(1, "0.15"), KeepAbsorbances({0.1, 0.2}),
      NoteWords("First sitting"), Simply(UserStep::Reopen), Simply(UserStep::ShowPages),
      NoteWords(" and the second"), TypeInto(2, "0.35"), KeepAbsorbances({0.4}), KeepUnknownAt(0.3),
      Simply(UserStep::ShowFit), Snapshot(), Simply(UserStep::SaveAs), ResizeTo(1600, 1000),
      TimeRunAt(0.25)}},
    // Texts that are no concentration refused with a word, values held as typed, and a table
    // that gives no line until a value is corrected.
    {"refused and corrected",
     SolutionWay::PickedInRunPicker,
     {KeepAbsorbances({0.3, 0.55, 0.8}), Simply(UserStep::ShowFit), Refusing(1, "1,5"),
      Refusing(1, "2 mol/L"), Refusing(1, "abc"), Refusing(2, "1e300"), Refusing(0, "1e-300"),
      TypeInto(0, "1e-120"), TypeInto(0, "-0.5"), Clearing(1), Clearing(2), TypeInto(2, "0.9"),
      TypeInto(1, "0.6"), Simply(UserStep::Reopen), Refusing(1, "abc"), TypeInto(1, "2e-7")}},
    // Standards read while the recording goes on, the cuvette changed between them.
    {"read while recording",
     SolutionWay::WavelengthWhileRecording,
     {TypeInto(0, "0.3"), TypeInto(1, "0.1"), TypeInto(2, "0.7"), TypeInto(3, "0.5"),
      KeepRecording({0.45}), CuvetteAt(0.9), KeepRecording({0.2}), CuvetteAt(0.6),
      Simply(UserStep::ShowFit), KeepRecording({1.0}), CuvetteAt(0.35), Simply(UserStep::Stop),
      Simply(UserStep::Reopen), KeepRecording({0.8}), Simply(UserStep::Stop)}},
    // Time's concentrations first from a line typed on Time, two runs, then the line replaced by
    // the fit of standards kept afterwards, another line typed and a run in the reopened
    // document.
    {"a line typed on Time then replaced by a fit",
     SolutionWay::WavelengthWhileRecording,
     {LineOnTime(2, 0.1), TimeRunAt(0.5), TimeRunAt(0.9), KeepAbsorbances({0.3, 0.55}),
      Simply(UserStep::ShowFit), TimeRunAt(0.7), Simply(UserStep::Reopen), TimeRunAt(1.1),
      KeepAbsorbances({0.8}), ResizeTo(1024, 768)}},
    // Concentration looked at before anything was recorded and its standards typed there, the
    // solution recorded after; a Time run, and the document reopened.
    {"typed before the solution",
     SolutionWay::Later,
     {TypeInto(0, "0.25"), TypeInto(1, "0.45"), TypeInto(2, "0.65"), Simply(UserStep::Solution),
      KeepAbsorbances({0.3, 0.55, 0.8}), Simply(UserStep::ShowFit), TimeRunAt(0.6),
      Simply(UserStep::Reopen), TypeInto(3, "1.7")}},
    // The solution recorded first without its wavelength, standards typed while Concentration
    // waits for it, the wavelength given after; standards kept while the cuvette changes, a
    // reading typed over.
    {"typed while the solution waits for its wavelength",
     SolutionWay::Later,
     {Simply(UserStep::DyeAlone), TypeInto(0, "0.35"), TypeInto(1, "0.7"),
      Simply(UserStep::Wavelength), KeepRecording({0.4}), CuvetteAt(0.75), KeepRecording({0.7}),
      CuvetteAt(0.2), Simply(UserStep::Stop), Simply(UserStep::ShowFit), TypingReading(1, "0.5"),
      Simply(UserStep::Reopen)}},
    // An unknown kept before any standard, then the standards.
    {"an unknown kept first",
     SolutionWay::WavelengthWhileRecording,
     {KeepUnknownAt(0.55), TypeInto(0, "0.3"), KeepAbsorbances({0.4, 0.7}),
      Simply(UserStep::ShowFit), TypingReading(0, "0.5"), Simply(UserStep::Reopen)}},
    // Texts that would read as another number, or as none, refused with a word before and after
    // the standards are kept and the document reopened; the ways of writing one number taken.
    {"one number or a word",
     SolutionWay::WavelengthWhileRecording,
     {TypeInto(0, " 0.15"), Refusing(1, "."), Refusing(1, "-"), Refusing(1, "+"),
      Refusing(1, "e5"), KeepAbsorbances({0.2, 0.45, 0.7}), Simply(UserStep::ShowFit),
      Refusing(2, "1-2"), Refusing(1, "0.5 0.6"), Refusing(0, "1.6.0"), TypeInto(1, ".35"),
      TypeInto(2, "5e-1"), Simply(UserStep::Reopen), Refusing(2, "0.5 0.6"),
      TypeInto(2, "0.70000")}},
    // The README's road with Time's line typed first: the solution recorded next is computed
    // with it, on Time, in its export and in the reopened document.
    {"a line typed on Time then the solution",
     SolutionWay::Later,
     {LineBeforeTheSolution(1.25, 0.05), Simply(UserStep::Solution), TimeRunAt(0.675),
      Simply(UserStep::Reopen), TimeRunAt(0.3)}},
    // Time's line typed before there is any solution, kept by the document reopened before the
    // solution is recorded, and typed anew; the solution Time takes computes with that line
    // until the fit of its standards replaces it, and a second solution has a line of its own.
    {"a line typed on Time before any solution",
     SolutionWay::Later,
     {LineBeforeTheSolution(1.25, 0.05), Simply(UserStep::Reopen),
      LineBeforeTheSolution(1.5, 0.02), Simply(UserStep::Solution), Simply(UserStep::ShowPages),
      TimeRunAt(0.675), KeepAbsorbances({0.3, 0.55}), Simply(UserStep::ShowFit),
      Simply(UserStep::AnotherDye), Simply(UserStep::AnotherWavelength), TimeRunAt(0.4),
      Simply(UserStep::Reopen)}},
    // The analysis wavelength chosen before anything was recorded, the solution recorded
    // without choosing it again; its standards kept, the document reopened.
    {"a wavelength chosen before any solution",
     SolutionWay::Later,
     {Simply(UserStep::WavelengthFirst), Simply(UserStep::DyeAlone), TypeInto(0, "0.3"),
      RecordingWith(0.2), KeepRecording({0.2}), CuvetteAt(0.5), KeepRecording({0.5}),
      Simply(UserStep::Stop), Simply(UserStep::ShowFit), Simply(UserStep::Reopen)}},
    // A second and a third solution with no standards of their own beside one with a fit,
    // each recorded without its wavelength first; their first recordings keep at once, the
    // earlier solutions picked again, the first given a Time run and a standard more (into its
    // next row), and the document reopened.
    {"several solutions back and forth",
     SolutionWay::WavelengthWhileRecording,
     {TypeInto(0, "0.12"), TypeInto(1, "0.3"), KeepAbsorbances({0.074, 0.157}),
      Simply(UserStep::ShowFit), Simply(UserStep::AnotherDye),
      Simply(UserStep::AnotherWavelength), RecordingWith(0.4), KeepRecording({0.4}),
      CuvetteAt(0.6), KeepRecording({0.6}), Simply(UserStep::Stop), PickEarlierSolution(0),
      TimeRunAt(0.1), KeepAbsorbances({0.25}), Simply(UserStep::AnotherDye), Simply(UserStep::AnotherWavelength), PickEarlierSolution(1),
      Simply(UserStep::ShowFit), PickEarlierSolution(2), RecordingWith(0.25),
      Simply(UserStep::Stop), Simply(UserStep::Reopen), PickEarlierSolution(0),
      PickEarlierSolution(1)}},
    // Standards typed before the solution; each solution's unknown measured and its
    // concentration typed once two standards are kept (no sooner can it be), while recording and
    // after; a second and a third solution show none of the others' unknowns, the first its own
    // again, and the reopened document the same.
    {"unknowns of several solutions",
     SolutionWay::Later,
     {TypeInto(0, "0.2"), TypeInto(1, "0.6"), Simply(UserStep::Solution),
      KeepAbsorbances({0.25, 0.7}), KeepUnknownAt(0.4), TypeUnknownInto(0, "0.35"),
      Simply(UserStep::Reopen), Simply(UserStep::AnotherDye), Simply(UserStep::AnotherWavelength),
      KeepRecording({0.3, 0.5}), TypeUnknownInto(0, "0.55"), Simply(UserStep::Stop),
      KeepUnknownAt(0.45), Simply(UserStep::AnotherDye), PickEarlierSolution(0),
      TypeUnknownInto(0, "0.4"), PickEarlierSolution(1), Simply(UserStep::Reopen),
      PickEarlierSolution(0)}},
    // Two solutions, the first shown on Analyze Solution and the second then made active on
    // Time's chooser, Time's value box switched on: the reopened document shows the second on
    // every page, before and after a Time run and the first solution deleted and the document
    // reopened again, and a new document shows none.
    {"the second solution active across opens",
     SolutionWay::WavelengthWhileRecording,
     {KeepAbsorbances({0.3, 0.55}), Simply(UserStep::AnotherDye),
      Simply(UserStep::AnotherWavelength), PickOn(UserStep::PickOnSolution, 0),
      PickOn(UserStep::PickOnTime, 1), Simply(UserStep::TimeMonitor), Simply(UserStep::Reopen),
      Simply(UserStep::ShowPages), TimeRunAt(0.45), Simply(UserStep::TimeReadOut),
      DeletingSolution(0), Simply(UserStep::Reopen), Simply(UserStep::NewDocument)}},
    // The cuvette changed after each of four standards kept while recording, a caption changed
    // on Time and back: the live reading stays at the row the next keep goes into, and follows
    // the cuvette there.
    {"four standards read while recording",
     SolutionWay::PickedInRunPicker,
     {RecordingWith(0.25), KeepRecording({0.25}), CuvetteAt(0.5), KeepRecording({0.5}),
      Simply(UserStep::CaptionRound), CuvetteAt(0.75), KeepRecording({0.75, 1.0}),
      CuvetteAt(0.6), CuvetteAt(0.4), Simply(UserStep::Stop)}},
    // Standards that stop giving a line, each way a user meets it: a concentration typed far past
    // the others, standards cleared down to one (also in the reopened document), all at one
    // concentration (also while another solution is picked and back), and two standards of one
    // absorbance. Each time Time goes back to the default line, a Time run included, and to the
    // fit's line on its own once the standards give one again.
    {"standards that give no line",
     SolutionWay::PickedInRunPicker,
     {KeepAbsorbances({0.3, 0.55, 0.8, 0.8}), Simply(UserStep::ShowFit), TimeRunAt(0.6),
      TypeInto(2, "1e13"), TimeRunAt(0.5), TypeInto(2, "0.6"), Clearing(0), Clearing(1),
      TypeInto(1, "0.4"), Clearing(3), Clearing(1), Simply(UserStep::Reopen), TypeInto(1, "0.4"),
      TypeInto(0, "0.4"), TypeInto(2, "0.4"), Simply(UserStep::AnotherDye),
      Simply(UserStep::AnotherWavelength), PickEarlierSolution(0), TimeRunAt(0.7),
      TypeInto(2, "0.6"), Simply(UserStep::Reopen)}},
    // A line typed on Time over the fit's line, then the standards broken and put back as they
    // were, once by a concentration past the figures taken and once by standards cleared down
    // to one, with Time runs while broken and after and in the reopened document: the typed line
    // stays throughout.
    {"a line typed over the fit through a broken fit",
     SolutionWay::PickedInRunPicker,
     {KeepAbsorbances({0.3, 0.55, 0.8}), TypeInto(0, "0.1"), TypeInto(1, "0.2"),
      TypeInto(2, "0.3"), Simply(UserStep::ShowFit), LineOnTime(2, 0.1), TypeInto(2, "1e13"),
      TimeRunAt(0.5), TypeInto(2, "0.3"), TimeRunAt(0.7), Clearing(1), Clearing(0),
      TypeInto(0, "0.1"), TypeInto(1, "0.2"), Simply(UserStep::Reopen), TimeRunAt(0.4)}},
    // Concentrations far below what a cell shows: held, fitted and saved as typed.
    {"concentrations below the shown digits",
     SolutionWay::PickedInRunPicker,
     {KeepAbsorbances({0.3, 0.55}), TypeInto(0, "1e-120"), Simply(UserStep::ShowFit),
      Simply(UserStep::Reopen), TypeInto(1, "2.5E-9"), Simply(UserStep::Reopen)}},
};

INSTANTIATE_TEST_SUITE_P(Ways, ConcentrationAgreementScenarios, testing::ValuesIn(kUserWays),
                         [](const testing::TestParamInfo<UserWay>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });

} // namespace
