// Takes the README's pictures: starts the program's window as the program does, records with
// the spectrometer the environment names, and saves the window as it is then drawn.
//   analyze-light     "Analyze Light" after a moment of the spectrometer, with the coordinates
//                     tool on the 656 nm line and the hydrogen reference lines;
//   analyze-solution  a dye's absorbance band on "Analyze Solution", recorded after dark and
//                     reference were taken from the display tool bar, given 520.0 nm;
//   time              then "Time" on the same tab, following that solution at 1 Hz with its line
//                     (slope 1.25, intercept 0.05) typed in, the dye at two strengths;
//   concentration     then "Concentration" on the same tab: four standards and an unknown kept
//                     into the tables by hand, the standards' fit shown with its box, and the
//                     unknown's concentration typed in.
// The solution pictures use the program's simulated "solution-bench": the maker's spectrometer
// with nothing lit in front and a cuvette whose content the driver names in the bench's file,
// as a user does (a blank until the dye goes in).
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_independent_entry.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/display_tools.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_manager.h"
#include "app/pages/reference_spectra_tool.h"
#include "app/pages/run_item_picker.h"
#include "app/pages/spectrometer_page.h"
#include "app/pages/tab_page.h"
#include "app/pages/tabbed_page.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/tables/table_row_widgets.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/text_tools.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app.h"
#include "app/shell/toolbars/main_tools.h"
#include "data/bundles/data_bundle.h"
#include "foundation/data_token.h"
#include "foundation/message_output.h"
#include "foundation/text_value.h"
#include "graph/tools/visual_control_element.h"
#include "platform/devices/simulated_solution_bench.h"
#include "platform/settings_folder.h"
#include "resources/resources.h"
#include "widgets/menu.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

// Runs the event loop until the condition holds; false after a minute without it.
bool RunUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::yieldCurrentThread();
    }
    return true;
}

int Fail(const char* step)
{
    std::fprintf(stderr, "screenshot: %s\n", step);
    return 1;
}

