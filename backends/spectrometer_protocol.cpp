// The spectrometers' wire formats: every function here works on byte buffers only, so the
// command layer's exchanges can be checked byte for byte.
#include "backends/spectrometer_protocol.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace SpectrometerWire {
namespace {

constexpr quint16 Usb650 = 0x1014;
constexpr quint16 Usb2000 = 0x1002;
constexpr quint16 Hr4000 = 0x1012;
constexpr quint16 VarnicSpectrometer = 0x0020;
constexpr quint16 Brolight = 0x8866;

constexpr std::array<SpectrometerModel, 8> ModelTable = {{
    {"USB650", Usb650, 0x02, 0x87, 0x82, 0x00, 2048, 0.0, 0.0},
    {"USB2000", Usb2000, 0x02, 0x87, 0x82, 0x00, 2048, 0.0, 0.0},
    {"HR4000", Hr4000, 0x01, 0x81, 0x82, 0x86, 3840, 0.0, 0.0},
    {"USB2000+", 0x101E, 0x01, 0x81, 0x82, 0x86, 2048, 0.0, 0.0},
    {"USB4000", 0x1022, 0x01, 0x81, 0x82, 0x86, 3840, 0.0, 0.0},
    {"Amadeus", 0x1030, 0x01, 0x81, 0x82, 0x00, 2048, 0.0, 0.0},
    {"Varnic", VarnicSpectrometer, 0x00, 0x82, 0x82, 0x00, 3694, 380.0, 950.0},
    {"Brolight", Brolight, 0x03, 0x81, 0x03, 0x81, 2048, 0.0, 0.0},
}};

} // namespace

const std::array<SpectrometerModel, 8>& Models()
{
    return ModelTable;
}

const SpectrometerModel* FindModel(int productId)
{
    for (const SpectrometerModel& model : ModelTable) {
        if (model.productId == productId)
            return &model;
    }
    return nullptr;
}

SpectrometerProtocol ProtocolOf(int productId)
{
    if (productId == VarnicSpectrometer)
        return SpectrometerProtocol::VendorRequests;
    if (productId == Brolight)
        return SpectrometerProtocol::BrolightPackets;
    return SpectrometerProtocol::OceanOpticsBulk;
}

SpectrumEncoding EncodingOf(int productId)
{
    switch (productId) {
    case Usb650:
    case Usb2000:
        return SpectrumEncoding::LowHighBlocks;
    case Hr4000:
        return SpectrumEncoding::FlippedWords14;
    case VarnicSpectrometer:
    case Brolight:
        return SpectrumEncoding::Words12;
    default:
        return SpectrumEncoding::Words16;
    }
}

bool UsesMilliseconds(int productId)
{
    return productId == Usb650 || productId == Usb2000;
}

quint16 Crc16Modbus(const quint8* data, int length)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

int BuildPacket(quint8 code, const quint8* payload, int payloadLength, quint8* out, int capacity)
{
    const int total = payloadLength + PacketOverhead;
    if (payloadLength < 0 || total > capacity || total > 0xFFFF)
        return -1;
    out[0] = PacketStart;
    out[1] = 0x00;
    qToBigEndian<quint16>(quint16(total), out + 2);
    out[4] = code;
    if (payloadLength > 0)
        std::memcpy(out + 5, payload, std::size_t(payloadLength));
    const quint16 crc = Crc16Modbus(out, total - 3);
    qToLittleEndian<quint16>(crc, out + total - 3);
    out[total - 1] = PacketEnd;
    return total;
}

int EncodeIntegrationCommand(int productId, qint32 microseconds, quint8 out[5])
{
    out[0] = 0x02;
    if (UsesMilliseconds(productId)) {
        const qint32 milliseconds = microseconds / 1000;
        qToLittleEndian<quint16>(quint16(milliseconds), out + 1);
        return 3;
    }
    qToLittleEndian<quint32>(quint32(microseconds), out + 1);
    return 5;
}

