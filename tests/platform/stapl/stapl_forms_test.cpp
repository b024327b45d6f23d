// Array data in the forms the files write it: JESD71's '#' binary, '$' hex and '@' compressed
// data (digits counted from the right, compressed offsets sized over 8191 bytes), the older Jam
// files' keywords BIN and HEX (digits counted from the left) and ACA (offsets sized over 8192
// bytes), RLC, which both read alike, and INTEGER lists (the last value element 0), with the
// labels and comments a file may put among them. Each array is small and encoded by hand; the
// elements it must hold are stated element 0 first.
#include "platform/devices/simulated_jtag_tap.h"
#include "platform/stapl/stapl_player.h"
#include "tests/platform/stapl/aca_writer.h"
#include "tests/platform/stapl/tap_port.h"
#include "tests/support/temp_folder.h"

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
    int JtagIo(int, int, int) override
    {
        ++clocks;
        return 0;
    }
    void JtagScan(int count, const unsigned char*, const unsigned char*, unsigned char*) override
    {
        clocks += count;
    }

    QStringList printed;
    qint64 clocks = 0;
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
    // A list gives every element: one too short or too long is refused, whether the size is
    // written as a number or known only when the declaration runs.
    for (const QByteArray& file :
         {InDataBlock("INTEGER T[4] = 10, 20;", print),
          StaplTestSupport::OneProcedure("INTEGER N = 4; INTEGER T[N] = 10, 20, 30;\n" + print),
          StaplTestSupport::OneProcedure("INTEGER T[3] = 10, 20, 30, 40;\n" + print)}) {
        SCOPED_TRACE(file.constData());
        PrintOnlyPort port;
        EXPECT_EQ(port.Run(file, QStringLiteral("RUN")), Stapl::IndexOutOfRange);
        EXPECT_TRUE(port.LastError().contains(QLatin1String("values for"))) << qPrintable(port.LastError());
        EXPECT_TRUE(port.printed.isEmpty());
    }
}

QByteArray WithCrc(const QByteArray& body)
{
    const quint16 crc = Stapl::FileCrc(body.constData(), body.size());
    return body + "CRC " + QByteArray::number(crc, 16).rightJustified(4, '0').toUpper() + ";\n";
}

