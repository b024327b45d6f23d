// An experiment saved and opened again looks as it was saved: the solution's coordinates box as
// the box it was (its read-out beside the marker, the entry line closed), the dark and
// reference ticks with the calibration they stand for, and the Time page, showing its run's
// concentration, with the live-scan inset's spectrum; and the transmittance axis beside the
// solution with its title whole.
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_render_set.h"
#include "app/graphs/spectrometer_text_edit.h"
#include "app/pages/calibration_done_widget.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/slider_tools.h"
#include "app/pages/tools/text_tools.h"
#include "app/shell/spectrometer_document_manager.h"
#include "experiment/common/rate_steps.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "experiment/settings/sensor_settings_interface.h"
#include "foundation/unit_codes.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/tools/data_selector_item.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/text_item_widget.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/devices/simulated_solution_bench.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/usb/simulated_usb.h"
#include "tests/app/shell/kept_standards_fixture.h"
#include "tests/app/shell/saved_description.h"
#include "tests/support/zip/test_zip.h"
#include "widgets/menu.h"

#include <QAction>
#include <QDomDocument>

#include <QFontMetricsF>
#include <QLabel>
#include <QRegularExpression>
#include <QSlider>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace ShellTest;

namespace {

// What the test compares before the save and after the open.
struct Look {
    bool entryLineOpen = false;
    QSizeF boxSize;
    QString boxText;
    bool boxOverMarker = false;
    bool darkTick = false;
    bool referenceTick = false;
    bool darkCalibrated = false;
    bool referenceCalibrated = false;
    int insetSpectra = 0;
    // The smoothing the solution's curve is drawn with, and the one its slider names.
    int drawnSpan = 0;
    QString sliderSpan;
};

class ReopenedLook : public KeptStandardsFixture {
protected:
    // Spectra the inset shows: visible renderers with points.
    static int ShownSpectra(SpectrometerLineGraph* graph)
    {
        int shown = 0;
        SpectrometerPlotArea* area = graph ? graph->GetPlotArea() : nullptr;
        for (SpectrometerRenderSet* set : area ? area->SpectrumRenderSets()
                                               : QList<SpectrometerRenderSet*>()) {
            for (SpectrometerTwoDimensionDataRender* renderer : set->SpectrumRenderers()) {
                auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                if (renderer->isVisible() && points && points->GetCount() > 10)
                    ++shown;
            }
        }
        return shown;
    }
    Look Seen()
    {
        Look look;
        ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                SpectrometerTypes::AbsorbanceTransmittanceTab);
        SpectrometerView* solution = SolutionView();
        solution->viewport()->grab();
        if (SpecCoordinatesTool* tool = PageTool(solution)) {
            const QRectF box = tool->ReadOutBox()->sceneBoundingRect();
            const QRectF marker = tool->Marker()->sceneBoundingRect();
            look.entryLineOpen = tool->LineRenderer() && tool->LineRenderer()->Editor() &&
                                 tool->LineRenderer()->Editor()->isVisible();
            look.boxSize = box.size();
            look.boxText = tool->ReadOutLines().join(QLatin1Char('\n'));
            look.boxOverMarker = box.intersects(marker);
        }
        if (SpectrometerTwoDimensionDataRender* curve = ShownRenderer(solution))
            look.drawnSpan = curve->DataSmoothingSpan;
        if (SavitzkyGolaySmoothingTool* slider = Tab(1, 0)->PageTools()->SGTool())
            look.sliderSpan = slider->ValueLabel()->text();
        SpectrometerDisplayTools* tools = Window()->DisplayTools();
        look.darkTick = tools->DarkCheckMark()->isVisible();
        look.referenceTick = tools->ReferenceCheckMark()->isVisible();
        look.darkCalibrated = Controller()->IsCalibrated(false);
        look.referenceCalibrated = Controller()->IsCalibrated(true);
        ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
        SpectrometerView* time = Tab(SpectrometerTypes::TimePage, 0)->View();
        TestSupport::WaitUntil([&] { return ShownSpectra(time->InsetGraph()) > 0; }, 3000);
        look.insetSpectra = ShownSpectra(time->InsetGraph());
        return look;
    }
    // Plugged in or out, the program takes the change in with its idle passes.
    static bool Settle(const std::function<bool()>& done)
    {
        return TestSupport::WaitUntil([&] {
            VarnicHardware::GetInstance()->IdleProcess();
            return done();
        });
    }
    static int Interfaces() { return VarnicHardware::GetInstance()->GetInterfaceList().size(); }
    // Whether a run on Analyze Light takes the spectrometer's spectrum.
    bool RecordsOnAnalyzeLight()
    {
        SpectrometerView* light = ShowPageView(SpectrometerTypes::AnalyzeLightPage);
        if (!Settle([&] { return Controller()->RecordAction()->isEnabled(); }))
            return false;
        StartRecording();
        const bool recorded = ShownRenderer(light) != nullptr;
        StopRecording();
        return recorded;
    }
    // The page tools of Analyze Light, or of the absorbance tab of a tabbed page.
    SpectrometerPageTools* ToolsOf(int page)
    {
        if (page == SpectrometerTypes::AnalyzeLightPage)
            return qobject_cast<SpectrometerPage*>(Pages()->widget(page))->PageTools();
        return Tab(page, SpectrometerTypes::AbsorbanceTransmittanceTab)->PageTools();
    }
    // The rate a recording on Time takes: its rate sensor's, or the common one without it.
    static SamplingRate RecordedTimeRate()
    {
        ExperimentControls::IExperimentSettings* settings = SampleRateTool::TimeSettings();
        ExperimentControls::ISensorSettings* sensor = SampleRateTool::RateSensor();
        if (!settings)
            return SamplingRate();
        return settings->UsesCommonSamplingRate() || !sensor ? settings->GetCommonSamplingRate()
                                                             : sensor->GetSamplingRate();
    }
    // Where the page shown and what a recording uses differ: Time's rate and bandwidth, Analyze
    // Light's integration time, scans and smoothing, Analyze Solution's scans and smoothing.
    QStringList ShownButNotUsed()
    {
        Kestrom::ISpectrometerSettings* device = Controller()->SpectrometerSettings();
        if (!Controller()->IsConnected() || !device)
            return {QStringLiteral("no spectrometer")};
        QStringList found;
        const auto compare = [&](const char* what, const QString& shown, const QString& used) {
            if (shown != used)
                found << QStringLiteral("%1 shown %2, used %3").arg(what, shown, used);
        };
        const int page = Controller()->CurrentPage();
        if (page == SpectrometerTypes::TimePage) {
            SpectrometerPageTools* time = ToolsOf(page);
            compare("rate", SampleRateTool::FormatRate(time->RateTool()->Rate()),
                    SampleRateTool::FormatRate(RecordedTimeRate()));
            compare("bandwidth", QString::number(time->BandTool()->Value() * 0.1),
                    QString::number(device->GetBandwidth()));
            return found;
        }
        if (page != SpectrometerTypes::AnalyzeLightPage &&
            page != SpectrometerTypes::AnalyzeSolutionPage)
            return found;
        SpectrometerPageTools* tools = ToolsOf(page);
        if (page == SpectrometerTypes::AnalyzeLightPage)
            compare("integration time", QString::number(tools->IntegrationTool()->Value() * 1000),
                    QString::number(device->GetIntegrationTime()));
        compare("scans", QString::number(tools->ScansTool()->Value()),
                QString::number(device->GetScansToAverage()));
        compare("smoothing", QString::number(tools->SGTool()->Span()),
                QString::number(device->GetSavitzkyGolaySpan()));
        return found;
    }
    // The program started with its one simulated spectrometer ready to record, page warnings
    // answered; the bus.
    std::shared_ptr<Platform::SimulatedUsbHost> StartWithTheSpectrometer()
    {
        EXPECT_EQ(core.Start(), 0);
        EXPECT_TRUE(
            TestSupport::WaitUntil([&] { return Controller()->RecordAction()->isEnabled(); }));
        prompts.AnswerAlways(PromptRequest::PageWarning, 0);
        auto host = std::dynamic_pointer_cast<Platform::SimulatedUsbHost>(Platform::UsbHost());
        if (!host || host->Devices().size() != 1u) {
            ADD_FAILURE() << "the program started without its one spectrometer";
            return nullptr;
        }
        return host;
    }
    // The program started again with nothing plugged in, on the test's own bus (the program's
    // would bring the bench); the bus.
    std::shared_ptr<Platform::SimulatedUsbHost> StartAgainWithNothingPlugged()
    {
        core.Shutdown();
        SetShellSubsystems(&subsystems);
        EXPECT_EQ(core.Start(), 0);
        auto host = std::dynamic_pointer_cast<Platform::SimulatedUsbHost>(Platform::UsbHost());
        EXPECT_NE(host, nullptr);
        EXPECT_TRUE(host && host->Devices().empty());
        return host;
    }
    // Chooses the Time rate tool's second menu entry (or a later one), as a user picks a slower
    // rate, and gives the rate chosen (the tool's own when the menu offers fewer entries).
    SamplingRate ChooseSlowerTimeRate(int entry = 1)
    {
        SampleRateTool* rateTool =
            Tab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab)
                ->PageTools()
                ->RateTool();
        rateTool->SlotAboutToShowMenu();
        const QList<QAction*> rates = rateTool->RateMenu()->actions();
        EXPECT_GT(rates.size(), entry);
        if (rates.size() > entry)
            rateTool->SlotMenuTriggered(rates[entry]);
        return rateTool->Rate();
    }
};

