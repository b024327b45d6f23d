// The main window's questions and warnings: a missing or mismatching spectrometer, and the
// firmware manager's upgrade question and progress.
#include "app/core/message_boxes.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/shell/dialogs/connection_dialogs.h"
#include "app/shell/main_window.h"
#include "datasheets/datasheet_strings.h"
#include "firmware/firmware_table.h"
#include "firmware/varnic_firmware_manager.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_interface.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace {

QString WindowText(int id)
{
    return ZResourceManager::GetString(id);
}

} // namespace

void MainWindow::ShowConnectionWarning()
{
    // A spectrometer the user disconnected is not reported lost: the choice of another is
    // offered as for none found.
    const QString message = m_controller && m_controller->ConnectionLost()
                                ? WindowText(STR_ERROR_LOST_CONNECTION_TO_SPECTROMETER)
                                : WindowText(STR_SPECTROMETER_NOT_FOUND) + QLatin1Char(' ') +
                                      WindowText(STR_CONNECT_SPECTROMETER_DEVICE) +
                                      QLatin1Char(' ') +
                                      WindowText(STR_CONNECT_WIRELESS_SPECTROMETER_DEVICE);
    int result = -1;
    {
        SpectrometerConnectionWarningBox warning(true, message, this);
        m_connectionDialog = &warning;
        result = warning.exec();
        m_connectionDialog = nullptr;
    }
    if (result != SpectrometerConnectionWarningBox::ChooseWirelessResult)
        return;
    SpectrometerChooseWirelessDeviceDialog chooser(this);
    if (chooser.exec() != SpectrometerChooseWirelessDeviceDialog::ConnectionFailed)
        return;
    // A spectrometer chosen just as the Bluetooth LE helper ended could not be reached through
    // it: the failure says why.
    QString failure = WindowText(STR_ERROR_CONNECTION_VIA_BLUETOOTH_FAILED);
    const QString reason = WirelessUnavailableText();
    if (!reason.isEmpty())
        failure += QLatin1Char('\n') + reason;
    SpectrometerWarningBox(failure, this, false).exec();
}

void MainWindow::ShowDeviceMismatchWarning()
{
    Kestrom::IInterface* spectrometer = m_controller ? m_controller->GetSpectrometer() : nullptr;
    if (!spectrometer)
        return;
    const QString device = ZDatasheetStrings::Instance().InterfaceName(spectrometer->GetKind());
    const int id = m_controller->ConnectionState() == SpectrometerController::OtherDeviceConnected
                       ? STR_ERROR_CONNECTION_SPECTROMETER_MISMATCH_WITH_DATA
                       : STR_ERROR_CONNECTION_SPECTROMETER_MISMATCH;
    const QString message = WindowText(id).arg(device, m_controller->GetSavedDeviceName());
    SpectrometerConnectionWarningBox warning(false, message, this);
    m_connectionDialog = &warning;
    warning.exec();
    m_connectionDialog = nullptr;
}

void MainWindow::OnFirmwareUpgradeRequest(VarnicFirmwareUpgradeRequestEventArgs& args)
{
    if (args.entries.isEmpty() || args.kind != SpectrometerProductId)
        return;
    QString message = WindowText(STR_CONFIRM_FIRMWARE_UPGRADE) + QStringLiteral(" --> ");
    for (const FirmwareVersionEntry& entry : qAsConst(args.entries)) {
        if (CompareVersions(entry.requiredVersion, entry.deviceVersion) <= 0 && !args.mandatory)
            continue;
        if (entry.requiredVersion != FirmwareVersion4{})
            message += WindowText(STR_UPGRADE_FIRMWARE_VERSION_FROM_TO_FORMAT)
                           .arg(entry.displayName, QString::number(entry.deviceVersion[0]),
                                QString::number(entry.deviceVersion[1]),
                                QString::number(entry.requiredVersion[0]),
                                QString::number(entry.requiredVersion[1]));
        else
            message += WindowText(STR_UPGRADE_FIRMWARE_VERSION_TO_FORMAT)
                           .arg(entry.displayName, QString::number(0), QString::number(0));
    }
    args.accepted =
        SpectrometerWarningBox(message, this, true, WindowText(STR_CONFIRM_FIRMWARE_UPGRADE_TITLE))
            .exec() == 1;
}

