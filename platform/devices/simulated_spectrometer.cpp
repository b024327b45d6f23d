// The simulated spectrometer: the maker's vendor-request instrument, the six bulk-command
// models and the packet model, each answering what its real counterpart sends back. Its
// firmware side is in simulated_spectrometer_firmware.cpp.
#include "platform/devices/simulated_spectrometer.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace Platform {
namespace {

struct ModelFacts {
    const char* name;
    quint16 vendorId;
    quint16 productId;
    int pixels;
    int fullScale;
    quint8 commandPipe;
    quint8 responsePipe;
    quint8 spectrumPipe;
    quint8 secondSpectrumPipe;
    const char* serial;
    std::vector<double> coefficients;
};

const ModelFacts& Facts(SimulatedSpectrometer::Model model)
{
    static const std::vector<double> pixels2048 = {339.2, 0.3801, -1.55e-05, -1.2e-09};
    static const std::vector<double> pixels3840 = {344.5, 0.2127, -1.12e-05, -8.0e-11};
    static const ModelFacts table[] = {
        {"USB650", 0x2457, 0x1014, 2048, 4095, 0x02, 0x87, 0x82, 0x00, "USB6R0432", pixels2048},
        {"USB2000", 0x2457, 0x1002, 2048, 4095, 0x02, 0x87, 0x82, 0x00, "USB2E1187", pixels2048},
        {"HR4000", 0x2457, 0x1012, 3840, 16383, 0x01, 0x81, 0x82, 0x86, "HR4C0533", pixels3840},
        {"USB2000+", 0x2457, 0x101E, 2048, 65535, 0x01, 0x81, 0x82, 0x86, "USB2+H0214", pixels2048},
        {"USB4000", 0x2457, 0x1022, 3840, 65535, 0x01, 0x81, 0x82, 0x86, "USB4F0826", pixels3840},
        {"Amadeus", 0x2457, 0x1030, 2048, 65535, 0x01, 0x81, 0x82, 0x00, "AMA0391", pixels2048},
        {"Varnic",
         0x0945,
         0x0020,
         3694,
         4095,
         0x00,
         0x82,
         0x82,
         0x00,
         "SV1A0457",
         {343.0, 0.1845, -4.2e-06, 1.0e-10}},
        {"Brolight",
         0x8866,
         0x8866,
         2048,
         4095,
         0x03,
         0x81,
         0x03,
         0x81,
         "BL2048A0113",
         {350.1, 0.3652, -1.4e-05, 0.0}},
    };
    static_assert(sizeof(table) / sizeof(table[0]) == 8, "one row per model");
    return table[int(model)];
}

constexpr SimulatedSpectrometer::Model AllModels[] = {
    SimulatedSpectrometer::Model::USB650,  SimulatedSpectrometer::Model::USB2000,
    SimulatedSpectrometer::Model::HR4000,  SimulatedSpectrometer::Model::USB2000Plus,
    SimulatedSpectrometer::Model::USB4000, SimulatedSpectrometer::Model::Amadeus,
    SimulatedSpectrometer::Model::Varnic,  SimulatedSpectrometer::Model::Brolight,
};

// The byte the bulk-command models send after the pixel data of a spectrum.
constexpr char EndOfSpectrum = 0x69;
// The part of a high-speed spectrum sent through the second spectrum pipe.
constexpr int HighSpeedFirstPart = 2048;
constexpr int BrolightSpectrumPrefix = 5;

quint16 Crc16(const QByteArray& bytes, int length)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= quint8(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray Packet(quint8 code, const QByteArray& payload)
{
    const int total = payload.size() + 8;
    QByteArray packet(total, '\0');
    packet[0] = char(0xAA);
    packet[1] = 0;
    packet[2] = char(quint8(total >> 8));
    packet[3] = char(quint8(total));
    packet[4] = char(code);
    std::memcpy(packet.data() + 5, payload.constData(), std::size_t(payload.size()));
    const quint16 crc = Crc16(packet, total - 3);
    packet[total - 3] = char(quint8(crc));
    packet[total - 2] = char(quint8(crc >> 8));
    packet[total - 1] = char(0x7E);
    return packet;
}

// Text in a zero-filled answer of a fixed length, after the given leading bytes.
QByteArray TextAnswer(const QByteArray& lead, const QString& text, int length)
{
    QByteArray answer = lead + text.toLatin1();
    answer.truncate(length - 1);
    answer.append(QByteArray(length - answer.size(), '\0'));
    return answer;
}

} // namespace

SimulatedSpectrometer::SimulatedSpectrometer(Model model) : SimulatedSpectrometer(model, Options())
{
}

SimulatedSpectrometer::SimulatedSpectrometer(Model model, Options options)
    : m_model(model), m_options(options),
      m_signal(Facts(model).pixels, Facts(model).fullScale, Facts(model).coefficients),
      m_serial(QString::fromLatin1(Facts(model).serial))
{
    const double scale = Facts(model).fullScale;
    m_signal.SetDarkLevel(0.02 * scale);
    m_signal.SetNoise(0.002 * scale, 1);
}

SimulatedSpectrometer::~SimulatedSpectrometer() = default;

bool SimulatedSpectrometer::ModelFromName(const QString& name, Model& model)
{
    for (Model candidate : AllModels) {
        if (name == QLatin1String(Facts(candidate).name)) {
            model = candidate;
            return true;
        }
    }
    return false;
}

QString SimulatedSpectrometer::NameOf(Model model)
{
    return QString::fromLatin1(Facts(model).name);
}

int SimulatedSpectrometer::PixelCount() const
{
    return Facts(m_model).pixels;
}

int SimulatedSpectrometer::FullScale() const
{
    return Facts(m_model).fullScale;
}

bool SimulatedSpectrometer::HasHighSpeed() const
{
    return m_model != Model::USB650 && m_model != Model::USB2000 && m_options.highSpeed;
}

quint16 SimulatedSpectrometer::VendorId() const
{
    return Facts(m_model).vendorId;
}

quint16 SimulatedSpectrometer::ProductId() const
{
    return Facts(m_model).productId;
}

UsbSpeed SimulatedSpectrometer::Speed() const
{
    return HasHighSpeed() ? UsbSpeed::High : UsbSpeed::Full;
}

void SimulatedSpectrometer::SetSerialNumber(const QString& serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serial = serial;
}

QString SimulatedSpectrometer::SerialNumber() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serial;
}