// A spectrometer that connects at start-up, comes back, or takes another's place after an open:
// what the page shown hands it. A suite of its own, so that it runs beside the reopened looks.
class SpectrometerArrivals : public ReopenedLook {};

TEST_F(ReopenedLook, AnOpenedExperimentLooksAsItWasSaved)
{
    ZData::ZRunNumber solution = 0;
    ASSERT_TRUE(RecordSolution(solution));
    PickSolution(SpectrometerTypes::TimePage, solution);
    Controller()->SetSolutionRunSlopeAndIntercept(solution, 1.25, 0.05,
                                                  SpectrometerTypes::SlopeInterceptEntered);
    PutInCuvette("dye 0.675");
    const ZData::ZRunNumber series = RecordSeries(3);
    // Time shows the run's concentration: the caption's third choice.
    SpectrometerView* time = Tab(SpectrometerTypes::TimePage, 0)->View();
    ZDataToken concentration;
    ASSERT_TRUE(Controller()->GetCalculationToken(solution, series, concentration));
    for (int click = 0; click < 3 && time->MainGraph()->GetAxisToken(true).EUID() !=
                                         concentration.EUID();
         ++click)
        ClickItem(time, time->MainGraph()->DependentSelector());
    ASSERT_EQ(time->MainGraph()->GetAxisToken(true).EUID(), concentration.EUID());
    // Clicked elsewhere, the coordinates tool closes its entry line, as it does for a user.
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(Activate());
    SpecCoordinatesTool* tool = PageTool(SolutionView());
    ASSERT_NE(tool, nullptr);
    ClickAt(SolutionView(),
            SolutionView()->MainGraph()->GetPlotArea()->sceneBoundingRect().bottomLeft() +
                QPointF(5, -5));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !tool->LineRenderer()->Editor()->isVisible(); }));

    const Look saved = Seen();
    EXPECT_FALSE(saved.entryLineOpen);
    // The box reads the solution at its wavelength, not "---": the look compared is of a value.
    EXPECT_TRUE(saved.boxText.contains(QStringLiteral("520"))) << saved.boxText.toStdString();
    EXPECT_FALSE(saved.boxText.contains(QStringLiteral("---"))) << saved.boxText.toStdString();
    EXPECT_FALSE(saved.boxOverMarker);
    EXPECT_TRUE(saved.darkTick && saved.referenceTick);
    EXPECT_GT(saved.insetSpectra, 0);
    EXPECT_GT(saved.drawnSpan, 1);
    EXPECT_EQ(saved.sliderSpan, QString::number(saved.drawnSpan));
    const QString path = folder.FilePath(QStringLiteral("look.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));

    core.Shutdown();
    ASSERT_EQ(core.Start(), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Controller()->IsConnected(); }));
    ASSERT_TRUE(core.OpenDocument(path));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Window()->IsPageRestorePending(); }));
    ASSERT_TRUE(Activate());
    // The read-out finds its run again once the run is drawn (it retries until then), so the
    // look is taken once the box reads what it read before the save.
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        SolutionView()->viewport()->grab();
        SpecCoordinatesTool* tool = PageTool(SolutionView());
        return tool && tool->ReadOutLines().join(QLatin1Char('\n')) == saved.boxText;
    }));
    const Look opened = Seen();
    EXPECT_EQ(opened.entryLineOpen, saved.entryLineOpen);
    EXPECT_EQ(opened.boxOverMarker, saved.boxOverMarker);
    EXPECT_NEAR(opened.boxSize.width(), saved.boxSize.width(), 1.0);
    EXPECT_NEAR(opened.boxSize.height(), saved.boxSize.height(), 1.0);
    EXPECT_EQ(opened.darkCalibrated, saved.darkCalibrated);
    EXPECT_EQ(opened.referenceCalibrated, saved.referenceCalibrated);
    EXPECT_EQ(opened.darkTick, saved.darkTick);
    EXPECT_EQ(opened.referenceTick, saved.referenceTick);
    EXPECT_EQ(opened.insetSpectra, saved.insetSpectra);
    EXPECT_EQ(opened.drawnSpan, saved.drawnSpan);
    EXPECT_EQ(opened.sliderSpan, saved.sliderSpan);
    // The experiment looked at is the experiment saved.
    EXPECT_FALSE(Controller()->IsExperimentModified());
}

// The font a caption is painted in: a painter fills what the caption's font leaves unset from
// the view it paints on.
QFont PaintedFont(const ZDataSelectorGraphicsItem* selector, const QWidget* view)
{
    return selector->font().resolve(view->font());
}

ZDataSelectorGraphicsItem* SecondCaption(SpectrometerLineGraph* graph)
{
    ZLinearAxis* axis = graph ? graph->SecondAxis() : nullptr;
    return axis ? dynamic_cast<ZDataSelectorGraphicsItem*>(axis->GetDataSelector()) : nullptr;
}

