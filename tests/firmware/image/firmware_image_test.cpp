// The image reader over hand-made files: windows, gaps, headers, banks, the .cyacd row form,
// and damaged files that must be refused.
#include "firmware/image/firmware_image.h"
#include "tests/support/firmware/image_text.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace {

using TestSupport::CyacdRow;
using TestSupport::HexEnd;
using TestSupport::HexRecord;
using TestSupport::SRecord;

// A row of `length` bytes of one value.
QByteArray CyacdRow(int array, int row, int length, char fill)
{
    return CyacdRow(array, row, QByteArray(length, fill));
}

class FirmwareImageTest : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& bytes)
    {
        EXPECT_TRUE(folder.Write(name, bytes));
        return folder.FilePath(name);
    }

    TestSupport::TempFolder folder;
    FirmwareImage image;
};

TEST_F(FirmwareImageTest, HexRecordsLandInTheWindowWithGapsKeepingTheFillByte)
{
    const QString path = Write("App.hex", HexRecord(0, 0x1000, "\x01\x02") +
                                              HexRecord(0, 0x1008, "\x03") + HexEnd());
    ASSERT_TRUE(image.ReadImage(path, 0x1000, 0x100, 0xEE));
    EXPECT_EQ(image.Data(), QByteArray("\x01\x02\xEE\xEE\xEE\xEE\xEE\xEE\x03"));
    EXPECT_EQ(image.BankFlags(), 0x0F);
    EXPECT_EQ(image.Base(), 0x1000u);

    // Records beyond the window are dropped, leaving an empty image.
    ASSERT_TRUE(image.ReadImage(path, 0x2000, 0x100, 0xEE));
    EXPECT_TRUE(image.Data().isEmpty());
    // A record that reaches past the window's end is dropped whole.
    ASSERT_TRUE(image.ReadImage(path, 0x1000, 0x8, 0xEE));
    EXPECT_EQ(image.Data(), QByteArray("\x01\x02"));
}

TEST_F(FirmwareImageTest, ExtendedAddressesShiftHexAndSRecordsAlike)
{
    // Type 4 sets the upper 16 bits, type 2 a segment; S-records follow the same offset.
    const QByteArray text = HexRecord(4, 0, QByteArray("\x00\x01", 2)) +
                            HexRecord(0, 0x0002, "\xA1") + SRecord(1, 0x0004, "\xB1") +
                            HexRecord(2, 0, QByteArray("\x10\x00", 2)) +
                            HexRecord(0, 0x0006, "\xC1") + SRecord(3, 0x0008, "\xD1") + HexEnd();
    const QString path = Write("Mixed.hex", text);
    ASSERT_TRUE(image.ReadImage(path, 0x10000, 0x20, 0));
    EXPECT_EQ(image.Data(), QByteArray("\x00\x00\xA1\x00\xB1\x00\xC1\x00\xD1", 9));
}

TEST_F(FirmwareImageTest, SRecordFilesOfEveryAddressWidthAndTrailingLineEnds)
{
    const QByteArray records = SRecord(0, 0, "hdr") + SRecord(1, 0x0100, "\x11") +
                               SRecord(2, 0x000101, "\x22") + SRecord(3, 0x00000102, "\x33") +
                               SRecord(9, 0, {});
    const QString plain = Write("kvt.srec", records);
    const QString trailing = Write("kvt2.srec", records + "\r\n");
    for (const QString& path : {plain, trailing}) {
        ASSERT_TRUE(image.ReadImage(path, 0x100, 0x100, 0xFF)) << path.toStdString();
        EXPECT_EQ(image.Data(), QByteArray("\x11\x22\x33"));
    }
}