void SimulatedSpectrometer::SetWavelengthCoefficients(const std::vector<double>& coefficients)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signal.SetWavelengthCoefficients(coefficients);
}

std::vector<double> SimulatedSpectrometer::WavelengthCoefficients() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signal.WavelengthCoefficients();
}

std::vector<double> SimulatedSpectrometer::Wavelengths() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signal.Wavelengths();
}

void SimulatedSpectrometer::SetSample(const std::vector<TransmittancePoint>& curve)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signal.SetSample(curve);
}

void SimulatedSpectrometer::SetEmissionLamp(EmissionLamp lamp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lamp = lamp;
}

EmissionLamp SimulatedSpectrometer::GetEmissionLamp() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lamp;
}

void SimulatedSpectrometer::SetDarkLevel(double counts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signal.SetDarkLevel(counts);
}

double SimulatedSpectrometer::DarkLevel() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signal.DarkLevel();
}

void SimulatedSpectrometer::SetNoise(double sigmaCounts, quint32 seed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signal.SetNoise(sigmaCounts, seed);
}

LightSources SimulatedSpectrometer::ActiveSources() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return SourcesLocked();
}

LightSources SimulatedSpectrometer::SourcesLocked() const
{
    LightSources sources;
    sources.lamp = m_lamp;
    if (m_model == Model::Brolight) {
        // Its one switchable source is the lamp on output 7.
        sources.whiteLamp = m_outputs[7];
        return sources;
    }
    for (int output : {0, 3, 4, 5, 6, 7})
        sources.whiteLamp = sources.whiteLamp || m_outputs[std::size_t(output)];
    sources.led405 = m_outputs[1];
    sources.led500 = m_outputs[2];
    return sources;
}