// Whether the second axis' title reads whole: its text with the document's margins within the
// caption's own length in the font it is measured and painted in, the caption inside the graph,
// and the axis beside the data, as wide as its labels and title need. Empty when it does, else
// what is cut.
std::string SecondAxisCut(SpectrometerLineGraph* graph, const QWidget* view)
{
    ZLinearAxis* axis = graph ? graph->SecondAxis() : nullptr;
    ZDataSelectorGraphicsItem* selector = SecondCaption(graph);
    if (!selector || !selector->TextItem())
        return "no second axis";
    const QString text = selector->Text();
    const double margin = selector->TextItem()->document()->documentMargin();
    const double measured = QFontMetricsF(selector->TextItem()->font()).horizontalAdvance(text);
    const double painted = QFontMetricsF(PaintedFont(selector, view)).horizontalAdvance(text);
    const double needed = std::max(measured, painted) + 2 * margin;
    const QRectF own = selector->boundingRect();
    const QRectF shown = selector->sceneBoundingRect();
    const QRectF inside = graph->sceneBoundingRect().adjusted(-0.5, -0.5, 0.5, 0.5);
    const QRectF data = graph->GetPlotArea()->GetDataArea()->sceneBoundingRect();
    std::string cut;
    if (text.isEmpty() || std::max(own.width(), own.height()) + 0.5 < needed)
        cut += "\"" + text.toStdString() + "\" needs " + std::to_string(needed) + " in " +
               std::to_string(std::max(own.width(), own.height())) + "; ";
    if (!inside.contains(shown))
        cut += "the title reaches " + std::to_string(shown.right()) + " past the graph's " +
               std::to_string(inside.right()) + "; ";
    if (axis->sceneBoundingRect().left() < data.right() - 0.5 ||
        axis->geometry().width() + 0.5 < axis->GetExtent())
        cut += "the axis stands " + std::to_string(axis->geometry().width()) + " wide of " +
               std::to_string(axis->GetExtent()) + " at " +
               std::to_string(axis->sceneBoundingRect().left()) + ", the data end at " +
               std::to_string(data.right()) + "; ";
    return cut;
}

// The transmittance axis beside the solution's absorbance keeps its whole title when the
// experiment is opened again, at the size it was saved at and at another one.
TEST_F(ReopenedLook, TheSecondAxisTitleIsWholeAfterAnOpen)
{
    ZData::ZRunNumber solution = 0;
    ASSERT_TRUE(RecordSolution(solution));
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    Window()->DisplayTools()->DualAxesButton()->click();
    SpectrometerLineGraph* graph = SolutionView()->MainGraph();
    ASSERT_NE(graph->SecondAxis(), nullptr);
    SolutionView()->viewport()->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(SecondAxisCut(graph, SolutionView()->viewport()), "");
    const QFont liveFont = PaintedFont(SecondCaption(graph), SolutionView()->viewport());
    const QString path = folder.FilePath(QStringLiteral("two-axes.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));

    for (const QSize& size : {Window()->size(), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        core.Shutdown();
        ASSERT_EQ(core.Start(), 0);
        Window()->resize(size);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return Controller()->IsConnected(); }));
        ASSERT_TRUE(core.OpenDocument(path));
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Window()->IsPageRestorePending(); }));
        ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                SpectrometerTypes::AbsorbanceTransmittanceTab);
        graph = SolutionView()->MainGraph();
        ASSERT_NE(graph->SecondAxis(), nullptr);
        // Once the caption took the font it is drawn in, as it has by the time a user looks.
        auto* caption =
            dynamic_cast<ZDataSelectorGraphicsItem*>(graph->SecondAxis()->GetDataSelector());
        ASSERT_NE(caption, nullptr);
        SolutionView()->viewport()->grab();
        EXPECT_TRUE(
            TestSupport::WaitUntil([&] { return caption->TextItem()->font() == caption->font(); }));
        EXPECT_EQ(SecondAxisCut(graph, SolutionView()->viewport()), "");
        // In the font it had before the save, whatever font the view has.
        EXPECT_EQ(PaintedFont(caption, SolutionView()->viewport()).toString(),
                  liveFont.toString());
    }
}

// The description a saved document holds.
QByteArray SavedDescription(const QString& path)
{
    const TestSupport::TestZipContents contents = TestSupport::ReadTestZip(path);
    const int index = contents.names.indexOf(QStringLiteral("main.xml"));
    return index < 0 ? QByteArray() : contents.data[index];
}

// The active solution a saved description names, and each analysis page's own.
QString SavedSolutions(const QByteArray& description)
{
    QDomDocument document;
    if (!document.setContent(description))
        return QStringLiteral("unreadable");
    const QDomElement manager =
        document.elementsByTagName(QStringLiteral("PageManager")).at(0).toElement();
    QString text = QStringLiteral("manager %1").arg(
        manager.attribute(QStringLiteral("SolutionRunNumber"), QStringLiteral("-")));
    for (QDomElement page = manager.firstChildElement(QStringLiteral("Page")); !page.isNull();
         page = page.nextSiblingElement(QStringLiteral("Page"))) {
        for (const char* name : {"SelectedRunNumber", "SolutionRunNumber"}) {
            if (page.hasAttribute(QLatin1String(name)))
                text += QStringLiteral(", page %1.%2 %3 %4")
                            .arg(page.attribute(QStringLiteral("PageType")),
                                 page.attribute(QStringLiteral("TabType")), QLatin1String(name),
                                 page.attribute(QLatin1String(name)));
        }
    }
    return text;
}

QString ManagerSolution(const QByteArray& description)
{
    QDomDocument document;
    document.setContent(description);
    return document.elementsByTagName(QStringLiteral("PageManager"))
        .at(0)
        .toElement()
        .attribute(QStringLiteral("SolutionRunNumber"), QStringLiteral("-"));
}

