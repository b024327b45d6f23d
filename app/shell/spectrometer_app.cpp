// The program's application object.
#include "app/shell/spectrometer_app.h"

#include "platform/allocation_failure.h"

SpectrometerApp::SpectrometerApp(int& argc, char** argv) : QApplication(argc, argv)
{
    SpectrometerAppCore::ConfigureIdentity();
    m_core = std::make_unique<SpectrometerAppCore>(arguments());
}

SpectrometerApp::~SpectrometerApp() = default;

bool SpectrometerApp::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    Platform::RunReportingAllocationFailure(
        "what the program was doing", [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
