// Which spectrometer the controller works with: the hardware root's arrivals and departures, a
// second spectrometer beside the first, the calibration a device keeps, and the measurements of
// the spectrometer's sensor with their copies for unknown samples.
#include "app/pages/controller/spectrometer_controller.h"

#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "experiment/control/experiment_control_interface.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/kestrom/i_sensor.h"
#include "hardware/kestrom/i_spectrometer_settings.h"

#include <QAction>

namespace {

// Follows spectrometers as the hardware root announces them and decides which interface the
// controller works with. An arriving interface goes through AttachSpectrometer, which adopts it,
// sets it aside or hands over to it through SwitchSpectrometer; a lost connection goes through
// LeaveSpectrometer. Measurements are bound by id in BindSpectrometerMeasurement, and once a
// sensor's measurements are there EmitSpectrometerMeasurements announces them. A measurement is
// bound only when its sensor belongs to m_spectrometer, so the interface has to be attached before
// its measurements can count.
bool IsSpectrometer(Kestrom::IInterface* interface)
{
    return interface && SpectrometerTypes::IsSpectrometerKind(interface->GetKind());
}

// Three fixed decimals, as every spectrometer reading is shown.
void ApplyThreeDecimals(ZData::IDataSource* source)
{
    // The formatter is edited as a local copy, so it has to be set back on the source to take
    // effect. A reading of 0.5 then shows as 0.500.
    ZNumberFormatter formatter = source->GetNumberFormatter();
    formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    formatter.SetFixedDecimals(3);
    source->SetNumberFormatter(formatter);
}

QString TrackingText(int id)
{
    return ZResourceManager::GetString(id);
}

} // namespace

// The result also serves as a key: it is compared with the stored names of the recorded,
// calibrated and pending-offset devices, so a change to how it is built breaks those matches. A
// null interface gives an empty string.
QString SpectrometerController::GetInterfaceName(Kestrom::IInterface* interface)
{
    if (!interface)
        return QString();
    // A lone spectrometer carries no letter: the device's own name then tells it apart, so that
    // a document names the device it was recorded and calibrated with.
    const QString name = interface->GetName();
    return name.isEmpty() ? interface->GetHardwareName() : name;
}

// Two spectrometers of the Varnic kind may replace each other whatever has been recorded. Any
// other pair may switch only while there is no run, or just the reserved one: the list
// {ReservedRunNumber} allows it, but a second run beside it does not.
bool SpectrometerController::IsSpectrometerSwitchAllowed(Kestrom::IInterface* current,
                                                         Kestrom::IInterface* other)
{
    if (current && other && current->GetKind() == SpectrometerTypes::VarnicSpectrometerKind &&
        other->GetKind() == SpectrometerTypes::VarnicSpectrometerKind)
        return true;
    ZData::IDataParameterControl* parameters = Parameters();
    if (!parameters)
        return true;
    const std::vector<quint32> runs = parameters->GetRunNumbers();
    return runs.empty() || (runs.size() == 1 && runs.front() == ReservedRunNumber);
}

// ---- the hardware root's events ----

void SpectrometerController::OnInterfaceAdded(Kestrom::IKestrom&, Kestrom::InterfaceEventArgs& args)
{
    // Outside of opening, an added interface is left alone until its connected event arrives.
    if (!IsSpectrometer(args.Interface) || !IsOpening())
        return;
    // AttachSpectrometer adopts an interface only when none is held, so one that dropped out
    // during this opening is let go first to make room for the new one.
    if (m_spectrometer && m_connectionState == DisconnectedWhileOpening)
        m_spectrometer = nullptr;
    // Passing false stops after adoption: no connected signal, no calibration check and no Record
    // yet.
    AttachSpectrometer(args.Interface, false);
}

void SpectrometerController::OnInterfaceConnected(Kestrom::IKestrom&,
                                                  Kestrom::InterfaceEventArgs& args)
{
    // The same entry serves a first device, the return of the current one and a second one beside
    // it; AttachSpectrometer tells them apart.
    if (IsSpectrometer(args.Interface))
        AttachSpectrometer(args.Interface, true);
}