// A document opened and saved again is the document it was, whatever its pages were looked at
// in between and whatever the window's size: the active solution it names is the one it holds,
// never the run of the page shown last, and what the experiment holds (its settings sets'
// sampling rates, every run parameter with its stored kind) is what it was saved with, not what
// the tools of a page shown hand on. One window opens each kind of document in turn.
TEST_F(ReopenedLook, ADocumentOpenedAndSavedAgainIsTheSame)
{
    ASSERT_TRUE(StartAndCalibrate());
    // Concentration and Time, looked at without a solution, send the user to Analyze Solution.
    prompts.AnswerAlways(PromptRequest::PageWarning, 0);
    struct Saved {
        const char* kind;
        QString path;
        ZData::ZRunNumber active;
        int notes;
    };
    std::vector<Saved> documents;
    int notes = 0;
    const auto save = [&](const char* kind, ZData::ZRunNumber active) {
        const QString path =
            folder.FilePath(QStringLiteral("kind-%1.lmx").arg(documents.size() + 1));
        ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path)) << kind;
        documents.push_back({kind, path, active, notes});
    };
    save("no solution", 0);
    const ZData::ZRunNumber first = RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    // Notes over the plots lie beside the read-outs and the inset, placed by the same rule.
    const auto addNote = [&](SpectrometerView* view, const QString& words) {
        Window()->DisplayTools()->AnnotationButton()->click();
        SpecTextAnnotationTool* note = nullptr;
        for (ZGraphTool* tool : view->MainGraph()->ToolList())
            if (auto* made = qobject_cast<SpecTextAnnotationTool*>(tool))
                note = made;
        ASSERT_NE(note, nullptr);
        note->TextEdit()->SetPlainText(words);
        ++notes;
    };
    addNote(SolutionView(), QStringLiteral("dye, first cuvette"));
    // The colour spectrum behind the solution turned off and on again: the insets of
    // Concentration and Time, not looked at yet, draw the solution as Analyze Solution does.
    SpectrometerLineGraph* solutionGraph = SolutionView()->MainGraph();
    for (int turn = 0; turn < 2; ++turn) {
        const bool before = solutionGraph->IsVisibleSpectrumShown();
        Window()->DisplayTools()->ColorBackgroundButton()->click();
        ASSERT_NE(solutionGraph->IsVisibleSpectrumShown(), before);
        for (int page : {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::TimePage}) {
            SpectrometerLineGraph* inset =
                Tab(page, SpectrometerTypes::AbsorbanceTransmittanceTab)->View()->InsetGraph();
            ASSERT_NE(inset, nullptr);
            EXPECT_EQ(inset->IsVisibleSpectrumShown(), !before) << "page " << page;
        }
    }
    save("one solution", first);
    // A Time run of the solution, saved with Time shown.
    PickSolution(SpectrometerTypes::TimePage, first);
    PutInCuvette("dye 0.675");
    RecordSeries(3);
    addNote(Tab(SpectrometerTypes::TimePage, 0)->View(), QStringLiteral("three readings"));
    save("Time", first);
    // A slower rate chosen on one Time tab stays the experiment's while the others are looked
    // at, and is the one the document keeps.
    const SamplingRate chosen = ChooseSlowerTimeRate();
    ASSERT_FALSE(SamplingRate::IsEqual(chosen, SamplingRate(1.0, std::int32_t(UnitCode::Hertz))));
    for (int tab : {SpectrometerTypes::Fluorescence405Tab, SpectrometerTypes::Fluorescence500Tab,
                    SpectrometerTypes::AbsorbanceTransmittanceTab}) {
        ShowTab(SpectrometerTypes::TimePage, tab);
        EXPECT_TRUE(SamplingRate::IsEqual(
            SampleRateTool::TimeSettings()->GetCommonSamplingRate(), chosen))
            << "tab " << tab;
        EXPECT_EQ(Tab(SpectrometerTypes::TimePage, tab)->PageTools()->RateTool()->Chooser()->text(),
                  SampleRateTool::FormatRate(chosen))
            << "tab " << tab;
    }
    save("a rate chosen on Time", first);
    // A second solution made active on Concentration, saved from Analyze Light.
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    const ZData::ZRunNumber second = RecordDye("dye 0.5");
    const QList<ZGraphTool*> tools = SolutionView()->MainGraph()->ToolList();
    ASSERT_FALSE(tools.isEmpty());
    ASSERT_TRUE(AcceptWavelength(SolutionView(), qobject_cast<SpecCoordinatesTool*>(tools.last()),
                                 QStringLiteral("520")));
    PickSolution(SpectrometerTypes::ConcentrationPage, second);
    ShowPageView(SpectrometerTypes::AnalyzeLightPage);
    save("two, the second active", second);
    // The active solution deleted on Analyze Solution: the analysis pages go back to the first,
    // and so does the document, saved at once.
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    SpectrometerRunLegend* legend = SolutionView()->RunLegend();
    const auto listed = [&] {
        const auto& items = legend->Items();
        return std::any_of(items.begin(), items.end(),
                           [&](const auto& item) { return item.runNumber == int(second); });
    };
    for (int i = 0; i < legend->Items().size(); ++i) {
        if (legend->Items()[i].runNumber == int(second)) {
            prompts.Queue(1);
            legend->ConfirmDelete(i);
            break;
        }
    }
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !listed(); }));
    save("the active solution deleted", first);

    // A read-out takes its point from a search on another thread and its marker moves onto it
    // when the answer comes, later on a loaded machine: a document is compared as saved once
    // what the pages show has settled, two saves in a row the same.
    const auto saveSettled = [&](const QString& to) {
        QByteArray last;
        bool saved = true;
        const bool settled = TestSupport::WaitUntil(
            [&] {
                saved = core.GetDocumentManager()->SaveDocument(to);
                const QByteArray now = SavedDescription(to);
                const bool same = saved && now == last;
                last = now;
                return same || !saved;
            },
            60000);
        ASSERT_TRUE(saved);
        ASSERT_TRUE(settled) << "each save of the opened document differs from the last";
    };
    // Opened and saved at once; then every page and tab looked at and the page it was saved on
    // shown again, and saved: what was saved after the looking is what was saved before it.
    const auto reopenAndSave = [&](const QString& from, const QString& to) {
        ASSERT_TRUE(core.GetDocumentManager()->OpenDocument(from));
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Window()->IsPageRestorePending(); }));
        const QString opened = to + QStringLiteral(".opened.lmx");
        saveSettled(opened);
        const int page = Controller()->CurrentPage();
        const int tab = Controller()->CurrentTab();
        ShowPageView(SpectrometerTypes::AnalyzeLightPage);
        for (int shown = 1; shown <= 3; ++shown) {
            for (int tab : {SpectrometerTypes::AbsorbanceTransmittanceTab,
                            SpectrometerTypes::Fluorescence405Tab,
                            SpectrometerTypes::Fluorescence500Tab})
                ShowTab(shown, tab);
        }
        if (page == SpectrometerTypes::AnalyzeLightPage)
            ShowPageView(page);
        else
            ShowTab(page, tab);
        saveSettled(to);
        // Left aside: where the read-outs, notes and axis ranges of a page stand, which follow the
        // size the page was last laid out at.
        const QStringList looked = DescriptionDifferences(
            SavedDescription(opened), SavedDescription(to), [](const QString& line) {
                static const QRegularExpression layout(QStringLiteral(
                    "(SmartToolBoxGeom|SmartToolLine\\w+|\\w+OriginInUnits|"
                    "SmartToolBoxPositionRelativeToAnchor|ZLinearAxisScaleValueController): "));
                return line.contains(layout);
            });
        EXPECT_TRUE(looked.isEmpty()) << "looking at the pages changed the saved document:\n"
                                      << looked.join(QLatin1Char('\n')).toStdString();
    };
    const QSize size = Window()->size();
    for (const Saved& saved : documents) {
        // The size the documents were saved at and others below and above it: while a document
        // opens, a page not shown keeps the size it was last laid out at.
        for (const QSize& at : {size, QSize(1280, 800), QSize(900, 640), QSize(1900, 1150)}) {
            SCOPED_TRACE(testing::Message() << saved.kind << " at " << at.width() << "x"
                                            << at.height());
            Window()->resize(at);
            const QString once = saved.path + QStringLiteral(".once.lmx");
            const QString twice = saved.path + QStringLiteral(".twice.lmx");
            reopenAndSave(saved.path, once);
            reopenAndSave(once, twice);
            const QByteArray original = SavedDescription(saved.path);
            const QByteArray before = SavedDescription(once);
            const QByteArray after = SavedDescription(twice);
            EXPECT_EQ(ManagerSolution(original), QString::number(saved.active))
                << SavedSolutions(original).toStdString();
            EXPECT_EQ(ManagerSolution(before), QString::number(saved.active))
                << SavedSolutions(before).toStdString();
            // What the document holds comes back as it was: every source with its data sets,
            // the runs and their parameters, the settings sets and the numbering of runs,
            // solutions and sets. (What the pages show may follow the pages looked at.)
            const QStringList changedValues =
                DescriptionDifferences(original, before, [](const QString& line) {
                    static const QString kept[] = {
                        QStringLiteral("SpectrometerExperiment > NameFactory"),
                        QStringLiteral("SpectrometerExperiment > DataRepository"),
                        QStringLiteral("SpectrometerExperiment > ExperimentControl")};
                    return std::none_of(std::begin(kept), std::end(kept),
                                        [&](const QString& root) { return line.startsWith(root); });
                });
            EXPECT_TRUE(changedValues.isEmpty())
                << changedValues.join(QLatin1Char('\n')).toStdString();
            const QStringList differences =
                DescriptionDifferences(before, after, [](const QString&) { return false; });
            EXPECT_TRUE(differences.isEmpty())
                << differences.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(SavedSolutions(before), SavedSolutions(after));
            EXPECT_EQ(after.count("<TextAnnotation "), saved.notes);
        }
    }
    Window()->resize(size);
}