void MainWindow::OnFirmwareUpgradeStatus(VarnicFirmwareUpgradeStatusEventArgs& args)
{
    if (!m_firmwareProgress) {
        if (args.done || args.percent < 0)
            return;
        QProgressDialog* dialog = BeginProgressDialog(
            false, WindowText(STR_CONFIRM_FIRMWARE_UPGRADE_PROGRESS), QString(), true);
        dialog->setWindowFlags(dialog->windowFlags() | Qt::WindowStaysOnTopHint);
        dialog->setRange(0, 100);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        // The window answers its Cancel itself: an update that can no longer be given up keeps
        // its window, which says so, instead of closing on a cancel that changes nothing.
        QObject::disconnect(dialog, SIGNAL(canceled()), dialog, SLOT(cancel()));
        connect(dialog, &QProgressDialog::canceled, this, &MainWindow::OnFirmwareCancelPressed);
        connect(dialog, &QDialog::rejected, this, &MainWindow::OnFirmwareCancelPressed);
        m_firmwareProgress = dialog;
        m_firmwareCancelPressed = false;
        m_firmwareCancelKept = false;
        m_firmwareCancelRefused = false;
    }
    m_firmwareCancellable = args.cancellable;
    m_firmwareCancelAfterWrite = args.cancelAfterWrite;
    if (args.cancellable)
        m_firmwareCancelRefused = false;
    // A cancel taken while the device was away, or as a step began, that a write came before
    // answering: kept for the write's end when the update looks for one then, otherwise the
    // update runs to its end after all; the window comes back to say which.
    if (m_firmwareCancelPressed && !m_firmwareCancelKept && !args.cancellable && !args.done) {
        if (args.cancelAfterWrite)
            KeepFirmwareCancel();
        else
            RefuseFirmwareCancel();
    }
    if (args.percent >= 0) {
        m_firmwareName = args.firmwareName;
        m_firmwareProgress->setValue(args.percent);
        m_firmwareProgress->setLabelText(FirmwareProgressLabel());
        QCoreApplication::processEvents();
    }
    args.cancel = m_firmwareProgress && m_firmwareCancelPressed && args.cancellable;
    if (args.cancel && m_firmwareCancelKept) {
        // Taken at last: the window goes as it does on any cancel the update takes.
        m_firmwareCancelKept = false;
        m_firmwareProgress->hide();
    }
    if (args.failed) {
        // A failure says why, when the manager knows; only an update the user's cancel ended
        // reads as cancelled.
        QString message = WindowText(args.cancelled ? STR_CONFIRM_FIRMWARE_UPGRADE_CANCELLED
                                                    : STR_CONFIRM_FIRMWARE_UPGRADE_FAILED);
        if (!args.cancelled && !args.reason.isEmpty())
            message += QLatin1Char('\n') + args.reason;
        // A cancel that came after something was written says what the device was left with.
        if (args.cancelled && !args.partlyWritten.isEmpty())
            message += QLatin1Char('\n') +
                       WindowText(STR_FIRMWARE_CANCEL_LEFT_PARTLY_WRITTEN).arg(args.partlyWritten);
        if (args.cancelled && !args.written.isEmpty())
            message += QLatin1Char('\n') + WindowText(STR_FIRMWARE_CANCEL_ALREADY_WRITTEN)
                                               .arg(args.written.join(QStringLiteral(", ")));
        SpectrometerWarningBox(message, this, false).exec();
    } else if (args.done && (m_firmwareCancelRefused || m_firmwareCancelPressed)) {
        // Told that the update could no longer be cancelled (or not answered yet), the user is
        // told how it ended.
        SpectrometerWarningBox(WindowText(STR_TXT_FW_UPDATE_HAS_COMPLETED), this, false).exec();
    }
    if (args.done) {
        EndProgress();
        m_firmwareProgress = nullptr;
        m_firmwareCancelPressed = false;
        m_firmwareCancelKept = false;
        m_firmwareCancelRefused = false;
    }
}

void MainWindow::OnFirmwareCancelPressed()
{
    if (!m_firmwareProgress)
        return;
    if (m_firmwareCancelKept) {
        // Already kept for the write's end; the window stays while the firmware is written.
        ShowFirmwareNote();
        return;
    }
    if (m_firmwareCancellable) {
        // Answered with the next status; the window goes as it always has on a cancel.
        m_firmwareCancelPressed = true;
        m_firmwareProgress->hide();
        return;
    }
    if (m_firmwareCancelAfterWrite)
        KeepFirmwareCancel();
    else
        RefuseFirmwareCancel();
}

void MainWindow::RefuseFirmwareCancel()
{
    m_firmwareCancelPressed = false;
    m_firmwareCancelRefused = true;
    ShowFirmwareNote();
}

void MainWindow::KeepFirmwareCancel()
{
    // Answered with the first status after the write that takes a cancel.
    m_firmwareCancelPressed = true;
    m_firmwareCancelKept = true;
    ShowFirmwareNote();
}

void MainWindow::ShowFirmwareNote()
{
    QProgressDialog* dialog = m_firmwareProgress;
    dialog->setLabelText(FirmwareProgressLabel());
    dialog->show();
    // A close (its title bar's button, Escape) hides the window after this answer: it is shown
    // again as soon as events are processed.
    QMetaObject::invokeMethod(dialog, "show", Qt::QueuedConnection);
}

QString MainWindow::FirmwareProgressLabel() const
{
    // The heading and the firmware's name, apart.
    QString label = WindowText(STR_CONFIRM_FIRMWARE_UPGRADE_UPGRADING);
    if (!m_firmwareName.isEmpty())
        label += QLatin1Char(' ') + m_firmwareName;
    if (m_firmwareCancelRefused || m_firmwareCancelKept)
        label += QLatin1Char('\n') +
                 WindowText(m_firmwareCancelKept ? STR_FIRMWARE_UPGRADE_STOPS_AFTER_THIS_WRITE
                                                 : STR_FIRMWARE_UPGRADE_CANNOT_BE_CANCELLED) +
                 QLatin1Char('\n') + WindowText(STR_FIRMWARE_DO_NOT_POWER_OFF_MSG);
    return label;
}