void EncodeBrolightIntegration(qint32 microseconds, quint8 out[5])
{
    const qint32 clamped =
        std::clamp(microseconds, BrolightMinIntegrationUs, BrolightMaxIntegrationUs);
    out[0] = quint8(0x80 | ((clamped >> 16) & 0xFF));
    out[1] = quint8(clamped >> 8);
    out[2] = quint8(clamped & 0xFE);
    out[3] = 0x01;
    out[4] = 0x11;
}

int EncodeOutputCommand(int output, bool on, quint8 out[3])
{
    out[0] = 0x03;
    out[1] = on ? 0x02 : 0x00;
    if (output == 0)
        return 2;
    out[2] = quint8(output);
    return 3;
}

bool ParseStatus(int productId, const quint8* bytes, int received, SpectrometerStatus& status)
{
    if (received < StatusLength)
        return false;
    status = SpectrometerStatus();
    status.pixelCount = qFromLittleEndian<quint16>(bytes);
    if (UsesMilliseconds(productId)) {
        status.integrationTime = qint32(qFromLittleEndian<quint16>(bytes + 2)) * 1000;
        status.lampEnabled = bytes[4] != 0;
        status.triggerMode = bytes[5];
        status.acquisitionState = (bytes[8] != 0 ? 2 : 0) + (bytes[6] != 0 ? 1 : 0);
        status.timerSwap = bytes[7] != 0;
        return true;
    }
    status.integrationTime = qFromLittleEndian<qint32>(bytes + 2);
    status.lampEnabled = bytes[6] != 0;
    status.triggerMode = bytes[7];
    status.acquisitionState = bytes[8];
    status.packetsPerSpectrum = bytes[9];
    status.packetCount = bytes[11];
    status.highSpeed = bytes[14] != 0;
    return true;
}

QString TextFromAnswer(const quint8* bytes, int received, int start, int maxLength)
{
    const int end = std::min(received, start + maxLength);
    int stop = start;
    while (stop < end && bytes[stop] != 0)
        ++stop;
    if (stop <= start)
        return QString();
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes + start), stop - start);
}

QString SerialFromAnswer(const quint8* bytes, int received, int start)
{
    const int end = std::min(received, SerialAnswerLength - 1);
    return TextFromAnswer(bytes, end, start, end - start);
}

QString SerialFromBrolightText(const quint8* bytes, int received)
{
    const int end = std::min(received, SerialAnswerLength - 1);
    int length = 0;
    while (length < end && bytes[length] != 0)
        ++length;
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), length);
    const int marker = text.indexOf("SN:");
    if (marker < 0)
        return QString();
    const int first = marker + 3;
    const int stop = text.indexOf('\r', first);
    if (stop < 0)
        return QString();
    return QString::fromLatin1(text.constData() + first, stop - first);
}

void DecodeSpectrum(SpectrumEncoding encoding, const quint8* bytes, int valueCount,
                    std::vector<double>& out)
{
    out.resize(std::size_t(std::max(valueCount, 0)));
    switch (encoding) {
    case SpectrumEncoding::LowHighBlocks: {
        const int blocks = 2 * valueCount / 128;
        for (int block = 0; block < blocks; ++block) {
            const quint8* low = bytes + block * 128;
            const quint8* high = low + 64;
            double* values = out.data() + block * 64;
            for (int i = 0; i < 64; ++i)
                values[i] = (high[i] * 256 + low[i]) / 40.96;
        }
        // A partial block carries no whole pixels; stale values of an earlier read must go.
        std::fill(out.begin() + blocks * 64, out.end(), 0.0);
        break;
    }
    case SpectrumEncoding::FlippedWords14:
        for (int i = 0; i < valueCount; ++i) {
            const int word = qFromLittleEndian<quint16>(bytes + 2 * i);
            out[std::size_t(i)] = ((word - 0x2000) & 0x3FFF) / 163.83;
        }
        break;
    case SpectrumEncoding::Words12:
        for (int i = 0; i < valueCount; ++i)
            out[std::size_t(i)] = qFromLittleEndian<quint16>(bytes + 2 * i) / 40.95;
        break;
    case SpectrumEncoding::Words16:
        for (int i = 0; i < valueCount; ++i)
            out[std::size_t(i)] = qFromLittleEndian<quint16>(bytes + 2 * i) / 327.67;
        break;
    }
}

} // namespace SpectrometerWire
