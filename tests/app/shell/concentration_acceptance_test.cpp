// Concentration standards through the whole program: the main window with a simulated
// spectrometer of the test's own, a solution recorded on "Analyze Solution" and given its
// wavelength in a coordinates tool's entry line, standards and an unknown kept into the
// Concentration tables by hand, the solution's line from their fit, the unknown coded against
// it, and the experiment saved and opened again.
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_independent_entry.h"
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_linear_fit_box.h"
#include "app/graphs/spec_multi_value_renderer.h"
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_text_edit.h"
#include "app/pages/calibration_done_widget.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/display_tools.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_manager.h"
#include "app/pages/run_item_picker.h"
#include "app/pages/spectrometer_page.h"
#include "app/pages/tab_page.h"
#include "app/pages/tabbed_page.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/tables/table_row_widgets.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/slider_tools.h"
#include "app/pages/tools/text_tools.h"
#include "app/pages/view/spectrometer_curve_fit_observer.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document_manager.h"
#include "app/shell/toolbars/main_tools.h"
#include "backends/oo_interface.h"
#include "backends/spectrum_pipeline.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "foundation/data_value.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/tools/text_item_widget.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/bench_program_fixture.h"
#include "tests/app/shell/page_look.h"
#include "tests/app/shell/saved_description.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/graph/scene_events.h"
#include "tests/support/wait.h"
#include "tests/support/zip/test_zip.h"
#include "widgets/menu.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QDomDocument>
#include <QDomElement>
#include <QImage>
#include <QKeyEvent>
#include <QSlider>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

using namespace ShellTest;