// A reopened document's Time tab shows the rate it records at, after the pages are looked at:
// the 5 Hz of a document saved before Time was ever shown, a rate chosen on Time, and a rate
// made unreadable in one of the two places a document keeps it (the set's common rate, or the
// spectrometer's record in the set), which falls back to a default there while the other keeps
// the chosen rate. A step button beside the rate shown that can be pressed changes it.
TEST_F(ReopenedLook, AReopenedTimeTabShowsTheRateItRecordsAt)
{
    ASSERT_TRUE(StartAndCalibrate());
    prompts.AnswerAlways(PromptRequest::PageWarning, 0);
    const ZData::ZRunNumber first = RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    // Saved before Time was ever shown: the set holds the rate every set starts with.
    const QString untimed = folder.FilePath(QStringLiteral("untimed.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(untimed));
    PickSolution(SpectrometerTypes::TimePage, first);
    const SamplingRate chosen = ChooseSlowerTimeRate();
    const QString saved = folder.FilePath(QStringLiteral("rate.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(saved));

    // The same document with the chosen rate made unreadable in one place: the set's common
    // rate (the common rate falls back to the default, the sensor's record keeps the chosen
    // one) or the spectrometer's record of it (the other way round).
    const TestSupport::TestZipContents zip = TestSupport::ReadTestZip(saved);
    ASSERT_TRUE(zip.ok) << zip.error.toStdString();
    const int main = zip.names.indexOf(QStringLiteral("main.xml"));
    ASSERT_GE(main, 0);
    // places: element name (empty for any) and the attribute holding the number.
    const auto damage = [&](const std::vector<std::pair<QString, QString>>& places,
                            const QString& text, const QString& file) {
        QDomDocument dom;
        EXPECT_TRUE(dom.setContent(zip.data[main]));
        int damaged = 0;
        std::vector<QDomElement> all;
        const std::function<void(const QDomElement&)> walk = [&](const QDomElement& parent) {
            for (QDomElement child = parent.firstChildElement(); !child.isNull();
                 child = child.nextSiblingElement()) {
                all.push_back(child);
                walk(child);
            }
        };
        walk(dom.documentElement());
        for (const auto& [name, value] : places) {
            for (QDomElement& element : all) {
                if ((!name.isEmpty() && element.tagName() != name) || !element.hasAttribute(value))
                    continue;
                const SamplingRate held(element.attribute(value).toDouble(),
                                        element.attribute(QStringLiteral("Units")).toInt());
                if (SamplingRate::IsEqual(held, chosen)) {
                    element.setAttribute(value, text);
                    ++damaged;
                }
            }
        }
        EXPECT_EQ(damaged, int(places.size())) << file.toStdString();
        QVector<TestSupport::TestZipEntry> entries;
        for (int i = 0; i < zip.names.size(); ++i)
            entries.push_back({zip.names[i], i == main ? dom.toByteArray() : zip.data[i]});
        const QString path = folder.FilePath(file);
        EXPECT_TRUE(TestSupport::WriteTestZip(path, entries));
        return path;
    };
    const std::pair<QString, QString> common(QStringLiteral("CommonSamplingRate"),
                                             QStringLiteral("Value"));
    const std::pair<QString, QString> record(QString(), QStringLiteral("SamplingRate"));
    const QString commonZero = damage({common}, QStringLiteral("0"), QStringLiteral("c0.lmx"));
    const QString sensorZero = damage({record}, QStringLiteral("0"), QStringLiteral("s0.lmx"));
    // Both places hold a period far longer than any the spectrometer offers.
    const QString bothHuge =
        damage({common, record}, QStringLiteral("1e300"), QStringLiteral("huge.lmx"));

    for (const QString& path : {untimed, saved, commonZero, sensorZero, bothHuge}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(core.GetDocumentManager()->OpenDocument(path));
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Window()->IsPageRestorePending(); }));
        ShowPageView(SpectrometerTypes::AnalyzeLightPage);
        ShowTab(SpectrometerTypes::ConcentrationPage,
                SpectrometerTypes::AbsorbanceTransmittanceTab);
        ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence405Tab);
        ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
        SampleRateTool* shown =
            Tab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab)
                ->PageTools()
                ->RateTool();
        ExperimentControls::ISensorSettings* sensor = SampleRateTool::RateSensor();
        ASSERT_NE(sensor, nullptr);
        ExperimentControls::IExperimentSettings* time = SampleRateTool::TimeSettings();
        ASSERT_NE(time, nullptr);
        // The recording takes the active sensor's rate, or the common one without it.
        const SamplingRate recorded = time->UsesCommonSamplingRate() ? time->GetCommonSamplingRate()
                                                                     : sensor->GetSamplingRate();
        EXPECT_TRUE(SamplingRate::IsEqual(recorded, shown->Rate()))
            << "shown " << shown->Chooser()->text().toStdString() << ", recorded at "
            << SampleRateTool::FormatRate(recorded).toStdString();
        // Never a rate beyond those the spectrometer offers.
        double slowest = 0.0;
        for (const SamplingRate& offered : sensor->GetAvailableRates())
            slowest = std::max(slowest, ExperimentControls::PeriodSeconds(offered));
        EXPECT_LE(ExperimentControls::PeriodSeconds(shown->Rate()), slowest)
            << shown->Chooser()->text().toStdString();
        EXPECT_LE(ExperimentControls::PeriodSeconds(recorded), slowest)
            << SampleRateTool::FormatRate(recorded).toStdString();
        if (path == saved) {
            EXPECT_TRUE(SamplingRate::IsEqual(shown->Rate(), chosen))
                << shown->Chooser()->text().toStdString();
        }
        // A step button that can be pressed changes the rate.
        const SamplingRate before = shown->Rate();
        for (ZToolButton* step : {shown->DecrementButton(), shown->IncrementButton()}) {
            if (!step->isEnabled())
                continue;
            step->click();
            EXPECT_FALSE(SamplingRate::IsEqual(shown->Rate(), before))
                << step->text().toStdString() << " pressed beside "
                << shown->Chooser()->text().toStdString() << " changes nothing";
            break;
        }
    }
}

