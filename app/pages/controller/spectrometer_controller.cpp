// The controller's life: its Record action and subscriptions, the reset of a new experiment, and
// how it reaches the experiment control, the repository, the pages and the document.
#include "app/pages/controller/spectrometer_controller.h"

#include "app/core/application_services.h"
#include "app/core/page_interfaces.h"
#include "app/core/page_kinds.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "experiment/control/experiment_control.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/root/varnic_hardware.h"

#include <QAction>
#include <QIcon>

// Builds the controller's Record action, ties the controller to the hardware root and the
// experiment control, and returns it to a blank state for a new experiment. The events subscribed
// to here drive the tracking of the spectrometer, which in turn enables Record. Reset and
// ClearCalibrationState cover different fields, so a full fresh start needs both. The small
// lookups at the end fetch their collaborator on each call and give null or an empty value when it
// is absent, which callers have to check.
SpectrometerController::SpectrometerController(QObject* parent) : QObject(parent)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/Resources/Images/AppRecord.ico"), QSize(), QIcon::Normal,
                 QIcon::Off);
    icon.addFile(QStringLiteral(":/Resources/Images/AppRecordStop.ico"), QSize(), QIcon::Normal,
                 QIcon::On);
    icon.addFile(QStringLiteral(":/Resources/Images/AppRecordDisabled.ico"), QSize(),
                 QIcon::Disabled, QIcon::Off);
    // Created without a parent, so the destructor has to delete it.
    m_recordAction = new QAction(icon, QString());
    m_recordAction->setObjectName(QStringLiteral("RecordAction"));
    m_recordAction->setCheckable(true);
    // Stays disabled until a spectrometer is connected and AttachSpectrometer has finished with
    // it.
    m_recordAction->setEnabled(false);
    m_recordAction->setToolTip(ZResourceManager::GetString(STR_RECORD_BUTTON_START_TOOLTIP));
    connect(m_recordAction, &QAction::toggled, this, &SpectrometerController::SlotRecord);

    SubscribeExperimentState();
    if (VarnicHardware* root = VarnicHardware::GetInstance()) {
        root->InterfaceAdded.AddDelegate(this, &SpectrometerController::OnInterfaceAdded);
        root->InterfaceRemoved.AddDelegate(this, &SpectrometerController::OnInterfaceRemoved);
        root->InterfaceConnected.AddDelegate(this, &SpectrometerController::OnInterfaceConnected);
        root->InterfaceDisconnected.AddDelegate(this,
                                                &SpectrometerController::OnInterfaceDisconnected);
        root->MeasurementAdded.AddDelegate(this, &SpectrometerController::OnMeasurementAdded);
        root->MeasurementListChanged.AddDelegate(
            this, &SpectrometerController::OnSensorMeasurementsAdded);
        root->SensorAdded.AddDelegate(this, &SpectrometerController::OnSensorAdded);
        root->SensorConnected.AddDelegate(this, &SpectrometerController::OnSensorConnected);
    }
}

SpectrometerController::~SpectrometerController()
{
    // The settings sets belong to the experiment control, which may already be gone. An id of 0
    // means that no set was created or loaded.
    if (ExperimentControls::IExperimentControl* control = Control()) {
        for (quint32 id : {m_xcSettings1ID, m_xcSettings2ID, m_xcSettings3ID}) {
            if (id != 0)
                control->DeleteSettings(id, false);
        }
    }
    // The action may still be a tool button's default action; deleting it detaches it there.
    m_recordAction->setMenu(nullptr);
    delete m_recordAction;
    m_recordAction = nullptr;
}

// Does nothing when there is no experiment control, so it has to be called again once one exists
// for state changes to arrive.
void SpectrometerController::SubscribeExperimentState()
{
    if (ExperimentControls::IExperimentControl* control = Control())
        control->StateChanged.AddDelegate(this, &SpectrometerController::OnExperimentStateChanged);
}

void SpectrometerController::SetExperimentSettingsIds(quint32 first, quint32 second, quint32 third)
{
    m_xcSettings1ID = first;
    m_xcSettings2ID = second;
    m_xcSettings3ID = third;
}

// Keeps an offset for a device that may not be connected yet. SettleAttachedSpectrometer applies
// it when a device of this name connects, and a later call replaces an offset still waiting.
void SpectrometerController::SetPendingWavelengthOffset(const QString& deviceName, double offset)
{
    m_hasPendingWavelengthOffset = true;
    m_pendingWavelengthOffsetDevName = deviceName;
    m_pendingWavelengthOffset = offset;
}

