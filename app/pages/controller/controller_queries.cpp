// What the pages, tools, tool bars and graphs ask of the controller: the data sources and data
// sets of a measurement type, page, tab or run; connection and calibration state; the automatic
// integration time.
#include "app/pages/controller/spectrometer_controller.h"

#include "app/core/page_interfaces.h"
#include "app/core/page_kinds.h"
#include "app/core/tab_spectrum.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_results.h"
#include "experiment/documents/document_services.h"
#include "foundation/data_source_types.h"
#include "foundation/data_value.h"
#include "foundation/progress.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/kestrom/i_spectrometer_settings.h"

#include <QDebug>
#include <QWidget>

namespace {

// The known concentrations of a new experiment.
constexpr ZData::ZRunNumber kDefaultConcentrationGroup = 10000;
// Microseconds.
constexpr int kDarkIntegrationTime = 10;

} // namespace

// ---- sources by measurement type ----

QUuid SpectrometerController::SampleSourceOf(int type, bool unknown) const
{
    // The unknown flag only matters for the single-value types further down; a spectrum type gets
    // the same source either way. A type not listed gets a null id, so callers must be ready for
    // one.
    switch (type) {
    case SpectrometerTypes::IntensitySpectrum:
    case SpectrometerTypes::Fluorescence405Spectrum:
    case SpectrometerTypes::Fluorescence500Spectrum:
        return m_intensitySpectrumID;
    case SpectrometerTypes::AbsorbanceSpectrum:
        return m_absorbanceSpectrumID;
    case SpectrometerTypes::TransmittanceSpectrum:
        return m_transmittanceSpectrumID;
    case SpectrometerTypes::Intensity:
    case SpectrometerTypes::Fluorescence405:
    case SpectrometerTypes::Fluorescence500:
        return unknown ? m_intensityAbsorbanceID : m_intensityID;
    case SpectrometerTypes::Absorbance:
        return unknown ? m_unknownAbsorbanceID : m_absorbanceID;
    case SpectrometerTypes::Transmittance:
        return unknown ? m_unknownTransmittanceID : m_transmittanceID;
    default:
        return QUuid();
    }
}

// Finds a set by its group kind and number. A missing measurement and a missing set both give an
// empty token, so the concentration getters below need no checks of their own.
ZDataToken SpectrometerController::DataSetTokenOf(const QUuid& sourceId, int kind, int number) const
{
    ZData::IDataMeasurement* measurement = FindMeasurement(sourceId);
    ZData::IDataInfo* set = measurement ? measurement->FindDataSetInfo(kind, number) : nullptr;
    return set ? set->GetDataToken() : ZDataToken();
}

// The choice rests on the numeric order of the enumerators: every type below Absorbance is given
// the wavelength axis, Absorbance and those above it the time axis. Renumbering the types or
// adding one changes what this returns.
ZDataToken SpectrometerController::GetIndependentToken(SpectrometerTypes::MeasurementType type)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return ZDataToken();
    // 4 is the repository's wavelength measurement, 1 its time measurement.
    return repository->GetMasterToken(type < SpectrometerTypes::Absorbance ? 4 : 1);
}

ZDataToken SpectrometerController::GetMeasurementToken(SpectrometerTypes::MeasurementType type,
                                                       bool unknown)
{
    return SourceToken(SampleSourceOf(type, unknown));
}

// Finds the partner of a source, in either direction. Relation 0 links the known and unknown
// sources, 1 a spectrum and its single values, 2 absorbance and transmittance. With relation 1,
// m_absorbanceID gives the absorbance spectrum and that spectrum gives m_absorbanceID back.
// Intensity has no pair under relation 2, so it yields an empty token there.
ZDataToken SpectrometerController::GetCounterpartToken(const ZData::ZDataSourceID& id, int relation)
{
    using Pair = std::pair<QUuid, QUuid>;
    QList<Pair> pairs;
    switch (relation) {
    case 0:
        pairs = {{m_intensityID, m_intensityAbsorbanceID},
                 {m_absorbanceID, m_unknownAbsorbanceID},
                 {m_transmittanceID, m_unknownTransmittanceID}};
        break;
    case 1:
        pairs = {{m_intensitySpectrumID, m_intensityID},
                 {m_absorbanceSpectrumID, m_absorbanceID},
                 {m_transmittanceSpectrumID, m_transmittanceID}};
        break;
    case 2:
        pairs = {{m_absorbanceSpectrumID, m_transmittanceSpectrumID},
                 {m_absorbanceID, m_transmittanceID},
                 {m_unknownAbsorbanceID, m_unknownTransmittanceID}};
        break;
    default:
        return ZDataToken();
    }
    // Without this check a null id would match any pair holding a source id that is still null,
    // and that pair's other half would be returned as a counterpart.
    if (id.isNull())
        return ZDataToken();
    for (const Pair& pair : qAsConst(pairs)) {
        if (pair.first == id)
            return SourceToken(pair.second);
        if (pair.second == id)
            return SourceToken(pair.first);
    }
    return ZDataToken();
}