// Two moments change what the spectrometer and the settings sets use while a page is shown: a
// sensor that arrives puts every settings set back at the starting rate (here a second
// spectrometer plugged in beside the one in use, or one that takes over), and a spectrometer
// that takes over comes with settings of its own. The page shown goes on showing what a
// recording uses: the Time tab its rate and bandwidth, Analyze Light its integration time,
// scans and smoothing; a rate chosen on Time stays chosen whichever page was shown. The
// spectrometer in use pulled out and plugged in again keeps all of it as well. Each spectrometer
// that arrives is of a kind the program has not met yet in the test, so that its sensor is new,
// but for the last: met before, it comes back on the interface it had and takes over all the same.
TEST_F(SpectrometerArrivals, APageShownAsASpectrometerArrivesShowsWhatARecordingUses)
{
    auto host = StartWithTheSpectrometer();
    ASSERT_NE(host, nullptr);
    QString inUse = host->Devices().front().id;
    SpectrometerPageTools* time =
        Tab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab)
            ->PageTools();
    SpectrometerPageTools* light =
        qobject_cast<SpectrometerPage*>(Pages()->widget(SpectrometerTypes::AnalyzeLightPage))
            ->PageTools();
    using Model = Platform::SimulatedSpectrometer::Model;
    enum class Arrival { Beside, TakesOver, Replugged };
    const struct {
        const char* what;
        int page;
        int chosenRate;  // the rate menu's entry chosen on Time first; -1 for none
        int chosenValue; // the slider value chosen on the page (bandwidth, integration time)
        Arrival arrival;
        Model model;
    } cases[] = {
        {"the tool's first rate, Time shown, a second spectrometer beside",
         SpectrometerTypes::TimePage, -1, 0, Arrival::Beside, Model::Varnic},
        {"a chosen rate and bandwidth, Time shown, another spectrometer takes over",
         SpectrometerTypes::TimePage, 1, 30, Arrival::TakesOver, Model::USB4000},
        {"the rate chosen before, Analyze Light shown, another spectrometer takes over",
         SpectrometerTypes::AnalyzeLightPage, -1, 20, Arrival::TakesOver, Model::Brolight},
        {"a chosen rate, Time shown, the spectrometer in use replugged",
         SpectrometerTypes::TimePage, 2, 40, Arrival::Replugged, Model::Brolight},
        {"a chosen integration time, Analyze Light shown, a spectrometer met before takes over",
         SpectrometerTypes::AnalyzeLightPage, -1, 30, Arrival::TakesOver, Model::USB4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.chosenRate >= 0) {
            ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
            ChooseSlowerTimeRate(c.chosenRate);
        }
        if (c.page == SpectrometerTypes::TimePage) {
            ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
            if (c.chosenValue != 0)
                time->BandTool()->Slider()->setValue(c.chosenValue);
        } else {
            ShowPageView(c.page);
            light->IntegrationTool()->Slider()->setValue(c.chosenValue);
            light->ScansTool()->Slider()->setValue(3);
        }
        const SamplingRate chosen = time->RateTool()->Rate();
        ASSERT_TRUE(ShownButNotUsed().isEmpty()) << ShownButNotUsed().join("; ").toStdString();

        Kestrom::IInterface* before = Controller()->GetSpectrometer();
        const int interfaces = Interfaces();
        auto arriving = std::make_shared<Platform::SimulatedSpectrometer>(c.model);
        if (c.arrival == Arrival::Beside) {
            const QString second = host->Plug(arriving);
            ASSERT_TRUE(Settle([&] { return Interfaces() > interfaces; }));
            host->Unplug(second);
            ASSERT_TRUE(Settle([&] { return host->Devices().size() == 1; }));
        } else {
            host->Unplug(inUse);
            ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));
            inUse = host->Plug(arriving);
            ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
            EXPECT_EQ(Controller()->GetSpectrometer() != before, c.arrival == Arrival::TakesOver);
        }
        // The page answers once the hardware's event is over.
        QCoreApplication::processEvents();
        EXPECT_TRUE(ShownButNotUsed().isEmpty()) << ShownButNotUsed().join("; ").toStdString();
        // The experiment keeps the Time rate chosen before Time is shown again: a document
        // saved now keeps it.
        EXPECT_EQ(SampleRateTool::FormatRate(RecordedTimeRate()), SampleRateTool::FormatRate(chosen));

        ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
        EXPECT_EQ(SampleRateTool::FormatRate(time->RateTool()->Rate()),
                  SampleRateTool::FormatRate(chosen));
        EXPECT_TRUE(ShownButNotUsed().isEmpty()) << ShownButNotUsed().join("; ").toStdString();
    }
}


// A spectrometer the program has met before comes back on the interface it had, its sensor and
// measurements already there. Plugged in after the one in use went away it takes over and
// records: in the same session (met while another was in use), and as the first spectrometer
// after an open whose document holds its interface (plugged in beside while the document, which
// holds no recordings, was made).
TEST_F(SpectrometerArrivals, ASpectrometerMetBeforeTakesOverAndRecords)
{
    auto host = StartWithTheSpectrometer();
    ASSERT_NE(host, nullptr);
    QString inUse = host->Devices().front().id;
    using Model = Platform::SimulatedSpectrometer::Model;
    const auto takeOver = [&](Model model) {
        host->Unplug(inUse);
        ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));
        inUse = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(model));
        ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
    };

    SCOPED_TRACE("the same session");
    Kestrom::IInterface* first = Controller()->GetSpectrometer();
    ASSERT_NO_FATAL_FAILURE(takeOver(Model::USB4000));
    Kestrom::IInterface* second = Controller()->GetSpectrometer();
    ASSERT_NE(second, first);
    const int met = Interfaces();
    ASSERT_NO_FATAL_FAILURE(takeOver(Model::Varnic));
    EXPECT_EQ(Controller()->GetSpectrometer(), first);
    EXPECT_EQ(Interfaces(), met) << "the spectrometer met before came back as a new interface";
    EXPECT_TRUE(RecordsOnAnalyzeLight());

    // A document holding another kind's recordings keeps a spectrometer of this kind from
    // recording into it: the document is made in a new experiment.
    SCOPED_TRACE("the first after an open of a document that holds it");
    prompts.Queue(0); // File > New, the changes discarded
    Window()->SlotNewExperiment();
    ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }))
        << Controller()->ConnectionState();
    const int known = Interfaces();
    const QString beside =
        host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(Model::Brolight));
    ASSERT_TRUE(Settle([&] { return Interfaces() > known; }));
    host->Unplug(beside);
    ASSERT_TRUE(Settle([&] { return host->Devices().size() == 1; }));
    const QString path = folder.FilePath(QStringLiteral("met-before.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));
    host->Unplug(inUse);
    ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));
    host = StartAgainWithNothingPlugged();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(core.OpenDocument(path));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Window()->IsPageRestorePending(); }));
    ASSERT_FALSE(Controller()->IsConnected());
    const int held = Interfaces();
    inUse = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(Model::Brolight));
    ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
    EXPECT_EQ(Interfaces(), held) << "the document's spectrometer came back as a new interface";
    EXPECT_TRUE(RecordsOnAnalyzeLight());
}


// A document recorded with one spectrometer that also holds another's interface (met earlier in
// the session it was made in) opens with the other as its spectrometer. The one it was recorded
// with, plugged in again, comes back on the interface it had: it is the document's own device,
// it takes over, its measurements are the ones the pages read, the unknown samples' sources the
// document holds are kept, and it records.
TEST_F(SpectrometerArrivals, TheSpectrometerADocumentWasRecordedWithRecordsAfterAnOpen)
{
    auto host = StartWithTheSpectrometer();
    ASSERT_NE(host, nullptr);
    QString inUse = host->Devices().front().id;
    using Model = Platform::SimulatedSpectrometer::Model;
    // The first spectrometer (the maker's own) goes, a Brolight takes over and records.
    host->Unplug(inUse);
    ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));
    inUse = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(Model::Brolight));
    ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
    ASSERT_TRUE(RecordsOnAnalyzeLight());
    ASSERT_EQ(Interfaces(), 2);
    const QUuid unknown = Controller()->UnknownAbsorbanceID();
    ASSERT_FALSE(unknown.isNull());
    const QString path = folder.FilePath(QStringLiteral("recorded-with-brolight.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));
    host->Unplug(inUse);
    ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));

    host = StartAgainWithNothingPlugged();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(core.OpenDocument(path));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Window()->IsPageRestorePending(); }));
    ASSERT_FALSE(Controller()->IsConnected());
    const int held = Interfaces();
    inUse = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(Model::Brolight));
    ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
    EXPECT_EQ(Interfaces(), held) << "the document's spectrometer came back as a new interface";
    Kestrom::IInterface* spectrometer = Controller()->GetSpectrometer();
    ASSERT_NE(spectrometer, nullptr);
    EXPECT_EQ(spectrometer->GetKind(), SpectrometerTypes::BrolightKind);
    EXPECT_EQ(Controller()->ConnectionState(), SpectrometerController::Connected);
    ASSERT_EQ(spectrometer->GetSensors().size(), 1);
    EXPECT_EQ(Controller()->SpectrometerSensorID(), spectrometer->GetSensors().first()->GetUuid())
        << "the pages read the other spectrometer's measurements";
    EXPECT_EQ(Controller()->UnknownAbsorbanceID(), unknown)
        << "the unknown samples' source the document holds was replaced";
    EXPECT_TRUE(RecordsOnAnalyzeLight());
}

