// The connection warning, which closes by itself once a spectrometer connects, and the choice
// of a wireless spectrometer, both shown through the prompt service.
#pragma once

#include "foundation/events.h"

#include <QString>

class QWidget;

namespace Kestrom {
class IKestrom;
class InterfaceEventArgs;
} // namespace Kestrom

class SpectrometerConnectionWarningBox : public ZEventHandlerHost {
public:
    // What exec() answers when the user asks to choose a wireless spectrometer.
    static constexpr int ChooseWirelessResult = 123409825;

    // notFound: the "Sensor Not Found" form with the choose button; otherwise "Lost Sensor
    // Connection".
    SpectrometerConnectionWarningBox(bool notFound, const QString& message, QWidget* parent);
    ~SpectrometerConnectionWarningBox() override;

    // ChooseWirelessResult, 1 when a spectrometer connected meanwhile, -1 when closed.
    int exec();

    void OnInterfaceConnected(Kestrom::IKestrom& root, Kestrom::InterfaceEventArgs& args);

private:
    bool m_notFound;
    QString m_message;
    QWidget* m_parent;
    bool m_showing = false;
};

class SpectrometerChooseWirelessDeviceDialog {
public:
    static constexpr int ConnectionPassed = 12344321;
    static constexpr int ConnectionFailed = 12344322;

    // The dialog shown by default scans for Bluetooth LE devices while it is open.
    explicit SpectrometerChooseWirelessDeviceDialog(QWidget* parent) : m_parent(parent) {}

    // ConnectionPassed or ConnectionFailed after a choice, -1 when closed.
    int exec();

private:
    QWidget* m_parent;
};

// Why no wireless spectrometer can be reached now, in the words the user reads: the program's
// Bluetooth LE helper is not running, or another copy of the program holds it. Empty when
// nothing stands in the way (the USB dongle scans where it could start).
QString WirelessUnavailableText();
