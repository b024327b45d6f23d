// The spectrometer interface on the GUI thread: construction and registration, the driver
// hand-over with the wavelength calibration, starting and stopping acquisition, handing the
// results to the measurements, and the calibration file kept beside an experiment.
#include "backends/oo_interface.h"

#include "backends/spectrometer_calibration.h"
#include "foundation/document_files.h"
#include "foundation/document_read_notes.h"
#include "foundation/settings.h"
#include "foundation/stopwatch.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/clock.h"
#include "platform/key_state.h"
#include "transports/usb_driver.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace {

constexpr int KindOceanOptics = 12;
constexpr int KindVarnic = 20;
constexpr int KindBrolight = 27;

// The wait after a start request, so that the instrument settles before the first read.
constexpr int StartSettleMs = 200;
// Time-series points held between two polls before the lists must grow.
constexpr int ReservedSeriesPairs = 256;

const QString SerialNumberAttribute = QStringLiteral("SerialNumber");
const QString CalibrationElement = QStringLiteral("SpectrometerCal");
const QString FileNameAttribute = QStringLiteral("FileName");

// Counts up for every calibration file name the process makes.
std::atomic<int> g_calibrationFileCounter{0};

} // namespace

// ---- construction ----

OOInterface::OOInterface(int kind)
{
    SetKind(kind);
    LoadDefinition(kind);
    if (Channels().isEmpty()) {
        // Without the catalogue's description the one channel is built by hand.
        auto* channel = new VarnicInterfaceChannel(this);
        channel->SetId(0);
        channel->SetType(VarnicInterfaceChannel::TypeQJAnalog);
        channel->SetPlugDetection(false);
        channel->SetPlugState(true);
        channel->SetDisplayName(QStringLiteral("Spectrometer"));
        AppendChannel(channel);
    }
    m_series.Reserve(ReservedSeriesPairs);
    m_drained.Reserve(ReservedSeriesPairs);
    m_thread = std::make_unique<OODataThread>(this);
    m_thread->start();
}

OOInterface::~OOInterface()
{
    m_quit = true;
    WakeThread();
    m_thread->wait();
    m_thread.reset();
    LetGoOfCalibrationFile();
}

void RegisterSpectrometerInterfaces()
{
    for (int kind : {KindOceanOptics, KindVarnic, KindBrolight}) {
        ZInterfaceFactory::Instance().Register(kind, [](int created, int subtype) {
            auto* interface = new OOInterface(created);
            interface->SetSubType(subtype);
            return interface;
        });
    }
}

quint64 OOInterface::InterfaceId() const
{
    const QByteArray bytes = GetUuid().toRfc4122();
    quint64 id = 0;
    for (int i = 0; i < 8 && i < bytes.size(); ++i)
        id = id << 8 | quint8(bytes[i]);
    return id;
}

// ---- connection ----

bool OOInterface::IsConnected()
{
    return m_driver != nullptr;
}

UsbDriver* OOInterface::GetDriver()
{
    return m_driver;
}

bool OOInterface::SetDriver(UsbDriver* driver)
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    // Bring-up already reads answers: an instrument silent from the start must not hold the
    // GUI thread for ever.
    ApplyReadTimeouts(driver, m_integrationUs);
    if (!m_device.Attach(driver)) {
        // An instrument that cannot be brought up is not kept half-attached: nothing may read
        // through a driver that its manager is about to close.
        m_device.Attach(nullptr);
        m_driver = nullptr;
        return false;
    }
    m_driver = driver;
    if (!driver)
        return true;

    const QString serial = m_device.ReadSerialNumber();
    const std::size_t pixels = std::size_t(m_device.PixelCount());
    const std::vector<double>& dark = m_pipeline.Dark();
    const std::vector<double>& reference = m_pipeline.Reference();
    if ((!dark.empty() && dark.size() != pixels) ||
        (!reference.empty() && reference.size() != pixels) || serial != m_serialNumber)
        m_pipeline.ClearCalibration();
    m_serialNumber = serial;

    m_integrationTimeChanged = false;
    SendIntegrationTimeLocked(m_integrationUs);
    for (int output = 0; output < OutputCount; ++output)
        m_device.SetOutput(output, m_outputs[std::size_t(output)]);

    if (!ReadCalibrationLocked()) {
        m_device.Attach(nullptr);
        m_driver = nullptr;
        return false;
    }
    m_pipeline.SetColorTemperature(m_pipeline.ColorTemperature());
    m_pipeline.SetAnalysisWavelength(m_pipeline.AnalysisWavelength());
    m_points.reserve(m_pipeline.Wavelengths().size());
    return true;
}

