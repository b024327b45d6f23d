// The bridge program's application object: no window, its names and folders set so that the
// language and datasheet string files can be found, and the one server it owns.
#pragma once

#include <QCoreApplication>
#include <memory>

class WinBLEServer;

class WinBLEServerApplication : public QCoreApplication {
public:
    // Serves the Bluetooth LE host that LUMETRA_SIMULATED_DEVICES selects (Qt Bluetooth unless
    // it is set).
    WinBLEServerApplication(int& argc, char** argv);
    ~WinBLEServerApplication() override;

private:
    std::unique_ptr<WinBLEServer> m_server;
};