double SimulatedSpectrometer::ExpectedCounts(int pixel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pixel < 0 || pixel >= m_signal.PixelCount())
        return 0.0;
    return m_signal.ExpectedCounts(SourcesLocked(), m_integrationUs, pixel);
}

qint32 SimulatedSpectrometer::IntegrationTimeUs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_integrationUs;
}

bool SimulatedSpectrometer::Output(int output) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return output >= 0 && output < 8 && m_outputs[std::size_t(output)];
}

int SimulatedSpectrometer::OutputLevel(int output) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return output >= 0 && output < 8 ? m_outputLevels[std::size_t(output)] : 0;
}

int SimulatedSpectrometer::TriggerMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_triggerMode;
}

int SimulatedSpectrometer::Setting(int request) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_settings.find(request);
    return found == m_settings.end() ? 0 : found->second;
}

int SimulatedSpectrometer::InitializeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initializeCount;
}

int SimulatedSpectrometer::RequestCount(int code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_requests.find(code);
    return found == m_requests.end() ? 0 : found->second;
}

int SimulatedSpectrometer::SpectraTaken() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_spectraTaken;
}

void SimulatedSpectrometer::SetWirelessPieceBytes(int bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wirelessPieceBytes = std::max(bytes, 2);
}

void SimulatedSpectrometer::AddFault(Fault fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back(fault);
}

void SimulatedSpectrometer::FailNextRequest()
{
    AddFault({FaultKind::Fail, 0});
}

void SimulatedSpectrometer::ShortenNextAnswer(int bytes)
{
    AddFault({FaultKind::Shorten, std::max(bytes, 0)});
}

void SimulatedSpectrometer::SilenceNextRequest()
{
    AddFault({FaultKind::Silence, 0});
}

void SimulatedSpectrometer::SetBadCalibrationSignature(bool bad)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_badSignature = bad;
}

void SimulatedSpectrometer::SetSaturated(bool saturated)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signal.SetSaturated(saturated);
}

void SimulatedSpectrometer::SetDarkInstrument(bool dark)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signal.SetDarkInstrument(dark);
}

SimulatedSpectrometer::Fault SimulatedSpectrometer::TakeFault()
{
    if (m_faults.empty())
        return Fault();
    const Fault fault = m_faults.front();
    m_faults.pop_front();
    return fault;
}

void SimulatedSpectrometer::Queue(std::vector<Reply> replies, const Fault& fault)
{
    // A new command supersedes answers the host never fetched.
    for (const Reply& reply : replies)
        m_pending[reply.endpoint].clear();
    if (fault.kind == FaultKind::Silence)
        return;
    int budget = fault.kind == FaultKind::Shorten ? fault.bytes : -1;
    for (Reply& reply : replies) {
        if (budget >= 0) {
            reply.bytes.truncate(budget);
            budget -= reply.bytes.size();
        }
        m_pending[reply.endpoint].push_back(reply.bytes);
    }
}

QByteArray SimulatedSpectrometer::StatusBytes() const
{
    QByteArray status(16, '\0');
    const int pixels = Facts(m_model).pixels;
    const bool lamp = SourcesLocked().whiteLamp;
    qToLittleEndian<quint16>(quint16(pixels), status.data());
    if (m_model == Model::USB650 || m_model == Model::USB2000) {
        qToLittleEndian<quint16>(quint16(m_integrationUs / 1000), status.data() + 2);
        status[4] = char(lamp ? 1 : 0);
        status[5] = char(quint8(m_triggerMode));
        return status;
    }
    qToLittleEndian<quint32>(quint32(m_integrationUs), status.data() + 2);
    status[6] = char(lamp ? 1 : 0);
    status[7] = char(quint8(m_triggerMode));
    // Packets of 512 bytes at high speed, 64 at full speed.
    const int packet = HasHighSpeed() ? 512 : 64;
    status[9] = char(quint8((2 * pixels + packet - 1) / packet));
    status[14] = char(HasHighSpeed() ? 1 : 0);
    return status;
}