bool OOInterface::ReadWavelengthCalibration()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return ReadCalibrationLocked();
}

bool OOInterface::ReadCalibrationLocked()
{
    using namespace SpectrometerCalibration;
    std::vector<double> coefficients;
    switch (GetKind()) {
    case KindVarnic: {
        quint8 block[ParameterBlockLength] = {};
        int received = 0;
        if (!m_device.ReadParameterBlock(block, ParameterBlockLength, &received) ||
            received != ParameterBlockLength) {
            qDebug().noquote() << QString::asprintf(
                "Failed to read back pixel-to-wavelength calibration coefficients: actual=%d",
                received);
            return false;
        }
        ParameterBlockHeader header;
        if (!ParseParameterBlock(block, ParameterBlockLength, header, coefficients)) {
            qDebug().noquote() << QString::asprintf(
                "Invalid calibration coefficient data: sig=%x, type=%d, cnt=%d", header.signature,
                header.type, header.count);
            return false;
        }
        break;
    }
    case KindOceanOptics:
        for (int slot = 1; slot <= 4; ++slot) {
            QString text;
            if (!m_device.ReadInfoSlot(slot, text))
                return false;
            coefficients.push_back(NumberFromText(text));
        }
        break;
    case KindBrolight: {
        QString text;
        if (!m_device.ReadInfoSlot(0, text))
            return false;
        coefficients = CoefficientsFromLabelledText(text);
        break;
    }
    default:
        return false;
    }
    std::vector<double> wavelengths = PolynomialWavelengths(coefficients, m_device.PixelCount());
    int first = 0;
    int last = 0;
    SpectrometerCalibration::PixelWindow(wavelengths, m_device.LowerWavelengthLimit(),
                                         m_device.UpperWavelengthLimit(), first, last);
    m_pipeline.SetWavelengths(std::move(wavelengths), first, last);
    return true;
}

void OOInterface::PollForConnections()
{
    if (m_driver && m_driver->TransportKind() == UsbDriver::TunnelledTransport) {
        const double now = ZStopwatch().Now();
        if (now - m_lastKeepAliveMs > KeepAliveIntervalMs) {
            QString discarded;
            m_device.ReadInfoSlot(1, discarded);
            m_lastKeepAliveMs = now;
        }
    }
    VarnicInterfaceChannel* channel = Channels().isEmpty() ? nullptr : Channels().first();
    if (channel && !channel->GetSensor()) {
        VarnicSensor* sensor = AddSensorToChannel(channel, SpectrometerSensorId, false);
        if (sensor && channel->GetSensor() != sensor)
            channel->SetSensor(sensor);
    }
}

// ---- sampling ----

bool OOInterface::PrepareSampling()
{
    if (m_sampling)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_interfaceMutex);
        m_pipeline.SetScansToAverage(m_pipeline.ScansToAverage());
        m_sampleCount = 0;
        m_pipeline.ResetSpectra();
        std::lock_guard<std::mutex> data(m_dataMutex);
        m_series.Clear();
    }
    m_drained.Clear();
    return true;
}

bool OOInterface::StartSampling(int startFrame)
{
    Q_UNUSED(startFrame);
    if (m_sampling)
        return false;
    VarnicSensor* sensor = Channels().isEmpty() ? nullptr : Channels().first()->GetSensor();
    const double period = sensor ? sensor->GetPeriod(true) : 1.0;
    if (!IsPacingPeriod(period)) {
        qWarning().noquote()
            << QStringLiteral("OOInterface: sampling period %1 s refused").arg(period);
        return false;
    }
    if (Platform::IsKeyHeld(Qt::Key_Control) && Platform::IsKeyHeld(Qt::Key_Shift)) {
        // Service keys: outputs 3 to 6 follow A, S, D and F.
        const Qt::Key keys[] = {Qt::Key_A, Qt::Key_S, Qt::Key_D, Qt::Key_F};
        for (int i = 0; i < 4; ++i) {
            const bool on = Platform::IsKeyHeld(keys[i]);
            m_outputs[std::size_t(3 + i)] = on;
            m_device.SetOutput(3 + i, on);
        }
    }
    Platform::SleepMs(StartSettleMs);

    m_period = period;

    QMutexLocker locker(&m_threadMutex);
    m_sampleTimer.restart();
    m_dueMs = 0;
    m_readError = false;
    m_newData = false;
    m_sampling = true;
    m_startGate = true;
    m_wake.wakeAll();
    return true;
}

