// Array data in the forms the files write it: JESD71's '#' binary, '$' hex and '@' compressed
// data (digits counted from the right, compressed offsets sized over 8191 bytes), the older Jam
// files' keywords BIN and HEX (digits counted from the left) and ACA (offsets sized over 8192
// bytes), RLC, which both read alike, and INTEGER lists (the last value element 0), with the
// labels and comments a file may put among them. Each array is small and encoded by hand; the
// elements it must hold are stated element 0 first.
#include "platform/stapl/stapl_player.h"
#include "tests/platform/stapl/aca_writer.h"
#include "tests/platform/stapl/tap_port.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

namespace StaplFormsTests {

// A port without a part behind it: the files here only declare and print.
class PrintOnlyPort : public CJAM {
public:
    PrintOnlyPort()
    {
        SetSleeper([](qint64) {});
        SetPrinter([this](const QString& line) { printed.append(line); });
    }
    int JtagIo(int, int, int) override { return 0; }
    void JtagScan(int, const unsigned char*, const unsigned char*, unsigned char*) override {}

    QStringList printed;
};

// PRINT writes an array's elements from its last to element 0: turned round, element 0 first.
QString ElementZeroFirst(const QString& printed)
{
    QString elements = printed;
    std::reverse(elements.begin(), elements.end());
    return elements;
}

QByteArray InDataBlock(const QByteArray& declaration, const QByteArray& print = "PRINT A[];")
{
    return "ACTION RUN = MAIN;\nDATA D;\n" + declaration + "\nENDDATA;\n"
           "PROCEDURE MAIN USES D;\n" + print + "\nENDPROC;\n";
}

QByteArray InProcedure(const QByteArray& statements)
{
    return StaplTestSupport::OneProcedure(statements + "\nPRINT A[];");
}

TEST(StaplForms, EachFormGivesTheElementsItsDigitsState)
{
    const struct {
        const char* name;
        QByteArray file;
        const char* elements; // element 0 first
    } cases[] = {
        {"JESD71 binary: the right-most digit is element 0",
         InDataBlock("BOOLEAN A[10] = #0011010111;"), "1110101100"},
        // '5' (0101) holds elements 0-3, 'A' (1010) 4-7, '3' (0011) 8 and 9, each digit's
        // lowest bit first.
        {"JESD71 hex: the right-most digit holds elements 0-3",
         InDataBlock("BOOLEAN A[10] = $3A5;"), "1010010111"},
        {"older binary: the left-most digit is element 0",
         InDataBlock("BOOLEAN A[10] = BIN 0011010111;"), "0011010111"},
        // '3' holds elements 0-3, 'A' 4-7, the two lowest bits of '5' 8 and 9.
        {"older hex: the left-most digit holds elements 0-3",
         InDataBlock("BOOLEAN A[10] = HEX 3A5;"), "1100010110"},
        // The characters' six bits each, lowest first: a 32-bit count of 3 bytes, then a 0 (a
        // literal item) and the bytes 18, 24 and 00; element i is bit i % 8 of byte i / 8.
        {"JESD71 compressed data", InDataBlock("BOOLEAN A[20] = @3000003I00;"),
         "00011000001001000000"},
        {"the older keyword for compressed data", InDataBlock("BOOLEAN A[20] = ACA 3000003I00;"),
         "00011000001001000000"},
        // 'A3' three zeros, 'I2' two ones, 'Q9' nine literal bits from 'X' (100001) and 'a'
        // (100100), lowest first, 'B06' six zeros (a count of two characters).
        {"run-length data", InDataBlock("BOOLEAN A[20] = RLC A3I2Q9XaB06;"),
         "00011100001001000000"},
        {"JESD71 hex over several lines", InDataBlock("BOOLEAN A[10] = $3\n    A 5;"),
         "1010010111"},
        {"JESD71 compressed data over several lines, its case kept",
         InDataBlock("BOOLEAN A[20] = @300\n    00 03I00;"), "00011000001001000000"},
        // 'Q3' three literal bits from 'b' (100101).
        {"a labelled run-length declaration", InProcedure("L: BOOLEAN A[8] = RLC A3I2Q3b;"),
         "00011101"},
        {"a labelled JESD71 declaration", InProcedure("L: BOOLEAN A[10] = #0011010111;"),
         "1110101100"},
        {"a literal of compressed data in a statement",
         InProcedure("BOOLEAN A[24]; LET A[] = @3000003I00;"), "000110000010010000000000"},
        {"a labelled declaration in a data block", InDataBlock("L1: BOOLEAN A[10] = #0011010111;"),
         "1110101100"},
        {"comments between the lines of hex data",
         InDataBlock("BOOLEAN A[10] = $3 ' the highest digit; two more follow\n    A5;"),
         "1010010111"},
        {"comments between the lines of compressed data",
         InDataBlock("BOOLEAN A[20] = @300 ' the byte count\n    00 03I00 ' the bytes\n;"),
         "00011000001001000000"},
        {"comments between the lines of run-length data",
         InDataBlock("BOOLEAN A[20] = RLC A3I2 ' zeros and ones\n    Q9XaB06;"),
         "00011100001001000000"},
        // The label on ENDPROC stands past the last statement: the second PRINT is skipped.
        {"a GOTO to a labelled ENDPROC",
         "ACTION RUN = MAIN;\nPROCEDURE MAIN;\nBOOLEAN A[4] = #0101;\nPRINT A[];\nGOTO DONE;\n"
         "PRINT A[];\nDONE: ENDPROC;\n",
         "1010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintOnlyPort port;
        EXPECT_EQ(port.Run(c.file, QStringLiteral("RUN")), 0) << qPrintable(port.LastError());
        EXPECT_EQ(port.printed.size(), 1);
        if (!port.printed.isEmpty()) {
            EXPECT_EQ(ElementZeroFirst(port.printed[0]), QLatin1String(c.elements));
        }
    }
}

// An INTEGER array's list of values is written as JESD71 writes its digit strings, highest
// element first: the last value listed is element 0, and a shorter list leaves the highest
// elements 0.
TEST(StaplForms, AnIntegerListGivesItsLastValueAsElementZero)
{
    const QByteArray print = "PRINT T[0], \" \", T[1], \" \", T[2], \" \", T[3];";
    const struct {
        const char* name;
        QByteArray file;
        const char* printed; // T[0] first
    } cases[] = {
        {"a full list in a data block", InDataBlock("INTEGER T[4] = 10, 20, 30, 40;", print),
         "40 30 20 10"},
        {"a shorter list", InDataBlock("INTEGER T[4] = 10, 20;", print), "20 10 0 0"},
        {"a list of expressions in a procedure",
         StaplTestSupport::OneProcedure("INTEGER T[4] = 3 * 3, -3, 1 + 1, 7;\n" + print),
         "7 2 -3 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintOnlyPort port;
        ASSERT_EQ(port.Run(c.file, QStringLiteral("RUN")), 0) << qPrintable(port.LastError());
        EXPECT_EQ(port.printed, QStringList{QLatin1String(c.printed)});
    }
}

// Compressed data that refers back across more than the window: the JESD71 form reads its
// offsets over 8191 bytes, the older keyword over 8192, and each reads what it was written for
// (the last seven bytes: 0, 1, 2, 3 copied from 8000 back, then 7, 8, 9); read under the other
// window the same characters give something else, or nothing.
TEST(StaplForms, CompressedDataReadsOffsetsOverItsFormsWindow)
{
    const struct {
        const char* name;
        const char* form;
        int offsetBits;
        bool reads;
    } cases[] = {
        {"JESD71 data", "@", 13, true},
        {"older data", "ACA ", 14, true},
        {"JESD71 data under the older keyword", "ACA ", 13, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        const QByteArray text = StaplTestSupport::AcaWriter::AfterTheWindow(c.offsetBits, bytes);
        const int elements = bytes.size() * 8;
        QString last;
        for (int i = bytes.size() - 7; i < bytes.size(); ++i)
            for (int bit = 0; bit < 8; ++bit)
                last += (quint8(bytes[i]) >> bit) & 1 ? QLatin1Char('1') : QLatin1Char('0');
        const QByteArray file = InDataBlock(
            "BOOLEAN A[" + QByteArray::number(elements) + "] = " + c.form + text + ";",
            "PRINT A[" + QByteArray::number(elements - 1) + ".." +
                QByteArray::number(elements - 56) + "];");
        PrintOnlyPort port;
        const int code = port.Run(file, QStringLiteral("RUN"));
        if (!c.reads) {
            EXPECT_TRUE(code != 0 || port.printed.size() != 1 ||
                        ElementZeroFirst(port.printed[0]) != last);
            continue;
        }
        ASSERT_EQ(code, 0) << qPrintable(port.LastError());
        ASSERT_EQ(port.printed.size(), 1);
        EXPECT_EQ(ElementZeroFirst(port.printed[0]), last);
    }
}

// Damaged JESD71 data is refused while the file is read, before anything runs.
TEST(StaplForms, DamagedArrayDataIsRefusedBeforeTheRun)
{
    const struct {
        const char* name;
        QByteArray declaration;
    } cases[] = {
        {"a binary digit that is not one", "BOOLEAN A[8] = #01012101;"},
        {"a hex digit that is not one", "BOOLEAN A[8] = $4G;"},
        {"a character outside the compressed alphabet", "BOOLEAN A[20] = @30000-03I00;"},
        {"compressed data cut short", "BOOLEAN A[20] = @3000003I;"},
        {"compressed data for another size", "BOOLEAN A[12] = @3000003I00;"},
        {"more digits than the array holds", "BOOLEAN A[4] = #000001;"},
        {"no data at all", "BOOLEAN A[4] = $;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintOnlyPort port;
        EXPECT_EQ(port.Run(InDataBlock(c.declaration), QStringLiteral("RUN")), Stapl::SyntaxError)
            << qPrintable(port.LastError());
        EXPECT_TRUE(port.printed.isEmpty());
    }
}

} // namespace StaplFormsTests
