// The connection warning and the wireless spectrometer choice over the prompt service.
#include "app/shell/dialogs/connection_dialogs.h"

#include "app/core/prompt_service.h"
#include "app/core/spectrometer_types.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/services/hardware_services.h"
#include "transports/blebase/ble_scanner.h"

SpectrometerConnectionWarningBox::SpectrometerConnectionWarningBox(bool notFound,
                                                                   const QString& message,
                                                                   QWidget* parent)
    : m_notFound(notFound), m_message(message), m_parent(parent)
{
    if (VarnicHardware* root = VarnicHardware::GetInstance())
        root->InterfaceConnected.AddDelegate(
            this, &SpectrometerConnectionWarningBox::OnInterfaceConnected);
}

SpectrometerConnectionWarningBox::~SpectrometerConnectionWarningBox()
{
    if (VarnicHardware* root = VarnicHardware::GetInstance())
        root->InterfaceConnected.RemoveDelegate(
            this, &SpectrometerConnectionWarningBox::OnInterfaceConnected);
}

int SpectrometerConnectionWarningBox::exec()
{
    PromptRequest request;
    request.kind = PromptRequest::ConnectionWarning;
    request.title = ZResourceManager::GetString(m_notFound ? STR_DEVICE_ERROR_DIALOG_TITLE_NOT_FOUND
                                                           : STR_DEVICE_ERROR_DIALOG_TITLE_LOST);
    request.message = m_message;
    if (m_notFound)
        request.buttons.append({ZResourceManager::GetString(STR_DEVICE_ERROR_DIALOG_CHOOSE_BUTTON),
                                ChooseWirelessResult});
    m_showing = true;
    const int result = Prompts().Show(request, m_parent);
    m_showing = false;
    return result;
}

void SpectrometerConnectionWarningBox::OnInterfaceConnected(Kestrom::IKestrom& root,
                                                            Kestrom::InterfaceEventArgs& args)
{
    Q_UNUSED(root);
    if (!m_showing || !args.Interface)
        return;
    if (SpectrometerTypes::IsSpectrometerKind(args.Interface->GetKind()))
        Prompts().Close(1);
}

int SpectrometerChooseWirelessDeviceDialog::exec()
{
    PromptRequest request;
    request.kind = PromptRequest::ChooseWirelessDevice;
    request.title = ZResourceManager::GetString(STR_DEVICE_CHOOSER_DIALOG_TITLE);
    return Prompts().Show(request, m_parent);
}

QString WirelessUnavailableText()
{
    IHardwareScanners* scanners = HardwareServices().scanners;
    if (!scanners)
        return QString();
    // The dongle scans instead of the bridge where it could start.
    if (IBLEScanner* dongle = scanners->DongleScanner(); dongle && dongle->IsScanning())
        return QString();
    switch (scanners->BridgeState()) {
    case BleBridgeState::HeldByAnotherCopy:
        return ZResourceManager::GetString(STR_BLE_IN_USE_BY_ANOTHER_COPY_MESSAGE);
    case BleBridgeState::NotRunning:
        return ZResourceManager::GetString(STR_BLE_BRIDGE_NOT_RUNNING_MESSAGE);
    case BleBridgeState::Serving:
        break;
    }
    return QString();
}