bool OOInterface::StopAllSensors()
{
    m_sampling = false;
    // Waking waits for the thread mutex, which the thread gives up only between reads: once
    // it returns, no read is in progress and none will start.
    WakeThread();
    // What was read since the last poll belongs to the run that is stopping; no poll follows.
    DeliverResults();
    VarnicInterface::StopAllSensors();
    return true;
}

void OOInterface::WakeThread()
{
    QMutexLocker locker(&m_threadMutex);
    m_wake.wakeAll();
}

VarnicSensor* OOInterface::SpectrometerSensor() const
{
    VarnicSensor* sensor = Channels().isEmpty() ? nullptr : Channels().first()->GetSensor();
    return sensor && sensor->Measurements().size() >= MeasurementCount ? sensor : nullptr;
}

VarnicMeasurement* OOInterface::MeasurementAt(int position) const
{
    VarnicSensor* sensor = SpectrometerSensor();
    return sensor ? sensor->Measurements().at(position) : nullptr;
}

void OOInterface::RaiseReadError()
{
    // Stopping hands on every spectrum read before the failure and waits for a read in
    // progress, which may fail as well: the error is reported once, so the flag is cleared only
    // after the stop.
    StopAllSensors();
    m_readError = false;
    if (VarnicHardware* root = VarnicHardware::GetInstance()) {
        Kestrom::ErrorEventArgs args(2);
        root->ErrorOccurred.Raise(*root, args);
    }
}

void OOInterface::PollForData()
{
    m_startGate = false;
    if (m_readError) {
        RaiseReadError();
        return;
    }
    DeliverResults();
}

void OOInterface::DeliverResults()
{
    if (!m_newData.exchange(false))
        return;
    if (!SpectrometerSensor())
        return;

    int first = 0;
    int last = 0;
    double offset = 0.0;
    std::vector<double>* substitute = nullptr;
    bool spectra = false;
    {
        // The readings and the spectra are taken together, between two acquisitions: a scan
        // finished after the readings were drained would otherwise show its spectrum while its
        // reading waits for the next poll, and the spectrum would be ahead of the readings.
        std::lock_guard<std::mutex> lock(m_interfaceMutex);
        {
            std::lock_guard<std::mutex> data(m_dataMutex);
            m_series.Swap(m_drained);
        }
        spectra = !m_pipeline.Wavelengths().empty();
        if (spectra) {
            m_sentSpectra[0] = m_pipeline.Averaged();
            m_sentSpectra[1] = m_pipeline.DarkCorrected();
            m_sentSpectra[2] = m_pipeline.Absorbance();
            m_sentSpectra[3] = m_pipeline.Transmittance();
            m_sentSpectra[4] = m_pipeline.BlackBodyWeighted();
            m_sentWavelengths = m_pipeline.Wavelengths();
            offset = m_wavelengthOffset;
            first = m_pipeline.FirstPixel();
            last = m_pipeline.LastPixel();
            // Service keys: the transmittance measurement shows a calibration spectrum instead.
            if (Platform::IsKeyHeld(Qt::Key_Control) && Platform::IsKeyHeld(Qt::Key_Shift)) {
                const std::size_t size = m_sentSpectra[3].size();
                if (Platform::IsKeyHeld(Qt::Key_K) && m_pipeline.Dark().size() == size) {
                    m_substitute = m_pipeline.Dark();
                    substitute = &m_substitute;
                } else if (Platform::IsKeyHeld(Qt::Key_R) &&
                           m_pipeline.Reference().size() == size) {
                    m_substitute = m_pipeline.Reference();
                    substitute = &m_substitute;
                } else if (Platform::IsKeyHeld(Qt::Key_I) && m_sentSpectra[0].size() == size) {
                    substitute = &m_sentSpectra[0];
                }
            }
        }
    }

    // The readings first, then the spectra of the same scans.
    const std::vector<double>* lists[] = {&m_drained.raw, &m_drained.darkCorrected,
                                          &m_drained.absorbance, &m_drained.transmittance,
                                          &m_drained.blackBody};
    for (int position = 0; position < 5; ++position) {
        VarnicMeasurement* measurement = MeasurementAt(position);
        const std::vector<double>& list = *lists[position];
        for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
            const Kestrom::DataPoint point{list[i], list[i + 1]};
            measurement->RaiseNewData(&point, 1);
        }
    }
    m_drained.Clear();
    if (!spectra)
        return;
    for (int i = 0; i < 5; ++i) {
        const std::vector<double>& values =
            i == 3 && substitute ? *substitute : m_sentSpectra[std::size_t(i)];
        if (int(values.size()) < MinSpectrumValues)
            continue;
        RaiseSpectrum(MeasurementAt(5 + i), values, first, last, offset);
    }
}