QByteArray SimulatedSpectrometer::SerialAnswer(int length, quint8 echo) const
{
    const QByteArray lead = echo ? QByteArray(1, char(echo)) : QByteArray();
    return TextAnswer(lead, m_serial, length);
}

QString SimulatedSpectrometer::CoefficientText(int index) const
{
    const std::vector<double>& coefficients = m_signal.WavelengthCoefficients();
    const double value = index < int(coefficients.size()) ? coefficients[std::size_t(index)] : 0.0;
    return QString::number(value, 'g', 9);
}

QByteArray SimulatedSpectrometer::InfoSlotAnswer(int slot) const
{
    QString text;
    if (slot == 0)
        text = m_serial;
    else if (slot >= 1 && slot <= 4)
        text = CoefficientText(slot - 1);
    QByteArray lead(2, '\0');
    lead[0] = 0x05;
    lead[1] = char(quint8(slot));
    // Sixteen characters at most, as the instrument stores them.
    return TextAnswer(lead, text.left(16), 128);
}

QByteArray SimulatedSpectrometer::ParameterBlock() const
{
    if (!m_writtenBlock.isEmpty())
        return m_writtenBlock;
    const std::vector<double>& coefficients = m_signal.WavelengthCoefficients();
    QByteArray block(ParameterBlockLength, '\0');
    qToLittleEndian<quint32>(m_badSignature ? CalibrationSignature + 1 : CalibrationSignature,
                             block.data());
    qToLittleEndian<quint16>(3, block.data() + 4);
    const int count = std::min(int(coefficients.size()), (ParameterBlockLength - 8) / 8);
    qToLittleEndian<quint16>(quint16(count * 8), block.data() + 6);
    for (int i = 0; i < count; ++i)
        qToLittleEndian<double>(coefficients[std::size_t(i)], block.data() + 8 + 8 * i);
    return block;
}

QByteArray SimulatedSpectrometer::BrolightIdentity() const
{
    return TextAnswer(QByteArray(),
                      QStringLiteral("Brolight BIM-6602\r\nSN:%1\r\nFW 2.13\r\n").arg(m_serial),
                      64);
}

QByteArray SimulatedSpectrometer::BrolightInfoText() const
{
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QStringLiteral("C%1:%2\n").arg(i).arg(CoefficientText(i));
    return TextAnswer(QByteArray(), text, 128);
}

QByteArray SimulatedSpectrometer::TakeSpectrum()
{
    m_signal.Render(SourcesLocked(), m_integrationUs, m_counts);
    ++m_spectraTaken;

    const int pixels = int(m_counts.size());
    QByteArray bytes(2 * pixels, '\0');
    switch (m_model) {
    case Model::USB650:
    case Model::USB2000:
        for (int i = 0; i < pixels; ++i) {
            const int block = i / 64;
            const int within = i % 64;
            bytes[block * 128 + within] = char(quint8(m_counts[std::size_t(i)]));
            bytes[block * 128 + 64 + within] = char(quint8(m_counts[std::size_t(i)] >> 8));
        }
        break;
    case Model::HR4000:
        // The detector's top bit arrives flipped.
        for (int i = 0; i < pixels; ++i)
            qToLittleEndian<quint16>(quint16(m_counts[std::size_t(i)] ^ 0x2000u),
                                     bytes.data() + 2 * i);
        break;
    default:
        for (int i = 0; i < pixels; ++i)
            qToLittleEndian<quint16>(m_counts[std::size_t(i)], bytes.data() + 2 * i);
        break;
    }
    return bytes;
}