// A spectrometer met before, plugged in beside the one in use again and again, never takes over
// from it; and two met before, taking over from each other in turn, come back each time on the
// interfaces they had, ready to record.
TEST_F(SpectrometerArrivals, SpectrometersMetBeforeComeAndGoBesideAndInTurn)
{
    auto host = StartWithTheSpectrometer();
    ASSERT_NE(host, nullptr);
    QString inUse = host->Devices().front().id;
    using Model = Platform::SimulatedSpectrometer::Model;
    Kestrom::IInterface* first = Controller()->GetSpectrometer();
    host->Unplug(inUse);
    ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));
    inUse = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(Model::USB4000));
    ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
    Kestrom::IInterface* second = Controller()->GetSpectrometer();
    host->Unplug(inUse);
    ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));
    inUse = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(Model::Varnic));
    ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
    ASSERT_EQ(Controller()->GetSpectrometer(), first);
    const int met = Interfaces();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QString beside =
            host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(Model::USB4000));
        ASSERT_TRUE(Settle([&] { return second->IsConnected(); }));
        EXPECT_EQ(Controller()->GetSpectrometer(), first);
        EXPECT_TRUE(Controller()->RecordAction()->isEnabled());
        host->Unplug(beside);
        ASSERT_TRUE(Settle([&] { return !second->IsConnected(); }));
        EXPECT_EQ(Controller()->GetSpectrometer(), first);
        EXPECT_TRUE(Controller()->IsConnected());
        EXPECT_EQ(Interfaces(), met);
    }
    // The two take over from each other in turn.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(100 + i);
        host->Unplug(inUse);
        ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));
        inUse = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(
            i % 2 ? Model::Varnic : Model::USB4000));
        ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
        EXPECT_EQ(Controller()->GetSpectrometer(), i % 2 ? first : second);
        EXPECT_EQ(Interfaces(), met);
        EXPECT_TRUE(Controller()->RecordAction()->isEnabled());
    }
}

// The first spectrometer to connect after a document was opened without one comes with settings
// of its own: of another kind than the document's, or the document's own after the user moved a
// tool. The page shown, showing the document's values (or the value moved), hands them to it as it
// connects, so that a recording uses what the page shows: Analyze Light its integration time,
// scans and smoothing, Analyze Solution its scans and smoothing, Time its rate and bandwidth.
TEST_F(SpectrometerArrivals, TheFirstSpectrometerAfterAnOpenTakesWhatThePageShows)
{
    auto host = StartWithTheSpectrometer();
    ASSERT_NE(host, nullptr);
    QString inUse = host->Devices().front().id;
    SpectrometerPageTools* time = nullptr;
    SpectrometerPageTools* light = nullptr;
    SpectrometerPageTools* solution = nullptr;
    const auto findTools = [&] {
        time = ToolsOf(SpectrometerTypes::TimePage);
        light = ToolsOf(SpectrometerTypes::AnalyzeLightPage);
        solution = ToolsOf(SpectrometerTypes::AnalyzeSolutionPage);
    };
    using Model = Platform::SimulatedSpectrometer::Model;
    const struct {
        const char* what;
        int page;
        int chosenRate;  // the rate menu's entry chosen on Time; -1 for none
        int chosenValue; // bandwidth on Time, integration time on Analyze Light, scans on
                         // Analyze Solution
        Model model;     // the first spectrometer after the open
        int movedValue;  // the same slider moved after the open, before the connection; 0 none
    } cases[] = {
        {"Analyze Light, the first spectrometer of another kind",
         SpectrometerTypes::AnalyzeLightPage, 1, 20, Model::USB4000, 0},
        {"Analyze Solution, the first spectrometer of another kind",
         SpectrometerTypes::AnalyzeSolutionPage, 2, 4, Model::Brolight, 0},
        {"Time, the first spectrometer of another kind", SpectrometerTypes::TimePage, 1, 30,
         Model::USB4000, 0},
        {"Analyze Light, integration time moved, the document's spectrometer",
         SpectrometerTypes::AnalyzeLightPage, 2, 20, Model::Varnic, 35},
        {"Time, bandwidth moved, the document's spectrometer", SpectrometerTypes::TimePage, 2,
         30, Model::Varnic, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The document is made with the maker's model, alone on the bus.
        if (Controller()->IsConnected()) {
            host->Unplug(inUse);
            ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));
        }
        host = StartAgainWithNothingPlugged();
        ASSERT_NE(host, nullptr);
        inUse = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(Model::Varnic));
        ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
        findTools();
        if (c.chosenRate >= 0) {
            ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
            ChooseSlowerTimeRate(c.chosenRate);
        }
        const auto showPage = [&] {
            if (c.page == SpectrometerTypes::AnalyzeLightPage)
                ShowPageView(c.page);
            else
                ShowTab(c.page, SpectrometerTypes::AbsorbanceTransmittanceTab);
        };
        const auto slider = [&] {
            if (c.page == SpectrometerTypes::TimePage)
                return time->BandTool()->Slider();
            if (c.page == SpectrometerTypes::AnalyzeSolutionPage)
                return solution->ScansTool()->Slider();
            return light->IntegrationTool()->Slider();
        };
        showPage();
        slider()->setValue(c.chosenValue);
        if (c.page == SpectrometerTypes::AnalyzeSolutionPage) {
            solution->SGTool()->Slider()->setValue(2);
        } else if (c.page == SpectrometerTypes::AnalyzeLightPage) {
            light->ScansTool()->Slider()->setValue(3);
            light->SGTool()->Slider()->setValue(2);
        }
        const SamplingRate chosen = time->RateTool()->Rate();
        ASSERT_TRUE(ShownButNotUsed().isEmpty()) << ShownButNotUsed().join("; ").toStdString();
        const QString path = folder.FilePath(QStringLiteral("first-connection.lmx"));
        ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));

        host->Unplug(inUse);
        ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));
        host = StartAgainWithNothingPlugged();
        ASSERT_NE(host, nullptr);
        findTools();
        ASSERT_TRUE(core.OpenDocument(path));
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Window()->IsPageRestorePending(); }));
        showPage();
        ASSERT_FALSE(Controller()->IsConnected());
        if (c.movedValue != 0) {
            slider()->setValue(c.movedValue);
            ASSERT_EQ(slider()->value(), c.movedValue);
        }
        inUse = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(c.model));
        ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
        // The page answers once the hardware's event is over.
        QCoreApplication::processEvents();
        EXPECT_TRUE(ShownButNotUsed().isEmpty()) << ShownButNotUsed().join("; ").toStdString();
        EXPECT_EQ(SampleRateTool::FormatRate(RecordedTimeRate()), SampleRateTool::FormatRate(chosen));
        ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
        EXPECT_EQ(SampleRateTool::FormatRate(time->RateTool()->Rate()),
                  SampleRateTool::FormatRate(chosen));
        EXPECT_TRUE(ShownButNotUsed().isEmpty()) << ShownButNotUsed().join("; ").toStdString();
    }
}