// Files as a review of the player wrote them, each with its CRC, and what JESD71 makes of them,
// played against the simulated part (IDCODE 0A5A50DD): the lines they print, or the error that
// refuses them. A file is refused before its first TCK cycle, and the check the update
// procedures make before they touch the device answers as the run does: it finds every error a
// run could meet from the file's text alone. Where a value is read from an array, a range is a
// number read from its first index (the most significant bit) to its second, as are '#' and '$'
// literals; INT and BOOL turn an array into a number and back, and CEIL and FLOOR round a
// quotient, LOG2 or SQRT their way. A scan's range runs from its highest index down, its second
// index the first bit shifted; one written lowest index first is refused, not turned round.
// Errors that depend on values known only as the file runs end it there, and the check passes.
TEST(StaplForms, FilesReadAsJesd71ReadsThem)
{
    const QByteArray run = "ACTION RUN = P1;\nPROCEDURE P1;\n";
    const QString idcode = QString::number(0x0A5A50DD, 2).rightJustified(32, QLatin1Char('0'));
    // Run from its top, with no ACTION: a Jam 1 file, refused with a word.
    const QByteArray jam1 = "BOOLEAN A[8] = BIN 10110001;\nIRSCAN 10, HEX 2F2;\nPRINT A[];\nEXIT 0;\n";
    const struct {
        const char* name;
        QByteArray file;
        const char* action;
        int code;
        QStringList printed;
    } cases[] = {
        // A procedure's declarations see its own variables declared before them.
        {"a local initialised from a local",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "INTEGER I = 3;\n"
         "INTEGER J = I * 2;\n"
         "PRINT J;\n"
         "ENDPROC;\n"
         "CRC 6C27;\n",
         "RUN", 0, {QStringLiteral("6")}},
        {"a local array sized by a local",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "INTEGER N = 8;\n"
         "BOOLEAN B[N] = $FF;\n"
         "PRINT B[];\n"
         "ENDPROC;\n"
         "CRC 27C0;\n",
         "RUN", 0, {QStringLiteral("11111111")}},
        {"a declaration after a loop over locals",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "INTEGER I;\n"
         "INTEGER S = 0;\n"
         "FOR I = 0 TO 3;\n"
         "LET S = S + I;\n"
         "NEXT I;\n"
         "INTEGER T = S;\n"
         "PRINT T;\n"
         "ENDPROC;\n"
         "CRC AB13;\n",
         "RUN", 0, {QStringLiteral("6")}},
        {"a local initialised from a local after the part was erased",
         "ACTION PROGRAM = ERASE_PART, PROGRAM_PART;\n"
         "PROCEDURE ERASE_PART;\n"
         "  IRSCAN 10, $2F2;\n"
         "  WAIT IDLE, 100 CYCLES, 1000 USEC, IDLE;\n"
         "  PRINT \"erased\";\n"
         "ENDPROC;\n"
         "PROCEDURE PROGRAM_PART;\n"
         "  INTEGER ROWS = 4;\n"
         "  INTEGER WORDS = ROWS * 2;\n"
         "  PRINT \"programming \", WORDS, \" words\";\n"
         "ENDPROC;\n"
         "CRC 0F2C;\n",
         "PROGRAM", 0, {QStringLiteral("erased"), QStringLiteral("programming 8 words")}},
        {"a local sized and initialised from a data block it uses",
         WithCrc("ACTION RUN = P1;\nDATA D1;\nINTEGER N = 8;\nENDDATA;\nPROCEDURE P1 USES D1;\n"
                 "  BOOLEAN B[N] = $F0;\n  INTEGER M = N + 1;\n  PRINT B[], \" \", M;\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("11110000 9")}},
        // The CRC leaves every carriage return out: the same text with DOS line ends has the
        // same CRC, and one counted over the carriage returns is wrong.
        {"DOS line ends under the CRC of the text",
         "ACTION RUN = P1;\r\n"
         "PROCEDURE P1;\r\n"
         "PRINT \"ran\";\r\n"
         "ENDPROC;\r\n"
         "CRC 464A;\r\n",
         "RUN", 0, {QStringLiteral("ran")}},
        {"DOS line ends under a CRC counting the carriage returns",
         "ACTION RUN = P1;\r\n"
         "PROCEDURE P1;\r\n"
         "PRINT \"ran\";\r\n"
         "ENDPROC;\r\n"
         "CRC 708F;\r\n",
         "RUN", Stapl::CrcMismatch, {}},
        {"Unix line ends under the same CRC",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "PRINT \"ran\";\n"
         "ENDPROC;\n"
         "CRC 464A;\n",
         "RUN", 0, {QStringLiteral("ran")}},
        // A Boolean array's data is digits or another array's elements, never numbers.
        {"a Boolean array from a number",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "BOOLEAN B[8] = 165;\n"
         "PRINT B[];\n"
         "ENDPROC;\n"
         "CRC 7C33;\n",
         "RUN", Stapl::TypeMismatch, {}},
        {"a Boolean array from a list",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "BOOLEAN B[4] = 1, 0, 0, 0;\n"
         "PRINT B[];\n"
         "ENDPROC;\n"
         "CRC 5D00;\n",
         "RUN", Stapl::TypeMismatch, {}},
        {"a Boolean array from another", WithCrc(run + "BOOLEAN A[8] = $B1;\nBOOLEAN B[8] = A[];\nPRINT B[];\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("10110001")}},
        // A range keeps its direction: A[0..7] is A turned round.
        {"ranges compared",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "BOOLEAN A[8] = $B1;\n"
         "BOOLEAN B[8] = $8D;\n"
         "IF A[7..0] == B[0..7] THEN PRINT \"same\";\n"
         "IF A[7..0] != B[0..7] THEN PRINT \"differ\";\n"
         "ENDPROC;\n"
         "CRC 3826;\n",
         "RUN", 0, {QStringLiteral("same")}},
        {"ranges stored", WithCrc(run + "BOOLEAN A[8] = $B1;\nBOOLEAN B[8];\nLET B[] = A[7..0];\n"
                                        "PRINT B[];\nLET B[7..0] = A[0..7];\nPRINT B[];\n"
                                        "LET B[0..7] = A[0..7];\nPRINT B[];\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("10110001"), QStringLiteral("10001101"), QStringLiteral("10110001")}},
        {"ranges where a number belongs",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "BOOLEAN A[8] = $B1;\n"
         "INTEGER V;\n"
         "LET V = A[7..0];\n"
         "PRINT V;\n"
         "LET V = A[0..7];\n"
         "PRINT V;\n"
         "LET V = A[7..4];\n"
         "PRINT V;\n"
         "ENDPROC;\n"
         "CRC 05B4;\n",
         "RUN", 0, {QStringLiteral("177"), QStringLiteral("141"), QStringLiteral("11")}},
        {"digit literals where a number belongs",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "INTEGER I = $1F;\n"
         "INTEGER J = #0101;\n"
         "PRINT I, \" \", J;\n"
         "LET I = $10 + 1;\n"
         "PRINT I;\n"
         "ENDPROC;\n"
         "CRC 03B0;\n",
         "RUN", 0, {QStringLiteral("31 5"), QStringLiteral("17")}},
        {"INT of a range",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "BOOLEAN A[8] = $B1;\n"
         "PRINT INT(A[7..0]);\n"
         "ENDPROC;\n"
         "CRC B83B;\n",
         "RUN", 0, {QStringLiteral("177")}},
        {"CEIL and FLOOR",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "PRINT CEIL(7/2), \" \", FLOOR(LOG2(5)), \" \", LOG2(5);\n"
         "ENDPROC;\n"
         "CRC CCBD;\n",
         "RUN", 0, {QStringLiteral("4 2 3")}},
        {"CEIL and FLOOR of negative quotients and of roots",
         WithCrc(run + "PRINT CEIL(-7/2), \" \", FLOOR(-7/2), \" \", -7/2, \" \", FLOOR(7/-2), \" \", "
                       "CEIL(SQRT(10)), \" \", SQRT(10), \" \", CEIL(SQRT(9)), \" \", FLOOR(LOG2(8)), \" \", "
                       "CEIL(6/3), \" \", FLOOR(5);\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("-3 -4 -3 -4 4 3 3 3 2 5")}},
        {"BOOL as scan data",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "IRSCAN 10, $3FF;\n"
         "DRSCAN 1, BOOL(1);\n"
         "PRINT \"ok\";\n"
         "ENDPROC;\n"
         "CRC 4663;\n",
         "RUN", 0, {QStringLiteral("ok")}},
        {"BOOL and INT", WithCrc(run + "BOOLEAN A[32] = BOOL(-2);\nPRINT A[3..0], \" \", INT(A[]), \" \", INT(BOOL(77));\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("1110 -2 77")}},
        // A procedure sees the data blocks it names in USES, and no others.
        {"a data block's variable without USES",
         "ACTION RUN = P1;\n"
         "DATA D1;\n"
         "INTEGER K = 5;\n"
         "ENDDATA;\n"
         "PROCEDURE P1;\n"
         "  PRINT K;\n"
         "ENDPROC;\n"
         "CRC 2DEC;\n",
         "RUN", Stapl::UndefinedName, {}},
        {"data blocks named in each procedure's USES",
         WithCrc("ACTION RUN = P1;\nDATA D1;\nINTEGER K = 5;\nBOOLEAN Q[8] = $3C;\nENDDATA;\n"
                 "PROCEDURE P3 USES D1;\n  LET K = K + 100;\nENDPROC;\n"
                 "PROCEDURE P2 USES P3, D1;\n  CALL P3;\n  PRINT \"P2 K=\", K, \" Q=\", Q[];\nENDPROC;\n"
                 "PROCEDURE P1 USES P2;\n  CALL P2;\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("P2 K=105 Q=00111100")}},
        {"an integer list shorter than its array",
         "ACTION RUN = P1;\n"
         "PROCEDURE P1;\n"
         "INTEGER T[6] = 10, 20, 30, 40;\n"
         "PRINT T[0], \" \", T[3], \" \", T[5];\n"
         "ENDPROC;\n"
         "CRC C1DE;\n",
         "RUN", Stapl::IndexOutOfRange, {}},
        // Scans read and store a range from its second index up: X[35..4] takes the IDCODE's
        // first bit (its lowest) into X[4].
        {"a capture into a range", WithCrc(run + "BOOLEAN X[40];\nIRSCAN 10, $006;\n"
                                                  "DRSCAN 32, $00000000, CAPTURE X[35..4];\nPRINT X[];\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("0000") + idcode + QStringLiteral("0000")}},
        {"a compare with a range", WithCrc(run + "BOOLEAN E[40] = $00A5A50DD0;\nBOOLEAN R;\nIRSCAN 10, $006;\n"
                                                  "DRSCAN 32, $00000000, COMPARE E[35..4], $FFFFFFFF, R;\n"
                                                  "PRINT R;\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("1")}},
        {"a capture into a range written lowest index first",
         WithCrc(run + "BOOLEAN X[40];\nIRSCAN 10, $006;\nDRSCAN 32, $00000000, CAPTURE X[4..35];\nENDPROC;\n"),
         "RUN", Stapl::IndexOutOfRange, {}},
        {"a compare with a range written lowest index first",
         WithCrc(run + "BOOLEAN E[40] = $00A5A50DD0;\nBOOLEAN R;\nIRSCAN 10, $006;\n"
                       "DRSCAN 32, $00000000, COMPARE E[4..35], $FFFFFFFF, R;\nENDPROC;\n"),
         "RUN", Stapl::IndexOutOfRange, {}},
        {"scan data from a range written lowest index first",
         WithCrc(run + "BOOLEAN A[16] = $ABCD;\nIRSCAN 10, $3FF;\nDRSCAN 8, A[4..11];\nENDPROC;\n"),
         "RUN", Stapl::IndexOutOfRange, {}},
        {"scan data from ranges written lowest index first in a loop",
         WithCrc(run + "BOOLEAN A[16] = $ABCD;\nINTEGER I;\nIRSCAN 10, $3FF;\n"
                       "FOR I = 0 TO 1;\nDRSCAN 8, A[I * 8 .. I * 8 + 7];\nNEXT I;\nENDPROC;\n"),
         "RUN", Stapl::IndexOutOfRange, {}},
        {"a capture of 32 bits into 8 elements",
         WithCrc(run + "BOOLEAN X[8];\nIRSCAN 10, $006;\nDRSCAN 32, $00000000, CAPTURE X[];\nENDPROC;\n"),
         "RUN", Stapl::IndexOutOfRange, {}},
        {"a compare with a range longer than the scan",
         WithCrc(run + "BOOLEAN E[40];\nBOOLEAN R;\nIRSCAN 10, $006;\n"
                       "DRSCAN 32, $00000000, COMPARE E[39..0], $FFFFFFFF, R;\nENDPROC;\n"),
         "RUN", Stapl::IndexOutOfRange, {}},
        // A data scan that starts where the last one paused goes on shifting the register,
        // without capturing it again: the bypass register still holds the first scan's last bit.
        {"a data scan that starts in Pause-DR",
         WithCrc(run + "BOOLEAN X[4];\nDRSTOP DRPAUSE;\nIRSCAN 10, $3FF;\nDRSCAN 4, #1011;\n"
                       "DRSCAN 4, #0110, CAPTURE X[];\nPRINT X[];\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("1101")}},
        // FOR runs its body before NEXT tests the variable, which steps on only while short of
        // the end value: 0, 2, 4 and 6 for 0 TO 5 STEP 2, once for 5 TO 3.
        {"FOR and NEXT",
         WithCrc(run + "INTEGER I;\nINTEGER N = 0;\nFOR I = 0 TO 5 STEP 2;\nLET N = N + 1;\nNEXT I;\n"
                       "PRINT N, \" \", I;\nLET N = 0;\nFOR I = 5 TO 3;\nLET N = N + 1;\nNEXT I;\n"
                       "PRINT N, \" \", I;\nLET N = 0;\nFOR I = 3 TO 0 STEP -1;\nLET N = N + 1;\nNEXT I;\n"
                       "PRINT N, \" \", I;\nBOOLEAN B;\nLET N = 0;\nFOR B = 0 TO 1;\nLET N = N + 1;\nNEXT B;\n"
                       "PRINT N, \" \", B;\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("4 6"), QStringLiteral("1 5"), QStringLiteral("4 0"), QStringLiteral("2 1")}},
        {"CHR$ in PRINT",
         WithCrc(run + "PRINT \"A\", CHR$(66), CHR$(67 + 1), \"E\";\nENDPROC;\n"), "RUN", 0,
         {QStringLiteral("ABDE")}},
        {"assignments without LET",
         WithCrc(run + "INTEGER X;\nBOOLEAN B[4];\nX = 5;\nB[2] = 1;\nIF X == 5 THEN B[0] = 1;\n"
                       "PRINT X, \" \", B[];\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("5 0101")}},
        {"CHR$ outside PRINT", WithCrc(run + "INTEGER C = CHR$(66);\nENDPROC;\n"), "RUN",
         Stapl::SyntaxError, {}},
        {"the least 32-bit number",
         WithCrc(run + "INTEGER M = -2147483648;\nPRINT M, \" \", M + 1, \" \", -2147483647 - 1 == M;\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("-2147483648 -2147483647 1")}},
        {"a number below the least", WithCrc(run + "INTEGER M = -2147483649;\nENDPROC;\n"), "RUN",
         Stapl::SyntaxError, {}},
        {"an addition past 32 bits",
         WithCrc(run + "INTEGER A = 2147483647;\nINTEGER B;\nIRSCAN 10, $3FF;\nLET B = A + 1;\nENDPROC;\n"),
         "RUN", Stapl::IntegerOverflow, {}},
        {"ABS of the least number", WithCrc(run + "PRINT ABS(-2147483647 - 1);\nENDPROC;\n"), "RUN",
         Stapl::IntegerOverflow, {}},
        // A procedure calls those its USES names, and itself.
        {"a call outside USES",
         WithCrc("ACTION RUN = P1;\nPROCEDURE P2;\nPRINT \"in P2\";\nENDPROC;\n"
                 "PROCEDURE P1;\nCALL P2;\nENDPROC;\n"),
         "RUN", Stapl::UndefinedName, {}},
        // An array declared again on each pass of a loop replaces the one before: a hundred
        // passes of 200,000 elements hold 200,000 at a time.
        {"an array declared in a loop",
         WithCrc(run + "INTEGER I;\nFOR I = 1 TO 100;\nBOOLEAN A[200000];\nLET A[0] = 1;\nNEXT I;\n"
                       "PRINT \"done\";\nENDPROC;\n"),
         "RUN", 0, {QStringLiteral("done")}},
        {"a CRC of three hex digits", run + "PRINT \"ran\";\nENDPROC;\nCRC 64A;\n", "RUN",
         Stapl::SyntaxError, {}},
        {"a CRC split in two", run + "PRINT \"ran\";\nENDPROC;\nCRC 46 4A;\n", "RUN",
         Stapl::SyntaxError, {}},
        {"a Jam 1 file", jam1, "RUN", Stapl::SyntaxError, {}},
        {"a file without an ACTION", "PROCEDURE P1;\nPRINT \"ran\";\nENDPROC;\n", "RUN",
         Stapl::UnknownAction, {}},
    };
    TestSupport::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::SimulatedJtagTap tap(8);
        StaplTestSupport::TapPort port(tap);
        EXPECT_EQ(port.Run(c.file, QLatin1String(c.action)), c.code) << qPrintable(port.LastError());
        EXPECT_EQ(port.printed, c.printed);
        if (c.code != 0) {
            EXPECT_FALSE(port.LastError().isEmpty());
            EXPECT_EQ(tap.Clocks(), 0);
        }
        ASSERT_TRUE(folder.Write(QStringLiteral("part.jam"), c.file));
        StaplTestSupport::TapPort checker(tap);
        EXPECT_EQ(checker.CheckFile(folder.FilePath(QStringLiteral("part.jam")),
                                    {QLatin1String(c.action)}),
                  c.code)
            << qPrintable(checker.LastError());
        EXPECT_EQ(checker.ios + checker.scans, 0);
    }
    {
        Platform::SimulatedJtagTap tap(8);
        StaplTestSupport::TapPort port(tap);
        port.Run(jam1, QStringLiteral("RUN"));
        EXPECT_TRUE(port.LastError().contains(QLatin1String("Jam 1"))) << qPrintable(port.LastError());
    }

    // Met only as the file runs: values stored as it goes. The check passes; the run ends with
    // the error at the statement, after the scans before it.
    const struct {
        const char* name;
        QByteArray file;
        int code;
    } atRun[] = {
        {"a range written lowest index first, its ends stored as the file runs",
         WithCrc(run + "BOOLEAN A[16] = $ABCD;\nINTEGER J = 0;\nINTEGER K = 7;\nLET J = J;\nLET K = K;\n"
                       "IRSCAN 10, $3FF;\nDRSCAN 8, A[J..K];\nENDPROC;\n"),
         Stapl::IndexOutOfRange},
        {"a product past 32 bits of a stored value",
         WithCrc(run + "INTEGER A = 65536;\nLET A = A;\nIRSCAN 10, $3FF;\nPRINT A * A;\nENDPROC;\n"),
         Stapl::IntegerOverflow},
        {"a capture into an array sized as the file runs",
         WithCrc(run + "INTEGER N = 8;\nLET N = N;\nBOOLEAN X[N];\nIRSCAN 10, $006;\n"
                       "DRSCAN 32, $00000000, CAPTURE X[];\nENDPROC;\n"),
         Stapl::IndexOutOfRange},
    };
    for (const auto& c : atRun) {
        SCOPED_TRACE(c.name);
        Platform::SimulatedJtagTap tap(8);
        StaplTestSupport::TapPort port(tap);
        EXPECT_EQ(port.Run(c.file, QStringLiteral("RUN")), c.code) << qPrintable(port.LastError());
        // The words name the statement.
        EXPECT_TRUE(port.LastError().startsWith(QLatin1String("line "))) << qPrintable(port.LastError());
        EXPECT_GT(tap.Clocks(), 0);
        ASSERT_TRUE(folder.Write(QStringLiteral("part.jam"), c.file));
        StaplTestSupport::TapPort checker(tap);
        EXPECT_EQ(checker.CheckFile(folder.FilePath(QStringLiteral("part.jam")), {QStringLiteral("RUN")}),
                  Stapl::Success)
            << qPrintable(checker.LastError());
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