void SpectrometerController::OnInterfaceDisconnected(Kestrom::IKestrom&,
                                                     Kestrom::InterfaceEventArgs& args)
{
    // m_spectrometer keeps pointing at the interface after a disconnection, so the same device is
    // recognised as the current one when it connects again. Only removal lets go of it.
    if (args.Interface && args.Interface == m_spectrometer) {
        // Collection is stopped before the state changes and before the pages hear of the
        // disconnection.
        if (ExperimentControls::IExperimentControl* control = Control())
            control->StopCollection();
        LeaveSpectrometer(IsOpening() ? DisconnectedWhileOpening : Disconnected);
    }
    if (args.Interface && args.Interface == m_mismatchedSpectrometer)
        m_mismatchedSpectrometer = nullptr;
}

void SpectrometerController::OnInterfaceRemoved(Kestrom::IKestrom& root,
                                                Kestrom::InterfaceRemovedEventArgs& args)
{
    Kestrom::IInterface* interface = args.Interface;
    if (!IsSpectrometer(interface))
        return;
    if (interface == m_spectrometer) {
        // A removal can arrive while the device still counts as connected. The disconnection is
        // then played through first, while m_spectrometer still matches, because the handler
        // ignores any other interface.
        if (m_spectrometerConnected) {
            Kestrom::InterfaceEventArgs disconnected(interface);
            OnInterfaceDisconnected(root, disconnected);
        }
        m_spectrometer = nullptr;
        // With a null sensor id, OnSensorMeasurementsAdded returns early until a new sensor is
        // bound.
        m_spectrometerSensorID = QUuid();
        m_spectrometerSettings = nullptr;
    } else if (!m_spectrometer && m_spectrometerConnected) {
        // Reset clears m_spectrometer but leaves m_spectrometerConnected as it was, so the flag
        // can outlive the pointer. The flag and the Record action are settled here.
        LeaveSpectrometer(Disconnected);
    }
    // Neither may point at the interface once it is gone.
    if (interface == m_mismatchedSpectrometer)
        m_mismatchedSpectrometer = nullptr;
    if (interface == m_pendingSpectrometer)
        m_pendingSpectrometer = nullptr;
}

void SpectrometerController::DisconnectSpectrometer()
{
    if (!m_spectrometer)
        return;
    // Set before the call, so that it already holds if the disconnection is reported from within
    // it. The next successful attachment clears it.
    m_disconnectChosen = true;
    m_spectrometer->ConnectToDevice(QString());
}

void SpectrometerController::LeaveSpectrometer(int state)
{
    m_recordAction->setEnabled(false);
    // Saved before it is overwritten: AttachSpectrometer uses the previous state to see that
    // another device was refused before this disconnection, and so lets the recorded device take
    // over again.
    m_previousConnectionState = m_connectionState;
    m_spectrometerConnected = false;
    m_connectionState = state;
    emit SignalSpectrometerDisconnected(m_hadConnection);
}

