// What a spectrometer and its calibration file hand the program: the answers of an attached
// instrument of any of the models (through a USB driver that answers from the input and keeps
// to the USB contract: never more bytes than were asked for), the wire formats on their own,
// the coefficient block and texts, and the calibration file beside an experiment.
//
// Input: one byte choosing the family, then what it reads.
#include "backends/spectrometer_calibration.h"
#include "backends/spectrometer_device.h"
#include "backends/spectrometer_protocol.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "transports/usb_driver.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace SpectrometerWire;
namespace Calibration = SpectrometerCalibration;

// Every transfer first takes a byte from the input: its low three bits 0 fail the transfer.
// An answer then takes its length (at most what was asked for) and its bytes.
class AnsweringDriver : public UsbDriver {
public:
    // Holds a reference to the caller's input, so each transfer the device makes takes bytes from
    // the same stream the calling function reads its own choices from. The input must outlive the
    // driver, and changing the order of device calls changes what every later byte means.
    AnsweringDriver(FuzzInput& input, int productId, bool tunnelled, bool highSpeed)
        : m_input(input), m_productId(productId), m_tunnelled(tunnelled), m_highSpeed(highSpeed)
    {
    }

    int VendorId() const override { return VarnicVendorId; }
    int ProductId() const override { return m_productId; }
    bool IsHighSpeed() const override { return m_highSpeed; }
    int TransportKind() const override
    {
        return m_tunnelled ? TunnelledTransport : DirectTransport;
    }
    bool VendorRequestIn(quint8, quint16, quint16, void* buffer, int length, int* actual) override
    {
        return Answer(buffer, length, actual);
    }
    bool VendorRequestOut(quint8, quint16, quint16, const void*, int) override { return Accept(); }
    bool BulkRead(quint8, void* buffer, int length, int* actual) override
    {
        return Answer(buffer, length, actual);
    }
    // A refused write returns before touching actual; an accepted one reports the full length, so
    // partial writes are not simulated.
    bool BulkWrite(quint8, const void*, int length, int* actual) override
    {
        if (!Accept())
            return false;
        if (actual)
            *actual = length;
        return true;
    }
    // The pipe controls take nothing from the input, so calling them does not shift the bytes that
    // later transfers receive.
    bool ResetPipe(quint8) override { return true; }
    bool AbortPipe(quint8) override { return true; }
    bool SetPipeTimeout(quint8, int) override { return true; }

private:
    // One byte value in eight fails: 0x08 has its low three bits clear and is refused, while 0x09
    // passes.
    bool Accept() { return (m_input.Byte() & 7) != 0; }
    bool Answer(void* buffer, int length, int* actual)
    {
        if (!Accept())
            return false;
        // A negative length is raised to 0 before the cast, since -1 as a size_t would be a huge
        // limit. With length 64, a drawn 200 becomes 64 and a drawn 10 stays 10, so short and
        // empty answers also count as successful transfers.
        const std::size_t wanted =
            std::min<std::size_t>(m_input.U16(), std::size_t(std::max(length, 0)));
        const QByteArray bytes = m_input.Bytes(wanted);
        if (!bytes.isEmpty())
            std::memcpy(buffer, bytes.constData(), std::size_t(bytes.size()));
        // Reports the bytes really copied, not the number wanted, so the count never covers a part
        // of the buffer left unwritten.
        if (actual)
            *actual = int(bytes.size());
        return true;
    }

    FuzzInput& m_input;
    int m_productId;
    bool m_tunnelled;
    bool m_highSpeed;
};

int ReadProductId(FuzzInput& input)
{
    const std::uint8_t choice = input.Byte();
    // The top eight byte values take a raw 16-bit id, which lets ids outside the model table
    // through. Any lower value picks a table entry by remainder: with ten models, 23 would pick
    // entry 3.
    if (choice >= 0xF8)
        return input.U16();
    return Models()[choice % Models().size()].productId;
}

void TalkToInstrument(FuzzInput& input)
{
    // The choices are drawn in separate statements because C++ leaves the evaluation order of
    // function arguments open; drawn inside the constructor call, the same input could mean
    // different things.
    const int productId = ReadProductId(input);
    const bool tunnelled = input.Flag();
    const bool highSpeed = input.Flag();
    AnsweringDriver driver(input, productId, tunnelled, highSpeed);
    SpectrometerDevice device;
    device.Attach(&driver);
    device.ReadSerialNumber();
    QString text;
    const int slot = input.Byte();
    device.ReadInfoSlot(slot, text);
    SpectrometerStatus status;
    device.ReadStatus(status);
    // Values from 0x80000000 up turn negative, 0xFFFFFFFF becoming -1, so negative integration
    // times are tried too.
    const qint32 integration = qint32(input.U32());
    device.SetIntegrationTime(integration);
    std::vector<double> spectrum;
    // The same vector serves all three reads, so a later read starts with what an earlier one left
    // in it.
    for (int k = 0; k < 3; ++k) {
        if (device.ReadSpectrum(spectrum)) {
            // A negative pixel count is treated as 0, in which case a successful read must leave
            // the spectrum empty.
            FUZZ_CHECK(spectrum.size() <= std::size_t(std::max(device.PixelCount(), 0)));
        }
    }
    quint8 block[Calibration::ParameterBlockLength] = {};
    int transferred = 0;
    if (device.ReadParameterBlock(block, int(sizeof block), &transferred)) {
        FUZZ_CHECK(transferred >= 0 && transferred <= int(sizeof block));
        Calibration::ParameterBlockHeader header;
        std::vector<double> coefficients;
        // Only the transferred count is passed on, so the parser is told about a short block
        // instead of being given the zero filling as data.
        Calibration::ParseParameterBlock(block, transferred, header, coefficients);
    }
    device.ReadSettingWord(33);
    device.ReadOutputByte(34, 0);
    // Detaches while the driver still exists. The device is declared after the driver and so is
    // destroyed first.
    device.Attach(nullptr);
}

