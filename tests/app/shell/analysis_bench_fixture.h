// The Concentration and Time pages on the simulated solution bench as a user works them: a
// solution of dye recorded and given 520 nm, standards and an unknown of flat absorbance kept
// into the Concentration tables by hand, and what the runs hold and the exports write read back;
// Time's caption against what Time draws, and the words of a graph's note.
#pragma once

#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrometer_text_edit.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/tables/table_row_widgets.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/text_tools.h"
#include "app/shell/spectrometer_document_manager.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "foundation/data_source_types.h"
#include "foundation/string_ids.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/render_set.h"
#include "graph/tools/data_selector_item.h"
#include "graph/tools/text_item_widget.h"
#include "tests/app/shell/solution_bench_fixture.h"

#include <QFile>
#include <QKeyEvent>
#include <QPointF>
#include <QSet>
#include <QVector>

#include <algorithm>

namespace ShellTest {

class AnalysisBenchFixture : public SolutionBenchFixture {
protected:
    SpectrometerView* ConcentrationView() const
    {
        return Tab(SpectrometerTypes::ConcentrationPage, 0)->View();
    }

    // Lets the bench's new content reach the readings: a flat absorbance across the spectrum.
    void LetSpectraPass(double absorbance)
    {
        ZData::IDataMeasurement* measurement =
            ZDataRepository::Instance()->FindMeasurement(Controller()->AbsorbanceSpectrumID());
        const ZData::ZRunNumber run = Controller()->RecordingRunNumber();
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            ZData::IDataInfo* info =
                measurement ? measurement->FindDataSetInfo(1, qint32(run)) : nullptr;
            ZData::IDataRead* read =
                info ? measurement->GetDataSetRead(info->GetDataSetID()) : nullptr;
            if (!read || read->GetCount() < 100)
                return false;
            QVector<ZDataValue> values;
            quint32 count = 1;
            read->GetValues(read->GetCount() / 2, count, values);
            return !values.isEmpty() && std::abs(values.first().ToDouble() - absorbance) < 0.05;
        }, 20000));
    }
    // The cuvette filled with a flat absorbance, until the readings show it.
    void FillCuvette(double absorbance)
    {
        PutInCuvette("flat " + QByteArray::number(absorbance));
        LetSpectraPass(absorbance);
    }
    // Clicks the table's cell and the keep button beside it, as the user keeps a reading.
    void KeepInto(SpectrometerView* view, SpectrometerTable* table, int row)
    {
        SpectrometerContentTable* grid = table->Content();
        ClickAt(view, grid->mapToScene(grid->CellRect(row, 1).center()));
        SpectrometerTableKeepWidget* keep = view->RowWidgets()->KeepWidget();
        ASSERT_TRUE(keep->isVisible()) << row;
        ClickItem(view, keep);
    }
    // A reading shown while a recording by hand goes on, not kept.
    static bool IsLive(const ZDataValue& value)
    {
        return (value.header & ZDataValue::PreviewFlag) != 0;
    }
    // The kept points of a bundle, or the live readings shown beside them while recording.
    static QVector<QPointF> BundlePoints(ZData::IDataBundle* bundle, bool live = false)
    {
        QVector<QPointF> points;
        auto* pairs = dynamic_cast<ZData::IDataBundle2D*>(bundle);
        for (int i = 0; pairs && i < pairs->GetCount(); ++i) {
            ZDataValue x;
            ZDataValue y;
            if (pairs->GetPoint(i, x, y) == 0 && x.IsValid() && y.IsValid() &&
                (IsLive(x) || IsLive(y)) == live)
                points.append(QPointF(x.ToDouble(), y.ToDouble()));
        }
        return points;
    }
    // The kept points the main graph's shown renderers draw, or the live readings beside them.
    static QVector<QPointF> DrawnPoints(SpectrometerView* view, bool live = false)
    {
        QVector<QPointF> drawn;
        for (ZRenderSet* set : view->MainGraph()->GetPlotArea()->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                if (renderer->isVisible())
                    drawn += BundlePoints(renderer->GetBundle(), live);
            }
        }
        return drawn;
    }
    // The number a table's cell shows; NaN for an empty or unreadable cell.
    static double CellNumber(SpectrometerTable* table, int row, int column)
    {
        bool ok = false;
        const double value = table->Content()->CellValueText(row, column).text.toDouble(&ok);
        return ok ? value : std::nan("");
    }

    // The cells of an exported CSV file, the heading row first; quoted cells may hold commas and
    // line breaks.
    static QList<QStringList> ReadCsv(const QString& path)
    {
        QList<QStringList> rows;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return rows;
        const QString text = QString::fromUtf8(file.readAll());
        QStringList row;
        QString cell;
        bool quoted = false;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (quoted) {
                if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == c)
                    cell += text.at(++i);
                else if (c == QLatin1Char('"'))
                    quoted = false;
                else
                    cell += c;
            } else if (c == QLatin1Char('"')) {
                quoted = true;
            } else if (c == QLatin1Char(',')) {
                row.append(cell);
                cell.clear();
            } else if (c == QLatin1Char('\n')) {
                row.append(cell);
                rows.append(row);
                row.clear();
                cell.clear();
            } else if (c != QLatin1Char('\r')) {
                cell += c;
            }
        }
        if (!cell.isEmpty() || !row.isEmpty())
            rows.append(row << cell);
        return rows;
    }
    // The file Export Data writes for the page shown.
    QList<QStringList> ExportShownPage(const QString& name)
    {
        const QString path = folder.FilePath(name);
        choosers.Queue(path, QStringLiteral("*.csv"));
        Window()->SlotExportExperimentData();
        return ReadCsv(path);
    }

    // The experiment saved under the name, the program started afresh and the document opened
    // in it, its pages restored.
    ::testing::AssertionResult SaveAndReopen(const QString& name)
    {
        const QString path = folder.FilePath(name);
        if (!core.GetDocumentManager()->SaveDocument(path))
            return ::testing::AssertionFailure() << "not saved";
        return OpenAfresh(path);
    }
    // The program started afresh and the saved document opened in it, its pages restored.
    ::testing::AssertionResult OpenAfresh(const QString& path)
    {
        core.Shutdown();
        if (core.Start() != 0)
            return ::testing::AssertionFailure() << "the program did not start again";
        if (!core.GetDocumentManager()->OpenDocument(path))
            return ::testing::AssertionFailure() << "not opened";
        if (!TestSupport::WaitUntil([&] { return !Window()->IsPageRestorePending(); }))
            return ::testing::AssertionFailure() << "the pages were never restored";
        return ::testing::AssertionSuccess();
    }
    // How often the user was asked whether to save the changes first.
    int SaveWarnings() const
    {
        int count = 0;
        for (const PromptRequest& request : prompts.shown)
            count += request.kind == PromptRequest::SaveWarning;
        return count;
    }

    // Dark and reference, a dye recorded on Analyze Solution and given 520 nm, then picked on
    // Concentration; the solution run.
    ZData::ZRunNumber PrepareSolution()
    {
        EXPECT_TRUE(StartAndCalibrate());
        const ZData::ZRunNumber solution = RecordDye();
        EXPECT_TRUE(
            AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
        PickSolution(SpectrometerTypes::ConcentrationPage, solution);
        return solution;
    }
    // Records on Concentration, keeping each flat absorbance into the next standards' row and
    // the last one into the unknown table; the concentration run. The recording goes on when
    // asked to.
    ZData::ZRunNumber KeepStandards(const QVector<double>& standards, double unknown,
                                    bool stop = true)
    {
        SpectrometerView* view = ConcentrationView();
        EXPECT_TRUE(view->KnownTable() && view->UnknownTable() && view->RowWidgets());
        const ZData::ZRunNumber run = StartRecording();
        for (int row = 0; row < standards.size(); ++row) {
            FillCuvette(standards[row]);
            KeepInto(view, view->KnownTable(), row);
        }
        if (!std::isnan(unknown)) {
            FillCuvette(unknown);
            KeepInto(view, view->UnknownTable(), 0);
        }
        if (stop)
            StopRecording();
        EXPECT_TRUE(Activate());
        return run;
    }

    // A Time run through two contents of the cuvette: until the first shows in `firstCount`
    // points, then until the second shows; the run.
    ZData::ZRunNumber RecordTimeRun(const QByteArray& first, double firstValue,
                                    const QByteArray& second, double secondValue,
                                    int firstCount = 2)
    {
        PutInCuvette(first);
        const ZData::ZRunNumber run = StartRecording();
        const auto last = [&](double value, int count) {
            return TestSupport::WaitUntil([&] {
                const QVector<double> values = RunValues(Controller()->AbsorbanceID(), run);
                return values.size() >= count && std::abs(values.last() - value) < 0.05;
            }, 30000);
        };
        EXPECT_TRUE(last(firstValue, firstCount));
        PutInCuvette(second);
        const int before = RunValues(Controller()->AbsorbanceID(), run).size();
        EXPECT_TRUE(last(secondValue, before + 2));
        StopRecording();
        EXPECT_TRUE(Activate());
        return run;
    }

    // A slope and an intercept typed into Time's line tools for the solution Time shows.
    ::testing::AssertionResult EnterLineOnTime(double slope, double intercept)
    {
        LineFitTool* line = Tab(SpectrometerTypes::TimePage, 0)->PageTools()->FitTool();
        if (!line)
            return ::testing::AssertionFailure() << "Time has no line tools";
        line->SlopeEdit()->SetDoubleValue(slope);
        line->InterceptEdit()->SetDoubleValue(intercept);
        line->SlotTextEntered();
        return ::testing::AssertionSuccess();
    }

    SpectrometerView* TimeView() const { return Tab(SpectrometerTypes::TimePage, 0)->View(); }
    // Time's caption as one line of text.
    QString CaptionText() const
    {
        QString text = TimeView()->MainGraph()->DependentSelector()->Text();
        text.replace(QChar::LineSeparator, QLatin1Char(' '));
        text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return text.simplified();
    }
    // Time's caption clicked until it names the measurement whose display name it starts with.
    ::testing::AssertionResult ChooseCaption(const QString& name)
    {
        for (int click = 0; click < 3 && !CaptionText().startsWith(name); ++click)
            ClickItem(TimeView(), TimeView()->MainGraph()->DependentSelector());
        if (!CaptionText().startsWith(name))
            return ::testing::AssertionFailure() << "the caption never named " << name;
        return ::testing::AssertionSuccess();
    }
    // What Time's main graph draws agrees with its caption: every curve shown is of the
    // measurement the caption names (a run's concentration for "Concentration", each run's own
    // calculation), and of one of the runs in Time's legend.
    ::testing::AssertionResult CaptionNamesWhatIsDrawn()
    {
        SpectrometerLineGraph* graph = TimeView()->MainGraph();
        const QString caption = CaptionText();
        ZDataRepository* repository = ZDataRepository::Instance();
        // Time's runs: a recorded run's data set, or the source of its concentration.
        QSet<QUuid> timeRuns;
        for (const auto& item : TimeView()->RunLegend()->Items()) {
            timeRuns.insert(item.dataSetId);
            if (!item.calculationSourceId.isNull())
                timeRuns.insert(item.calculationSourceId);
        }
        const QString concentration = StringText(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME);
        int shown = 0;
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                if (!renderer->isVisible())
                    continue;
                ++shown;
                const ZDataToken token = renderer->GetDataToken();
                ZData::IDataSource* source = repository->FindDataSource(token.EUID());
                if (!source)
                    return ::testing::AssertionFailure() << "a curve of no source";
                const QString name = source->GetLongName();
                const bool calculation = IsCalculationSourceType(source->GetSourceType());
                const bool agrees = calculation ? caption.startsWith(concentration)
                                                : caption.startsWith(name + QLatin1Char(' '));
                if (!agrees)
                    return ::testing::AssertionFailure()
                           << "\"" << caption.toStdString() << "\" over a curve of "
                           << name.toStdString();
                if (!timeRuns.contains(calculation ? token.EUID() : token.DataSetID())) {
                    ZData::IDataMeasurement* measurement = repository->FindMeasurement(token.EUID());
                    ZData::IDataInfo* info =
                        measurement ? measurement->GetDataSetInfo(token.DataSetID()) : nullptr;
                    return ::testing::AssertionFailure()
                           << "a curve of " << name.toStdString() << " from run "
                           << (info ? info->GetDataGroupNumber() : -1) << ", not one of Time's";
                }
            }
        }
        if (shown == 0)
            return ::testing::AssertionFailure() << "nothing drawn under " << caption.toStdString();
        return ::testing::AssertionSuccess();
    }

    // Every curve the graph shows lies within the axes it is drawn against, and up and down at
    // least a pixel inside them, where its line is drawn whole.
    static ::testing::AssertionResult CurvesWithinAxes(SpectrometerLineGraph* graph)
    {
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                const ZLinearAxis* x = renderer->GetXAxis();
                const ZLinearAxis* y = renderer->GetYAxis();
                if (!renderer->isVisible() || !points || !x || !y)
                    continue;
                const auto within = [](const ZLinearAxis* axis, double value) {
                    return value >= std::min(axis->GetMinimum(), axis->GetMaximum()) &&
                           value <= std::max(axis->GetMinimum(), axis->GetMaximum());
                };
                const double top = std::min(y->ValueToPixel(y->GetMinimum()),
                                            y->ValueToPixel(y->GetMaximum()));
                const double bottom = std::max(y->ValueToPixel(y->GetMinimum()),
                                               y->ValueToPixel(y->GetMaximum()));
                const auto inside = [&](double value) {
                    const double pixel = y->ValueToPixel(value);
                    return pixel >= top + 1.0 && pixel <= bottom - 1.0;
                };
                for (int i = 0; i < points->GetCount(); ++i) {
                    ZDataValue px;
                    ZDataValue py;
                    if (points->GetPoint(i, px, py) != 0 || !px.IsValid() || !py.IsValid() ||
                        (within(x, px.ToDouble()) && inside(py.ToDouble())))
                        continue;
                    return ::testing::AssertionFailure()
                           << "(" << px.ToDouble() << ", " << py.ToDouble() << ") of "
                           << renderer->GetDependentName().toStdString() << " outside x "
                           << x->GetMinimum() << ".." << x->GetMaximum() << ", y "
                           << y->GetMinimum() << ".." << y->GetMaximum();
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    // The view's first note; null when it has none.
    static SpecTextAnnotationTool* NoteOf(SpectrometerView* view)
    {
        for (ZGraphTool* tool : view->MainGraph()->ToolList())
            if (auto* note = qobject_cast<SpecTextAnnotationTool*>(tool))
                return note;
        return nullptr;
    }
    static QString NoteText(SpecTextAnnotationTool* note)
    {
        return note && note->TextEdit() ? note->TextEdit()->TextItem()->toPlainText() : QString();
    }
    // A click into the note's words, the cursor put at their end and the words typed there.
    static void TypeIntoNote(SpectrometerView* view, SpecTextAnnotationTool* note,
                             const QString& words)
    {
        const QString before = NoteText(note);
        ZTextItemWidget* text = note->TextEdit()->TextItem();
        ClickItem(view, text);
        ASSERT_TRUE(text->hasFocus());
        Press(view, Qt::Key_End);
        Type(view, words);
        ASSERT_EQ(NoteText(note), before + words);
    }

    ScriptedFileChoosers choosers;
};

} // namespace ShellTest