// Handles an interface in one of three ways. With no current spectrometer it is adopted; if it is
// the current one and connected, the connection is completed; if it is a second one, it is
// ignored, noted, switched to at once or left pending, depending on the state.
void SpectrometerController::AttachSpectrometer(Kestrom::IInterface* interface, bool connected)
{
    if (!interface)
        return;
    if (!m_spectrometer) {
        m_spectrometer = interface;
        m_spectrometerSettings = interface->GetSpectrometerSettings();
        UpdateLightSources();
        // Only the first kind is kept here, since 0 means none yet. SwitchSpectrometer overwrites
        // it itself, and Reset returns it to 0.
        if (m_origSpecDevID == 0)
            m_origSpecDevID = interface->GetKind();
    }
    if (!connected)
        return;

    if (interface != m_spectrometer) {
        // During opening a second device never takes over. One of another kind is remembered as
        // mismatched and changes the state; one of the same kind is passed over.
        if (IsOpening()) {
            if (interface->GetKind() != m_spectrometer->GetKind()) {
                m_mismatchedSpectrometer = interface;
                m_connectionState = OtherKindWhileOpening;
            }
            return;
        }
        // A current device that is still connected keeps its place, and the newcomer is not even
        // left pending.
        if (m_spectrometer->IsConnected())
            return;
        // The device the runs were recorded with comes back: after another one was refused, or
        // as the first after an open whose document holds another spectrometer's interface too
        // (that one, added first, stood for the device until now).
        if ((m_connectionState == OtherDeviceConnected ||
             m_previousConnectionState == OtherDeviceConnected || !m_hadConnection) &&
            m_recordedSpecDevID != 0 && GetInterfaceName(interface) == m_recordedSpecDevName &&
            interface->GetKind() == m_recordedSpecDevID) {
            SwitchSpectrometer(m_spectrometer, interface, true);
            return;
        }
        // A state of OtherKindWhileOpening is kept rather than replaced. Otherwise, with runs 1
        // and 2 recorded and a pair that is not both Varnic, the state becomes
        // OtherDeviceConnected.
        if (!IsSpectrometerSwitchAllowed(m_spectrometer, interface) &&
            m_connectionState != OtherKindWhileOpening)
            m_connectionState = OtherDeviceConnected;
        // The takeover waits until the device's single sensor is announced with its measurements,
        // because SwitchSpectrometer needs them to bind. OnSensorMeasurementsAdded and
        // OnSensorConnected complete it.
        m_pendingSpectrometer = interface;
        return;
    }

    // From here on the interface is the current spectrometer and is connected.
    m_spectrometerConnected = true;
    m_hadConnection = true;
    m_disconnectChosen = false;
    m_connectionState = Connected;
    // A recorded kind of 0 means there is nothing to compare with. With a recorded kind that
    // differs, the device is still attached and signalled, but the state tells that it is not the
    // one the runs came from.
    if (m_recordedSpecDevID != 0 && m_recordedSpecDevID != interface->GetKind())
        m_connectionState = OtherDeviceConnected;
    m_calibrationInProgress = false;
    emit SignalSpectrometerConnected();
    // Comes after the connected signal, so that the calibration signals sent from here reach
    // listeners that already know of the connection.
    SettleAttachedSpectrometer(interface);
    // Record is offered once the pages had their word: the page shown may hand the spectrometer
    // what its tools show, and a recording takes what the page shows from the first.
    emit SignalSpectrometerAttached();
    m_recordAction->setEnabled(true);
}

// The wavelength offset and the calibration a spectrometer that connected keeps or loses.
void SpectrometerController::SettleAttachedSpectrometer(Kestrom::IInterface* interface)
{
    const QString name = GetInterfaceName(interface);
    bool resetOffset = true;
    // The stored offset belongs to one named device. Another device connecting first leaves it
    // pending, and once applied it is used up.
    if (m_hasPendingWavelengthOffset && name == m_pendingWavelengthOffsetDevName) {
        if (m_spectrometerSettings)
            m_spectrometerSettings->SetWavelengthOffset(m_pendingWavelengthOffset);
        m_hasPendingWavelengthOffset = false;
        // Keeps the reset at the end of this method from wiping the offset just applied.
        resetOffset = false;
    }

    // The calibration is taken over only if no other device has been calibrated since. With a
    // recent name of A, a calibrated name that is empty or A passes for device A, while B falls
    // through to the clearing below.
    if (!m_recentSpecDevName.isEmpty() && m_recentSpecDevName == name && m_spectrometerSettings &&
        (m_calibratedSpecDevName.isEmpty() || m_calibratedSpecDevName == name)) {
        // The document was recorded with this device: its stored spectra still hold.
        if (m_spectrometerSettings->HasReference()) {
            m_referenceCalibrated = true;
            // The document's time is the one its reference was taken at; the device's own time
            // may have moved since (another page's automatic setting).
            if (m_lastCalIntgrnTime == 0)
                m_lastCalIntgrnTime = unsigned(m_spectrometerSettings->GetIntegrationTime());
            emit SignalSpectrometerCalibrated(SpectrometerTypes::AbsorbanceTransmittanceTab, true,
                                              true);
        }
        if (m_spectrometerSettings->HasDark()) {
            m_darkCalibrated = true;
            emit SignalSpectrometerCalibrated(SpectrometerTypes::AbsorbanceTransmittanceTab, false,
                                              true);
        }
        // Either half may be missing on the device; the whole counts as calibrated only with both
        // dark and reference.
        m_calibrated = m_darkCalibrated && m_referenceCalibrated;
        m_calibratedSpecDevName = m_recentSpecDevName;
        return;
    }
    // The calibrated device has come back and there is no recent name to weigh against it, so its
    // calibration and its wavelength offset stay untouched.
    if (m_recentSpecDevName.isEmpty() && name == m_calibratedSpecDevName)
        return;
    // Any other device loses the calibration, and the pages are told. Its offset goes back to zero
    // unless a pending one was applied above.
    ClearCalibration(true);
    if (resetOffset && m_spectrometerSettings)
        m_spectrometerSettings->SetWavelengthOffset(0.0);
}