// Both fluorescence value types resolve to m_intensityID here, as SampleSourceOf is asked for the
// known source. Because the lookup ends in GetDataSetToken, a run without a set of its own gets
// the token of the whole measurement.
ZDataToken SpectrometerController::GetRunToken(SpectrometerTypes::MeasurementType type,
                                               ZData::ZRunNumber run)
{
    switch (type) {
    case SpectrometerTypes::AbsorbanceSpectrum:
    case SpectrometerTypes::TransmittanceSpectrum:
    case SpectrometerTypes::Absorbance:
    case SpectrometerTypes::Transmittance:
    case SpectrometerTypes::Fluorescence405:
    case SpectrometerTypes::Fluorescence500:
        return GetDataSetToken(SampleSourceOf(type, false), run);
    default:
        return ZDataToken();
    }
}

ZDataToken SpectrometerController::GetDataSetToken(const ZData::ZDataSourceID& id,
                                                   ZData::ZRunNumber run)
{
    ZData::IDataMeasurement* measurement = FindMeasurement(id);
    if (!measurement)
        return ZDataToken();
    // Run 0 asks for the measurement itself. A run that has no set falls through to the same
    // answer, so a token that is not empty does not prove that the run has data.
    if (run != 0) {
        if (ZData::IDataInfo* set = measurement->FindDataSetInfo(DataGroup::Run, qint32(run)))
            return set->GetDataToken();
    }
    return measurement->GetDataToken();
}

ZDataToken SpectrometerController::GetPageMeasurementToken(int page, int tab, bool unknown)
{
    // Stays null when neither the page nor the tab matches a case below, and is then handed to
    // SourceToken as it is. The page tests are ordered: the first that holds decides, and only the
    // last one looks at the unknown flag.
    QUuid id;
    const PageKind& kind = PageKind::Of(page);
    const TabSpectrum& measured = TabSpectrum::Of(tab);
    if (kind.RecordsLightSources()) {
        id = m_intensitySpectrumID;
    } else if (kind.RecordsSolutionRuns()) {
        if (measured.IsAbsorbance())
            id = m_absorbanceSpectrumID;
        else if (measured.IsFluorescence())
            id = m_intensitySpectrumID;
    } else if (kind.RecordsValues()) {
        if (measured.IsAbsorbance())
            id = unknown ? m_unknownAbsorbanceID : m_absorbanceID;
        else if (measured.IsFluorescence())
            id = unknown ? m_intensityAbsorbanceID : m_intensityID;
    }
    return SourceToken(id);
}

ZDataToken SpectrometerController::GetReferenceSpectrumToken(int referenceType)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    // The map is asked first because value() returns a default, null id for a key it does not
    // hold, which would then be looked up as if it were a data set.
    if (!repository || m_refSpectraSrcID.isNull() || !m_refSpectraIDMap.contains(referenceType))
        return ZDataToken();
    return repository->GetDataToken(m_refSpectraSrcID, m_refSpectraIDMap.value(referenceType));
}

ZDataToken SpectrometerController::GetConcentrationToken(ZData::ZRunNumber group)
{
    // Group 0 means that no group was chosen and selects the default set: 0 looks up 10000, while
    // 10003 is looked up unchanged.
    return DataSetTokenOf(m_concentrationID, DataGroup::UserEnteredData,
                          int(group == 0 ? kDefaultConcentrationGroup : group));
}

