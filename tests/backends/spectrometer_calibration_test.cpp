// Calibration decoding on bytes and texts: the maker's coefficient block, the coefficient
// texts, the wavelength polynomial and pixel window, the calibration file's layout and its
// refusals, and which stored file names are accepted.
#include "backends/spectrometer_calibration.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <cstring>
#include <limits>

using namespace SpectrometerCalibration;

namespace {

// The header fields are independent of the coefficients, so a test can announce more bytes than
// the block holds. Everything goes in low byte first: signature at byte 0, type at 4, byte count
// at 6, coefficients from byte 8, zeros after them. Coefficient j ends at byte 16 + 8j, and the
// loop stops before one that would not fit: 100 bytes have room for eleven, the last ending at 96.
// The length must be at least 8, because the header is written without a check.
QByteArray Block(quint32 signature, quint16 type, quint16 byteCount,
                 const std::vector<double>& coefficients, int length = ParameterBlockLength)
{
    QByteArray block(length, '\0');
    auto put = [&block](int offset, quint64 value, int size) {
        for (int i = 0; i < size; ++i)
            block[offset + i] = char(quint8(value >> (8 * i)));
    };
    put(0, signature, 4);
    put(4, type, 2);
    put(6, byteCount, 2);
    for (std::size_t j = 0; j < coefficients.size() && 16 + 8 * int(j) <= length; ++j) {
        quint64 bits = 0;
        // Copying the bit pattern keeps each double exact, which lets the tests compare parsed
        // coefficients with plain equality.
        std::memcpy(&bits, &coefficients[j], sizeof bits);
        put(8 + 8 * int(j), bits, 8);
    }
    return block;
}

// The pointer borrows the array's own storage, so the array must outlive it and stay unmodified
// meanwhile.
const quint8* BytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const quint8*>(bytes.constData());
}

// Each value is computed from its index, not by adding to the one before, so rounding does not
// build up along the ramp. A step of 0 gives a constant spectrum.
std::vector<double> Ramp(int count, double start, double step)
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(start + step * i);
    return values;
}

} // namespace

// The announced 32 bytes are four doubles of 8 bytes, which is where the header's count of 4 comes
// from.
TEST(SpectrometerCalibration, CoefficientBlockGivesItsCoefficientsConstantFirst)
{
    const std::vector<double> coefficients = {343.0, 0.1845, -4.2e-06, 1.0e-10};
    const QByteArray block = Block(0x0CA1DA4A, 3, 32, coefficients);
    ParameterBlockHeader header;
    std::vector<double> parsed;
    ASSERT_TRUE(ParseParameterBlock(BytesOf(block), block.size(), header, parsed));
    EXPECT_EQ(parsed, coefficients);
    EXPECT_EQ(header.count, 4);
}

// Each row breaks one rule of the header. The fields must be filled in even when the block is
// refused, so that a caller can still report what it found.
TEST(SpectrometerCalibration, CoefficientBlockRefusesAWrongHeader)
{
    struct Case {
        const char* what;
        quint32 signature;
        quint16 type;
        quint16 byteCount;
        int length;
        // The count expected in the header is the announced byte count divided by 8, not the
        // number of coefficients stored: 168 gives 21 although Block only wrote two. In the last
        // row 20 coefficients need 8 + 160 = 168 bytes, more than the 100 handed over.
        int count;
    };
    const Case cases[] = {
        {"signature", 0x0CA1DA4B, 3, 32, 256, 4},
        {"type", 0x0CA1DA4A, 2, 32, 256, 4},
        {"one coefficient", 0x0CA1DA4A, 3, 8, 256, 1},
        {"twenty-one coefficients", 0x0CA1DA4A, 3, 168, 256, 21},
        {"shorter than announced", 0x0CA1DA4A, 3, 160, 100, 20},
    };
    for (const Case& c : cases) {
        const QByteArray block = Block(c.signature, c.type, c.byteCount, {1.0, 2.0}, c.length);
        ParameterBlockHeader header;
        std::vector<double> parsed;
        EXPECT_FALSE(ParseParameterBlock(BytesOf(block), block.size(), header, parsed)) << c.what;
        EXPECT_EQ(header.signature, c.signature) << c.what;
        EXPECT_EQ(header.type, c.type) << c.what;
        EXPECT_EQ(header.count, c.count) << c.what;
    }
    // Twenty is the largest count accepted, one below the refused row of 21.
    ParameterBlockHeader header;
    std::vector<double> parsed;
    const QByteArray twenty = Block(0x0CA1DA4A, 3, 160, std::vector<double>(20, 1.5));
    EXPECT_TRUE(ParseParameterBlock(BytesOf(twenty), twenty.size(), header, parsed));
    EXPECT_EQ(parsed.size(), 20u);
}