// Clears the page, device, run and recording state without sending any signal. The calibration
// flags, the pending wavelength offset, the measurement ids and m_spectrometerConnected are not
// touched here.
void SpectrometerController::Reset()
{
    m_currentPage = SpectrometerTypes::AnalyzeSolutionPage;
    m_currentTab = SpectrometerTypes::AbsorbanceTransmittanceTab;
    m_recordingRunNumber = 0;
    m_resumeRunNumber = 0;
    // With no current spectrometer, the next interface handed to AttachSpectrometer is adopted as
    // the first one. The pointers are only dropped; the interfaces are not deleted.
    m_spectrometer = nullptr;
    m_mismatchedSpectrometer = nullptr;
    m_pendingSpectrometer = nullptr;
    m_spectrometerSettings = nullptr;
    m_concentrationID = QUuid();
    m_unknownConcentrationID = QUuid();
    m_refSpectraSrcID = QUuid();
    m_refSpectraIDMap.clear();
    m_pendingSolutionDeletions.clear();
    m_solutionRunInfoMap.clear();
    m_graphAxisScalesMap.clear();
    m_linearFitShownMap.clear();
    m_unshownConcentrationGroups.clear();
    m_experimentModified = false;
    m_isRecording = false;
    m_resumeRun = false;
    m_hadConnection = false;
    m_disconnectChosen = false;
    m_calibrationInProgress = false;
    m_origSpecDevID = 0;
    // At 0, AttachSpectrometer skips the comparison of kinds, so any spectrometer suits the new
    // experiment.
    m_recordedSpecDevID = 0;
    m_nextRunColorIndex = 0;
    m_recordedSpecDevName.clear();
    m_recentSpecDevName.clear();
    m_connectionState = NotConnected;
    // The experiment control drops every settings set when it is reset; the new experiment
    // creates or loads the three of its own. Ids kept from the old one would name sets that no
    // longer exist (or, later, another experiment's).
    m_xcSettings1ID = 0;
    m_xcSettings2ID = 0;
    m_xcSettings3ID = 0;
}

// Goes further than ClearCalibration and does so silently: it also forgets the calibrated device's
// name, so that device is no longer recognised by it when it reconnects.
void SpectrometerController::ClearCalibrationState()
{
    ClearCalibration(false);
    // Zero marks the time as unknown, which lets SettleAttachedSpectrometer take the device's own
    // integration time when it finds a reference.
    m_lastCalIntgrnTime = 0;
    m_calibratedSpecDevName.clear();
}

// With notify false only the flags change, and the pages hear nothing.
void SpectrometerController::ClearCalibration(bool notify)
{
    m_darkCalibrated = false;
    m_referenceCalibrated = false;
    m_calibrated = false;
    m_calibrationInProgress = false;
    if (!notify)
        return;
    // The second argument tells dark (false) from reference (true) and the third is the new state,
    // so the two signals withdraw both halves.
    emit SignalSpectrometerCalibrated(SpectrometerTypes::AbsorbanceTransmittanceTab, false, false);
    emit SignalSpectrometerCalibrated(SpectrometerTypes::AbsorbanceTransmittanceTab, true, false);
}

// ---- collaborators ----

ExperimentControls::IExperimentControl* SpectrometerController::Control()
{
    using ExperimentControls::ZExperimentControl;
    return ZExperimentControl::HasInstance() ? &ZExperimentControl::Instance() : nullptr;
}

ZData::IDataParameterControl* SpectrometerController::Parameters()
{
    return ZDataRepository::ParameterControl();
}

// A null id or a missing repository gives null, so ids that were never bound can be passed in
// without a check.
ZData::IDataMeasurement* SpectrometerController::FindMeasurement(const QUuid& id)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository && !id.isNull() ? repository->FindMeasurement(id) : nullptr;
}

// An id that leads to no measurement gives a default-constructed token.
ZDataToken SpectrometerController::SourceToken(const QUuid& id)
{
    ZData::IDataMeasurement* measurement = FindMeasurement(id);
    return measurement ? measurement->GetDataToken() : ZDataToken();
}

// An owner set on the controller itself comes before the application's.
ISpectrometerPageOwner* SpectrometerController::PageOwner() const
{
    if (m_pageOwner)
        return m_pageOwner;
    return AppServices::PageOwner();
}

bool SpectrometerController::IsConcentrationPage()
{
    return PageKind::Of(m_currentPage).RecordsIntoSolutionRun();
}

ISpectrometerPage* SpectrometerController::CurrentPageObject() const
{
    // Analyze Light has no tab page to ask; an unknown page is left to the owner.
    if (PageKind::Of(m_currentPage).RecordsLightSources())
        return nullptr;
    ISpectrometerPageOwner* owner = PageOwner();
    return owner ? owner->GetTabPage(m_currentPage, m_currentTab) : nullptr;
}

// A query set on the controller replaces the application's answer entirely. Many tracking
// decisions depend on this, such as whether an added interface is adopted or a second one refused.
bool SpectrometerController::IsOpening() const
{
    if (m_openingQuery)
        return m_openingQuery();
    return AppServices::IsDocumentOpening();
}

bool SpectrometerController::IsDocumentInAnotherLanguage() const
{
    if (m_languageChangedQuery)
        return m_languageChangedQuery();
    return AppServices::IsDocumentInAnotherLanguage();
}

// False as well when no spectrometer is held.
bool SpectrometerController::IsBrolight() const
{
    return m_spectrometer && m_spectrometer->GetKind() == SpectrometerTypes::BrolightKind;
}