// Follows a chain from readings to standards: the data set gives its run, the run its solution
// run, the solution run its concentration group, and the group its token. The links are parameters
// stored while recording, by NameConcentrationRun, SetSolutionRunOfRun and StopRecordingCase. Any
// broken link ends in an empty token.
ZDataToken SpectrometerController::GetStandardsToken(const ZDataToken& readings)
{
    ZData::IDataMeasurement* measurement = FindMeasurement(readings.EUID());
    ZData::IDataInfo* set = measurement && !readings.DataSetID().isNull()
                                ? measurement->GetDataSetInfo(readings.DataSetID())
                                : nullptr;
    if (!set || set->GetDataGroupKind() != DataGroup::Run)
        return ZDataToken();
    const auto run = ZData::ZRunNumber(set->GetDataGroupNumber());
    int runType = -1;
    if (!ReadInt(run, SpecRunTypeParam, runType) ||
        runType != SpectrometerTypes::ConcentrationRunType)
        return ZDataToken();
    // The solution the run was recorded for, noted when its recording started.
    unsigned int solution = 0;
    // Group 0 has to be refused here: GetConcentrationToken would turn it into the default group
    // 10000 and so return standards that do not belong to this solution.
    int group = 0;
    if (!ReadUnsigned(run, SolnRunNumParam, solution) || solution == 0 ||
        !GetConcGroupNum(ZData::ZRunNumber(solution), group) || group == 0)
        return ZDataToken();
    return GetConcentrationToken(ZData::ZRunNumber(group));
}

ZDataToken SpectrometerController::GetUnknownConcentrationToken(ZData::ZRunNumber group)
{
    // Unlike GetConcentrationToken, this looks up group 0 as it stands, with no default in its
    // place.
    return DataSetTokenOf(m_unknownConcentrationID, DataGroup::UserEnteredData, int(group));
}

ZDataToken SpectrometerController::GetSelectedRunConcentrationToken()
{
    ISpectrometerPageOwner* owner = PageOwner();
    ISpectrometerPage* page = owner ? owner->GetTabPage(m_currentPage, m_currentTab) : nullptr;
    ZData::ZRunNumber run = 0;
    int group = 0;
    if (!page || !page->GetSelectedRun(run) || !GetConcGroupNum(run, group))
        return ZDataToken();
    return DataSetTokenOf(m_concentrationID, DataGroup::UserEnteredData, group);
}

int SpectrometerController::GetUnknownConcentrationCount(ZData::ZRunNumber group)
{
    ZData::IDataMeasurement* measurement = FindMeasurement(m_unknownConcentrationID);
    ZData::IDataInfo* set =
        measurement ? measurement->FindDataSetInfo(DataGroup::UserEnteredData, int(group)) : nullptr;
    ZData::IDataRead* read = set ? set->AsDataRead() : nullptr;
    // A missing set and an empty one both count as 0.
    return read ? int(read->GetCount()) : 0;
}

// Lengthens a set to at least the given number of rows and never shortens it. Each added row holds
// its number, counted from 1, and a default value. With 2 rows present and 4 asked for, indexes 2
// and 3 are appended with the numbers 3 and 4.
int SpectrometerController::EnsureUnknownConcentrationRows(const ZData::ZDataSetID& set, int rows)
{
    ZData::IDataMeasurement* measurement = FindMeasurement(m_unknownConcentrationID);
    ZData::IDataInfo* info = measurement ? measurement->GetDataSetInfo(set) : nullptr;
    ZData::IDataRead* read = info ? info->AsDataRead() : nullptr;
    if (!read)
        return 0;
    int count = int(read->GetCount());
    // Editing access is requested only when rows are lacking; a set that is long enough is merely
    // counted.
    if (ZData::IDataEdit* edit = count < rows ? measurement->GetDataSetEdit(set) : nullptr) {
        for (int index = count; index < rows; ++index)
            edit->AppendValue(ZDataValue(double(index + 1)), ZDataValue());
        // Counted again rather than taken as equal to rows, so the caller learns what the set
        // really holds.
        count = int(read->GetCount());
    }
    return count;
}

// The reverse of SampleSourceOf, except that known and unknown sources share one type. A null or
// unrecognised id is reported as AbsorbanceSpectrum, so a caller that must tell these apart has to
// check the id itself.
SpectrometerTypes::MeasurementType
SpectrometerController::GetMeasurementType(const ZDataToken& token)
{
    const QUuid& id = token.EUID();
    if (id.isNull())
        return SpectrometerTypes::AbsorbanceSpectrum;
    if (id == m_intensitySpectrumID)
        return SpectrometerTypes::IntensitySpectrum;
    if (id == m_absorbanceSpectrumID)
        return SpectrometerTypes::AbsorbanceSpectrum;
    if (id == m_transmittanceSpectrumID)
        return SpectrometerTypes::TransmittanceSpectrum;
    if (id == m_intensityID || id == m_intensityAbsorbanceID)
        return SpectrometerTypes::Intensity;
    if (id == m_absorbanceID || id == m_unknownAbsorbanceID)
        return SpectrometerTypes::Absorbance;
    if (id == m_transmittanceID || id == m_unknownTransmittanceID)
        return SpectrometerTypes::Transmittance;
    return SpectrometerTypes::AbsorbanceSpectrum;
}

