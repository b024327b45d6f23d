// The QML connection dialogs: the warning shown when no spectrometer is found or the connected
// one does not match the experiment, which closes by itself once a spectrometer connects, and the
// choice of a wireless spectrometer with its data object.
#pragma once

#include "foundation/events.h"
#include "hardware/kestrom/kestrom_types.h"
#include "widgets/app_dialog.h"

#include <QList>
#include <QObject>
#include <QString>

namespace Kestrom {
class IKestrom;
class InterfaceEventArgs;
} // namespace Kestrom

// The wireless spectrometers in range as the chooser's QML lists them: the remembered device
// first, the others in the order they were found.
class SpectrometerConnectionWarningBoxData : public QObject {
    Q_OBJECT

public:
    enum ConnectionStatus {
        ConnectionPassed = 12344321,
        ConnectionFailed = 12344322,
    };
    Q_ENUM(ConnectionStatus)

    explicit SpectrometerConnectionWarningBoxData(QObject* parent = nullptr) : QObject(parent) {}

    // Works out the preferred entry from the controller's remembered device; the entry count.
    Q_INVOKABLE int GetDeviceCount();
    // The name at that display position; empty outside the list.
    Q_INVOKABLE QString GetDevicePortName(int index);
    // Connects the device at that display position through a spectrometer interface.
    Q_INVOKABLE bool ConnectToWisplet(int index);
    Q_INVOKABLE QString GetTitleString();
    // Why the list stays empty when the Bluetooth LE bridge cannot serve this program; empty
    // otherwise.
    Q_INVOKABLE QString GetNoDevicesString();
    Q_INVOKABLE QString GetConnetButtonString();
    // Asks the hardware root again and keeps the spectrometers only.
    Q_INVOKABLE void UpdateDeviceList();

    int PreferredIndex() const { return m_preferredIndex; }

signals:
    void test();

private:
    // The entry shown at a display position; -1 outside the list.
    int EntryAt(int display) const;

    QList<AvailableDevice> m_devices;
    int m_preferredIndex = -1;
};

namespace QmlDialogs {

// 123409825 from "Choose Wireless Interface", 1 once a spectrometer connected while it was open,
// -1 when closed.
class SpectrometerConnectionWarningBox : public ZAppDialog, public ZEventHandlerHost {
    Q_OBJECT

public:
    static constexpr int ChooseWirelessResult = 123409825;

    // notFound: "Sensor Not Found" with the choose button; otherwise "Lost Sensor Connection".
    SpectrometerConnectionWarningBox(bool notFound, const QString& message, QQmlEngine* engine,
                                     QWidget* parent);
    ~SpectrometerConnectionWarningBox() override;

    void OnInterfaceConnected(Kestrom::IKestrom& root, Kestrom::InterfaceEventArgs& args);

signals:
    void sensorConnected(int result);
};

// ConnectionPassed or ConnectionFailed after Connect, -1 when closed. The Bluetooth LE scan runs
// while the dialog exists.
class SpectrometerChooseWirelessDeviceDialog : public ZAppDialog {
    Q_OBJECT

public:
    SpectrometerChooseWirelessDeviceDialog(QQmlEngine* engine, QWidget* parent);
    ~SpectrometerChooseWirelessDeviceDialog() override;
};

} // namespace QmlDialogs