bool SimulatedSpectrometer::VendorIn(quint8 request, quint16 value, quint16 index, int length,
                                     QByteArray& reply)
{
    switch (request) {
    case 0xF2:
    case 0xA2:
    case 0xA0:
    case 0xA1:
    case 0xFB:
        return FirmwareVendorIn(request, value, index, length, reply);
    case 0xFE:
        reply = StatusBytes();
        return true;
    case 8:
        reply = SerialAnswer(64, 0);
        return true;
    case 5:
        if (index == 0xA500) {
            reply = ParameterBlock();
            return true;
        }
        if (index != 0)
            return false;
        reply = InfoSlotAnswer(value);
        return true;
    case 9: {
        // Pieces of one spectrum: offset 0 takes a new one, later offsets continue it.
        if (value == 0 || m_wirelessSpectrum.isEmpty())
            m_wirelessSpectrum = TakeSpectrum();
        const int offset = 2 * value;
        if (offset > m_wirelessSpectrum.size())
            return false;
        int piece = length;
        if (m_options.wireless)
            piece = std::min(piece, m_wirelessPieceBytes);
        reply = m_wirelessSpectrum.mid(offset, piece);
        return true;
    }
    case 33:
    case 36:
        reply = QByteArray(2, '\0');
        qToLittleEndian<quint16>(quint16(m_settings[request]), reply.data());
        return true;
    case 34:
    case 37:
        if (index >= 8)
            return false;
        reply = QByteArray(
            1, char(quint8(request == 34 ? m_outputLevels[index] : m_outputLevels2[index])));
        return true;
    default:
        return false;
    }
}

bool SimulatedSpectrometer::VendorOut(quint8 request, quint16 value, quint16 index,
                                      const QByteArray& data)
{
    switch (request) {
    case 0xA0:
    case 0xA3:
        return FirmwareVendorOut(request, value, index, data);
    case 0:
        // The empty keep-alive of a long write.
        return data.isEmpty();
    case 1:
        ++m_initializeCount;
        return true;
    case 2:
        m_integrationUs = qint32(quint32(value) | quint32(index) << 16);
        return true;
    case 3:
        if (index >= 8)
            return false;
        m_outputs[index] = value != 0;
        return true;
    case 5:
        if (index != 0xA500)
            return false;
        m_writtenBlock = data;
        return true;
    case 10:
        m_triggerMode = value;
        return true;
    case 32:
    case 33:
    case 36:
        m_settings[request] = value;
        return true;
    case 34:
    case 37:
        if (index >= 8)
            return false;
        (request == 34 ? m_outputLevels : m_outputLevels2)[index] = value;
        return true;
    case 130:
    case 131:
        return true;
    case 251:
        // The service request: sub-command 0x29 is a stored setting, the others firmware steps.
        if (index != 0x2900)
            return FirmwareVendorOut(request, value, index, data);
        m_settings[request] = value;
        return true;
    default:
        return false;
    }
}

bool SimulatedSpectrometer::ControlTransfer(quint8 requestType, quint8 request, quint16 value,
                                            quint16 index, void* data, int length, int* actual,
                                            SimulatedUsbCall& call)
{
    // Only the maker's instrument speaks vendor requests.
    if (m_model != Model::Varnic || (requestType & 0x7F) != 0x40)
        return false;
    // Restarting: off the bus until the host plugs it in again.
    if (ReconnectPending())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_requests[request];
    const Fault fault = TakeFault();
    if (fault.kind == FaultKind::Fail)
        return false;
    if (fault.kind == FaultKind::Silence) {
        lock.unlock();
        call.WaitUntil([] { return false; });
        return false;
    }
    if (requestType & 0x80) {
        QByteArray reply;
        if (!VendorIn(request, value, index, length, reply))
            return false;
        if (fault.kind == FaultKind::Shorten)
            reply.truncate(fault.bytes);
        const int count = std::min(length, int(reply.size()));
        if (count > 0)
            std::memcpy(data, reply.constData(), std::size_t(count));
        *actual = count;
        return true;
    }
    if (request == 9) {
        // The spectrum follows on the bulk pipe, which the wireless link does not carry.
        if (m_options.wireless)
            return false;
        Queue({{Facts(m_model).spectrumPipe, TakeSpectrum()}}, fault);
        *actual = 0;
        return true;
    }
    const QByteArray sent(static_cast<const char*>(data), length);
    if (!VendorOut(request, value, index, sent))
        return false;
    *actual = length;
    return true;
}