void OOInterface::RaiseSpectrum(VarnicMeasurement* measurement, const std::vector<double>& values,
                                int first, int last, double offset)
{
    const int end = std::min({last, int(values.size()) - 1, int(m_sentWavelengths.size()) - 1});
    m_points.clear();
    for (int j = std::max(first, FirstSentPixel); j <= end; ++j)
        m_points.push_back({m_sentWavelengths[std::size_t(j)] + offset, values[std::size_t(j)]});

    VarnicHardware* root = VarnicHardware::GetInstance();
    Kestrom::MeasurementEventArgs args(measurement);
    if (root)
        measurement->streamStarted.Raise(*root, args);
    measurement->RaiseNewData(m_points.data(), int(m_points.size()));
    if (root)
        measurement->streamStopped.Raise(*root, args);
}

// ---- persistence ----

QString OOInterface::NewCalibrationFileName() const
{
    // A document may have brought a file of this pattern that another part uses, and the
    // working folder may still hold one of an earlier save: both are passed over, since the
    // save rewrites the file whole.
    QString name;
    QString path;
    do {
        name = GetExperimentFilePath(
            kExperimentData,
            SpectrometerCalibration::FileName(InterfaceId(), ++g_calibrationFileCounter));
        path = GetAbsoluteFilePath(name);
    } while (QFileInfo::exists(path) || QFileInfo(path).isSymLink() ||
             DocumentFiles::IsTaken(path));
    return name;
}

bool OOInterface::HoldCalibrationFile(const QString& name)
{
    const QString path = GetAbsoluteFilePath(name);
    if (path == m_heldCalibrationPath)
        return true;
    LetGoOfCalibrationFile();
    if (!DocumentFiles::TakeUnused(path, DocumentFileKind::Calibration))
        return false;
    m_heldCalibrationPath = path;
    return true;
}

void OOInterface::LetGoOfCalibrationFile()
{
    if (!m_heldCalibrationPath.isEmpty())
        DocumentFiles::Release(std::exchange(m_heldCalibrationPath, QString()));
}

void OOInterface::TakeCopyOfCalibrationFile()
{
    // Another part of the document holds the file (a value set, another spectrometer): what
    // this interface read stays, and its saves go to a copy of its own, which also keeps the
    // calibration with a document saved again before an instrument is attached.
    const QString shared = m_calibrationFileName;
    const QString copy = NewCalibrationFileName();
    const QString sharedPath = GetAbsoluteFilePath(shared);
    const bool copied = !QFileInfo::exists(sharedPath) ||
                        QFile::copy(sharedPath, GetAbsoluteFilePath(copy));
    if (copied && HoldCalibrationFile(copy)) {
        m_calibrationFileName = copy;
    } else {
        QFile::remove(GetAbsoluteFilePath(copy));
        m_calibrationFileName.clear();
    }
    qDebug().noquote() << QStringLiteral("Spectrometer calibration file %1 is another part's; "
                                         "the calibration is kept in %2")
                              .arg(shared, m_calibrationFileName.isEmpty()
                                               ? QStringLiteral("memory until the next save")
                                               : m_calibrationFileName);
}