// Names what stands in the bench's cuvette, as the README tells a user to.
void PutInCuvette(const QString& line)
{
    QFile file(Platform::SimulatedSolutionBench::DefaultControlFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(line.toUtf8() + '\n');
}

// The dye at the strength whose absorbance at its peak the program reads, as the README names it.
QString DyeAt(double absorbance)
{
    return QStringLiteral("dye %1").arg(absorbance, 0, 'g', 6);
}

class Driver {
public:
    Driver(MainWindow* window, SpectrometerController* controller)
        : m_window(window), m_controller(controller)
    {
    }

    // Records for the time given; halfway runs once half of it has passed.
    ZData::ZRunNumber Record(int milliseconds, const std::function<void()>& halfway = {})
    {
        QAction* record = m_controller->RecordAction();
        record->toggle();
        const ZData::ZRunNumber run = m_controller->RecordingRunNumber();
        if (halfway) {
            const QDeadlineTimer half(milliseconds / 2);
            RunUntil([&] { return half.hasExpired(); });
            halfway();
            milliseconds -= milliseconds / 2;
        }
        const QDeadlineTimer recording(milliseconds);
        RunUntil([&] { return recording.hasExpired(); });
        record->toggle();
        return run;
    }

    SpectrometerTabPage* ShowTab(int page, int tab)
    {
        m_window->MainTools()->PageButton(page)->click();
        auto* tabbed =
            dynamic_cast<SpectrometerTabbedPage*>(m_window->PageManager()->GetPage(page));
        if (!tabbed)
            return nullptr;
        tabbed->TabWidget()->setCurrentIndex(tab);
        return dynamic_cast<SpectrometerTabPage*>(tabbed->GetTab(tab));
    }

    // Analyze Solution's absorbance tab: dark and reference of the blank, then the dye with
    // its wavelength. Its run, 0 when a step failed.
    ZData::ZRunNumber RecordSolution()
    {
        SpectrometerTabPage* tab = ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                                           SpectrometerTypes::AbsorbanceTransmittanceTab);
        if (!tab || !tab->PageTools())
            return 0;
        SpectrometerDisplayTools* tools = m_window->DisplayTools();
        tools->DarkButton()->click();
        tools->ReferenceButton()->click();
        if (!m_controller->IsCalibrated(false) || !m_controller->IsCalibrated(true))
            return 0;
        PutInCuvette(QStringLiteral("dye"));
        const ZData::ZRunNumber solution = Record(1500);
        SpectrometerRunLegend* legend = tab->View()->RunLegend();
        SpectrometerTwoDimensionDataRender* renderer = nullptr;
        const bool shown = RunUntil([&] {
            renderer =
                legend->Items().isEmpty()
                    ? nullptr
                    : tab->View()->MainGraph()->FindRunRenderer(legend->Items().first().dataSetId);
            return renderer && renderer->isVisible() && renderer->GetBundle() &&
                   renderer->GetBundle()->GetCount() > 0;
        });
        if (!shown || !AcceptWavelength(tab->View(), QStringLiteral("520.0")))
            return 0;
        return solution;
    }

    // Time's absorbance tab following the solution at 1 Hz: the line typed in, the dye at
    // 0.675 and then at 0.30; true once the run has its concentration calculation.
    bool RecordTimeSeries(ZData::ZRunNumber solution)
    {
        SpectrometerTabPage* tab =
            ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
        if (!tab || !tab->PageTools() || !tab->PageTools()->FitTool())
            return false;
        SpectrometerRunItemPickerTool* picker = m_window->DisplayTools()->RunPicker();
        picker->SlotOnAboutToShowMenu();
        for (QAction* action : picker->Menu()->actions()) {
            if (action->data().toUInt() == solution)
                picker->SlotMenuTriggered(action);
        }
        LineFitTool* line = tab->PageTools()->FitTool();
        line->SlopeEdit()->SetDoubleValue(1.25);
        line->InterceptEdit()->SetDoubleValue(0.05);
        line->SlotTextEntered();
        PutInCuvette(DyeAt(0.675));
        const ZData::ZRunNumber series = Record(5000, [] { PutInCuvette(DyeAt(0.3)); });
        ZDataToken concentration;
        return m_controller->GetCalculationToken(solution, series, concentration);
    }

    // Concentration's absorbance tab on the solution: a recording by hand in which four
    // standards (c = 0.2 ... 0.8 on the line A = 1.25 c + 0.05) and an unknown of A = 0.675 are
    // kept into the tables, then the fit with its box and the unknown's concentration.
    bool RecordStandards(ZData::ZRunNumber solution)
    {
        SpectrometerTabPage* tab = ShowTab(SpectrometerTypes::ConcentrationPage,
                                           SpectrometerTypes::AbsorbanceTransmittanceTab);
        if (!tab)
            return false;
        PickSolution(solution);
        SpectrometerView* view = tab->View();
        SpectrometerTable* known = view->KnownTable();
        SpectrometerTable* unknown = view->UnknownTable();
        if (!known || !unknown || !view->RowWidgets())
            return false;
        QAction* record = m_controller->RecordAction();
        record->toggle();
        const double concentrations[] = {0.2, 0.4, 0.6, 0.8};
        for (int row = 0; row < 4; ++row) {
            known->Content()->SetCellText(
                row, 0, ZTextValue(QString::number(concentrations[row], 'f', 3)));
            Keep(view, known, row, 1.25 * concentrations[row] + 0.05);
        }
        Keep(view, unknown, 0, 0.675);
        record->toggle();
        // Scaled to the kept points once the recording has ended, so that every standard
        // shows, then the fit.
        if (!RunUntil([&] { return !m_controller->IsRecording(); }))
            return false;
        const QDeadlineTimer stopped(500);
        RunUntil([&] { return stopped.hasExpired(); });
        m_window->DisplayTools()->ScaleButton()->click();
        const QDeadlineTimer scaled(1000);
        RunUntil([&] { return scaled.hasExpired(); });
        m_window->DisplayTools()->LinearFitButton()->click();
        unknown->Content()->SetCellText(0, 0, ZTextValue(QStringLiteral("0.5")));
        return true;
    }

private:
    // The wavelength typed into the page's coordinates tool and accepted with its control, as
    // a user sets it.
    static bool AcceptWavelength(SpectrometerView* view, const QString& text)
    {
        const QList<ZGraphTool*> tools = view->MainGraph()->ToolList();
        auto* tool = tools.isEmpty() ? nullptr : qobject_cast<SpecCoordinatesTool*>(tools.first());
        SpecCoordinatesToolWavelengthLineRenderer* line = tool ? tool->LineRenderer() : nullptr;
        if (!line || !line->Editor())
            return false;
        ViewClick(view, line->Editor());
        for (QChar character : text)
            ViewKey(view, character.unicode(), QString(character));
        ViewKey(view, Qt::Key_Return, QString());
        ZVisualControlElement* accept = line->AcceptControl();
        if (!accept || !accept->isVisible())
            return false;
        ViewClick(view, accept);
        return true;
    }
    static void ViewClick(SpectrometerView* view, QGraphicsItem* item)
    {
        const QPoint at = view->mapFromScene(item->sceneBoundingRect().center());
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(view->viewport(), &event);
        }
    }
    static void ViewKey(SpectrometerView* view, int key, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(view, &release);
    }

    void PickSolution(ZData::ZRunNumber solution)
    {
        SpectrometerRunItemPickerTool* picker = m_window->DisplayTools()->RunPicker();
        picker->SlotOnAboutToShowMenu();
        for (QAction* action : picker->Menu()->actions()) {
            if (action->data().toUInt() == solution)
                picker->SlotMenuTriggered(action);
        }
    }
    // The sample at that absorbance for a moment, then the row's measured cell and the keep
    // button pressed as the user presses them.
    void Keep(SpectrometerView* view, SpectrometerTable* table, int row, double absorbance)
    {
        PutInCuvette(DyeAt(absorbance));
        const QDeadlineTimer settle(1500);
        RunUntil([&] { return settle.hasExpired(); });
        SpectrometerContentTable* grid = table->Content();
        Click(grid, grid->CellRect(row, 1).center());
        QGraphicsWidget* keep = view->RowWidgets()->KeepWidget();
        Click(keep, keep->rect().center());
    }
    static void Click(QGraphicsItem* item, const QPointF& at)
    {
        for (const QEvent::Type type :
             {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
            QGraphicsSceneMouseEvent event(type);
            event.setPos(at);
            event.setScenePos(item->mapToScene(at));
            event.setButton(Qt::LeftButton);
            event.setButtons(type == QEvent::GraphicsSceneMousePress ? Qt::LeftButton
                                                                     : Qt::NoButton);
            item->scene()->sendEvent(item, &event);
        }
    }

    MainWindow* m_window;
    SpectrometerController* m_controller;
};

