// The controller stand-in: experiment flags, spectrometer connection and calibration state.
#include "app/pages/controller/spectrometer_controller.h"

#include "datasheets/datasheet_strings.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/root/varnic_hardware.h"

#include <QAction>
#include <QDomDocument>
#include <QDomElement>

namespace {

constexpr int kUnitPerSecond = 7936;
constexpr int kUnitSeconds = 256;
constexpr int kUnitMinutes = 259;
constexpr int kUnitHours = 260;

} // namespace

SpectrometerController::SpectrometerController(QObject* parent) : QObject(parent)
{
    m_recordAction = new QAction(this);
    m_recordAction->setObjectName(QStringLiteral("RecordAction"));
    m_recordAction->setCheckable(true);
    m_recordAction->setIcon(QIcon(QStringLiteral(":/Resources/Images/Record.ico")));
    connect(m_recordAction, &QAction::toggled, this, &SpectrometerController::SlotRecord);

    if (VarnicHardware* root = VarnicHardware::GetInstance()) {
        root->InterfaceConnected.AddDelegate(this, &SpectrometerController::OnInterfaceConnected);
        root->InterfaceDisconnected.AddDelegate(this,
                                                &SpectrometerController::OnInterfaceDisconnected);
        root->InterfaceRemoved.AddDelegate(this, &SpectrometerController::OnInterfaceRemoved);
        // A spectrometer attached before the controller existed is followed as well.
        for (Kestrom::IInterface* interface : root->GetInterfaceList()) {
            if (interface && SpectrometerTypes::IsSpectrometerKind(interface->GetKind()) &&
                interface->IsConnected()) {
                FollowSpectrometer(interface);
                break;
            }
        }
    }
}

SpectrometerController::~SpectrometerController() = default;

void SpectrometerController::SetCurrentPage(int page, bool apply)
{
    Q_UNUSED(apply);
    m_currentPage = page;
}

void SpectrometerController::SetExperimentSettingsIds(quint32 first, quint32 second, quint32 third)
{
    m_settingsIds[0] = first;
    m_settingsIds[1] = second;
    m_settingsIds[2] = third;
}

Kestrom::ISpectrometerSettings* SpectrometerController::SpectrometerSettings() const
{
    return m_spectrometer ? m_spectrometer->GetSpectrometerSettings() : nullptr;
}

void SpectrometerController::SubscribeExperimentState() {}

void SpectrometerController::RegisterRunParameters() {}

void SpectrometerController::CreateReferenceSpectra() {}

QUuid SpectrometerController::CreateConcentrationDataSet(int group)
{
    Q_UNUSED(group);
    return QUuid();
}

void SpectrometerController::CreateUnknownConcentrationSet(const QUuid& concentrationSet)
{
    Q_UNUSED(concentrationSet);
}

quint32 SpectrometerController::CreateExperimentSettings(int recordingMode)
{
    Q_UNUSED(recordingMode);
    return m_nextSettingsId++;
}

void SpectrometerController::Reset()
{
    m_experimentModified = false;
    m_resumeRun = false;
    m_resumeRunNumber = 0;
    m_recordedKind = 0;
    m_recordedDeviceName.clear();
    m_settingsIds[0] = m_settingsIds[1] = m_settingsIds[2] = 0;
    m_nextSettingsId = 1;
}

void SpectrometerController::ClearCalibrationState()
{
    m_darkCalibrated = false;
    m_referenceCalibrated = false;
    m_calibrated = false;
    m_calibratedDeviceName.clear();
    m_lastCalibrationIntegrationTime = 0;
}

void SpectrometerController::Save(QDomElement& element) const
{
    QDomElement controller = element.ownerDocument().createElement(QStringLiteral("Controller"));
    element.appendChild(controller);
}

void SpectrometerController::Load(const QDomElement& element)
{
    Q_UNUSED(element);
}

bool SpectrometerController::GetWavelength(ZData::ZRunNumber, double& nm)
{
    nm = -1;
    return false;
}

bool SpectrometerController::GetSGSmoothing(ZData::ZRunNumber, int& span)
{
    span = -1;
    return false;
}

bool SpectrometerController::GetSGSmoothLock(ZData::ZRunNumber, int& lock)
{
    lock = -1;
    return true;
}

bool SpectrometerController::SetSmoothLockState(int pageType, bool locked)
{
    if (pageType == 0)
        m_lightSmoothingLocked = locked;
    else if (pageType == 1)
        m_solutionSmoothingLocked = locked;
    else
        return false;
    return true;
}

bool SpectrometerController::GetSmoothLockState(int pageType)
{
    if (pageType == 0)
        return m_lightSmoothingLocked;
    if (pageType == 1)
        return m_solutionSmoothingLocked;
    return false;
}

bool SpectrometerController::GetBandwidth(ZData::ZRunNumber, double& nm)
{
    nm = -1;
    return false;
}

bool SpectrometerController::GetRunSettings(ZData::ZRunNumber, double& wavelength,
                                            int& integrationTimeMs, int& scans, int& smoothing,
                                            int& span)
{
    wavelength = -1;
    integrationTimeMs = scans = smoothing = span = -1;
    return false;
}