namespace {

constexpr double kStandardsNoiseSigma = 4.0;
constexpr double kSlope = 1.25;
constexpr double kIntercept = 0.05;
const char kStandardsBenchName[] = "standards-bench";

// A sample the program reads as that absorbance: the device stretches transmittance linearly
// about one half, so the cuvette lets through the fraction that the stretch maps onto 10^-A.
std::vector<Platform::TransmittancePoint> SampleReadAs(double absorbance)
{
    const double stretch = (SpectrumMath::TransmittanceFraction(0.6, 1.0, 0.0) -
                            SpectrumMath::TransmittanceFraction(0.4, 1.0, 0.0)) /
                           0.2;
    const double shown = std::pow(10.0, -absorbance);
    const double transmittance = (shown - 0.5) / stretch + 0.5;
    return {{300.0, transmittance}, {1100.0, transmittance}};
}

// Every element of a description, parents before their children.
QList<QDomElement> Elements(const QDomDocument& document)
{
    QList<QDomElement> all{document.documentElement()};
    for (int i = 0; i < all.size(); ++i)
        for (QDomElement child = all[i].firstChildElement(); !child.isNull();
             child = child.nextSiblingElement())
            all.append(child);
    return all;
}

// A saved description without what the first open of a document lays out afresh, where the same
// values stand for it: the pixels the tools' parts fall on (the axes keep the room their longest
// labels once took until the document is opened again), the corner of a box centred on a point
// (its values follow from the point at the axes' scale), the values of the fit's box (the
// reopened fit puts the box on its line again), which renderer the Concentration and Time pages
// made active and stacked on top when they bound their runs again.
QByteArray WithoutFirstOpenLayout(const QByteArray& description)
{
    QDomDocument document;
    if (!document.setContent(description))
        return {};
    const QStringList pixels = {
        QStringLiteral("SmartToolBoxGeom"), QStringLiteral("SmartToolLineBoxPoint"),
        QStringLiteral("SmartToolLineAnchorPoint"), QStringLiteral("SmartToolLineBoxPosDraw")};
    const QStringList corners = {QStringLiteral("SmartToolBoxOriginInUnits"),
                                 QStringLiteral("BoxPreferredOriginInUnits")};
    // The fit's box is set beside the live-scan inset by the width of its texts as the first
    // open lays them out, which may differ from the recording session's in the last digit.
    const QStringList fitBox =
        corners + QStringList{QStringLiteral("AnchorOriginInUnits"),
                              QStringLiteral("BoxCenterOriginInUnits"),
                              QStringLiteral("AnchorCenterOriginInUnits"),
                              QStringLiteral("SmartToolBoxPositionRelativeToAnchor")};
    const QList<QDomElement> all = Elements(document);
    QList<QDomElement> dropped;
    for (QDomElement element : all) {
        const QDomElement parent = element.parentNode().toElement();
        const bool inTool = parent.tagName() == QLatin1String("SmartTool");
        const bool centred =
            inTool && parent.attribute(QStringLiteral("SmartToolCenterBoxInUnitSpace")) ==
                          QLatin1String("TRUE");
        const bool ofFit =
            inTool && parent.parentNode().toElement().tagName() == QLatin1String("ZRSCurveFit");
        if (pixels.contains(element.tagName()) ||
            (centred && corners.contains(element.tagName())) ||
            (ofFit && fitBox.contains(element.tagName())))
            dropped.append(element);
        if (element.tagName() == QLatin1String("ZRSIndividualRenederer"))
            element.removeAttribute(QStringLiteral("ZTDDRVisualLayeringZValue"));
        // The live-scan inset and the fit's box are laid out together over the plot, so the
        // inset's place and whether the box's line to its anchor shows are the first open's too.
        if (element.tagName() == QLatin1String("Page"))
            element.removeAttribute(QStringLiteral("LiveScanPos"));
        if (element.tagName() == QLatin1String("SmartToolBaseElement")) {
            QStringList above;
            for (QDomNode node = element.parentNode(); above.size() < 4 && node.isElement();
                 node = node.parentNode())
                above << node.toElement().tagName();
            if (above == QStringList{QStringLiteral("SmartToolLineElement"),
                                     QStringLiteral("SmartToolConnectingLine"),
                                     QStringLiteral("SmartTool"), QStringLiteral("ZRSCurveFit")})
                element.removeAttribute(QStringLiteral("SmartToolBaseShow"));
        }
        if (element.tagName() == QLatin1String("ZTwoDimensionDataRenderBasicProperties")) {
            element.removeAttribute(QStringLiteral("ZTDDRBPActive"));
            element.removeAttribute(QStringLiteral("ZTDDRBPShowCurveFits"));
        }
    }
    for (QDomElement& element : dropped)
        element.parentNode().removeChild(element);
    return document.toByteArray();
}

class ConcentrationAcceptance : public BenchProgramFixture {
protected:
    ConcentrationAcceptance()
        : BenchProgramFixture(kStandardsBenchName, kStandardsNoiseSigma, BenchFlatSample(0.0))
    {
    }