int TakeLightPicture(MainWindow* window, SpectrometerController* controller, const QString& target)
{
    window->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    auto* page = qobject_cast<SpectrometerPage*>(
        window->PageManager()->widget(SpectrometerTypes::AnalyzeLightPage));
    SpectrometerView* view = page ? page->View() : nullptr;
    if (!view)
        return Fail("no Analyze Light page");
    Driver(window, controller).Record(2000);
    const bool shown = RunUntil([&] {
        const auto& items = view->RunLegend()->Items();
        SpectrometerTwoDimensionDataRender* renderer =
            items.isEmpty() ? nullptr : view->MainGraph()->FindRunRenderer(items.first().dataSetId);
        return renderer && renderer->isVisible() && renderer->GetBundle() &&
               renderer->GetBundle()->GetCount() > 0;
    });
    if (!shown)
        return Fail("the recorded spectrum did not show");
    // The coordinates tool from the display tool bar on H-alpha, and hydrogen's lines (the first
    // element after none).
    window->DisplayTools()->CoordinatesButton()->click();
    const QList<ZGraphTool*> tools = view->MainGraph()->ToolList();
    auto* tool = tools.isEmpty() ? nullptr : qobject_cast<SpecCoordinatesTool*>(tools.last());
    if (!tool)
        return Fail("no coordinates tool");
    tool->SetPendingRunId(view->RunLegend()->Items().first().dataSetId);
    tool->SlotIndependentValueEntered(656.3);
    window->DisplayTools()->ReferenceSpectra()->SlotSelectNext();
    // A moment for the tool's box and the lines to be drawn.
    QDeadlineTimer settle(300);
    RunUntil([&] { return settle.hasExpired(); });
    return window->grab().save(target, "PNG") ? 0 : Fail("the picture could not be written");
}

int TakeSolutionPicture(MainWindow* window, SpectrometerController* controller,
                        const QString& target, const QString& page)
{
    Driver driver(window, controller);
    const ZData::ZRunNumber solution = driver.RecordSolution();
    if (solution == 0)
        return Fail("the solution was not recorded");
    if (page == QStringLiteral("time") && !driver.RecordTimeSeries(solution))
        return Fail("no time series");
    if (page == QStringLiteral("concentration") && !driver.RecordStandards(solution))
        return Fail("no standards");
    // Let the last points and the legend reach the screen.
    const QDeadlineTimer settle(500);
    RunUntil([&] { return settle.hasExpired(); });
    return window->grab().save(target, "PNG") ? 0 : Fail("the picture could not be written");
}

} // namespace

int main(int argc, char** argv)
{
    const QString page = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (page != QStringLiteral("analyze-light") && page != QStringLiteral("analyze-solution") &&
        page != QStringLiteral("time") && page != QStringLiteral("concentration")) {
        std::fprintf(stderr,
                     "usage: %s analyze-light|analyze-solution|time|concentration <picture.png>\n",
                     argv[0]);
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[2]);
    ZMessageOutput::Open(QStringLiteral("LumetraScreenshot"));
    InitLumetraResources();
    Platform::UseWritableSystemSettingsFolder();
    // The driver's own cuvette file, named before the program makes its bench.
    QTemporaryDir benchFolder;
    if (page != QStringLiteral("analyze-light")) {
        qputenv("LUMETRA_SOLUTION_BENCH",
                benchFolder.filePath(QStringLiteral("solution-bench.txt")).toLocal8Bit());
        PutInCuvette(QStringLiteral("blank"));
    }
    // The driver's arguments are its own: the program, given them, would take the picture's
    // name for a document to open and stop on its word that there is none.
    static int programArgc = 1;
    SpectrometerApp app(programArgc, argv);
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
    if (app.Start() != 0)
        return Fail("the program did not start");

    int result = 0;
    MainWindow* window = app.Core().GetMainWindow();
    SpectrometerController* controller = app.Core().GetController();
    if (!RunUntil([&] { return controller->RecordAction()->isEnabled(); }))
        result = Fail("no spectrometer connected");
    else if (page == QStringLiteral("analyze-light"))
        result = TakeLightPicture(window, controller, target);
    else
        result = TakeSolutionPicture(window, controller, target, page);
    // The experiment is thrown away, not saved.
    controller->SetExperimentModified(false);
    app.Shutdown();
    return result;
}