bool SpectrometerController::GetSampleRateAndBandwidth(ZData::ZRunNumber, double&, double& nm)
{
    nm = -1;
    return true;
}

bool SpectrometerController::GetSolutionDependents(ZData::ZRunNumber, bool& hasConcentrationRuns,
                                                   bool& hasTimeRuns)
{
    hasConcentrationRuns = false;
    hasTimeRuns = false;
    return false;
}

bool SpectrometerController::GetConcentrationRun(ZData::ZRunNumber,
                                                 ZData::ZRunNumber& concentrationRun, int& measType)
{
    concentrationRun = 0;
    measType = 0;
    return false;
}

bool SpectrometerController::FormatSampleRate(double period, int& value, QString& unitName)
{
    int unit = kUnitSeconds;
    if (period < 1) {
        value = period > 0 ? static_cast<int>(1.0 / period) : 0;
        unit = kUnitPerSecond;
    } else if (period < 60) {
        value = static_cast<int>(period);
    } else if (period < 3600) {
        value = static_cast<int>(period / 60);
        unit = kUnitMinutes;
    } else {
        value = static_cast<int>(period / 3600);
        unit = kUnitHours;
    }
    unitName = ZDatasheetStrings::Instance().UnitName(unit);
    return true;
}

bool SpectrometerController::SetResumeRun(bool resume, ZData::ZRunNumber run)
{
    if (resume && run != 0) {
        m_resumeRun = true;
        m_resumeRunNumber = run;
        return true;
    }
    m_resumeRun = false;
    m_resumeRunNumber = 0;
    return false;
}

bool SpectrometerController::IsWirelessSpectrometer()
{
    return m_spectrometer && m_spectrometer->GetKind() == SpectrometerTypes::VarnicSpectrometerKind;
}

void SpectrometerController::CalibrateFromDialog(bool reference)
{
    m_calibrationInProgress = true;
    SlotCalibrateSpectrometer(static_cast<SpectrometerTypes::TabType>(m_currentTab), reference);
    m_calibrationInProgress = false;
}

QString SpectrometerController::GetSavedDeviceName()
{
    return m_recordedDeviceName.isEmpty() ? m_recentDeviceName : m_recordedDeviceName;
}

bool SpectrometerController::GetConnectionStatus(bool& usable, bool& sameKind)
{
    usable = false;
    sameKind = false;
    if (!m_spectrometer)
        return false;
    const int referenceKind = m_recordedKind != 0 ? m_recordedKind : m_originalKind;
    usable = m_spectrometerConnected;
    if (usable)
        sameKind = referenceKind == m_spectrometer->GetKind();
    return true;
}

void SpectrometerController::SlotPageTabSelected(int page, int tab)
{
    if (tab != m_currentTab) {
        m_currentTab = tab;
        m_experimentModified = true;
    }
    SetCurrentPage(page, false);
}

void SpectrometerController::SlotCalibrateSpectrometer(SpectrometerTypes::TabType tabType,
                                                       bool reference)
{
    Q_UNUSED(tabType);
    Q_UNUSED(reference);
}

void SpectrometerController::SlotRecord(bool isChecked)
{
    if (isChecked)
        emit SignalRecordRequested();
}

void SpectrometerController::OnInterfaceConnected(Kestrom::IKestrom& root,
                                                  Kestrom::InterfaceEventArgs& args)
{
    Q_UNUSED(root);
    if (!args.Interface || !SpectrometerTypes::IsSpectrometerKind(args.Interface->GetKind()))
        return;
    if (m_spectrometer && m_spectrometer != args.Interface && m_spectrometerConnected)
        return;
    FollowSpectrometer(args.Interface);
}

void SpectrometerController::OnInterfaceDisconnected(Kestrom::IKestrom& root,
                                                     Kestrom::InterfaceEventArgs& args)
{
    Q_UNUSED(root);
    if (args.Interface && args.Interface == m_spectrometer)
        LeaveSpectrometer(false);
}

void SpectrometerController::OnInterfaceRemoved(Kestrom::IKestrom& root,
                                                Kestrom::InterfaceRemovedEventArgs& args)
{
    Q_UNUSED(root);
    if (args.Interface && args.Interface == m_spectrometer)
        LeaveSpectrometer(true);
}

void SpectrometerController::FollowSpectrometer(Kestrom::IInterface* interface)
{
    m_spectrometer = interface;
    m_spectrometerConnected = true;
    m_connectionState = Connected;
    m_hadConnection = true;
    if (m_originalKind == 0)
        m_originalKind = interface->GetKind();
    m_recentDeviceName = interface->GetName();
    emit SignalSpectrometerConnected();
}

void SpectrometerController::LeaveSpectrometer(bool removed)
{
    const bool wasConnected = m_spectrometerConnected;
    m_spectrometerConnected = false;
    m_connectionState = NotConnected;
    if (removed)
        m_spectrometer = nullptr;
    if (wasConnected)
        emit SignalSpectrometerDisconnected(m_hadConnection);
}