// Blanks around a number are ignored. Text that is no number and a null string both give 0.0, so
// the result alone cannot tell them from a genuine zero.
TEST(SpectrometerCalibration, CoefficientTextsReadAsNumbersOrZero)
{
    EXPECT_EQ(NumberFromText(QStringLiteral("0.3801")), 0.3801);
    EXPECT_EQ(NumberFromText(QStringLiteral(" -1.55e-05 ")), -1.55e-05);
    EXPECT_EQ(NumberFromText(QStringLiteral("n/a")), 0.0);
    EXPECT_EQ(NumberFromText(QString()), 0.0);
}

TEST(SpectrometerCalibration, LabelledTextGivesFourCoefficientsBetweenColonsAndLineEnds)
{
    // The labels themselves are not checked; position decides which coefficient a value becomes. A
    // value needs its line end, so the unfinished "C1:0.5" counts as 0. A colon that is the very
    // first character does not open a value: in ":7\n:8\n" the 7 is dropped and 8 becomes the
    // first coefficient. Missing values are filled with 0 up to four.
    const std::pair<const char*, std::vector<double>> cases[] = {
        {"C0:350.1\nC1:0.3652\nC2:-1.4e-05\nC3:0\n", {350.1, 0.3652, -1.4e-05, 0.0}},
        {"C0:350.1\r\nC1:0.5\r\n", {350.1, 0.5, 0.0, 0.0}},
        {"C0:350.1\nC1:0.5", {350.1, 0.0, 0.0, 0.0}},
        {":7\n:8\n", {8.0, 0.0, 0.0, 0.0}},
        {"no marks", {0.0, 0.0, 0.0, 0.0}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CoefficientsFromLabelledText(QString::fromLatin1(text)), expected) << text;
}

// Pixels count from 0 and the constant comes first: pixel 3 gives 1 + 2 * 3 + 3 * 9 = 34.
TEST(SpectrometerCalibration, WavelengthsFollowThePolynomialOfThePixel)
{
    EXPECT_EQ(PolynomialWavelengths({1.0, 2.0, 3.0}, 4), (std::vector<double>{1, 6, 17, 34}));
    EXPECT_EQ(PolynomialWavelengths({500.0}, 2), (std::vector<double>{500, 500}));
    EXPECT_TRUE(PolynomialWavelengths({1.0}, 0).empty());
}

// The window includes one pixel outside each limit. Pixel 80 lies exactly on 380 nm, so the window
// starts at 79; pixel 650 lies on 950 nm, so it ends at 651. A limit of 0 means none is set, and
// one alone is not applied: both are needed before the window narrows. Limits outside the detector
// stop at its first or last pixel.
TEST(SpectrometerCalibration, PixelWindowRunsFromBelowTheLowerToAboveTheUpperLimit)
{
    struct Case {
        const char* what;
        double lower;
        double upper;
        int first;
        int last;
    };
    // 300 nm to 1100 nm in 1 nm steps.
    const Case cases[] = {
        {"the maker's limits", 380.0, 950.0, 79, 651},
        {"no limits", 0.0, 0.0, 0, 800},
        {"one limit only", 380.0, 0.0, 0, 800},
        {"an upper limit beyond the detector", 380.0, 2000.0, 79, 800},
        {"a lower limit below the detector", 100.0, 950.0, 0, 651},
    };
    const std::vector<double> wavelengths = Ramp(801, 300.0, 1.0);
    for (const Case& c : cases) {
        // No row expects -1, so an output that PixelWindow leaves unwritten fails the comparison.
        int first = -1;
        int last = -1;
        PixelWindow(wavelengths, c.lower, c.upper, first, last);
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(last, c.last) << c.what;
    }
}

// The interface number is padded with zeros and written in lower case; the second number is plain
// decimal, so 12 stays "12".
TEST(SpectrometerCalibration, FileNameCarriesTheInterfaceInSixteenHexDigits)
{
    EXPECT_EQ(FileName(0x12ab, 7), QStringLiteral("SpecCal_00000000000012ab_7.tmp"));
    EXPECT_EQ(FileName(0xfedcba9876543210ull, 12),
              QStringLiteral("SpecCal_fedcba9876543210_12.tmp"));
}

TEST(SpectrometerCalibration, FileHoldsMagicCountReferenceDarkAndWavelengths)
{
    const std::vector<double> reference = {10.5, 20.25};
    const std::vector<double> dark = {1.0, 2.0};
    const std::vector<double> wavelengths = {400.0, 401.0};
    const QByteArray bytes = EncodeFile(reference, dark, wavelengths);
    ASSERT_EQ(bytes.size(), 8 + 24 * 2);
    // The last four of these bytes are the count, 2, low byte first.
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("27c39a4602000000"));
    double value = 0.0;
    const double expected[] = {10.5, 20.25, 1.0, 2.0, 400.0, 401.0};
    // With two pixels, values 0 and 1 are the reference, 2 and 3 the dark and 4 and 5 the
    // wavelengths; value 4 starts at byte 8 + 32 = 40.
    for (int i = 0; i < 6; ++i) {
        std::memcpy(&value, bytes.constData() + 8 + 8 * i, sizeof value);
        EXPECT_EQ(value, expected[i]) << i;
    }
}