// Replaces the current interface with another. A target that does not have exactly one sensor is
// refused before anything changes, so a pending device stays pending. With sameDevice the copies
// for unknown samples are kept; otherwise they are deleted once the switch proves allowed.
void SpectrometerController::SwitchSpectrometer(Kestrom::IInterface* from, Kestrom::IInterface* to,
                                                bool sameDevice)
{
    if (!from || !to || from == to || to->GetSensors().size() != 1)
        return;
    Kestrom::ISensor* sensor = to->GetSensors().first();
    const QVector<Kestrom::IMeasurement*> measurements =
        sensor ? sensor->GetMeasurements() : QVector<Kestrom::IMeasurement*>();
    if (to == m_pendingSpectrometer)
        m_pendingSpectrometer = nullptr;
    // Cleared so that AttachSpectrometer adopts the new interface instead of treating it as a
    // second one beside the old.
    m_spectrometer = nullptr;
    // Whichever device takes over comes with settings of its own: the page tools were handed to
    // the interface it replaces, even when it is the runs' own device.
    emit SignalSpectrometerSwitched();
    AttachSpectrometer(to, to->IsConnected());
    // AttachSpectrometer fills this only when it is 0, so after a switch it has to be set
    // outright.
    m_origSpecDevID = to->GetKind();
    if (sameDevice) {
        // The runs' own device: its measurements are the ones the pages read; the sources of
        // the unknown samples derived from them stay as they are.
        if (sensor && sensor->GetUuid() != m_spectrometerSensorID) {
            for (Kestrom::IMeasurement* measurement : measurements)
                BindSpectrometerMeasurement(measurement);
            EmitSpectrometerMeasurements(IsOpening());
        }
        return;
    }
    // The test follows the attachment because attaching a connected device enables Record. When
    // the switch is not allowed, Record is disabled again and the measurement ids stay with the
    // former sensor.
    if (!IsSpectrometerSwitchAllowed(from, to)) {
        m_recordAction->setEnabled(false);
        return;
    }
    for (Kestrom::IMeasurement* measurement : measurements)
        BindSpectrometerMeasurement(measurement);
    // These copies derive from the former device's measurements. Outside of opening,
    // OnSensorMeasurementsAdded creates new ones from the newly bound ids right after this switch
    // and overwrites the three fields.
    if (ZDataRepository* repository = ZDataRepository::Instance()) {
        for (const QUuid& id :
             {m_intensityAbsorbanceID, m_unknownAbsorbanceID, m_unknownTransmittanceID}) {
            if (!id.isNull())
                repository->DeleteDataSource(id, false);
        }
    }
}

// ---- the spectrometer sensor's measurements ----

void SpectrometerController::OnMeasurementAdded(Kestrom::IKestrom&,
                                                Kestrom::MeasurementAddedEventArgs& args)
{
    // Measurements of other sensors, and kinds the binding does not list, are left with their own
    // number format.
    if (!BindSpectrometerMeasurement(args.Measurement))
        return;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (ZData::IDataSource* source =
            repository ? repository->FindDataSource(args.Measurement->GetUuid()) : nullptr)
        ApplyThreeDecimals(source);
}

