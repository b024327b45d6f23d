// The program's application object.
#include "app/shell/spectrometer_app.h"

SpectrometerApp::SpectrometerApp(int& argc, char** argv) : QApplication(argc, argv)
{
    SpectrometerAppCore::ConfigureIdentity();
    m_core = std::make_unique<SpectrometerAppCore>(arguments());
}

SpectrometerApp::~SpectrometerApp() = default;