SpectrometerTypes::MeasurementType
SpectrometerController::GetTabMeasurementType(const ZDataToken& token)
{
    const SpectrometerTypes::MeasurementType type = GetMeasurementType(token);
    // On a fluorescence tab the sensor's intensities are that tab's fluorescence.
    const TabSpectrum& tab = TabSpectrum::Of(m_currentTab);
    if (!tab.IsFluorescence())
        return type;
    if (type == SpectrometerTypes::IntensitySpectrum && !token.EUID().isNull())
        return SpectrometerTypes::MeasurementType(tab.SpectrumType());
    if (type == SpectrometerTypes::Intensity)
        return SpectrometerTypes::MeasurementType(tab.TimeType());
    return type;
}

// ---- recording and calibration state ----

bool SpectrometerController::SetResumeRun(bool resume, ZData::ZRunNumber run)
{
    // The flag and the number change together. Asking to resume run 0 clears both, just as a plain
    // false does. The result says whether a resume is now pending, so a successful clearing also
    // returns false.
    if (resume && run != 0) {
        m_resumeRun = true;
        m_resumeRunNumber = run;
        return true;
    }
    m_resumeRun = false;
    m_resumeRunNumber = 0;
    return false;
}

bool SpectrometerController::GetRecordingRun(ZData::ZRunNumber& run)
{
    // The flag decides, not the number: StopRecordingCase leaves m_recordingRunNumber in place
    // after a stop. When nothing is being recorded, run keeps the caller's value.
    if (!m_isRecording)
        return false;
    run = m_recordingRunNumber;
    return true;
}

// Calibrates for the current tab. The flag is up for the length of the call, and
// PromptForCalibration starts no calibration while it is set.
void SpectrometerController::CalibrateFromDialog(bool reference)
{
    m_calibrationInProgress = true;
    SlotCalibrateSpectrometer(static_cast<SpectrometerTypes::TabType>(m_currentTab), reference);
    m_calibrationInProgress = false;
}

// Takes one of the two spectra: the reference branch returns early, the dark one runs to the end.
// Each updates only its own flag, then recomputes m_calibrated, which needs both and which
// StartRecordingCase checks before recording absorbance.
void SpectrometerController::SlotCalibrateSpectrometer(SpectrometerTypes::TabType tabType,
                                                       bool reference)
{
    if (!m_spectrometerSettings)
        return;
    bool brolight = false;
    if (m_spectrometer) {
        // Named even when the calibration fails: it says which device was last calibrated.
        m_calibratedSpecDevName = GetInterfaceName(m_spectrometer);
        brolight = m_spectrometer->GetKind() == SpectrometerTypes::BrolightKind;
    }
    if (reference) {
        qDebug().noquote() << QStringLiteral("Reference Calibration triggered!");
        // The lights must be on before the search, because the integration time is fitted to the
        // signal the reference will be taken with.
        SetLightSources(true);
        if (AutoSetIntegrationTime(nullptr, true)) {
            m_referenceCalibrated = m_spectrometerSettings->TakeReference();
            m_lastCalIntgrnTime =
                static_cast<unsigned int>(m_spectrometerSettings->GetIntegrationTime());
        } else {
            // A search that fails or is cancelled also discards an earlier reference, so a device
            // that was calibrated before no longer counts as calibrated.
            m_referenceCalibrated = false;
        }
        if (brolight && !m_isRecording)
            SetLightSources(false);
        m_calibrated = m_darkCalibrated && m_referenceCalibrated;
        emit SignalSpectrometerCalibrated(tabType, true, m_referenceCalibrated);
        qDebug().noquote() << QStringLiteral("Reference Calibration complete!");
        return;
    }

    qDebug().noquote() << QStringLiteral("Dark Calibration triggered!");
    ProgressCounter counter(2);
    auto* display = dynamic_cast<IDocumentWorkspace*>(m_workspace);
    auto* stages = dynamic_cast<IWorkspace*>(m_workspace);
    if (display)
        display->BeginProgress(false, ZResourceManager::GetString(STR_CALIBRATION_PROGRESS_DIALOG_LABEL),
                               QString());
    if (stages)
        stages->BeginProgress(&counter);
    // Read before the dark time overwrites it and put back afterwards. A device set to 5000 goes
    // from 5000 to 10 and back to 5000; without this, later measurements would run at 10.
    const int deviceTime = m_spectrometerSettings->GetIntegrationTime();
    SetLightSources(false);
    // The dark spectrum is the sensor's own offset, taken as short as the device allows.
    m_spectrometerSettings->SetIntegrationTime(kDarkIntegrationTime);
    m_darkCalibrated = m_spectrometerSettings->TakeDark();
    try {
        if (stages)
            stages->StepProgress(&counter);
    } catch (const ProgressCancelException&) {
        // The dark spectrum is already taken; a cancel only cuts the display short, and the
        // device gets its time and lights back all the same.
    }
    m_spectrometerSettings->SetIntegrationTime(deviceTime);
    // The lights stay off only for a Brolight device that is not recording, matching the reference
    // branch. In all other cases they come back on.
    if (m_isRecording || !brolight)
        SetLightSources(true);
    if (stages)
        stages->EndProgress(&counter);
    if (display)
        display->EndProgress();
    m_calibrated = m_darkCalibrated && m_referenceCalibrated;
    emit SignalSpectrometerCalibrated(tabType, false, m_darkCalibrated);
    qDebug().noquote() << QStringLiteral("Dark Calibration complete!");
}