// Stores the measurement's id in the field for its kind and gives its source a short name. Returns
// false for a null measurement, a sensor other than the current spectrometer's, or an unlisted
// kind.
bool SpectrometerController::BindSpectrometerMeasurement(Kestrom::IMeasurement* measurement)
{
    Kestrom::ISensor* sensor = measurement ? measurement->GetSensor() : nullptr;
    if (!sensor || sensor->GetId() != SpectrometerSensorId || !m_spectrometer ||
        !m_spectrometer->GetSensors().contains(sensor))
        return false;
    // Stored before the kind is looked at, so the sensor is remembered even when the measurement
    // itself is then turned down.
    m_spectrometerSensorID = sensor->GetUuid();

    QUuid* field = nullptr;
    int shortName = 0;
    bool spectrum = false;
    switch (measurement->GetMeasurementId()) {
    case IntensityMeasurementId:
        field = &m_intensityID;
        shortName = STR_DATA_SOURCE_INTENSITY_DISPLAY_NAME;
        break;
    case AbsorbanceMeasurementId:
        field = &m_absorbanceID;
        shortName = STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME;
        break;
    case TransmittanceMeasurementId:
        field = &m_transmittanceID;
        shortName = STR_DATA_SOURCE_TRANSMITTANCE_DISPLAY_NAME;
        break;
    case IntensitySpectrumMeasurementId:
        field = &m_intensitySpectrumID;
        shortName = STR_DATA_SOURCE_INTENSITY_DISPLAY_NAME;
        spectrum = true;
        break;
    case AbsorbanceSpectrumMeasurementId:
        field = &m_absorbanceSpectrumID;
        shortName = STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME;
        spectrum = true;
        break;
    case TransmittanceSpectrumMeasurementId:
        field = &m_transmittanceSpectrumID;
        shortName = STR_DATA_SOURCE_TRANSMITTANCE_DISPLAY_NAME;
        spectrum = true;
        break;
    default:
        return false;
    }
    const QUuid id = measurement->GetUuid();
    *field = id;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (ZData::IDataSource* source = repository ? repository->FindDataSource(id) : nullptr)
        source->SetShortName(TrackingText(shortName));
    // Only the three spectra are marked as framed data without previews; the single-value
    // measurements keep their settings.
    if (spectrum) {
        if (ZData::IDataMeasurement* found = FindMeasurement(id)) {
            found->SetExpectsFramedData(true);
            found->SetNeverPreviews(true);
        }
    }
    if (measurement->GetMeasurementId() == IntensitySpectrumMeasurementId)
        emit SignalMeasurementTypeFound(SpectrometerTypes::IntensitySpectrum, id);
    if (m_spectrometerConnected)
        m_recordAction->setEnabled(true);
    return true;
}

void SpectrometerController::OnSensorMeasurementsAdded(Kestrom::IKestrom&,
                                                       Kestrom::SensorEventArgs& args)
{
    Kestrom::ISensor* sensor = args.Sensor;
    // A waiting device takes over first, since binding its measurements changes
    // m_spectrometerSensorID. The check that follows then passes for its sensor, whereas after a
    // refused switch the old id remains and the method ends there.
    if (m_pendingSpectrometer && m_pendingSpectrometer->GetSensors().size() == 1 &&
        m_pendingSpectrometer->GetSensors().first() == sensor)
        SwitchSpectrometer(m_spectrometer, m_pendingSpectrometer, false);
    if (m_spectrometerSensorID.isNull() || !sensor || sensor->GetUuid() != m_spectrometerSensorID)
        return;
    // While a document opens no copies are created and their ids stay as they are; only the
    // announcement below is made.
    const bool opening = IsOpening();
    if (!opening) {
        const QString unknown = TrackingText(STR_REPOSITORY_UNKNOWN_MEASUREMENT_LONG_NAME_FORMAT);
        const QString intensity = TrackingText(STR_DATA_SOURCE_INTENSITY_DISPLAY_NAME);
        const QString absorbance = TrackingText(STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME);
        const QString transmittance = TrackingText(STR_DATA_SOURCE_TRANSMITTANCE_DISPLAY_NAME);
        // Derived from the intensity measurement: its long name is built with the fluorescence
        // name, its short name is the intensity one.
        m_intensityAbsorbanceID = CreateUnknownMeasurement(
            m_intensityID, unknown.arg(TrackingText(STR_DATA_SOURCE_FLUORESCENCE_DISPLAY_NAME)),
            intensity);
        m_unknownAbsorbanceID =
            CreateUnknownMeasurement(m_absorbanceID, unknown.arg(absorbance), absorbance);
        m_unknownTransmittanceID =
            CreateUnknownMeasurement(m_transmittanceID, unknown.arg(transmittance), transmittance);
    }
    EmitSpectrometerMeasurements(opening);
}