// A document recorded with one spectrometer that also holds another's interface opens with the
// other as its spectrometer: the page's tools, moved or not, go to that one. The recorded one,
// plugged in again, takes its place with settings of its own; the page shown hands it what its
// tools show, so that a recording uses what the page shows.
TEST_F(SpectrometerArrivals, TheRecordedSpectrometerTakingOverAfterAnOpenTakesWhatThePageShows)
{
    using Model = Platform::SimulatedSpectrometer::Model;
    const struct {
        const char* what;
        int page;
        int savedValue; // bandwidth (tenths of nm) on Time, integration time (ms) on Analyze
                        // Light, scans on Analyze Solution
        int movedValue; // the same slider moved after the open, before the connection; 0 none
    } cases[] = {
        {"Time, bandwidth as saved", SpectrometerTypes::TimePage, 30, 0},
        {"Time, bandwidth moved", SpectrometerTypes::TimePage, 30, 45},
        {"Analyze Light, integration time moved", SpectrometerTypes::AnalyzeLightPage, 20, 35},
        {"Analyze Solution, scans moved", SpectrometerTypes::AnalyzeSolutionPage, 4, 7},
    };
    auto host = StartWithTheSpectrometer();
    ASSERT_NE(host, nullptr);
    QString inUse = host->Devices().front().id;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (Controller()->IsConnected()) {
            host->Unplug(inUse);
            ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));
        }
        // The maker's model goes; a Brolight takes over and records.
        host = StartAgainWithNothingPlugged();
        ASSERT_NE(host, nullptr);
        inUse = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(Model::Varnic));
        ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
        host->Unplug(inUse);
        ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));
        inUse = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(Model::Brolight));
        ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
        ASSERT_TRUE(RecordsOnAnalyzeLight());
        ASSERT_EQ(Interfaces(), 2);

        SpectrometerPageTools* tools = nullptr;
        QSlider* slider = nullptr;
        const auto showPage = [&] {
            if (c.page == SpectrometerTypes::AnalyzeLightPage)
                ShowPageView(c.page);
            else
                ShowTab(c.page, SpectrometerTypes::AbsorbanceTransmittanceTab);
            tools = ToolsOf(c.page);
            slider = c.page == SpectrometerTypes::TimePage        ? tools->BandTool()->Slider()
                     : c.page == SpectrometerTypes::AnalyzeLightPage ? tools->IntegrationTool()->Slider()
                                                                    : tools->ScansTool()->Slider();
        };
        // What the page's slider shows and what the spectrometer records with.
        const auto shownAndUsed = [&] {
            Kestrom::ISpectrometerSettings* device = Controller()->SpectrometerSettings();
            if (!device)
                return std::make_pair(QString::number(slider->value()), QStringLiteral("none"));
            if (c.page == SpectrometerTypes::TimePage)
                return std::make_pair(QString::number(tools->BandTool()->Value() * 0.1),
                                      QString::number(device->GetBandwidth()));
            if (c.page == SpectrometerTypes::AnalyzeLightPage)
                return std::make_pair(QString::number(tools->IntegrationTool()->Value() * 1000),
                                      QString::number(device->GetIntegrationTime()));
            return std::make_pair(QString::number(tools->ScansTool()->Value()),
                                  QString::number(device->GetScansToAverage()));
        };
        showPage();
        slider->setValue(c.savedValue);
        ASSERT_EQ(shownAndUsed().first, shownAndUsed().second);
        const QString path = folder.FilePath(QStringLiteral("recorded-with-brolight.lmx"));
        ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));
        host->Unplug(inUse);
        ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));

        host = StartAgainWithNothingPlugged();
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(core.OpenDocument(path));
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Window()->IsPageRestorePending(); }));
        showPage();
        ASSERT_FALSE(Controller()->IsConnected());
        if (c.movedValue != 0) {
            slider->setValue(c.movedValue);
            ASSERT_EQ(slider->value(), c.movedValue);
        }
        inUse = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(Model::Brolight));
        ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
        ASSERT_EQ(Controller()->GetSpectrometer()->GetKind(), SpectrometerTypes::BrolightKind);
        ASSERT_EQ(Controller()->ConnectionState(), SpectrometerController::Connected);
        // The page answers once the hardware's event is over.
        QCoreApplication::processEvents();
        const auto found = shownAndUsed();
        EXPECT_EQ(found.first, found.second) << "shown " << found.first.toStdString()
                                             << ", used " << found.second.toStdString();
    }
}

// Started without a spectrometer, the program says it found none; the user moves Analyze Light's
// smoothing and then plugs one in: a recording uses what the page shows.
TEST_F(SpectrometerArrivals, TheFirstSpectrometerAfterNoneWasFoundTakesWhatThePageShows)
{
    auto host = StartWithTheSpectrometer();
    ASSERT_NE(host, nullptr);
    host->Unplug(host->Devices().front().id);
    ASSERT_TRUE(Settle([&] { return !Controller()->IsConnected(); }));
    prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
    host = StartAgainWithNothingPlugged();
    ASSERT_NE(host, nullptr);
    const auto warned = [&] {
        for (const PromptRequest& request : prompts.standing)
            if (request.kind == PromptRequest::ConnectionWarning)
                return true;
        return false;
    };
    ASSERT_TRUE(TestSupport::WaitUntil(warned));
    SpectrometerPageTools* light =
        qobject_cast<SpectrometerPage*>(Pages()->widget(SpectrometerTypes::AnalyzeLightPage))
            ->PageTools();
    ShowPageView(SpectrometerTypes::AnalyzeLightPage);
    // Integration time and scans wait for a spectrometer; the smoothing can be moved at once.
    ASSERT_TRUE(light->SGTool()->Slider()->isEnabled());
    light->SGTool()->Slider()->setValue(3);
    host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(
        Platform::SimulatedSpectrometer::Model::Varnic));
    ASSERT_TRUE(Settle([&] { return Controller()->IsConnected(); }));
    // The page answers once the hardware's event is over.
    QCoreApplication::processEvents();
    Kestrom::ISpectrometerSettings* device = Controller()->SpectrometerSettings();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(light->SGTool()->Slider()->value(), 3);
    EXPECT_EQ(device->GetSavitzkyGolaySpan(), light->SGTool()->Span());
    EXPECT_TRUE(ShownButNotUsed().isEmpty()) << ShownButNotUsed().join("; ").toStdString();
}


} // namespace

// The spectrometer present when the program starts is handed what the page shown shows before
// Record is offered: a recording at once takes the smoothing Analyze Solution shows.
TEST_F(SpectrometerArrivals, TheSpectrometerTheProgramStartsWithRecordsWhatThePageShows)
{
    auto host = StartWithTheSpectrometer();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(Controller()->CurrentPage(), SpectrometerTypes::AnalyzeSolutionPage);
    EXPECT_TRUE(ShownButNotUsed().isEmpty()) << ShownButNotUsed().join("; ").toStdString();
    const int shown = ToolsOf(SpectrometerTypes::AnalyzeSolutionPage)->SGTool()->Span();
    EXPECT_GT(shown, 0);
    // Calibrated and recorded on the page as it came up, never shown again.
    SpectrometerDisplayTools* tools = Window()->DisplayTools();
    tools->DarkButton()->click();
    tools->ReferenceButton()->click();
    ASSERT_TRUE(Controller()->IsCalibrated(false) && Controller()->IsCalibrated(true));
    const ZData::ZRunNumber run = StartRecording();
    int used = -1;
    // The run holds its smoothing once its first spectrum is in.
    const bool recorded =
        TestSupport::WaitUntil([&] { return Controller()->GetSGSmoothing(run, used); }, 20000);
    StopRecording();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(used, shown);
}