bool SimulatedSpectrometer::BulkCommand(const QByteArray& command, std::vector<Reply>& replies)
{
    const ModelFacts& facts = Facts(m_model);
    const bool milliseconds = m_model == Model::USB650 || m_model == Model::USB2000;
    const int size = command.size();
    switch (quint8(command[0])) {
    case 0x01:
        ++m_initializeCount;
        return size == 1;
    case 0x02:
        if (milliseconds && size == 3) {
            m_integrationUs = qint32(qFromLittleEndian<quint16>(command.constData() + 1)) * 1000;
            return true;
        }
        if (!milliseconds && size == 5) {
            m_integrationUs = qint32(qFromLittleEndian<quint32>(command.constData() + 1));
            return true;
        }
        return false;
    case 0x03: {
        if (size != 2 && size != 3)
            return false;
        const int output = size == 2 ? 0 : quint8(command[2]);
        if (output >= 8)
            return false;
        m_outputs[std::size_t(output)] = command[1] != 0;
        return true;
    }
    case 0x05:
        if (size != 2)
            return false;
        replies.push_back({facts.responsePipe, InfoSlotAnswer(quint8(command[1]))});
        return true;
    case 0x08:
        if (size != 1)
            return false;
        replies.push_back({facts.responsePipe, SerialAnswer(64, 0x08)});
        return true;
    case 0x09: {
        if (size != 2 || command[1] != 0)
            return false;
        QByteArray spectrum = TakeSpectrum();
        spectrum.append(EndOfSpectrum);
        if (facts.secondSpectrumPipe != 0 && HasHighSpeed()) {
            replies.push_back({facts.secondSpectrumPipe, spectrum.left(HighSpeedFirstPart)});
            replies.push_back({facts.spectrumPipe, spectrum.mid(HighSpeedFirstPart)});
        } else {
            replies.push_back({facts.spectrumPipe, spectrum});
        }
        return true;
    }
    case 0x0A:
        if (size != 3)
            return false;
        m_triggerMode = quint8(command[1]);
        return true;
    case 0xFE:
        if (size != 1)
            return false;
        replies.push_back({facts.responsePipe, StatusBytes()});
        return true;
    default:
        return false;
    }
}

bool SimulatedSpectrometer::PacketCommand(const QByteArray& packet, std::vector<Reply>& replies)
{
    const int total = packet.size();
    // A packet that is not framed and checksummed correctly is dropped without an answer.
    if (total < 8 || quint8(packet[0]) != 0xAA || packet[1] != 0 ||
        ((quint8(packet[2]) << 8) | quint8(packet[3])) != total ||
        quint8(packet[total - 1]) != 0x7E ||
        Crc16(packet, total - 3) != qFromLittleEndian<quint16>(packet.constData() + total - 3))
        return true;
    const quint8 code = quint8(packet[4]);
    const QByteArray payload = packet.mid(5, total - 8);
    ++m_requests[code];
    const quint8 pipe = Facts(m_model).responsePipe;
    switch (code) {
    case 0x01:
        replies.push_back({pipe, Packet(code, BrolightIdentity())});
        return true;
    case 0x03:
        if (payload.size() != 5 || !(quint8(payload[0]) & 0x80) || payload[3] != 0x01 ||
            payload[4] != 0x11)
            return true;
        m_integrationUs = qint32((quint32(quint8(payload[0]) & 0x7F) << 16) |
                                 (quint32(quint8(payload[1])) << 8) | quint8(payload[2]));
        replies.push_back({pipe, Packet(code, QByteArray())});
        return true;
    case 0x04: {
        QByteArray answer(BrolightSpectrumPrefix, '\0');
        const int pixels = Facts(m_model).pixels;
        answer[0] = 0x01;
        answer[1] = char(quint8(pixels >> 8));
        answer[2] = char(quint8(pixels));
        answer += TakeSpectrum();
        replies.push_back({pipe, Packet(code, answer)});
        return true;
    }
    case 0x07:
        replies.push_back({pipe, Packet(code, BrolightInfoText())});
        return true;
    case 0x31:
        if (payload.size() != 1)
            return true;
        // 0 switches the lamp on, 1 off.
        m_outputs[7] = payload[0] == 0;
        replies.push_back({pipe, Packet(code, QByteArray())});
        return true;
    default:
        return true;
    }
}