void SpectrometerController::EmitSpectrometerMeasurements(bool opening)
{
    using namespace SpectrometerTypes;
    EmitMeasurementPair(AbsorbanceSpectrum, m_absorbanceSpectrumID, TransmittanceSpectrum,
                        m_transmittanceSpectrumID);
    EmitMeasurementPair(Absorbance, m_absorbanceID, Transmittance, m_transmittanceID);
    // The same two intensity ids are announced twice, once for each fluorescence type, as both
    // read the same measurements.
    EmitMeasurementPair(Fluorescence405, m_intensityID, Fluorescence405Spectrum,
                        m_intensitySpectrumID);
    EmitMeasurementPair(Fluorescence500, m_intensityID, Fluorescence500Spectrum,
                        m_intensitySpectrumID);
    // Comes last, so the page is set again only after its measurements have been announced.
    SetCurrentPage(m_currentPage, opening);
}

// A spectrometer the program met before (one plugged in earlier, or one an opened document
// holds) comes back on the interface it had, whose sensor and measurements are already there: its
// sensor is announced as connected rather than added. One waiting to take over does so then, as a
// new one does once its measurements are added.
void SpectrometerController::OnSensorConnected(Kestrom::IKestrom& root,
                                               Kestrom::SensorEventArgs& args)
{
    if (m_pendingSpectrometer && m_pendingSpectrometer->GetSensors().size() == 1 &&
        m_pendingSpectrometer->GetSensors().first() == args.Sensor)
        OnSensorMeasurementsAdded(root, args);
}

// Makes a derived copy of a sensor measurement and returns its id. The id is null when the
// repository or the source is missing, or the source is not a sensor measurement, so callers can
// store the result directly as "none".
QUuid SpectrometerController::CreateUnknownMeasurement(const QUuid& sourceId,
                                                       const QString& longName,
                                                       const QString& shortName)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository || !FindMeasurement(sourceId))
        return QUuid();
    QUuid id;
    if (ZData::ISensorMeasurement* sensorMeasurement =
            repository->FindSensorMeasurement(sourceId)) {
        ZDataToken token;
        repository->CreateDerivedSensorMeasurement(token, sensorMeasurement, longName);
        id = token.EUID();
    }
    if (ZData::IDataSource* source = id.isNull() ? nullptr : repository->FindDataSource(id)) {
        ApplyThreeDecimals(source);
        source->SetShortName(shortName);
    }
    return id;
}

// Announces a pair with one signal when both ids are known. If only one is, it goes out alone
// under its own type; with neither, nothing is sent and the result is false.
bool SpectrometerController::EmitMeasurementPair(SpectrometerTypes::MeasurementType type1,
                                                 const QUuid& id1,
                                                 SpectrometerTypes::MeasurementType type2,
                                                 const QUuid& id2)
{
    if (id1.isNull() && id2.isNull())
        return false;
    if (id1.isNull())
        emit SignalMeasurementTypeFound(type2, id2);
    else if (id2.isNull())
        emit SignalMeasurementTypeFound(type1, id1);
    else
        emit SignalMeasurementPairFound(type1, id1, type2, id2);
    return true;
}
