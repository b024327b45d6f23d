// The program's application object: the Qt application with the program's identity, whose
// state and start-up and shut-down sequences live in its SpectrometerAppCore.
#pragma once

#include "app/shell/spectrometer_app_core.h"

#include <QApplication>

#include <memory>

class SpectrometerApp : public QApplication {
    Q_OBJECT

public:
    SpectrometerApp(int& argc, char** argv);
    ~SpectrometerApp() override;

    SpectrometerAppCore& Core() { return *m_core; }
    int Start() { return m_core->Start(); }
    void Shutdown() { m_core->Shutdown(); }

    // Every event of every thread passes here: one whose handling runs out of memory ends
    // there, is reported, and the event loop goes on.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<SpectrometerAppCore> m_core;
};