void OOInterface::Save(QDomElement& element)
{
    using namespace SpectrometerCalibration;
    // The save writes the file whole: it must be this interface's alone, also in a working
    // folder that another experiment's name was carried into.
    if (m_calibrationFileName.isEmpty() || !HoldCalibrationFile(m_calibrationFileName)) {
        m_calibrationFileName = NewCalibrationFileName();
        HoldCalibrationFile(m_calibrationFileName);
    }

    std::vector<double> reference;
    std::vector<double> dark;
    std::vector<double> wavelengths;
    {
        std::lock_guard<std::mutex> lock(m_interfaceMutex);
        reference = m_pipeline.Reference();
        dark = m_pipeline.Dark();
        wavelengths = m_pipeline.Wavelengths();
    }
    // The name is checked again here: a link planted in the data folder since the load must
    // not lead the write elsewhere.
    const QString checked = CheckedDataFolderFileName(m_calibrationFileName);
    const QDir folder = GetExperimentSubfolder(kExperimentData);
    bool named = false;
    if (!reference.empty() && reference.size() == dark.size() && !checked.isEmpty() &&
        folder.isAbsolute()) {
        if (reference.size() == wavelengths.size()) {
            named = folder.mkpath(QStringLiteral(".")) &&
                    WriteFile(GetAbsoluteFilePath(checked), reference, dark, wavelengths);
        } else if (wavelengths.empty()) {
            // No instrument since the document was opened, so no wavelengths to write: the
            // file the spectra came from still holds them, and naming it again keeps the
            // calibration with the document.
            std::vector<double> storedReference;
            std::vector<double> storedDark;
            named = ReadFile(GetAbsoluteFilePath(checked), storedReference, storedDark) &&
                    storedReference == reference && storedDark == dark;
        }
    }
    if (named) {
        QDomElement child = element.ownerDocument().createElement(CalibrationElement);
        child.setAttribute(FileNameAttribute, m_calibrationFileName);
        element.appendChild(child);
    }
    element.setAttribute(SerialNumberAttribute, m_serialNumber);
    VarnicInterface::Save(element);
}

void OOInterface::ClaimCalibrationFiles(const QDomElement& hardware)
{
    // The interfaces' elements lie directly below the hardware's, and each names its
    // calibration in a child of its own.
    for (QDomElement interface = hardware.firstChildElement(); !interface.isNull();
         interface = interface.nextSiblingElement()) {
        const QString name = CheckedDataFolderFileName(
            interface.firstChildElement(CalibrationElement).attribute(FileNameAttribute));
        if (!name.isEmpty())
            DocumentFiles::Claim(GetAbsoluteFilePath(name), DocumentFileKind::Calibration);
    }
}

void OOInterface::Load(const QDomElement& element)
{
    using namespace SpectrometerCalibration;
    m_serialNumber = element.attribute(SerialNumberAttribute);
    const QString stored =
        element.firstChildElement(CalibrationElement).attribute(FileNameAttribute);
    // A document names the file; only a plain file of the data folder is read (and later
    // written), never a path that leads elsewhere.
    LetGoOfCalibrationFile();
    m_calibrationFileName = CheckedDataFolderFileName(stored);
    if (!m_calibrationFileName.isEmpty()) {
        std::vector<double> reference;
        std::vector<double> dark;
        const QString path = GetAbsoluteFilePath(m_calibrationFileName);
        bool notFinite = false;
        if (GetExperimentSubfolder(kExperimentData).isAbsolute() &&
            ReadFile(path, reference, dark, &notFinite)) {
            std::lock_guard<std::mutex> lock(m_interfaceMutex);
            m_pipeline.Reference() = std::move(reference);
            m_pipeline.Dark() = std::move(dark);
        } else if (notFinite) {
            qDebug().noquote() << QStringLiteral("Spectrometer calibration file not read: its "
                                                 "spectra hold values that are no finite "
                                                 "numbers: %1")
                                      .arg(m_calibrationFileName);
            DocumentReadNotes::NoteCalibrationDropped();
        } else if (QFileInfo::exists(path)) {
            qDebug().noquote() << QStringLiteral("Spectrometer calibration file not read: it is "
                                                 "of another kind or cut short: %1")
                                      .arg(m_calibrationFileName);
        }
        if (!HoldCalibrationFile(m_calibrationFileName))
            TakeCopyOfCalibrationFile();
    } else if (!stored.isEmpty()) {
        qDebug().noquote() << QStringLiteral(
                                  "Spectrometer calibration file refused, not a plain file of "
                                  "the data folder: %1")
                                  .arg(stored);
    }
    VarnicInterface::Load(element);
}