bool SimulatedSpectrometer::WaitForReply(quint8 endpoint, SimulatedUsbCall& call)
{
    return call.WaitUntil([this, endpoint] {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_pending.find(endpoint);
        return found != m_pending.end() && !found->second.empty();
    });
}

bool SimulatedSpectrometer::BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                                         SimulatedUsbCall& call)
{
    if (m_options.wireless || ReconnectPending())
        return false;
    const ModelFacts& facts = Facts(m_model);
    if (m_model == Model::Varnic && endpoint == SimulatedBootLoader::ImagePipe) {
        // Flash rows for the boot loader.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_mode != 'B' ||
            !m_boot.BulkOut(endpoint, QByteArray(static_cast<const char*>(data), length)))
            return false;
        *actual = length;
        return true;
    }
    if (!(endpoint & 0x80)) {
        if (m_model == Model::Varnic || endpoint != facts.commandPipe || length < 1)
            return false;
        const QByteArray sent(static_cast<const char*>(data), length);
        std::lock_guard<std::mutex> lock(m_mutex);
        const Fault fault = TakeFault();
        if (fault.kind == FaultKind::Fail)
            return false;
        std::vector<Reply> replies;
        if (m_model == Model::Brolight) {
            if (!PacketCommand(sent, replies))
                return false;
        } else {
            ++m_requests[quint8(sent[0])];
            if (!BulkCommand(sent, replies))
                return false;
        }
        Queue(std::move(replies), fault);
        *actual = length;
        return true;
    }

    if (endpoint != facts.responsePipe && endpoint != facts.spectrumPipe &&
        (facts.secondSpectrumPipe == 0 || endpoint != facts.secondSpectrumPipe))
        return false;
    if (!WaitForReply(endpoint, call))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::deque<QByteArray>& queue = m_pending[endpoint];
    if (queue.empty())
        return false;
    QByteArray& front = queue.front();
    const int count = std::min(length, int(front.size()));
    if (count > 0)
        std::memcpy(data, front.constData(), std::size_t(count));
    front.remove(0, count);
    // A read smaller than the answer leaves the rest for the next read.
    if (front.isEmpty())
        queue.pop_front();
    *actual = count;
    return true;
}

std::shared_ptr<SimulatedSpectrometer> MakeDefaultSimulatedSpectrometer()
{
    // The instrument the program runs with by default looks at a hydrogen lamp, so a recorded
    // spectrum shows lines; the models under their own names stay dark.
    auto spectrometer =
        std::make_shared<SimulatedSpectrometer>(SimulatedSpectrometer::Model::Varnic);
    spectrometer->SetEmissionLamp(EmissionLamp::Hydrogen);
    return spectrometer;
}

void RegisterSimulatedSpectrometers()
{
    for (SimulatedSpectrometer::Model model : AllModels) {
        RegisterSimulatedUsbModel(SimulatedSpectrometer::NameOf(model), [model] {
            return std::make_shared<SimulatedSpectrometer>(model);
        });
    }
    RegisterSimulatedUsbModel(QStringLiteral("spectrometer"),
                              [] { return MakeDefaultSimulatedSpectrometer(); });
    RegisterSimulatedUsbModel(QStringLiteral("spectrometer-rev2"), [] {
        auto spectrometer = MakeDefaultSimulatedSpectrometer();
        spectrometer->SetHardwareRevision(2);
        return spectrometer;
    });
}

} // namespace Platform
