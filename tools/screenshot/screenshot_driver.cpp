// Takes the README's picture: starts the program's window as the program does, shows "Analyze
// Light", records a moment of the spectrometer the environment names, and saves the window as
// it is then drawn to the file given as the only argument.
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_view.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_manager.h"
#include "app/pages/spectrometer_page.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app.h"
#include "app/shell/toolbars/main_tools.h"
#include "data/bundles/data_bundle.h"
#include "foundation/message_output.h"
#include "platform/settings_folder.h"
#include "resources/resources.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPixmap>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <picture.png>\n", argv[0]);
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    ZMessageOutput::Open(QStringLiteral("LumetraScreenshot"));
    InitLumetraResources();
    Platform::UseWritableSystemSettingsFolder();
    SpectrometerApp app(argc, argv);
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
    if (app.Start() != 0)
        return Fail("the program did not start");

    int result = 0;
    MainWindow* window = app.Core().GetMainWindow();
    SpectrometerController* controller = app.Core().GetController();
    window->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    auto* page = qobject_cast<SpectrometerPage*>(
        window->PageManager()->widget(SpectrometerTypes::AnalyzeLightPage));
    SpectrometerView* view = page ? page->View() : nullptr;
    if (!view) {
        result = Fail("no Analyze Light page");
    } else if (!RunUntil([&] { return controller->RecordAction()->isEnabled(); })) {
        result = Fail("no spectrometer connected");
    } else {
        controller->RecordAction()->toggle();
        const QDeadlineTimer recording(2000);
        RunUntil([&] { return recording.hasExpired(); });
        controller->RecordAction()->toggle();
        const bool shown = RunUntil([&] {
            const auto& items = view->RunLegend()->Items();
            SpectrometerTwoDimensionDataRender* renderer =
                items.isEmpty() ? nullptr
                                : view->MainGraph()->FindRunRenderer(items.first().dataSetId);
            return renderer && renderer->isVisible() && renderer->GetBundle() &&
                   renderer->GetBundle()->GetCount() > 0;
        });
        if (!shown)
            result = Fail("the recorded spectrum did not show");
        else if (!window->grab().save(target, "PNG"))
            result = Fail("the picture could not be written");
    }
    // The experiment is thrown away, not saved.
    controller->SetExperimentModified(false);
    app.Shutdown();
    return result;
}