bool SpectrometerController::IsWirelessSpectrometer()
{
    return m_spectrometer && m_spectrometer->GetKind() == SpectrometerTypes::VarnicSpectrometerKind;
}

QString SpectrometerController::GetSavedDeviceName()
{
    // The device noted by StopRecordingCase takes precedence; the recent one serves until such a
    // name exists.
    return m_recordedSpecDevName.isEmpty() ? m_recentSpecDevName : m_recordedSpecDevName;
}

// Returns whether there is a spectrometer interface at all, not whether it is connected. Both
// output flags are set on every path.
bool SpectrometerController::GetConnectionStatus(bool& usable, bool& sameKind)
{
    if (!m_spectrometer) {
        usable = false;
        sameKind = false;
        return false;
    }
    const int referenceKind = m_recordedSpecDevID != 0 ? m_recordedSpecDevID : m_origSpecDevID;
    usable = m_spectrometerConnected;
    if (usable) {
        sameKind = referenceKind == m_spectrometer->GetKind();
        return true;
    }
    sameKind = false;
    // Not connected, yet still reported usable when this device is of the expected kind and the
    // mismatched one is not. With an expected kind of 3, this device 3 and the mismatched one 5,
    // usable becomes true while sameKind stays false.
    if (m_mismatchedSpectrometer && m_spectrometer->GetKind() == referenceKind &&
        m_mismatchedSpectrometer->GetKind() != referenceKind)
        usable = true;
    return true;
}

bool SpectrometerController::AutoSetIntegrationTime(IIntegrationTimeTool* tool, bool forCalibration)
{
    if (!m_spectrometerSettings)
        return false;
    const QString label = ZResourceManager::GetString(
        forCalibration ? STR_CALIBRATION_PROGRESS_DIALOG_LABEL
                       : STR_PAGE_TOOLBAR_INTEGRATION_TIME_AUTO_SET_PROGRESS_LABEL);
    auto* workspace = dynamic_cast<IDocumentWorkspace*>(m_workspace);
    if (workspace)
        workspace->BeginProgress(false, label, QString());
    bool found = false;
    try {
        found = m_spectrometerSettings->AutoIntegrationTime();
    } catch (const ProgressCancelException&) {
        // A cancel counts as no time found, so the exception does not reach the caller and the
        // progress display is still closed below.
        found = false;
    }
    // The display goes whatever the search's outcome.
    if (workspace)
        workspace->EndProgress();
    if (!found)
        return false;
    // The calibration passes no tool; only a caller that has one gets the new time shown in it.
    if (tool)
        tool->SetIntegrationTime(m_spectrometerSettings->GetIntegrationTime());
    m_experimentModified = true;
    return true;
}