// Both ends of the range are exclusive: 1001 and 4999 pass, 1000 and 5000 do not. Only the reader
// applies it, since WriteFile succeeds for the refused counts too.
TEST(SpectrometerCalibration, FileRoundTripsAndRefusesCountsOutsideItsRange)
{
    TestSupport::TempFolder folder;
    for (int n : {1001, 3694, 4999}) {
        const QString path = folder.FilePath(QStringLiteral("cal_%1.tmp").arg(n));
        const std::vector<double> reference = Ramp(n, 50.0, 0.01);
        const std::vector<double> dark = Ramp(n, 2.0, 0.0);
        ASSERT_TRUE(WriteFile(path, reference, dark, Ramp(n, 340.0, 0.2)));
        std::vector<double> readReference;
        std::vector<double> readDark;
        ASSERT_TRUE(ReadFile(path, readReference, readDark)) << n;
        EXPECT_EQ(readReference, reference);
        EXPECT_EQ(readDark, dark);
    }
    for (int n : {1000, 5000}) {
        const QString path = folder.FilePath(QStringLiteral("cal_%1.tmp").arg(n));
        ASSERT_TRUE(WriteFile(path, Ramp(n, 1, 1), Ramp(n, 0, 0), Ramp(n, 300, 1)));
        // Recognisable contents show that a refused read leaves the caller's spectra as they were.
        std::vector<double> reference = {7.0};
        std::vector<double> dark = {8.0};
        EXPECT_FALSE(ReadFile(path, reference, dark)) << n;
        EXPECT_EQ(reference, (std::vector<double>{7.0})) << "nothing changes";
        EXPECT_EQ(dark, (std::vector<double>{8.0}));
    }
}

TEST(SpectrometerCalibration, FileOfAnotherKindOrCutShortIsIgnored)
{
    TestSupport::TempFolder folder;
    const int n = 1200;
    const QByteArray whole = EncodeFile(Ramp(n, 1, 1), Ramp(n, 0, 0), Ramp(n, 300, 1));
    QByteArray otherMagic = whole;
    otherMagic[0] = char(0x28);
    // Every reading is divided by reference less dark: a spectrum holding a number that is not
    // finite is no calibration.
    const auto with = [&](int at, double value) {
        QByteArray bytes = whole;
        std::memcpy(bytes.data() + 8 + 8 * at, &value, sizeof value);
        return bytes;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Whether the reader says the spectra held such a number: the open tells the user so.
    const struct {
        const char* what;
        QByteArray bytes;
        bool notFinite;
    } cases[] = {
        {"another magic", otherMagic, false},
        {"only 24 n bytes", whole.left(24 * n), false},
        {"no spectra", whole.left(8), false},
        {"nothing", QByteArray(), false},
        {"an infinite reference", with(100, inf), true},
        {"a dark of minus infinity", with(n + 7, -inf), true},
        {"a NaN at the end of the dark", with(2 * n - 1, std::nan("")), true},
    };
    for (const auto& [what, bytes, notFinite] : cases) {
        ASSERT_TRUE(folder.Write(QStringLiteral("cal.tmp"), bytes));
        std::vector<double> reference = {7.0};
        std::vector<double> dark = {8.0};
        // Starting from the opposite answer proves that the reader sets the flag in both
        // directions, also to false when it refuses for another reason.
        bool said = !notFinite;
        EXPECT_FALSE(ReadFile(folder.FilePath(QStringLiteral("cal.tmp")), reference, dark, &said))
            << what;
        EXPECT_EQ(said, notFinite) << what;
        EXPECT_EQ(reference, (std::vector<double>{7.0})) << what << ": nothing changes";
        EXPECT_EQ(dark, (std::vector<double>{8.0})) << what;
    }
    // The largest numbers are numbers, and the wavelengths (infinite here) are not read.
    ASSERT_TRUE(folder.Write(QStringLiteral("cal.tmp"), with(0, 1e308)));
    std::vector<double> largest;
    std::vector<double> beside;
    ASSERT_TRUE(ReadFile(folder.FilePath(QStringLiteral("cal.tmp")), largest, beside));
    EXPECT_EQ(largest[0], 1e308);
    ASSERT_TRUE(folder.Write(QStringLiteral("cal.tmp"), with(2 * n + 3, inf)));
    EXPECT_TRUE(ReadFile(folder.FilePath(QStringLiteral("cal.tmp")), largest, beside));
    // The reader wants more than 24 n bytes: 28800 were refused above, 28801 pass, although a
    // whole file has 28808 and the last wavelength is cut here.
    ASSERT_TRUE(folder.Write(QStringLiteral("cal.tmp"), whole.left(24 * n + 1)));
    std::vector<double> reference;
    std::vector<double> dark;
    EXPECT_TRUE(ReadFile(folder.FilePath(QStringLiteral("cal.tmp")), reference, dark))
        << "the wavelengths are not needed";
    std::vector<double> untouched;
    EXPECT_FALSE(ReadFile(folder.FilePath(QStringLiteral("missing.tmp")), untouched, untouched));
}