// Damaged files are refused with error 2 and never read as whole.
TEST_F(FirmwareImageTest, DamagedTextFilesAreMalformed)
{
    QByteArray badHexSum = HexRecord(0, 0, "\x01\x02");
    badHexSum[badHexSum.indexOf('\r') - 1] = '0';
    QByteArray badSSum = SRecord(1, 0, "\x01");
    badSSum[badSSum.indexOf('\n') - 1] = badSSum[badSSum.indexOf('\n') - 1] == '0' ? '1' : '0';
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"hex checksum", badHexSum + HexEnd()},
        {"S-record checksum", badSSum + SRecord(9, 0, {})},
        {"no end record", HexRecord(0, 0, "\x01")},
        {"no S end record", SRecord(1, 0, "\x01")},
        {"record cut short", HexRecord(0, 0, "\x01\x02").left(10) + "\r\n" + HexEnd()},
        {"not hex", ":02000000ZZ01FD\r\n" + HexEnd()},
        {"garbage line", HexRecord(0, 0, "\x01") + "hello\r\n" + HexEnd()},
        {"unknown hex type", HexRecord(7, 0, "\x01") + HexEnd()},
        {"S count below address", QByteArray("S10100FE\n") + SRecord(9, 0, {})},
        {"empty file", QByteArray()},
    };
    for (const auto& c : cases) {
        const QString path = Write("Bad.hex", c.text);
        EXPECT_FALSE(image.ReadImage(path, 0, 0x100, 0)) << c.name;
        EXPECT_EQ(image.Error(), FirmwareImage::Malformed) << c.name;
    }
}

// A line longer than any record is refused, never split into a record and a second one made of
// its tail; the failure names the line.
TEST_F(FirmwareImageTest, ALineLongerThanAnyRecordIsRefusedWithItsNumber)
{
    QByteArray first = HexRecord(0, 0, "\x01");
    first.chop(2);
    QByteArray tail = HexRecord(0, 1, "\x02");
    const QByteArray longLine = first + QByteArray(999 - first.size(), '0') + tail;
    const QString path = Write("Long.hex", HexRecord(0, 2, "\x03") + longLine + HexEnd());
    EXPECT_FALSE(image.ReadImage(path, 0, 0x100, 0));
    EXPECT_EQ(image.Error(), FirmwareImage::Malformed);
    EXPECT_EQ(image.ErrorLine(), 2);
    EXPECT_EQ(image.ErrorText(), QStringLiteral("line 2 is not a valid record"));

    // A file that only lacks its end record names no line.
    EXPECT_FALSE(image.ReadImage(Write("Open.hex", HexRecord(0, 0, "\x01")), 0, 0x100, 0));
    EXPECT_EQ(image.ErrorText(), QStringLiteral("the file ends without its end record"));
}

// Files far larger than an image of the window could be are refused before they are read:
// megabytes of blank lines, or a binary beyond its limit.
TEST_F(FirmwareImageTest, FilesFarLargerThanTheirImageAreRefusedUnread)
{
    const qint64 largest = FirmwareImage::LargestTextFile(0x100);
    QByteArray blanks(int(largest) - HexEnd().size(), '\n');
    const QString fits = Write("Fits.hex", blanks + HexEnd());
    EXPECT_TRUE(image.ReadImage(fits, 0, 0x100, 0));
    const QString tooLarge = Write("Large.hex", blanks + "\n" + HexEnd());
    EXPECT_FALSE(image.ReadImage(tooLarge, 0, 0x100, 0));
    EXPECT_EQ(image.Error(), FirmwareImage::TooLarge);
    EXPECT_FALSE(image.ErrorText().isEmpty());

    const QString binary = Write("Part.rbf", QByteArray(11, '\x5A'));
    EXPECT_TRUE(image.ReadBinary(binary, 11));
    EXPECT_FALSE(image.ReadBinary(binary, 10));
    EXPECT_EQ(image.Error(), FirmwareImage::TooLarge);
    EXPECT_TRUE(image.Data().isEmpty());
}

// A name in the firmware folder that is a pipe or a link to /dev/zero is refused before it is
// opened, whatever form it is read as: a pipe would hold the open until something writes to it,
// and /dev/zero, whose size reads 0, would be read until memory runs out. A bank file that is
// one fails the banked read the same way.
TEST_F(FirmwareImageTest, NamesThatAreNotRegularFilesAreRefusedUnopened)
{
    ASSERT_FALSE(TestSupport::MakePipe(folder, QStringLiteral("Pipe.hex")).isEmpty());
    ASSERT_FALSE(TestSupport::MakePipe(folder, QStringLiteral("Pipe.rbf")).isEmpty());
    ASSERT_FALSE(TestSupport::MakeEndlessLink(folder, QStringLiteral("Zero.srec")).isEmpty());
    ASSERT_FALSE(TestSupport::MakeEndlessLink(folder, QStringLiteral("Zero.rbf")).isEmpty());
    ASSERT_FALSE(TestSupport::MakeEndlessLink(folder, QStringLiteral("Bank.h03")).isEmpty());
    const struct {
        const char* name;
        const char* file;
        bool binary;
    } cases[] = {
        {"a pipe read as text", "Pipe.hex", false},
        {"a pipe read as a binary", "Pipe.rbf", true},
        {"a link to /dev/zero read as text", "Zero.srec", false},
        {"a link to /dev/zero read as a binary", "Zero.rbf", true},
        {"a bank file linked to /dev/zero", "Bank.hex", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.FilePath(QLatin1String(c.file));
        EXPECT_FALSE(c.binary ? image.ReadBinary(path) : image.ReadImage(path, 0, 0x10000, 0xFF));
        EXPECT_EQ(image.Error(), FirmwareImage::NotRegular);
        EXPECT_EQ(image.ErrorText(),
                  QStringLiteral("it is not a file but a pipe, a device or a folder"));
    }
}

TEST_F(FirmwareImageTest, ABlankLineBeforeTheEndRecordIsSkippedAndNothingAfterItIsRead)
{
    const QString path = Write("Blank.hex", HexRecord(0, 0, "\x01") + "\r\n" +
                                                HexRecord(0, 1, "\x02") + HexEnd() +
                                                HexRecord(0, 2, "\x03") + "junk\r\n");
    ASSERT_TRUE(image.ReadImage(path, 0, 0x100, 0));
    EXPECT_EQ(image.Data(), QByteArray("\x01\x02"));
}

TEST_F(FirmwareImageTest, CyacdRowsAreNumberedFromTheBaseRowAndCheckedForLength)
{
    // Header line, then rows 0x18 (base 0x1800 / 256: offset 0) and 0x19; array 1 row 0 is
    // beyond the window.
    const QString path =
        Write("Spectrometer.CYACD", "1E9602AA0000\r\n" + CyacdRow(0, 0x18, 288, '\x11') +
                                        CyacdRow(0, 0x19, 288, '\x22') +
                                        CyacdRow(1, 0x00, 288, '\x33'));
    ASSERT_TRUE(image.ReadImage(path, 0x1800, 2 * 288, 0xFF));
    ASSERT_EQ(image.Data().size(), 2 * 288);
    EXPECT_EQ(image.Data().left(288), QByteArray(288, '\x11'));
    EXPECT_EQ(image.Data().mid(288), QByteArray(288, '\x22'));

    const QString shortRow = Write("Short.cyacd", "hdr\r\n" + CyacdRow(0, 0, 256, '\x11'));
    EXPECT_FALSE(image.ReadImage(shortRow, 0, 0x1000, 0xFF));
    EXPECT_EQ(image.Error(), FirmwareImage::Malformed);

    // A .cyacd file still ends at a blank line and needs no end record.
    const QString blank = Write("Blank.cyacd", "hdr\r\n" + CyacdRow(0, 0, 288, '\x44') +
                                                   "\r\n" + CyacdRow(0, 1, 288, '\x55'));
    ASSERT_TRUE(image.ReadImage(blank, 0, 0x1000, 0xFF));
    EXPECT_EQ(image.Data(), QByteArray(288, '\x44'));
}

TEST_F(FirmwareImageTest, AVersionHeaderIsSkippedInTextAndBinaryFiles)
{
    const QString text = Write("Hdr.hex", "Version-0102\r\n" + HexRecord(0, 0, "\x07") + HexEnd());
    ASSERT_TRUE(image.ReadImage(text, 0, 0x10, 0));
    EXPECT_EQ(image.Data(), QByteArray("\x07"));

    QByteArray payload(100, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    const QString binary = Write("AS7262.bin", "Version-0102\r\n" + payload);
    ASSERT_TRUE(image.ReadBinary(binary));
    EXPECT_EQ(image.Data(), payload);
    EXPECT_EQ(image.BankFlags(), 0);

    const QString bare = Write("Bare.rbf", payload);
    ASSERT_TRUE(image.ReadBinary(bare));
    EXPECT_EQ(image.Data(), payload);

    EXPECT_FALSE(image.ReadBinary(folder.FilePath("none.bin")));
    EXPECT_EQ(image.Error(), FirmwareImage::FileMissing);
}

TEST_F(FirmwareImageTest, NamesAreFoundWithoutRegardToCase)
{
    Write("Gemmat.s19", SRecord(1, 0, "\x42") + SRecord(9, 0, {}));
    ASSERT_TRUE(image.ReadImage(folder.FilePath("Gemmat.S19"), 0, 0x10, 0));
    EXPECT_EQ(image.Data(), QByteArray("\x42"));
}

// A 64 KB bank file: the common area 0-0xBFFF and the bank's own 0xC000-0xFFFF.
QByteArray BankFile(char common, char own)
{
    QByteArray text;
    text += HexRecord(0, 0x0000, QByteArray(4, common));
    text += HexRecord(0, 0xBFFC, QByteArray(4, common));
    text += HexRecord(0, 0xC000, QByteArray(4, own));
    return text + HexEnd();
}

TEST_F(FirmwareImageTest, BankedFilesFillTheirBanksBehindTheCommonArea)
{
    Write("Tavrel.h03", BankFile('\x01', '\x33'));
    Write("Tavrel.h05", BankFile('\x01', '\x55'));
    ASSERT_TRUE(image.ReadImage(folder.FilePath("Tavrel.hex"), 0, 0x20000, 0xEE));
    EXPECT_EQ(image.BankFlags(), 0x2F);
    ASSERT_EQ(image.Data().size(), 0x18000);
    EXPECT_EQ(image.Data().left(4), QByteArray(4, '\x01'));
    EXPECT_EQ(image.Data().at(0x4), '\0');
    EXPECT_EQ(image.Data().mid(0xC000, 4), QByteArray(4, '\x33'));
    EXPECT_EQ(image.Data().mid(0x10000, 0x4000), QByteArray(0x4000, '\xEE'));
    EXPECT_EQ(image.Data().mid(0x14000, 4), QByteArray(4, '\x55'));
    EXPECT_EQ(image.Error(), FirmwareImage::NoError);
}

TEST_F(FirmwareImageTest, BankedFilesNeedBankThreeAndOneCommonArea)
{
    Write("NoThree.h04", BankFile('\x01', '\x44'));
    EXPECT_FALSE(image.ReadImage(folder.FilePath("NoThree.hex"), 0, 0x20000, 0));
    EXPECT_EQ(image.Error(), FirmwareImage::FileMissing);

    Write("Split.h03", BankFile('\x01', '\x33'));
    Write("Split.h04", BankFile('\x02', '\x44'));
    EXPECT_FALSE(image.ReadImage(folder.FilePath("Split.hex"), 0, 0x20000, 0));
    EXPECT_EQ(image.Error(), FirmwareImage::BanksDisagree);

    Write("Broken.h03", BankFile('\x01', '\x33'));
    Write("Broken.h04", "not a record\r\n");
    EXPECT_FALSE(image.ReadImage(folder.FilePath("Broken.hex"), 0, 0x20000, 0));
    EXPECT_EQ(image.Error(), FirmwareImage::Malformed);
}

TEST_F(FirmwareImageTest, TheTextReaderNeverWritesBeyondTheCallersBuffer)
{
    // A window larger than the buffer the caller sized: records past the buffer are dropped.
    QBuffer file;
    file.setData(HexRecord(0, 0, "\x01") + HexRecord(0, 0x20, "\x02") + HexEnd());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray data(0x10, '\xFF');
    ASSERT_TRUE(image.ReadTextImage(file, false, data, 0, 0x1000));
    EXPECT_EQ(data, QByteArray("\x01"));
}

} // namespace