// Goes through a real file because the reader takes a path. The name is fixed, so each run
// replaces the previous file, and a failed write ends the run without a check.
void ReadCalibrationFile(const QByteArray& bytes)
{
    const QString name = QStringLiteral("SpecCal.tmp");
    if (!FuzzSupport::WriteScratchFile(name, bytes))
        return;
    std::vector<double> reference;
    std::vector<double> dark;
    if (Calibration::ReadFile(FuzzSupport::ScratchPath() + QLatin1Char('/') + name, reference,
                              dark)) {
        FUZZ_CHECK(reference.size() == dark.size());
        FUZZ_CHECK(reference.size() >= std::size_t(Calibration::MinFilePixels) &&
                   reference.size() <= std::size_t(Calibration::MaxFilePixels));
        // Every reading is divided by reference less dark: a spectrum taken holds numbers.
        const auto finite = [](double value) { return std::isfinite(value); };
        FUZZ_CHECK(std::all_of(reference.begin(), reference.end(), finite) &&
                   std::all_of(dark.begin(), dark.end(), finite));
    }
}

void ReadCoefficients(FuzzInput& input)
{
    const QByteArray block = input.ShortBytes();
    Calibration::ParameterBlockHeader header;
    std::vector<double> coefficients;
    Calibration::ParseParameterBlock(reinterpret_cast<const quint8*>(block.constData()),
                                     block.size(), header, coefficients);
    // The added 1 makes MaxFilePixels itself reachable, and 0 is possible as well.
    const int pixels = int(input.Below(Calibration::MaxFilePixels + 1));
    const double lower = input.Number();
    const double upper = input.Number();
    // Takes everything left, so the block, pixel count and limits have to be drawn before it.
    const QString text = QString::fromLatin1(input.Rest());
    Calibration::NumberFromText(text);
    // The text is a fallback: coefficients parsed from the block take precedence, and labelled
    // text is tried only when the block gave none.
    if (coefficients.empty())
        coefficients = Calibration::CoefficientsFromLabelledText(text);
    const std::vector<double> wavelengths =
        Calibration::PolynomialWavelengths(coefficients, pixels);
    int first = 0;
    int last = 0;
    Calibration::PixelWindow(wavelengths, lower, upper, first, last);
    // No index is valid in an empty list, so the window is checked only when there are
    // wavelengths. Both ends must be usable indices, hence last is below size and not equal to it.
    if (!wavelengths.empty()) {
        const int size = int(wavelengths.size());
        FUZZ_CHECK(first >= 0 && first < size && last >= 0 && last < size);
    }
}

void ReadWireFormats(FuzzInput& input)
{
    const int productId = ReadProductId(input);
    const int start = input.Byte();
    const int maxLength = input.Byte();
    const QByteArray bytes = input.Rest();
    const auto* raw = reinterpret_cast<const quint8*>(bytes.constData());
    const int received = int(bytes.size());
    SpectrometerStatus status;
    ParseStatus(productId, raw, received, status);
    // Keeps the offset within the answer: start 200 with 12 bytes received becomes 12, the end of
    // the data. The serial reader's offset is further limited to SerialAnswerLength - 1.
    const int from = std::min(start, received);
    SerialFromAnswer(raw, received, std::min(from, SerialAnswerLength - 1));
    SerialFromBrolightText(raw, received);
    TextFromAnswer(raw, received, from, maxLength);
    std::vector<double> values;
    for (SpectrumEncoding encoding :
         {SpectrumEncoding::LowHighBlocks, SpectrumEncoding::FlippedWords14,
          SpectrumEncoding::Words12, SpectrumEncoding::Words16}) {
        // Each value takes two bytes and an odd last byte is dropped, so 7 bytes must give 3
        // values. Since the vector is reused across encodings, the size check also catches a
        // decoder that appends instead of replacing.
        DecodeSpectrum(encoding, raw, received / 2, values);
        FUZZ_CHECK(values.size() == std::size_t(received / 2));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    // The remainder maps every byte to one of four readers, for example 6 to the coefficients; 3
    // falls to the default case.
    const int family = input.Byte() % 4;
    switch (family) {
    case 0:
        TalkToInstrument(input);
        break;
    case 1:
        ReadCalibrationFile(input.Rest());
        break;
    case 2:
        ReadCoefficients(input);
        break;
    default:
        ReadWireFormats(input);
        break;
    }
    return 0;
}
