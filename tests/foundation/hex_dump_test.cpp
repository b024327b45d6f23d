// Hex dump lines in the debug log.
#include "foundation/hex_dump.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

// Captures the debug log to check the layout of a dump: sixteen bytes per line after a hexadecimal
// offset, with 0x01 and 0x7f shown as dots.
TEST(HexDump, SeventeenBytesMakeTwoLinesWithThePartialLinePadded)
{
    const char data[] = "0123456789abcd\x01\x7f"
                        "Z";
    TestSupport::LogCapture log;
    HexDump(data, 17);

    const QString firstHex = "30 31 32 33 34 35 36 37 38 39 61 62 63 64 01 7f ";
    // Fifteen missing bytes take three spaces each, keeping the text column aligned.
    const QString secondHex = "5a " + QString(15 * 3, QLatin1Char(' '));
    const QStringList expected = {
        "0000: " + firstHex + "0123456789abcd..",
        "0010: " + secondHex + "Z" + QString(15, QLatin1Char(' ')),
    };
    EXPECT_EQ(log.Texts(QtDebugMsg), expected);
}

TEST(HexDump, WritesNothingForNoData)
{
    const char data[] = "abc";
    TestSupport::LogCapture log;
    HexDump(nullptr, 3);
    HexDump(data, 0);
    // A negative length counts as empty.
    HexDump(data, -1);
    EXPECT_TRUE(log.Texts().isEmpty());
}
