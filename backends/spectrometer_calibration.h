// The spectrometers' calibrations over plain bytes and texts: the maker's coefficient block,
// the coefficient texts of the other makers, the pixel-to-wavelength polynomial, the pixel
// window, and the file that keeps dark and reference spectra beside an experiment.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace SpectrometerCalibration {

// ---- wavelength calibration ----

constexpr int ParameterBlockLength = 256;
constexpr quint32 ParameterBlockSignature = 0x0CA1DA4A;
constexpr int ParameterBlockType = 3;
constexpr int MinCoefficients = 2;
constexpr int MaxCoefficients = 20;

// What the header of a coefficient block says.
struct ParameterBlockHeader {
    quint32 signature = 0;
    int type = 0;
    // Coefficients announced: the byte count over 8.
    int count = 0;
};

// Reads the maker's coefficient block (signature, type 3, a byte count of 2 to 20 doubles,
// then the coefficients, constant term first, all little-endian). False when the header is
// wrong or the block is too short for what it announces; the header is filled either way.
bool ParseParameterBlock(const quint8* bytes, int length, ParameterBlockHeader& header,
                         std::vector<double>& coefficients);

// A coefficient as an instrument stores it in text; text that is no number gives 0.
double NumberFromText(const QString& text);

// The Brolight's information text: four coefficients, each between a ":" and the next line
// break; the first ":" is looked for from the second character on. Coefficients whose marks are
// missing stay 0.
std::vector<double> CoefficientsFromLabelledText(const QString& text);

// Wavelength of pixel i = sum over j of coefficient j × i^j, for pixelCount pixels.
std::vector<double> PolynomialWavelengths(const std::vector<double>& coefficients, int pixelCount);

// The pixels sent of an instrument with wavelength limits (both non-zero): from the last pixel
// below the lower limit to the first above the upper one, both searched from the middle.
// Without limits, or without a pixel above the upper one, the window ends at the last pixel.
void PixelWindow(const std::vector<double>& wavelengths, double lowerLimit, double upperLimit,
                 int& firstPixel, int& lastPixel);

// ---- the calibration file ----

constexpr quint32 FileMagic = 0x469AC327;
// Pixel counts a file may hold; anything outside is ignored.
constexpr int MinFilePixels = 1001;
constexpr int MaxFilePixels = 4999;
constexpr int FileHeaderLength = 8;

// "SpecCal_" + the interface's identifier in 16 hexadecimal digits + "_" + the counter + ".tmp".
QString FileName(quint64 interfaceId, int counter);

// The file's bytes: magic, pixel count, then reference, dark and wavelengths as doubles, all
// little-endian. The three spectra must have the same length.
QByteArray EncodeFile(const std::vector<double>& reference, const std::vector<double>& dark,
                      const std::vector<double>& wavelengths);

// Reads the pixel count from a file's first 8 bytes; false for another magic, a count outside
// 1001..4999, or a file of fileSize bytes that is not longer than 24 × count.
bool CheckFileHeader(const QByteArray& header, qint64 fileSize, int& pixelCount);
// Reads reference and dark from the 16 × count bytes after the header; false (and no change)
// when the bytes are too few or a value is no finite number, and then notFinite (when given)
// tells which.
bool DecodeFileSpectra(const QByteArray& body, int pixelCount, std::vector<double>& reference,
                       std::vector<double>& dark, bool* notFinite = nullptr);

// Reads reference and dark from the file at path; false (and no change) when it is missing,
// shorter than announced, of another kind or holds a value that is no finite number, and
// notFinite (when given) is true for the last. The wavelengths in the file are not read: the
// table always comes from the instrument.
bool ReadFile(const QString& path, std::vector<double>& reference, std::vector<double>& dark,
              bool* notFinite = nullptr);
// Writes the whole file, replacing what was there; true only when every byte was written.
bool WriteFile(const QString& path, const std::vector<double>& reference,
               const std::vector<double>& dark, const std::vector<double>& wavelengths);

} // namespace SpectrometerCalibration
