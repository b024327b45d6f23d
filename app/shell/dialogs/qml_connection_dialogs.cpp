// The connection warning, the wireless spectrometer choice and the chooser's data object.
#include "app/shell/dialogs/qml_connection_dialogs.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/core/spectrometer_types.h"
#include "app/shell/dialogs/connection_dialogs.h"
#include "app/shell/dialogs/qml_dialog_frame.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/root/varnic_hardware.h"

#include <QUrl>
#include <QtQml>

namespace {

QString ConnectionText(int id)
{
    return ZResourceManager::GetString(id);
}

} // namespace

// ---- the chooser's data ----

void SpectrometerConnectionWarningBoxData::UpdateDeviceList()
{
    m_devices.clear();
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (!root)
        return;
    QList<AvailableDevice> found;
    root->GetAvailableDevices(nullptr, found);
    for (const AvailableDevice& device : qAsConst(found))
        if (SpectrometerTypes::IsSpectrometerKind(device.kind))
            m_devices.append(device);
}

int SpectrometerConnectionWarningBoxData::GetDeviceCount()
{
    m_preferredIndex = -1;
    IPageController* controller = PageServices::Controller();
    const QString preferred = controller ? controller->GetSavedDeviceName() : QString();
    if (!preferred.isEmpty()) {
        for (int i = 0; i < m_devices.size(); ++i) {
            if (m_devices[i].name == preferred) {
                m_preferredIndex = i;
                break;
            }
        }
    }
    return m_devices.size();
}

int SpectrometerConnectionWarningBoxData::EntryAt(int display) const
{
    if (display < 0 || display >= m_devices.size())
        return -1;
    if (m_preferredIndex < 0)
        return display;
    // The preferred device is moved to the top; the others keep their order.
    if (display == 0)
        return m_preferredIndex;
    return display <= m_preferredIndex ? display - 1 : display;
}

QString SpectrometerConnectionWarningBoxData::GetDevicePortName(int index)
{
    const int entry = EntryAt(index);
    return entry < 0 ? QString() : m_devices[entry].name;
}

bool SpectrometerConnectionWarningBoxData::ConnectToWisplet(int index)
{
    const int entry = EntryAt(index);
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (entry < 0 || !root)
        return false;
    const AvailableDevice device = m_devices[entry];
    const QList<Kestrom::IInterface*> interfaces = root->GetInterfaceList();
    Kestrom::IInterface* chosen = nullptr;
    // The interface already connected to that device, else any spectrometer interface.
    for (Kestrom::IInterface* interface : interfaces) {
        if (interface && interface->GetKind() == device.kind &&
            interface->GetConnectionName() == device.name) {
            chosen = interface;
            break;
        }
    }
    for (int i = 0; !chosen && i < interfaces.size(); ++i)
        if (interfaces[i] && SpectrometerTypes::IsSpectrometerKind(interfaces[i]->GetKind()))
            chosen = interfaces[i];
    if (!chosen)
        chosen = root->CreateInterface(device.kind, 0);
    return chosen && chosen->ConnectToDevice(device.name);
}

QString SpectrometerConnectionWarningBoxData::GetTitleString()
{
    return ConnectionText(STR_DEVICE_CHOOSER_DIALOG_LIST_HEADER);
}

QString SpectrometerConnectionWarningBoxData::GetNoDevicesString()
{
    // An empty list that only waits is a list nothing will come into: the user hears why.
    return WirelessUnavailableText();
}

QString SpectrometerConnectionWarningBoxData::GetConnetButtonString()
{
    return ConnectionText(STR_DEVICE_CHOOSER_DIALOG_CONNECT_BUTTON);
}

namespace QmlDialogs {

// ---- the connection warning ----

SpectrometerConnectionWarningBox::SpectrometerConnectionWarningBox(bool notFound,
                                                                   const QString& message,
                                                                   QQmlEngine* engine,
                                                                   QWidget* parent)
    : ZAppDialog(Source("FVSensorWarningDialog.qml"), engine, parent)
{
    if (VarnicHardware* root = VarnicHardware::GetInstance())
        root->InterfaceConnected.AddDelegate(
            this, &SpectrometerConnectionWarningBox::OnInterfaceConnected);
    SetFrameProperties(*this, {{"message", message},
                               {"buttonVisible", notFound},
                               {"buttonText", ConnectionText(STR_DEVICE_ERROR_DIALOG_CHOOSE_BUTTON)},
                               {"title", ConnectionText(notFound
                                                            ? STR_DEVICE_ERROR_DIALOG_TITLE_NOT_FOUND
                                                            : STR_DEVICE_ERROR_DIALOG_TITLE_LOST)}});
    if (QObject* frame = Frame(*this))
        connect(this, SIGNAL(sensorConnected(int)), frame, SIGNAL(close(int)));
    ScaleChildrenProperty("pushButtonStyle", "fontSize");
}

SpectrometerConnectionWarningBox::~SpectrometerConnectionWarningBox()
{
    if (VarnicHardware* root = VarnicHardware::GetInstance())
        root->InterfaceConnected.RemoveDelegate(
            this, &SpectrometerConnectionWarningBox::OnInterfaceConnected);
}

void SpectrometerConnectionWarningBox::OnInterfaceConnected(Kestrom::IKestrom& root,
                                                            Kestrom::InterfaceEventArgs& args)
{
    Q_UNUSED(root);
    if (args.Interface && SpectrometerTypes::IsSpectrometerKind(args.Interface->GetKind()))
        emit sensorConnected(1);
}

// ---- the wireless choice ----

SpectrometerChooseWirelessDeviceDialog::SpectrometerChooseWirelessDeviceDialog(QQmlEngine* engine,
                                                                               QWidget* parent)
    : ZAppDialog(engine, parent)
{
    // The scan starts before the list is first filled, which loading the dialog does: a scan
    // starts the Bluetooth LE bridge again where it ended, and the list is to show what the
    // bridge serves then, not that it was not running a moment before.
    if (VarnicHardware* root = VarnicHardware::GetInstance())
        root->StartBleScan();
    qmlRegisterType<SpectrometerConnectionWarningBoxData>("com.Farvole.WispletDialogData", 1, 0,
                                                          "WispletDialogData");
    setSource(QUrl(Source("FVWispletDialog.qml")));
    SetFrameProperties(
        *this, {{"title", ConnectionText(STR_DEVICE_CHOOSER_DIALOG_TITLE)},
                {"deviceColumnText", ConnectionText(STR_DEVICE_CHOOSER_DIALOG_LIST_HEADER)},
                {"connectButtonText", ConnectionText(STR_DEVICE_CHOOSER_DIALOG_CONNECT_BUTTON)}});
    ScaleFontSizes();
    ScaleChildrenProperty("pushButtonStyle", "fontSize");
    ConnectDone();
}

SpectrometerChooseWirelessDeviceDialog::~SpectrometerChooseWirelessDeviceDialog()
{
    if (VarnicHardware* root = VarnicHardware::GetInstance())
        root->StopBleScan();
}

} // namespace QmlDialogs
