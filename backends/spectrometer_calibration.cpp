// Calibration decoding and the calibration file, on plain bytes and texts.
#include "backends/spectrometer_calibration.h"

#include "foundation/binary_io.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SpectrometerCalibration {

namespace {

// The writer has no double of its own: the bits go out as two 32-bit halves, low half first.
void WriteDouble(ZBinaryWriter& writer, double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    writer.WriteInt32(qint32(quint32(bits)));
    writer.WriteInt32(qint32(quint32(bits >> 32)));
}

} // namespace

bool ParseParameterBlock(const quint8* bytes, int length, ParameterBlockHeader& header,
                         std::vector<double>& coefficients)
{
    header = ParameterBlockHeader();
    coefficients.clear();
    if (length < 8)
        return false;
    ZBinaryReader reader(bytes, std::size_t(length));
    header.signature = reader.ReadUInt32();
    header.type = reader.ReadUInt16();
    header.count = reader.ReadUInt16() / 8;
    if (header.signature != ParameterBlockSignature || header.type != ParameterBlockType ||
        header.count < MinCoefficients || header.count > MaxCoefficients ||
        8 + 8 * header.count > length)
        return false;
    coefficients.reserve(std::size_t(header.count));
    for (int j = 0; j < header.count; ++j)
        coefficients.push_back(reader.ReadDouble());
    return true;
}

double NumberFromText(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

std::vector<double> CoefficientsFromLabelledText(const QString& text)
{
    std::vector<double> coefficients(4, 0.0);
    int from = 1;
    for (double& coefficient : coefficients) {
        const int colon = text.indexOf(QLatin1Char(':'), from);
        if (colon < 0)
            break;
        const int lineEnd = text.indexOf(QLatin1Char('\n'), colon + 1);
        if (lineEnd < 0)
            break;
        coefficient = NumberFromText(text.mid(colon + 1, lineEnd - colon - 1));
        from = colon + 1;
    }
    return coefficients;
}

std::vector<double> PolynomialWavelengths(const std::vector<double>& coefficients, int pixelCount)
{
    std::vector<double> wavelengths(std::size_t(std::max(pixelCount, 0)), 0.0);
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
        double power = 1.0;
        double sum = 0.0;
        for (double coefficient : coefficients) {
            sum += coefficient * power;
            power *= double(i);
        }
        wavelengths[i] = sum;
    }
    return wavelengths;
}

void PixelWindow(const std::vector<double>& wavelengths, double lowerLimit, double upperLimit,
                 int& firstPixel, int& lastPixel)
{
    const int count = int(wavelengths.size());
    firstPixel = 0;
    lastPixel = 0;
    if (lowerLimit != 0.0 && upperLimit != 0.0) {
        for (int pixel = count / 2; pixel < count; ++pixel) {
            if (wavelengths[std::size_t(pixel)] > upperLimit) {
                lastPixel = pixel;
                break;
            }
        }
        for (int pixel = count / 2; pixel >= 1; --pixel) {
            if (wavelengths[std::size_t(pixel)] < lowerLimit) {
                firstPixel = pixel;
                break;
            }
        }
    }
    if (lastPixel == 0)
        lastPixel = count - 1;
}

QString FileName(quint64 interfaceId, int counter)
{
    return QStringLiteral("SpecCal_%1_%2.tmp")
        .arg(interfaceId, 16, 16, QLatin1Char('0'))
        .arg(counter);
}

QByteArray EncodeFile(const std::vector<double>& reference, const std::vector<double>& dark,
                      const std::vector<double>& wavelengths)
{
    const int n = int(reference.size());
    QByteArray bytes(FileHeaderLength + 24 * n, '\0');
    ZBinaryWriter writer(bytes.data(), std::size_t(bytes.size()));
    writer.WriteInt32(qint32(FileMagic));
    writer.WriteInt32(n);
    for (const std::vector<double>* spectrum : {&reference, &dark, &wavelengths}) {
        for (int i = 0; i < n; ++i)
            WriteDouble(writer, i < int(spectrum->size()) ? (*spectrum)[std::size_t(i)] : 0.0);
    }
    return bytes;
}

bool CheckFileHeader(const QByteArray& header, qint64 fileSize, int& pixelCount)
{
    if (header.size() < FileHeaderLength)
        return false;
    ZBinaryReader reader(header.constData(), std::size_t(header.size()));
    if (reader.ReadUInt32() != FileMagic)
        return false;
    const qint32 n = qint32(reader.ReadUInt32());
    if (n < MinFilePixels || n > MaxFilePixels || fileSize <= 24 * qint64(n))
        return false;
    pixelCount = n;
    return true;
}

bool DecodeFileSpectra(const QByteArray& body, int pixelCount, std::vector<double>& reference,
                       std::vector<double>& dark, bool* notFinite)
{
    if (notFinite)
        *notFinite = false;
    if (pixelCount <= 0 || body.size() < 16 * qint64(pixelCount))
        return false;
    ZBinaryReader reader(body.constData(), std::size_t(body.size()));
    std::vector<double> readReference(static_cast<std::size_t>(pixelCount));
    std::vector<double> readDark(static_cast<std::size_t>(pixelCount));
    for (double& value : readReference)
        value = reader.ReadDouble();
    for (double& value : readDark)
        value = reader.ReadDouble();
    // Every reading is divided by reference less dark: a spectrum that holds a number no
    // instrument gives (infinite, NaN) would turn every reading into one, and is no calibration.
    const auto finite = [](double value) { return std::isfinite(value); };
    if (!std::all_of(readReference.begin(), readReference.end(), finite) ||
        !std::all_of(readDark.begin(), readDark.end(), finite)) {
        if (notFinite)
            *notFinite = true;
        return false;
    }
    reference = std::move(readReference);
    dark = std::move(readDark);
    return true;
}

bool ReadFile(const QString& path, std::vector<double>& reference, std::vector<double>& dark,
              bool* notFinite)
{
    if (notFinite)
        *notFinite = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    int n = 0;
    if (!CheckFileHeader(file.read(FileHeaderLength), file.size(), n))
        return false;
    return DecodeFileSpectra(file.read(16 * qint64(n)), n, reference, dark, notFinite);
}

bool WriteFile(const QString& path, const std::vector<double>& reference,
               const std::vector<double>& dark, const std::vector<double>& wavelengths)
{
    if (reference.size() != dark.size() || reference.size() != wavelengths.size())
        return false;
    const QByteArray bytes = EncodeFile(reference, dark, wavelengths);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace SpectrometerCalibration
