// The firmware table and versions.txt: parsing, options of this platform, first line wins,
// names matched without case, and version comparison.
#include "firmware/firmware_table.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace {

qint32 V(int major, int minor)
{
    return qint32(major << 16 | minor);
}

void Read(FirmwareTable& table, const QByteArray& text)
{
    QBuffer file;
    file.setData(text);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    table.ReadRequiredVersions(file);
}

TEST(FirmwareTableTest, TheTableHoldsEachIdOnceInSearchOrder)
{
    FirmwareTable table;
    ASSERT_EQ(table.Rows().size(), 59);
    QSet<int> ids;
    for (const FirmwareTableEntry& row : table.Rows())
        EXPECT_FALSE(ids.contains(row.firmwareId)) << row.firmwareId;
    for (const FirmwareTableEntry& row : table.Rows())
        ids.insert(row.firmwareId);
    EXPECT_EQ(table.Rows().first().imageFile, QStringLiteral("Tavrel.hex"));
    EXPECT_EQ(table.Rows().last().imageFile, QStringLiteral("BleBridge.hex"));
    ASSERT_NE(table.Find(1029), nullptr);
    EXPECT_EQ(table.Find(1029)->imageFile, QStringLiteral("Rolvex.hex"));
    EXPECT_EQ(table.Find(1029)->displayKey, QStringLiteral("RolvexFirmware"));
    EXPECT_EQ(table.Find(26)->imageFile, QStringLiteral("Spectrometer.cyacd"));
    EXPECT_EQ(table.Find(21), nullptr);
}

TEST(FirmwareTableTest, VersionsFileSetsRequiredAndAcceptFromVersions)
{
    FirmwareTable table;
    Read(table, "# shipped versions\n"
                "Tavrel.hex 2.10 -opt-windows:2.05\n"
                "TAVREL.HEX 9.9\n"
                "Trovix.hex\t3 -opt-osx:3.0   # the old one\r\n"
                "Gemmat.S19 v4.2 -opt-all:1.1 -opt-nochrome:1.2 -opt-chrome:1.3\n"
                "Spectrometer.cyacd\n"
                "spectrometer.CYACD 1.2 -OPT-WINDOWS:1.1\n");
    const struct {
        int id;
        qint32 required;
        qint32 acceptFrom;
    } cases[] = {
        {1, V(2, 10), V(2, 5)},  // -opt-windows applies here; "2.05" reads 2.5
        {4, V(3, 0), 0},         // "3" is 3.0; -opt-osx is ignored
        {7, V(0, 2), V(1, 2)},   // a letter before the major gives 0; later options win
        {26, V(1, 2), 0},        // a line of one part is ignored; prefixes are case-sensitive
        {17, V(1, 0), 0},        // the datasheets' 1.0 is built in
        {8, 0, 0},
    };
    for (const auto& c : cases) {
        const FirmwareTableEntry* row = table.Find(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->requiredVersion, c.required) << c.id;
        EXPECT_EQ(row->acceptFromVersion, c.acceptFrom) << c.id;
    }

    // The file is read once: a second read changes nothing.
    Read(table, "Tavrel.hex 7.0\n");
    EXPECT_EQ(table.Find(1)->requiredVersion, V(2, 10));
}

TEST(FirmwareTableTest, AMissingFileLeavesOnlyTheBuiltInDatasheetVersion)
{
    FirmwareTable table;
    table.ReadRequiredVersions(QStringLiteral("/nonexistent-folder/"));
    for (const FirmwareTableEntry& row : table.Rows()) {
        EXPECT_EQ(row.requiredVersion, row.firmwareId == 17 ? V(1, 0) : 0) << row.firmwareId;
        EXPECT_EQ(row.acceptFromVersion, 0);
    }
}

// A versions.txt that is a pipe or a link to /dev/zero is not opened: read when the program
// starts, it would hold the start for ever. The table keeps its built-in versions.
TEST(FirmwareTableTest, AVersionsFileThatIsNoFileIsNotRead)
{
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a link to /dev/zero");
        TestSupport::TempFolder folder;
        const QString path =
            pipe ? TestSupport::MakePipe(folder, QStringLiteral("versions.txt"))
                 : TestSupport::MakeEndlessLink(folder, QStringLiteral("versions.txt"));
        ASSERT_FALSE(path.isEmpty());
        FirmwareTable table;
        table.ReadRequiredVersions(folder.Path() + QLatin1Char('/'));
        EXPECT_EQ(table.Find(1)->requiredVersion, 0);
        EXPECT_EQ(table.Find(17)->requiredVersion, V(1, 0));
    }
}

TEST(FirmwareTableTest, LongLinesAreReadInPiecesOf255Bytes)
{
    FirmwareTable table;
    // The version is beyond the first 255 bytes: the first piece has one part only.
    Read(table, "Tavrel.hex" + QByteArray(300, ' ') + "4.4\n");
    EXPECT_EQ(table.Find(1)->requiredVersion, 0);
}

// A versions file far larger than any is refused whole: nothing of it is taken.
TEST(FirmwareTableTest, AVersionsFileFarLargerThanAnyIsNotRead)
{
    FirmwareTable table;
    const QByteArray line = "Tavrel.hex 4.4\n";
    QByteArray text = line;
    while (text.size() <= FirmwareTable::LargestVersionsFile)
        text += "# " + QByteArray(200, 'x') + "\n";
    Read(table, text);
    EXPECT_EQ(table.Find(1)->requiredVersion, 0);
    Read(table, line);
    EXPECT_EQ(table.Find(1)->requiredVersion, V(4, 4));
}

TEST(FirmwareVersionTest, ParsingSplittingAndComparing)
{
    const struct {
        const char* text;
        qint32 parsed;
    } parses[] = {{"2.10", V(2, 10)}, {"2.05", V(2, 5)}, {"2.5.1", V(2, 0)},
                  {"3", V(3, 0)},     {"x3.1", V(0, 1)}, {"-opt-windows:1.7", V(1, 7)},
                  {":1.7", V(0, 7)},  {".5", V(0, 0)},   {"", 0}};
    for (const auto& p : parses)
        EXPECT_EQ(ParseFirmwareVersion(QString::fromLatin1(p.text)), p.parsed) << p.text;

    EXPECT_EQ(SplitVersion(QStringLiteral("1.9")), (FirmwareVersion4{1, 9, 0, 0}));
    EXPECT_EQ(SplitVersion(QStringLiteral("1..x.4.5")), (FirmwareVersion4{1, 0, 0, 4}));
    EXPECT_EQ(CompareVersionText({1, 10, 0, 0}, QStringLiteral("1.9")), 1);
    EXPECT_EQ(CompareVersionText({1, 9, 0, 0}, QStringLiteral("1.9")), 0);
    EXPECT_EQ(CompareVersionText({1, 99, 0, 0}, QStringLiteral("2.0")), -1);
    EXPECT_EQ(CompareVersions({1, 0, 0, 1}, {1, 0, 0, 0}), 1);
    EXPECT_EQ(TableVersion(V(2, 10)), (FirmwareVersion4{2, 10, 0, 0}));
}

} // namespace