    void PickSolution(const QString& name)
    {
        SpectrometerRunItemPickerTool* picker = core.GetMainWindow()->DisplayTools()->RunPicker();
        picker->SlotOnAboutToShowMenu();
        QAction* chosen = nullptr;
        for (QAction* action : picker->Menu()->actions())
            if (action->text() == name)
                chosen = action;
        ASSERT_NE(chosen, nullptr);
        picker->SlotMenuTriggered(chosen);
    }
    static ZData::IDataInfo* Set(const QUuid& measurementId, int kind, int number)
    {
        ZData::IDataMeasurement* measurement =
            ZDataRepository::Instance()->FindMeasurement(measurementId);
        return measurement ? measurement->FindDataSetInfo(kind, number) : nullptr;
    }
    // A few spectra of the present sample reach the program.
    void LetSpectraPass()
    {
        const int seen = program.bench->SpectraTaken();
        EXPECT_TRUE(
            TestSupport::WaitUntil([&] { return program.bench->SpectraTaken() >= seen + 12; }));
    }
    // A click on the cell, as the user chooses it.
    static void Click(SpectrometerTable* table, int row, int column)
    {
        SpectrometerContentTable* grid = table->Content();
        const QPointF at = grid->CellRect(row, column).center();
        TestSupport::SendSceneMouse(*grid->scene(), grid, QEvent::GraphicsSceneMousePress, at,
                                    Qt::LeftButton, Qt::LeftButton);
        TestSupport::SendSceneMouse(*grid->scene(), grid, QEvent::GraphicsSceneMouseRelease, at,
                                    Qt::LeftButton, Qt::NoButton);
    }
    static void Press(QGraphicsWidget* button)
    {
        const QPointF at = button->rect().center();
        TestSupport::SendSceneMouse(*button->scene(), button, QEvent::GraphicsSceneMousePress, at,
                                    Qt::LeftButton, Qt::LeftButton);
        TestSupport::SendSceneMouse(*button->scene(), button, QEvent::GraphicsSceneMouseRelease, at,
                                    Qt::LeftButton, Qt::NoButton);
    }
    static void Key(QGraphicsItem* item, int key, const QString& text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        item->scene()->sendEvent(item, &event);
    }
    // Types into the current cell and commits with Return.
    static void Type(SpectrometerContentTable* grid, const QString& text)
    {
        Key(grid, text.at(0).unicode(), text.left(1));
        ASSERT_NE(grid->CellEditor(), nullptr) << text.toStdString();
        grid->CellEditor()->setPlainText(text);
        Key(grid->CellEditor(), Qt::Key_Return);
    }
    SpecColorCodedPointsRenderer::Mark UnknownMark(SpectrometerView* view)
    {
        auto* points = dynamic_cast<SpecColorCodedPointsRenderer*>(
            view->MainGraph()->GetPlotArea()->GetOverlayRenderer());
        if (!points || points->Errors().isEmpty())
            return SpecColorCodedPointsRenderer::Mark::None;
        QColor fill;
        return SpecColorCodedPointsRenderer::MarkForError(true, points->Errors().front(), fill);
    }

    // Records until the run's data set of the measurement holds a few spectra.
    ZData::ZRunNumber RecordSpectra(const QUuid& measurementId)
    {
        QAction* record = Controller()->RecordAction();
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return record->isEnabled(); }));
        record->toggle();
        const ZData::ZRunNumber run = Controller()->RecordingRunNumber();
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] {
                auto* set = dynamic_cast<ZDataSet*>(Set(measurementId, 1, int(run)));
                return set && set->GetCurrentSegmentCount() >= 3;
            },
            30000));
        record->toggle();
        EXPECT_FALSE(Controller()->IsRecording());
        return run;
    }
    // Records until the run's data set of the measurement holds a few points.
    ZData::ZRunNumber RecordSeries(const QUuid& measurementId)
    {
        QAction* record = Controller()->RecordAction();
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return record->isEnabled(); }));
        record->toggle();
        const ZData::ZRunNumber run = Controller()->RecordingRunNumber();
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] { return Values(Set(measurementId, 1, int(run))).size() >= 3; }, 30000));
        record->toggle();
        EXPECT_FALSE(Controller()->IsRecording());
        return run;
    }
    PageLook Look(int page, int tab) const
    {
        if (page == SpectrometerTypes::AnalyzeLightPage) {
            auto* light = dynamic_cast<SpectrometerPage*>(Pages()->GetPage(page));
            return light ? LookOfPage(light->View(), light->PageTools()) : PageLook();
        }
        SpectrometerTabPage* shown = Tab(page, tab);
        return shown ? LookOfPage(shown->View(), shown->PageTools()) : PageLook();
    }
    // The Concentration graph's fit, found again by a reopened document, once it has ended.
    bool FitSettled() const
    {
        SpectrometerTabPage* concentration = Tab(2, 0);
        SpectrometerTwoDimensionDataRender* renderer =
            concentration ? concentration->View()->MainGraph()->CurrentRunRenderer() : nullptr;
        if (!renderer || renderer->CurveFits().isEmpty())
            return false;
        const auto* fit = dynamic_cast<const SpecLinearCurveFit*>(renderer->CurveFits().front());
        return fit && !fit->IsCurveFitRunning() && fit->IsCurveFitSuccessful();
    }
    // The description a saved document holds.
    static QByteArray SavedDescription(const QString& path)
    {
        const TestSupport::TestZipContents contents = TestSupport::ReadTestZip(path);
        const int index = contents.names.indexOf(QStringLiteral("main.xml"));
        return index < 0 ? QByteArray() : contents.data[index];
    }

    static constexpr std::pair<int, int> kPagesWithRuns[] = {
        {SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab},
        {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab},
        {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab},
        {SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab}};
};

