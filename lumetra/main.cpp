// The program's entry point: the log, the built-in resources, the application object, start-up,
// the event loop and shut-down.
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app.h"
#include "foundation/message_output.h"
#include "platform/allocation_failure.h"
#include "platform/settings_folder.h"
#include "platform/termination_signals.h"
#include "resources/resources.h"

#include <QDateTime>
#include <QDebug>

int main(int argc, char** argv)
{
    Platform::LimitHeapArenas();
    ZMessageOutput::Open(QStringLiteral("Lumetra"));
    qDebug().noquote() << "Varnic Spectrometer Application Started " +
                              QDateTime::currentDateTime().toString();
    InitLumetraResources();
    // Settings shared by all users must be writable without privileges.
    Platform::UseWritableSystemSettingsFolder();

    SpectrometerApp app(argc, argv);
    const QString programFolder = QCoreApplication::applicationDirPath();
    QCoreApplication::addLibraryPath(programFolder);
    QCoreApplication::addLibraryPath(programFolder + QStringLiteral("/platforms"));
    qDebug() << "main" << QCoreApplication::libraryPaths();

    // Ended from outside, even while it starts, the program still leaves through its shut-down,
    // which removes the experiment's working folder.
    Platform::TerminationSignals termination;
    QObject::connect(&termination, &Platform::TerminationSignals::SignalTerminationRequested, &app,
                     [&app](int) {
                         if (MainWindow* window = app.Core().GetMainWindow())
                             window->QuitOnTerminationRequest();
                         else
                             QCoreApplication::quit();
                     });
    if (app.Start() != 0)
        return 0;
    const int result = app.exec();
    app.Shutdown();
    return result;
}
