// The spectrometers' wire formats over plain byte buffers: the model table, command bytes,
// Brolight packet framing with its CRC, status records, identification texts and spectra.
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <vector>

// How a model is spoken to; the number is what the device object stores.
enum class SpectrometerProtocol : qint32 {
    None = 0,
    // The maker's own instrument: vendor requests, spectra also through a bulk pipe when wired.
    VendorRequests = 1,
    // Ocean Optics: one-byte command codes on a bulk OUT pipe, answers on bulk IN pipes.
    OceanOpticsBulk = 2,
    // Brolight: framed, checksummed packets on one bulk pipe pair.
    BrolightPackets = 3,
};

// One row of the model table. Pipes are endpoint addresses; a second spectrum pipe of 0 means
// none. Wavelength limits of 0 mean none.
struct SpectrometerModel {
    const char* name;
    quint16 productId;
    quint8 commandPipe;
    quint8 responsePipe;
    quint8 spectrumPipe;
    quint8 secondSpectrumPipe;
    qint32 pixelCount;
    double lowerWavelengthLimit;
    double upperWavelengthLimit;
};

// The parsed status record.
struct SpectrometerStatus {
    quint32 pixelCount = 0;
    // Microseconds.
    qint32 integrationTime = 0;
    bool lampEnabled = false;
    qint32 triggerMode = 0;
    qint32 acquisitionState = 0;
    bool timerSwap = false;
    qint32 packetsPerSpectrum = 0;
    qint32 packetCount = 0;
    bool highSpeed = false;
};

namespace SpectrometerWire {

// The eight models, in the order they are searched.
const std::array<SpectrometerModel, 8>& Models();
// The first row with that product id; null when none has it.
const SpectrometerModel* FindModel(int productId);
SpectrometerProtocol ProtocolOf(int productId);

// How raw detector bytes turn into percent of full scale.
enum class SpectrumEncoding {
    // USB650, USB2000: 128-byte blocks of 64 low bytes then 64 high bytes, 12-bit counts.
    LowHighBlocks,
    // HR4000: 14-bit counts with their top bit flipped, in little-endian words.
    FlippedWords14,
    // The maker's model and Brolight: 12-bit counts in little-endian words.
    Words12,
    // USB2000+, USB4000, Amadeus: 16-bit counts in little-endian words.
    Words16,
};
SpectrumEncoding EncodingOf(int productId);

// USB650 and USB2000 take integration times in milliseconds and report the short status.
bool UsesMilliseconds(int productId);

// Sizes on the wire.
constexpr int StatusLength = 16;
constexpr int SerialAnswerLength = 64;
constexpr int InfoSlotAnswerLength = 128;
// The largest Brolight packet either way.
constexpr int PacketCapacity = 4352;
// Header (start byte, 0, length, code) and trailer (CRC, end byte) around a payload.
constexpr int PacketOverhead = 8;
constexpr quint8 PacketStart = 0xAA;
constexpr quint8 PacketEnd = 0x7E;
// Bytes in front of the pixel data of a Brolight spectrum answer's payload.
constexpr int BrolightSpectrumPrefix = 5;
// Brolight integration times are clamped to this range (microseconds).
constexpr qint32 BrolightMinIntegrationUs = 4000;
constexpr qint32 BrolightMaxIntegrationUs = 1000000;

// Brolight packet codes.
enum BrolightCode : quint8 {
    BrolightSerialNumber = 0x01,
    BrolightIntegrationTime = 0x03,
    BrolightSpectrum = 0x04,
    BrolightInfoText = 0x07,
    BrolightLamp = 0x31,
};

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final XOR.
quint16 Crc16Modbus(const quint8* data, int length);

// Frames a packet into out: 0xAA, 0x00, total length N big-endian, code, payload, CRC low byte
// first over everything before it, 0x7E. Returns N, or -1 when it does not fit capacity.
int BuildPacket(quint8 code, const quint8* payload, int payloadLength, quint8* out, int capacity);

// The bulk command that sets the integration time (0x02 and the time, in milliseconds as
// 16 bits for the two models that take them, else microseconds as 32 bits). Returns its length.
int EncodeIntegrationCommand(int productId, qint32 microseconds, quint8 out[5]);
// The Brolight integration payload, the time clamped to the instrument's range.
void EncodeBrolightIntegration(qint32 microseconds, quint8 out[5]);
// The bulk command that switches an output; the index byte is left out for output 0.
int EncodeOutputCommand(int output, bool on, quint8 out[3]);

// A 16-byte status answer in the layout of the model; false when fewer bytes came.
bool ParseStatus(int productId, const quint8* bytes, int received, SpectrometerStatus& status);

// Serial number of an answer: from byte start up to the received count (at most 63 bytes)
// or the first zero byte.
QString SerialFromAnswer(const quint8* bytes, int received, int start);
// The Brolight identification text's serial number: between "SN:" and the next "\r"; empty
// when either mark is missing.
QString SerialFromBrolightText(const quint8* bytes, int received);
// Text of at most maxLength characters from start, shorter at a zero byte or at the end of
// what was received.
QString TextFromAnswer(const quint8* bytes, int received, int start, int maxLength);

// Converts valueCount values from raw bytes (2 × valueCount of them) into percent of full
// scale, resizing out to valueCount. In the block layout only whole blocks hold values; the
// rest are 0.
void DecodeSpectrum(SpectrumEncoding encoding, const quint8* bytes, int valueCount,
                    std::vector<double>& out);

} // namespace SpectrometerWire