TEST_F(ConcentrationAcceptance, StandardsKeptIntoTheTablesGiveTheSolutionsLineAndCodeTheUnknown)
{
    const QString path = folder.FilePath(QStringLiteral("standards.lmx"));
    ASSERT_EQ(core.Start(), 0);
    SpectrometerController* controller = Controller();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return controller->IsConnected(); }));
    ASSERT_NE(program.bench, nullptr);
    SpectrometerDisplayTools* tools = core.GetMainWindow()->DisplayTools();

    // A spectrum of the lamp on Analyze Light first.
    core.GetMainWindow()->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    const ZData::ZRunNumber light = RecordSpectra(controller->IntensitySpectrumID());
    EXPECT_NE(light, 0u);
    // A coordinates tool left where it was made and a note beside the spectrum.
    auto* lightPage = dynamic_cast<SpectrometerPage*>(Pages()->GetPage(0));
    ASSERT_NE(lightPage, nullptr);
    tools->CoordinatesButton()->click();
    tools->AnnotationButton()->click();
    SpecTextAnnotationTool* note = nullptr;
    for (ZGraphTool* each : lightPage->View()->MainGraph()->ToolList())
        if (auto* made = qobject_cast<SpecTextAnnotationTool*>(each))
            note = made;
    ASSERT_NE(note, nullptr);
    ASSERT_NE(note->TextEdit(), nullptr);
    note->TextEdit()->SetPlainText(QStringLiteral("Lamp warmed for ten minutes"));

    // Analyze Solution, absorbance: dark, the blank as reference, then the solution.
    // Five scans averaged keep the noise of the darker standards well inside the tolerance.
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    Tab(1, 0)->PageTools()->ScansTool()->Slider()->setValue(5);
    tools->DarkButton()->click();
    tools->ReferenceButton()->click();
    ASSERT_TRUE(controller->IsCalibrated(true));
    program.bench->SetSample(BenchFlatSample(0.5));
    const QUuid absorbanceSpectrum = controller->AbsorbanceSpectrumID();
    QAction* record = controller->RecordAction();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return record->isEnabled(); }));
    record->toggle();
    const ZData::ZRunNumber solution = controller->RecordingRunNumber();
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            auto* set = dynamic_cast<ZDataSet*>(Set(absorbanceSpectrum, 1, int(solution)));
            return set && set->GetCurrentSegmentCount() >= 4;
        },
        30000));
    record->toggle();
    QVariant name;
    ZDataRepository::ParameterControl()->GetValueByRunNumber(name, solution, RunParameterIds::Name);
    EXPECT_EQ(name.toString(), QStringLiteral("Solution #1"));

    // 520 typed into a coordinates tool's entry line, then its accept control.
    SpectrometerView* solutionView = Tab(1, 0)->View();
    tools->CoordinatesButton()->click();
    SpecCoordinatesTool* tool = nullptr;
    for (ZGraphTool* each : solutionView->MainGraph()->ToolList())
        if (auto* coordinates = qobject_cast<SpecCoordinatesTool*>(each))
            tool = coordinates;
    ASSERT_NE(tool, nullptr);
    SpecCoordinatesToolWavelengthLineRenderer* line = tool->LineRenderer();
    ASSERT_NE(line, nullptr);
    SpecIndependentEdit* editor = line->Editor();
    editor->setFocus();
    editor->setPlainText(QString());
    for (const QChar c : QStringLiteral("520.9"))
        Key(editor, 0, QString(c));
    Key(editor, Qt::Key_Return);
    ASSERT_TRUE(line->IsAcceptPending());
    Press(line->AcceptControl());
    double wavelength = 0.0;
    ASSERT_TRUE(controller->GetWavelength(solution, wavelength));
    EXPECT_NEAR(wavelength, 520.0, 1.0);
    const PageLook solutionLook = Look(1, 0);

    // A few points of the solution over time.
    ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    PickSolution(QStringLiteral("Solution #1"));
    const ZData::ZRunNumber series = RecordSeries(controller->AbsorbanceID());
    EXPECT_NE(series, 0u);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Look(3, 0).IsDrawn(); }));
    const PageLook timeLook = Look(3, 0);

    // Concentration, absorbance: the solution from the run picker, then a recording by hand.
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    PickSolution(QStringLiteral("Solution #1"));
    SpectrometerTabPage* concentrationTab = Tab(2, 0);
    SpectrometerView* view = concentrationTab->View();
    SpectrometerTable* known = view->KnownTable();
    SpectrometerTable* unknown = view->UnknownTable();
    ASSERT_TRUE(known && unknown && view->RowWidgets());
    SpectrometerTableKeepWidget* keep = view->RowWidgets()->KeepWidget();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return record->isEnabled(); }));
    record->toggle();
    ASSERT_TRUE(controller->IsRecording());
    const ZData::ZRunNumber standards = controller->RecordingRunNumber();
    const double concentrations[] = {0.2, 0.4, 0.6, 0.8};
    for (int row = 0; row < 4; ++row) {
        program.bench->SetSample(SampleReadAs(kSlope * concentrations[row] + kIntercept));
        LetSpectraPass();
        Click(known, row, 1);
        ASSERT_TRUE(keep->isVisible()) << row;
        Press(keep);
    }
    program.bench->SetSample(SampleReadAs(0.675));
    LetSpectraPass();
    Click(unknown, 0, 1);
    ASSERT_TRUE(keep->isVisible());
    Press(keep);
    record->toggle();
    ASSERT_FALSE(controller->IsRecording());

    // The rows hold the readings, each in its own row.
    const QVector<double> kept = Values(Set(controller->AbsorbanceID(), 1, int(standards)));
    ASSERT_GE(kept.size(), 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_NEAR(kept[row], kSlope * concentrations[row] + kIntercept, 0.02) << row;
    const QVector<double> sample =
        Values(Set(controller->UnknownAbsorbanceID(), 1, int(standards)));
    ASSERT_GE(sample.size(), 1);
    EXPECT_NEAR(sample[0], 0.675, 0.02);

    // The fit of the standards is the solution's line.
    double slope = 0.0;
    double intercept = 0.0;
    auto source = SpectrometerTypes::NoSlopeIntercept;
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        return controller->GetSolutionRunSlopeAndIntercept(solution, slope, intercept, source) &&
               source == SpectrometerTypes::SlopeInterceptFromFit &&
               std::abs(slope - kSlope) <= 0.02 * kSlope;
    }));
    EXPECT_NEAR(slope, kSlope, 0.02 * kSlope);
    EXPECT_NEAR(intercept, kIntercept, 0.01);
    SpectrometerCurveFitObserver* observer = view->FindObserver(solution);
    ASSERT_NE(observer, nullptr);
    ASSERT_NE(observer->Controls(), nullptr);
    EXPECT_GE(observer->Controls()->GetResultValue(0), 0.999);

    // The linear-fit button shows the line and its box.
    tools->LinearFitButton()->click();
    SpectrometerTwoDimensionDataRender* renderer = view->MainGraph()->CurrentRunRenderer();
    ASSERT_NE(renderer, nullptr);
    ASSERT_FALSE(renderer->CurveFits().isEmpty());
    auto* fit = dynamic_cast<SpecLinearCurveFit*>(renderer->CurveFits().front());
    ASSERT_NE(fit, nullptr);
    EXPECT_TRUE(fit->IsCurveFitShown());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return fit->IsCurveFitSuccessful(); }));
    EXPECT_NEAR(fit->GetParameterValue(0), slope, 1e-9);
    EXPECT_NEAR(fit->GetParameterValue(1), intercept, 1e-9);
    EXPECT_TRUE(controller->IsLinearFitShown(standards));
    // Its result box shows beside the line with m and b as the fit found them.
    SpectrometerLinearFitAnnotation* box = fit->Annotation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->MainBox()->isVisible());
    CurveFitParameterWidget* rows = box->Content()->ParameterWidget();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->ParameterRowCount(), 2);
    const QStringList slopeRow = rows->ParameterRowTexts(0);
    const QStringList interceptRow = rows->ParameterRowTexts(1);
    EXPECT_EQ(slopeRow.value(0), QStringLiteral("m"));
    EXPECT_EQ(interceptRow.value(0), QStringLiteral("b"));
    bool slopeRead = false;
    bool interceptRead = false;
    EXPECT_NEAR(slopeRow.value(2).toDouble(&slopeRead), slope, 0.01);
    EXPECT_NEAR(interceptRow.value(2).toDouble(&interceptRead), intercept, 0.01);
    EXPECT_TRUE(slopeRead && interceptRead)
        << slopeRow.join(' ').toStdString() << " / " << interceptRow.join(' ').toStdString();

    // The unknown's concentration typed in: right on the line a green circle, 8 % off a square.
    SpectrometerContentTable* grid = unknown->Content();
    grid->SelectCell(0, 0, false);
    grid->setFocus();
    ASSERT_TRUE(grid->IsCellEditable(ZTableSupport::Cell(0, 0)));
    Type(grid, QStringLiteral("0.5"));
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return UnknownMark(view) == SpecColorCodedPointsRenderer::Mark::Circle; }));
    grid->SelectCell(0, 0, false);
    Type(grid, QStringLiteral("0.54"));
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return UnknownMark(view) == SpecColorCodedPointsRenderer::Mark::Square; }));

    // Time shows the line read-only.
    ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    PickSolution(QStringLiteral("Solution #1"));
    LineFitTool* lineFit = Tab(3, 0)->PageTools()->FitTool();
    ASSERT_NE(lineFit, nullptr);
    EXPECT_FALSE(lineFit->SlopeEdit()->isEnabled());
    EXPECT_NEAR(lineFit->SlopeEdit()->text().toDouble(), slope, 0.01);

    // What every page shows before it is saved.
    std::vector<PageLook> looks;
    for (const auto& [page, tab] : kPagesWithRuns) {
        ShowTab(page, tab);
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return Look(page, tab).IsDrawn(); }));
        looks.push_back(Look(page, tab));
    }
    // Each page still draws its own runs: the concentration run recorded since holds spectra
    // and absorbances too, but neither the solution's graph nor the Time graph moves on to it.
    EXPECT_EQ(looks[1].renderers, solutionLook.renderers);
    EXPECT_EQ(looks.back().renderers, timeLook.renderers);

    // Saved and opened again: the tables, the line and the slope come back.
    const ZDataToken knownColumns[] = {known->GetAxisToken(false), known->GetAxisToken(true)};
    const ZDataToken unknownColumns[] = {unknown->GetAxisToken(false), unknown->GetAxisToken(true)};
    ASSERT_FALSE(knownColumns[1].DataSetID().isNull());
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));

    // Once saved, another Time run of the solution leaves its line as the standards gave it:
    // the new run's absorbances are no standards.
    ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    program.bench->SetSample(BenchFlatSample(0.5));
    const ZData::ZRunNumber later = RecordSeries(controller->AbsorbanceID());
    EXPECT_NE(later, 0u);
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Look(2, 0).IsDrawn(); }));
    double laterSlope = 0.0;
    double laterIntercept = 0.0;
    ASSERT_TRUE(
        controller->GetSolutionRunSlopeAndIntercept(solution, laterSlope, laterIntercept, source));
    EXPECT_EQ(laterSlope, slope);
    EXPECT_EQ(laterIntercept, intercept);
    core.Shutdown();
    ASSERT_EQ(core.Start(), 0);
    ASSERT_TRUE(core.GetDocumentManager()->OpenDocument(path));
    controller = Controller();
    double reopenedSlope = 0.0;
    double reopenedIntercept = 0.0;
    ASSERT_TRUE(controller->GetSolutionRunSlopeAndIntercept(solution, reopenedSlope,
                                                            reopenedIntercept, source));
    EXPECT_EQ(reopenedSlope, slope);
    EXPECT_EQ(reopenedIntercept, intercept);
    EXPECT_EQ(int(source), 0);
    EXPECT_EQ(Values(Set(controller->AbsorbanceID(), 1, int(standards))), kept);
    SpectrometerView* reopened = Tab(2, 0)->View();
    ASSERT_TRUE(reopened->KnownTable() && reopened->UnknownTable());
    for (int column = 0; column < 2; ++column) {
        EXPECT_EQ(reopened->KnownTable()->GetAxisToken(column == 1).DataSetID(),
                  knownColumns[column].DataSetID())
            << column;
        EXPECT_EQ(reopened->UnknownTable()->GetAxisToken(column == 1).DataSetID(),
                  unknownColumns[column].DataSetID())
            << column;
    }
    EXPECT_EQ(reopened->UnknownTable()->Content()->CellValueText(0, 0).text.toDouble(), 0.54);

    // Every page shows what it showed when it was saved, and looking changes nothing.
    ASSERT_TRUE(
        TestSupport::WaitUntil([&] { return !core.GetMainWindow()->IsPageRestorePending(); }));
    EXPECT_FALSE(controller->IsExperimentModified());
    for (std::size_t index = 0; index < std::size(kPagesWithRuns); ++index) {
        const auto [page, tab] = kPagesWithRuns[index];
        SCOPED_TRACE(testing::Message() << "page " << page << " tab " << tab);
        ShowTab(page, tab);
        const auto seen = [&] { return Look(page, tab); };
        TestSupport::WaitUntil([&] { return seen() == looks[index]; });
        EXPECT_EQ(seen(), looks[index]);
    }
    EXPECT_FALSE(controller->IsExperimentModified());

    // Saved again, it is the same document: all the experiment holds and the whole workspace,
    // with the values every box and the live-scan inset are placed from, but what the first open
    // lays out afresh.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return FitSettled(); }));
    const QString again = folder.FilePath(QStringLiteral("standards-again.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(again));
    const QStringList differences = DescriptionDifferences(
        WithoutFirstOpenLayout(SavedDescription(path)),
        WithoutFirstOpenLayout(SavedDescription(again)), [](const QString&) { return false; });
    EXPECT_TRUE(differences.isEmpty()) << differences.join(QLatin1Char('\n')).toStdString();

    // Opened, looked at and saved twice more, the document saves the same main.xml to the byte
    // (its attributes put in order), where every box, inset and tick lies and the fit's figures
    // included.
    QString previous = again;
    for (int cycle = 2; cycle <= 3; ++cycle) {
        SCOPED_TRACE(testing::Message() << "open and save " << cycle);
        core.Shutdown();
        ASSERT_EQ(core.Start(), 0);
        ASSERT_TRUE(core.GetDocumentManager()->OpenDocument(previous));
        ASSERT_TRUE(
            TestSupport::WaitUntil([&] { return !core.GetMainWindow()->IsPageRestorePending(); }));
        for (std::size_t index = 0; index < std::size(kPagesWithRuns); ++index) {
            const auto [page, tab] = kPagesWithRuns[index];
            ShowTab(page, tab);
            TestSupport::WaitUntil([&] { return Look(page, tab) == looks[index]; });
        }
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return FitSettled(); }));
        const QString next = folder.FilePath(QStringLiteral("standards-%1.lmx").arg(cycle));
        ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(next));
        const QByteArray before = SavedDescription(previous);
        const QByteArray after = SavedDescription(next);
        EXPECT_TRUE(CanonicalDescription(before) == CanonicalDescription(after))
            << DescriptionDifferences(before, after, [](const QString&) { return false; })
                   .join(QLatin1Char('\n'))
                   .toStdString();
        previous = next;
    }
}

} // namespace
