// The STAPL player over a simulated test access port: an authored programming file programs and
// verifies the part in both scan modes, the file's CRC and syntax are checked before the first
// TCK cycle, EXIT codes come back, and whatever a file asks for beyond the limits ends the run
// with an error code. Compressed images, the stack, exports, TRST and parallel vectors too.
#include "platform/devices/simulated_jtag_tap.h"
#include "platform/stapl/stapl_player.h"
#include "tests/platform/stapl/aca_writer.h"
#include "tests/platform/stapl/rlc_writer.h"
#include "tests/platform/stapl/tap_port.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <map>
#include <utility>

namespace StaplPlayerTests {

using Platform::SimulatedJtagTap;
using StaplTestSupport::OneProcedure;
using StaplTestSupport::TapPort;

// Eight 32-bit words, word 0 at the right-hand end.
const char* const kImageHex =
    "89ABCDEF01234567DEADBEEF00000000FFFF0000A5A5A5A5123456780BADF00D";

QByteArray Body(const QByteArray& idcode = "0A5A50DD")
{
    return QByteArray(
               "NOTE \"CREATOR\" \"authored for the player's tests\";\n"
               "ACTION PROGRAM \"erase, program and verify\" = CHECK_ID, ERASE_PART, PROGRAM_PART,\n"
               "    VERIFY_PART, SHOW_DEBUG OPTIONAL;\n"
               "ACTION VERIFY = CHECK_ID, VERIFY_PART;\n"
               "DATA PART_DATA;\n"
               "    INTEGER WORDS = 8;\n"
               "    BOOLEAN IMAGE[256] = $") + kImageHex + ";\n"
           "    BOOLEAN EXPECTED_ID[32] = $" + idcode + ";\n"
           "ENDDATA;\n"
           "PROCEDURE CHECK_ID USES PART_DATA;\n"
           "    BOOLEAN ID[32];\n"
           "    DRSTOP IDLE;\n"
           "    IRSTOP IRPAUSE;\n"
           "    STATE RESET IDLE;\n"
           "    IRSCAN 10, $006;\n"
           "    DRSCAN 32, $00000000, CAPTURE ID[31..0];\n"
           "    PRINT \"IDCODE \", ID[];\n"
           "    IF ID[] != EXPECTED_ID[] THEN EXIT 6;\n"
           "ENDPROC;\n"
           "PROCEDURE ERASE_PART;\n"
           "    IRSCAN 10, $2F2;\n"
           "    WAIT IDLE, 100 CYCLES, 5000 USEC;\n"
           "ENDPROC;\n"
           "PROCEDURE PROGRAM_PART USES PART_DATA;\n"
           "    INTEGER I;\n"
           "    IRSCAN 10, $203;\n"
           "    DRSCAN 16, #0000000000000000;\n"
           "    IRSCAN 10, $2F4;\n"
           "    FOR I = 0 TO WORDS - 1;\n"
           "        DRSCAN 32, IMAGE[I * 32 + 31 .. I * 32];\n"
           "        WAIT 10 USEC;\n"
           "    NEXT I;\n"
           "ENDPROC;\n"
           "PROCEDURE VERIFY_PART USES PART_DATA;\n"
           "    INTEGER I;\n"
           "    BOOLEAN SAME;\n"
           "    IRSCAN 10, $203;\n"
           "    DRSCAN 16, $0000;\n"
           "    IRSCAN 10, $205;\n"
           "    FOR I = 0 TO WORDS - 1;\n"
           "        DRSCAN 32, $FFFFFFFF, COMPARE IMAGE[I * 32 + 31 .. I * 32], $FFFFFFFF, SAME;\n"
           "        IF !SAME THEN EXIT 11;\n"
           "    NEXT I;\n"
           "ENDPROC;\n"
           "PROCEDURE SHOW_DEBUG;\n"
           "    PRINT \"never run\";\n"
           "ENDPROC;\n";
}

// The same file with the image as compressed data, split over two lines.
QByteArray AcaBody()
{
    const QByteArray hex(kImageHex);
    QByteArray bytes; // element i is bit i % 8 of byte i / 8: the right-most hex byte first
    for (int i = hex.size() - 2; i >= 0; i -= 2)
        bytes += char(hex.mid(i, 2).toUInt(nullptr, 16));
    QByteArray packed = StaplTestSupport::AcaWriter::Literals(bytes);
    packed.insert(packed.size() / 2, "\n        ");
    QByteArray body = Body();
    body.replace(QByteArray("$") + kImageHex, "ACA " + packed);
    return body;
}

QByteArray WithCrc(const QByteArray& body)
{
    const quint16 crc = Stapl::FileCrc(body.constData(), body.size());
    return body + "CRC " + QByteArray::number(crc, 16).rightJustified(4, '0').toUpper() + ";\n";
}

std::vector<quint32> ImageWords()
{
    const QByteArray hex(kImageHex);
    std::vector<quint32> words;
    for (int i = hex.size() - 8; i >= 0; i -= 8)
        words.push_back(hex.mid(i, 8).toUInt(nullptr, 16));
    return words;
}

TEST(StaplCrc, IsTheReflectedCcittCrcOfTheText)
{
    EXPECT_EQ(Stapl::FileCrc("123456789", 9), 0x906E);
    // Carriage returns are left out wherever they stand.
    EXPECT_EQ(Stapl::FileCrc("12\r34\r56789\r", 12), 0x906E);
    const QByteArray unix = WithCrc(Body());
    QByteArray dos = unix;
    dos.replace("\n", "\r\n");
    EXPECT_EQ(Stapl::FileCrc(dos.constData(), dos.size()), Stapl::FileCrc(unix.constData(), unix.size()));
    SimulatedJtagTap tap(8);
    TapPort port(tap);
    EXPECT_EQ(port.Run(dos, QStringLiteral("PROGRAM")), 0) << qPrintable(port.LastError());
    EXPECT_EQ(tap.Words(), ImageWords());
}

TEST(StaplPlayer, ProgramThenVerifyPassInBothScanModes)
{
    for (bool bulk : {true, false}) {
        SCOPED_TRACE(bulk ? "bulk scans" : "single cycles");
        SimulatedJtagTap tap(8);
        tap.SetWords(std::vector<quint32>(8, 0x12345678)); // old contents, erased first
        TapPort port(tap);
        port.SetBulkScanMode(bulk);
        const QByteArray file = WithCrc(Body());
        ASSERT_EQ(port.Run(file, QStringLiteral("PROGRAM")), 0) << qPrintable(port.LastError());
        EXPECT_EQ(tap.Words(), ImageWords());
        // 100 cycles and 5000 us of erase, 10 us after each of the eight words.
        EXPECT_EQ(port.slept, 5000 + 8 * 10);
        EXPECT_EQ(port.printed, QStringList{QStringLiteral("IDCODE 00001010010110100101000011011101")});
        EXPECT_EQ(port.scans > 0, bulk);

        TapPort verifier(tap);
        verifier.SetBulkScanMode(bulk);
        EXPECT_EQ(verifier.Run(file, QStringLiteral("verify")), 0) << qPrintable(verifier.LastError());
        EXPECT_EQ(tap.Words(), ImageWords());
    }
}

TEST(StaplPlayer, MainReadsTheFileNamedInItsArguments)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.Write(QStringLiteral("usb.jam"), WithCrc(Body())));
    const QByteArray path = (folder.Path() + QStringLiteral("/usb.jam")).toLocal8Bit();
    SimulatedJtagTap tap(8);
    TapPort port(tap);
    const char* program[] = {"exe", "-aPROGRAM", path.constData()};
    EXPECT_EQ(port.Main(3, program), 0);
    EXPECT_EQ(tap.Words(), ImageWords());
    const char* verify[] = {"exe", "-aVERIFY", path.constData()};
    EXPECT_EQ(port.Main(3, verify), 0);

    const char* missing[] = {"exe", "-aVERIFY", "/nonexistent/usb.jam"};
    EXPECT_EQ(port.Main(3, missing), Stapl::FileUnreadable);
    const char* noAction[] = {"exe", "PROGRAM", path.constData()};
    EXPECT_EQ(port.Main(3, noAction), Stapl::UsageError);
    EXPECT_EQ(port.Main(2, program), Stapl::UsageError);
}

// A name that is not a regular file, or a file over the size limit, is refused before it is
// opened or read: a pipe would hold the open until something writes to it, and a link to
// /dev/zero would be read until memory runs out. The check of the update procedures and a run
// refuse it alike, with no JTAG traffic.
TEST(StaplPlayer, OnlyARegularFileWithinTheLimitIsRead)
{
    TestSupport::TempFolder folder;
    const QString pipe = TestSupport::MakePipe(folder, QStringLiteral("pipe.jam"));
    const QString endless = TestSupport::MakeEndlessLink(folder, QStringLiteral("usb.jam"));
    ASSERT_FALSE(pipe.isEmpty());
    ASSERT_FALSE(endless.isEmpty());
    const QByteArray file = WithCrc(Body());
    ASSERT_TRUE(folder.Write(QStringLiteral("large.jam"), file));
    const struct {
        const char* name;
        QString path;
        qint64 fileBytes;
        const char* why;
    } cases[] = {
        {"a pipe", pipe, Stapl::Limits().fileBytes, "is not a file"},
        {"a link to /dev/zero", endless, Stapl::Limits().fileBytes, "is not a file"},
        {"a file one byte over the limit", folder.FilePath(QStringLiteral("large.jam")),
         file.size() - 1, "is larger than a programming file may be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedJtagTap tap(8);
        TapPort port(tap);
        Stapl::Limits limits;
        limits.fileBytes = c.fileBytes;
        port.SetLimits(limits);
        EXPECT_EQ(port.CheckFile(c.path, {QStringLiteral("PROGRAM")}), Stapl::FileUnreadable);
        EXPECT_TRUE(port.LastError().contains(QLatin1String(c.why)))
            << qPrintable(port.LastError());
        const QByteArray path = c.path.toLocal8Bit();
        const char* program[] = {"exe", "-aPROGRAM", path.constData()};
        EXPECT_EQ(port.Main(3, program), Stapl::FileUnreadable);
        EXPECT_EQ(tap.Clocks(), 0);
    }
}

// A file's EXIT value comes back as it is, sign and all, and never reads as one of the player's
// own outcomes, which lie above the file's range; a value outside that range is refused, before
// the first TCK cycle when the text gives it.
TEST(StaplPlayer, FileExitCodesComeBack)
{
    for (int exitCode : {-1, -11, 113, 32767, -32767}) {
        SCOPED_TRACE(exitCode);
        SimulatedJtagTap tap(8);
        TapPort port(tap);
        const QByteArray file = OneProcedure("IRSCAN 10, $3FF;\nEXIT " + QByteArray::number(exitCode) + ";");
        EXPECT_EQ(port.Run(file, QStringLiteral("RUN")), exitCode);
        EXPECT_FALSE(Stapl::IsPlayerError(exitCode));
        EXPECT_TRUE(port.LastError().isEmpty()) << qPrintable(port.LastError());
    }
    for (const QByteArray& exit : {QByteArray("EXIT 32768;"), QByteArray("EXIT -40000;"),
                                   QByteArray("EXIT 100113;")}) {
        SCOPED_TRACE(exit.constData());
        SimulatedJtagTap tap(8);
        TapPort port(tap);
        const int code = port.Run(OneProcedure("IRSCAN 10, $3FF;\n" + exit), QStringLiteral("RUN"));
        EXPECT_EQ(code, Stapl::LimitExceeded);
        EXPECT_TRUE(Stapl::IsPlayerError(code));
        EXPECT_TRUE(port.LastError().contains(QLatin1String("outside -32767..32767")))
            << qPrintable(port.LastError());
        EXPECT_EQ(tap.Clocks(), 0);
    }
    {
        SimulatedJtagTap tap(8, 0x11111111);
        TapPort port(tap);
        EXPECT_EQ(port.Run(WithCrc(Body()), QStringLiteral("PROGRAM")), 6);
        EXPECT_EQ(tap.Words(), std::vector<quint32>(8, 0xFFFFFFFFu)) << "nothing programmed";
    }
    {
        // An erase that does not take leaves old bits that programming cannot set.
        SimulatedJtagTap tap(8);
        tap.SetWords(std::vector<quint32>(8, 0));
        tap.RefuseErase(true);
        TapPort port(tap);
        EXPECT_EQ(port.Run(WithCrc(Body()), QStringLiteral("PROGRAM")), 11);
    }
}

TEST(StaplPlayer, RefusedFilesMakeNoJtagTraffic)
{
    const QByteArray good = WithCrc(Body());
    QByteArray tampered = good;
    tampered.replace("89ABCDEF", "89ABCDEE");
    QByteArray badCrcValue = good;
    badCrcValue.replace(badCrcValue.lastIndexOf("CRC ") + 4, 4, "ZZZZ");
    const struct {
        const char* name;
        QByteArray file;
        const char* action;
        int code;
    } cases[] = {
        {"unknown action", good, "ERASE", Stapl::UnknownAction},
        {"tampered data", tampered, "PROGRAM", Stapl::CrcMismatch},
        {"bad CRC value", badCrcValue, "PROGRAM", Stapl::SyntaxError},
        {"cut short", good.left(good.indexOf("PROCEDURE VERIFY_PART")), "PROGRAM",
         Stapl::UndefinedName},
        {"statement without end", good.left(good.indexOf("ENDPROC;") + 7), "PROGRAM",
         Stapl::SyntaxError},
        {"unknown statement", WithCrc(QByteArray(Body()).replace("WAIT 10 USEC", "SLEEP 10")),
         "PROGRAM", Stapl::SyntaxError},
        {"undeclared variable", WithCrc(QByteArray(Body()).replace("IF !SAME", "IF !OTHER")),
         "VERIFY", Stapl::UndefinedName},
        {"NEXT of another loop", WithCrc(QByteArray(Body()).replace("NEXT I;\nENDPROC;\nPROCEDURE VERIFY",
                                                                    "NEXT WORDS;\nENDPROC;\nPROCEDURE VERIFY")),
         "PROGRAM", Stapl::SyntaxError},
        {"unstable stop state", WithCrc(QByteArray(Body()).replace("IRSTOP IRPAUSE", "IRSTOP IRSHIFT")),
         "PROGRAM", Stapl::SyntaxError},
        {"bad hex digit", WithCrc(QByteArray(Body()).replace("$0A5A50DD", "$0A5G50DD")),
         "PROGRAM", Stapl::SyntaxError},
        {"compressed data for another size",
         WithCrc(AcaBody().replace("IMAGE[256]", "IMAGE[248]")), "PROGRAM", Stapl::SyntaxError},
        {"damaged compressed data", WithCrc(AcaBody().replace("ACA ", "ACA -")), "VERIFY",
         Stapl::SyntaxError},
        {"compressed data cut short", WithCrc(AcaBody().replace("\n        ", ";\n ' ")),
         "VERIFY", Stapl::SyntaxError},
        {"damaged run-length data", WithCrc(QByteArray(Body()).replace(QByteArray("$") + kImageHex, "RLC 0123abc@_")),
         "VERIFY", Stapl::SyntaxError},
        {"run-length data for another size",
         WithCrc(QByteArray(Body()).replace(QByteArray("$") + kImageHex, "RLC J3@")), "VERIFY",
         Stapl::SyntaxError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedJtagTap tap(8);
        TapPort port(tap);
        EXPECT_EQ(port.Run(c.file, QLatin1String(c.action)), c.code) << qPrintable(port.LastError());
        EXPECT_FALSE(port.LastError().isEmpty());
        EXPECT_EQ(tap.Clocks(), 0);
        EXPECT_EQ(port.ios + port.scans, 0);
    }
}

// What a run could meet from a file's text alone refuses the file before its first TCK cycle,
// and the check the update procedures make answers the same: a name used where its declaration
// may not have run (a road around it, a loop that may run no time), in a procedure that does
// not name its data block, declared twice; a NEXT a road reaches around its FOR; a value of the
// wrong shape for its place; and the failures that values the text fixes must meet (literals,
// and variables nothing stores into), in the procedures the action comes to. Each file scans
// first, as a part's erase would.
TEST(StaplPlayer, TextErrorsEndTheFileBeforeTheFirstClock)
{
    const struct {
        const char* name;
        QByteArray file;
        int code;
        const char* why;
    } cases[] = {
        {"a GOTO around a declaration", OneProcedure("IRSCAN 10, $2F2; GOTO L; INTEGER X = 1;\nL: PRINT X;"),
         Stapl::UndefinedName, "before its declaration on line 3 has run"},
        {"an IF around a declaration",
         OneProcedure("INTEGER N = 1; IRSCAN 10, $2F2;\nIF N == 1 THEN GOTO L;\nINTEGER X = 1;\nL: PRINT X;"),
         Stapl::UndefinedName, "before its declaration"},
        {"a declaration in a loop used after it",
         OneProcedure("INTEGER I; IRSCAN 10, $2F2;\nFOR I = 1 TO 3; INTEGER X = I; NEXT I;\nPRINT X;"),
         Stapl::UndefinedName, "before its declaration"},
        {"a declaration of itself", OneProcedure("IRSCAN 10, $2F2; INTEGER X = X + 1;"),
         Stapl::UndefinedName, "before its declaration"},
        {"another procedure's local",
         "ACTION RUN = MAIN;\nPROCEDURE SUB; PRINT X; ENDPROC;\n"
         "PROCEDURE MAIN USES SUB; INTEGER X = 1; IRSCAN 10, $2F2; CALL SUB; ENDPROC;\n",
         Stapl::UndefinedName, "X is not declared in procedure SUB"},
        {"a data block the procedure does not use",
         "ACTION RUN = MAIN;\nDATA D; INTEGER K = 5; ENDDATA;\nDATA E; INTEGER L = 1; ENDDATA;\n"
         "PROCEDURE MAIN USES E; IRSCAN 10, $2F2; PRINT K; ENDPROC;\n",
         Stapl::UndefinedName, "does not name in USES"},
        {"a data block's variable declared from a later one",
         "ACTION RUN = MAIN;\nDATA D; INTEGER K = L; ENDDATA;\nDATA E; INTEGER L = 1; ENDDATA;\n"
         "PROCEDURE MAIN USES D, E; IRSCAN 10, $2F2; ENDPROC;\n",
         Stapl::UndefinedName, "L is not declared in the data blocks before it"},
        {"a name declared twice", OneProcedure("INTEGER X; IRSCAN 10, $2F2; BOOLEAN X[8];"),
         Stapl::SyntaxError, "declared twice"},
        {"a local named as its data block's variable",
         "ACTION RUN = MAIN;\nDATA D; INTEGER K = 5; ENDDATA;\n"
         "PROCEDURE MAIN USES D; IRSCAN 10, $2F2; BOOLEAN K[8]; ENDPROC;\n",
         Stapl::SyntaxError, "and in a data block"},
        {"a data block's variable declared twice",
         "ACTION RUN = MAIN;\nDATA D; INTEGER K = 5; ENDDATA;\nDATA E; BOOLEAN K[4]; ENDDATA;\n"
         "PROCEDURE MAIN USES D, E; IRSCAN 10, $2F2; ENDPROC;\n",
         Stapl::SyntaxError, "declared twice in the data blocks"},
        {"a GOTO into a loop", OneProcedure("INTEGER I; IRSCAN 10, $2F2; GOTO L;\nFOR I = 1 TO 3;\nL: PRINT I;\nNEXT I;"),
         Stapl::SyntaxError, "can be reached without its FOR"},
        {"a number stored in a whole array", OneProcedure("BOOLEAN A[8]; IRSCAN 10, $2F2; LET A[] = 5;"),
         Stapl::TypeMismatch, "a number where"},
        {"a capture into a number", OneProcedure("BOOLEAN B; IRSCAN 10, $2F2; DRSCAN 1, #0, CAPTURE B;"),
         Stapl::TypeMismatch, "no Boolean array"},
        {"an integer array without its index", OneProcedure("INTEGER T[2] = 1, 2; IRSCAN 10, $2F2; PRINT T;"),
         Stapl::TypeMismatch, "needs an index"},
        {"a range of an integer array", OneProcedure("INTEGER T[2] = 1, 2; IRSCAN 10, $2F2; PRINT T[1..0];"),
         Stapl::TypeMismatch, "ranges are of Boolean arrays"},
        {"a whole array in arithmetic", OneProcedure("BOOLEAN A[4]; IRSCAN 10, $2F2; PRINT A[] + 1;"),
         Stapl::TypeMismatch, "an array where a number belongs"},
        {"a literal too long for a number", OneProcedure("IRSCAN 10, $2F2; PRINT $123456789 + 1;"),
         Stapl::TypeMismatch, "36 elements where a number belongs"},
        {"an array as a loop variable", OneProcedure("BOOLEAN A[4]; IRSCAN 10, $2F2; FOR A = 1 TO 2; NEXT A;"),
         Stapl::TypeMismatch, "loop variable A is an array"},
        {"a constant index outside its array", OneProcedure("BOOLEAN B[4]; IRSCAN 10, $2F2;\nLET B[7] = 1;"),
         Stapl::IndexOutOfRange, "line 4: B[7] outside the array"},
        {"a constant range outside its array",
         OneProcedure("BOOLEAN B[8]; IRSCAN 10, $2F2; IRSCAN 10, $3FF;\nDRSCAN 4, B[9..6];"),
         Stapl::IndexOutOfRange, "line 4: B[9..6] outside the array"},
        {"a constant divisor of 0", OneProcedure("INTEGER I; IRSCAN 10, $2F2;\nLET I = 10 / 0;"),
         Stapl::DivisionByZero, "line 4: division by zero"},
        {"a remainder by a variable that keeps 0",
         OneProcedure("INTEGER Z = 0; INTEGER I; IRSCAN 10, $2F2; LET I = 10 % Z;"),
         Stapl::DivisionByZero, "division by zero"},
        {"LOG2 of 0", OneProcedure("IRSCAN 10, $2F2; PRINT LOG2(0);"), Stapl::TypeMismatch, "LOG2 of 0"},
        {"SQRT of a negative number rounded up", OneProcedure("IRSCAN 10, $2F2; PRINT CEIL(SQRT(0 - 4));"),
         Stapl::TypeMismatch, "SQRT of -4"},
        {"CHR$ of 0", OneProcedure("IRSCAN 10, $2F2; PRINT CHR$(0);"), Stapl::TypeMismatch, "CHR$ of 0"},
        {"scan data shorter than the scan", OneProcedure("IRSCAN 10, $2F2; DRSCAN 8, $F;"),
         Stapl::ScanDataTooShort, "4 bits given for 8"},
        {"a scan longer than a scan may be", OneProcedure("IRSCAN 10, $2F2; DRSCAN 2000000, $0;"),
         Stapl::LimitExceeded, "scan of 2000000 bits"},
        {"a wait longer than a wait may be", OneProcedure("IRSCAN 10, $2F2; WAIT 20000000 USEC;"),
         Stapl::LimitExceeded, "wait out of bounds"},
        {"a loop of step 0 from a variable that keeps it",
         OneProcedure("INTEGER I; INTEGER S = 0; IRSCAN 10, $2F2; FOR I = 0 TO 5 STEP S; NEXT I;"),
         Stapl::LimitExceeded, "a loop of step 0"},
        {"a list shorter than an array sized by a local that keeps its value",
         OneProcedure("INTEGER N = 6; IRSCAN 10, $2F2; INTEGER T[N] = 1, 2, 3; PRINT T[0];"),
         Stapl::IndexOutOfRange, "3 values for 6 elements"},
        {"more hex digits than an array sized by a data block's variable",
         "ACTION RUN = MAIN;\nDATA D; INTEGER N = 4; ENDDATA;\n"
         "PROCEDURE MAIN USES D; IRSCAN 10, $2F2; BOOLEAN B[N] = $FFFFF; ENDPROC;\n",
         Stapl::SyntaxError, "5 hex digits for 4 elements"},
        {"a POP with nothing pushed", OneProcedure("IRSCAN 10, $2F2; INTEGER A; POP A;"),
         Stapl::StackEmpty, "POP with nothing pushed"},
        {"a POP past what straight-line code pushed",
         "ACTION RUN = MAIN, TAKE;\nPROCEDURE MAIN; PUSH 1; IRSCAN 10, $2F2; ENDPROC;\n"
         "PROCEDURE TAKE; INTEGER A; POP A; POP A; ENDPROC;\n",
         Stapl::StackEmpty, "POP with nothing pushed"},
        {"a range of more than 32 elements where a number belongs",
         OneProcedure("BOOLEAN A[40]; INTEGER V; IRSCAN 10, $2F2;\nLET V = A[39..0];"),
         Stapl::TypeMismatch, "line 4: an array of 40 elements where a number belongs"},
        {"a range of more than 32 elements compared with a number",
         OneProcedure("BOOLEAN A[40]; IRSCAN 10, $2F2;\nIF A[39..0] == 5 THEN EXIT 1;"),
         Stapl::TypeMismatch, "line 4: an array of 40 elements where a number belongs"},
        {"INT of more than 32 elements", OneProcedure("BOOLEAN A[40]; IRSCAN 10, $2F2;\nPRINT INT(A[]);"),
         Stapl::TypeMismatch, "line 4: an array of 40 elements where a number belongs"},
        {"a remainder by a shift of two literals",
         OneProcedure("INTEGER I; IRSCAN 10, $2F2;\nLET I = 7 % ($1 >> $2);"), Stapl::DivisionByZero,
         "line 4: division by zero"},
        {"a POP after a step that jumps to its end",
         "ACTION RUN = MAIN, TAKE;\nPROCEDURE MAIN; IRSCAN 10, $2F2; IF 1 THEN GOTO DONE; PUSH 1;\n"
         "DONE: ENDPROC;\nPROCEDURE TAKE; INTEGER A;\nPOP A; ENDPROC;\n",
         Stapl::StackEmpty, "line 5: POP with nothing pushed"},
        {"a negative index into an array sized as the file runs",
         OneProcedure("INTEGER N = 4; LET N = N; BOOLEAN B[N]; IRSCAN 10, $2F2;\nLET B[-1] = 1;"),
         Stapl::IndexOutOfRange, "line 4: B[-1] outside the array"},
        {"a VECTOR on a port without parallel signals",
         OneProcedure("IRSCAN 10, $2F2; VMAP \"A\", \"B\";\nVECTOR #11, #01;"), Stapl::NoVectorPort,
         "line 4: this port has no vector signals"},
        {"an index a called procedure fixes",
         "ACTION RUN = MAIN;\nPROCEDURE SUB; BOOLEAN B[2]; LET B[1 + 1] = 1; ENDPROC;\n"
         "PROCEDURE MAIN USES SUB; IRSCAN 10, $2F2; CALL SUB; ENDPROC;\n",
         Stapl::IndexOutOfRange, "B[2] outside the array"},
    };
    TestSupport::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedJtagTap tap(8);
        TapPort port(tap);
        EXPECT_EQ(port.Run(c.file, QStringLiteral("RUN")), c.code) << qPrintable(port.LastError());
        EXPECT_TRUE(port.LastError().contains(QLatin1String(c.why))) << qPrintable(port.LastError());
        EXPECT_EQ(tap.Clocks(), 0);
        ASSERT_TRUE(folder.Write(QStringLiteral("part.jam"), c.file));
        TapPort checker(tap);
        EXPECT_EQ(checker.CheckFile(folder.FilePath(QStringLiteral("part.jam")), {QStringLiteral("RUN")}),
                  c.code)
            << qPrintable(checker.LastError());
    }

    // The roads that always pass a declaration: before a loop, inside it after the declaration,
    // past a GOTO that jumps back, and an IF that skips only what follows the declaration.
    SimulatedJtagTap tap(8);
    TapPort port(tap);
    const QByteArray fine =
        "ACTION RUN = MAIN;\nPROCEDURE MAIN;\n"
        "INTEGER I; INTEGER T = 0; IRSCAN 10, $2F2;\n"
        "FOR I = 1 TO 3; INTEGER X = I * 10; LET T = T + X; IF X > 10 THEN GOTO NEXT_ONE;\n"
        "LET T = T + 1;\nNEXT_ONE: NEXT I;\n"
        "INTEGER Y = T; IF Y > 100 THEN GOTO DONE;\nPRINT Y;\nDONE: ENDPROC;\n";
    EXPECT_EQ(port.Run(fine, QStringLiteral("RUN")), 0) << qPrintable(port.LastError());
    EXPECT_EQ(port.printed, QStringList{QStringLiteral("61")});

    // What the text does not fix is left to the run: a division under a condition the text
    // makes false or a road it closes, a variable another procedure stores into, a POP after a
    // call that pushes, and procedures the action does not come to.
    const QByteArray guarded =
        "ACTION RUN = MAIN, NEVER OPTIONAL;\n"
        "DATA D; INTEGER N = 4; INTEGER ZERO = 0; ENDDATA;\n"
        "PROCEDURE SETN USES D; LET N = 0; ENDPROC;\n"
        "PROCEDURE SAVE; PUSH 5; ENDPROC;\n"
        "PROCEDURE NEVER; PRINT 1 / 0; ENDPROC;\n"
        "PROCEDURE UNCALLED; BOOLEAN B[2]; LET B[5] = 1; ENDPROC;\n"
        "PROCEDURE MAIN USES D, SETN, SAVE;\n"
        "BOOLEAN B[4]; INTEGER X; BOOLEAN W[40]; IRSCAN 10, $2F2;\n"
        "IF W[39..0] != W[39..0] THEN EXIT 1;\n"
        "IF 0 THEN LET X = 1 / 0;\n"
        "IF ZERO != 0 THEN LET X = 10 / ZERO;\n"
        "IF ZERO == 0 THEN GOTO PAST;\n"
        "LET X = LOG2(ZERO);\n"
        "PAST: CALL SETN;\n"
        "LET B[N] = 1;\n"
        "CALL SAVE; POP X;\n"
        "PRINT X, \" \", B[];\n"
        "ENDPROC;\n";
    TapPort guardedPort(tap);
    EXPECT_EQ(guardedPort.Run(guarded, QStringLiteral("RUN")), 0) << qPrintable(guardedPort.LastError());
    EXPECT_EQ(guardedPort.printed, QStringList{QStringLiteral("5 0001")});
    ASSERT_TRUE(folder.Write(QStringLiteral("part.jam"), guarded));
    TapPort checker(tap);
    EXPECT_EQ(checker.CheckFile(folder.FilePath(QStringLiteral("part.jam")), {QStringLiteral("RUN")}), 0)
        << qPrintable(checker.LastError());
}

TEST(StaplPlayer, BoundsEndTheRunWithAnErrorCode)
{
    QByteArray deep = "LET N = ";
    for (int i = 0; i < 200; ++i)
        deep += "(";
    deep += "1";
    for (int i = 0; i < 200; ++i)
        deep += ")";
    deep += ";";
    const struct {
        const char* name;
        QByteArray statements;
        int code;
    } cases[] = {
        {"division by zero", "INTEGER N = 0; LET N = 5 / N;", Stapl::DivisionByZero},
        {"remainder by zero", "INTEGER N = 0; LET N = 5 % N;", Stapl::DivisionByZero},
        {"index past the end", "BOOLEAN A[8]; INTEGER I = 8; LET A[I] = 1;", Stapl::IndexOutOfRange},
        {"negative index", "INTEGER V[4] = 1, 2, 3, 4; INTEGER I = -1; LET I = V[I];",
         Stapl::IndexOutOfRange},
        {"slice past the end", "BOOLEAN A[8]; BOOLEAN B[8]; LET B[7..0] = A[8..1];",
         Stapl::IndexOutOfRange},
        {"huge array", "BOOLEAN A[2147483647];", Stapl::LimitExceeded},
        {"zero-sized array", "INTEGER V[0];", Stapl::LimitExceeded},
        {"endless loop", "L: GOTO L;", Stapl::LimitExceeded},
        {"loop of step 0", "INTEGER I; FOR I = 0 TO 5 STEP 0; NEXT I;", Stapl::LimitExceeded},
        {"endless recursion", "CALL MAIN;", Stapl::LimitExceeded},
        {"deep expression", deep.prepend("INTEGER N; "), Stapl::LimitExceeded},
        {"scan of no bits", "DRSCAN 0, $0;", Stapl::LimitExceeded},
        {"scan longer than its data", "DRSCAN 16, $FF;", Stapl::ScanDataTooShort},
        {"scan beyond the limit", "DRSCAN 2000000000, $0;", Stapl::LimitExceeded},
        {"negative wait", "WAIT -1 USEC;", Stapl::LimitExceeded},
        {"array where a number belongs", "BOOLEAN A[4]; INTEGER N; LET N = A[] + 1;",
         Stapl::TypeMismatch},
        {"too many initial values", "INTEGER V[2] = 1, 2, 3;", Stapl::IndexOutOfRange},
        {"too many tokens", QByteArray("LET N = 1") + QByteArray(3000, '+').replace("+", " + 1") + ";",
         Stapl::LimitExceeded},
        {"POP with nothing pushed", "INTEGER N; PUSH 1; POP N; POP N;", Stapl::StackEmpty},
        {"PUSH of an array", "BOOLEAN A[4]; PUSH A[];", Stapl::TypeMismatch},
        {"endless pushes", "L: PUSH 1; GOTO L;", Stapl::LimitExceeded},
        {"POP into a whole array", "BOOLEAN A[4]; PUSH 1; POP A[];", Stapl::TypeMismatch},
        // Stepped past 1 a Boolean would read 1 again, and the loop would never end.
        {"a Boolean loop variable counting past 1", "BOOLEAN B; FOR B = 0 TO 5; NEXT B;",
         Stapl::TypeMismatch},
        {"VECTOR without a VMAP", "VECTOR #1, #1;", Stapl::UndefinedName},
        {"VECTOR on a port without signals", "VMAP \"A\", \"B\"; VECTOR #11, #01;",
         Stapl::NoVectorPort},
        {"TRST with a state", "TRST IDLE, 5 CYCLES;", Stapl::SyntaxError},
        {"endless TRST", "TRST 2000000000 CYCLES;", Stapl::LimitExceeded},
        {"compressed data in an integer array", "INTEGER V[8] = ACA 20000eKU0;", Stapl::SyntaxError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedJtagTap tap(8);
        TapPort port(tap);
        Stapl::Limits limits;
        limits.statementsRun = 100000;
        limits.tokens = 5000;
        port.SetLimits(limits);
        EXPECT_EQ(port.Run(OneProcedure(c.statements), QStringLiteral("RUN")), c.code)
            << qPrintable(port.LastError());
    }
}

// The largest arrays a file may declare, as many as fit in it, each initialised from a few
// characters of compressed data that expand to the whole array.
QByteArray LargestArrays(const Stapl::Limits& limits, const QByteArray& initialiser, int count = -1)
{
    const QByteArray head = "ACTION RUN = MAIN;\nDATA D;\n";
    const QByteArray tail = "ENDDATA;\nPROCEDURE MAIN USES D;\nENDPROC;\n";
    const auto declaration = [&](int i) {
        return "BOOLEAN A" + QByteArray::number(i) + "[" +
               QByteArray::number(limits.arrayElements) + "]=" + initialiser + ";\n";
    };
    if (count < 0) {
        // Nine tokens a declaration, within both the token and the size limit.
        const qint64 byTokens = (limits.tokens - 20) / 9;
        const qint64 bySize = (limits.fileBytes - 100) / declaration(int(byTokens)).size();
        count = int(std::min(byTokens, bySize));
    }
    QByteArray text = head;
    for (int i = 0; i < count; ++i)
        text += declaration(i);
    return text + tail;
}

// ACA data of that many zero bytes: three literals, then copies of 255 bytes from one back.
QByteArray AcaZeros(quint32 bytes)
{
    StaplTestSupport::AcaWriter writer;
    writer.Field(32, bytes);
    writer.Field(1, 0);
    writer.Field(24, 0);
    for (quint32 written = 3; written < bytes; written += 255) {
        int width = 1;
        while ((1u << width) <= std::min(written, 8192u))
            ++width;
        writer.Field(1, 1);
        writer.Field(width, 1);
        writer.Field(8, 255);
    }
    return writer.Text();
}

// Files built to crash the player or keep it busy, played with the limits the program uses:
// each ends soon with an error code, and the reason shows which bound ended it. Evaluation is
// counted against the run's work, so even statements of great cost end the run; a tree too tall
// to walk is refused while it is parsed; initialiser text longer than its array is refused
// before it is decoded; compressed data is only measured until the CRC and the action are known,
// and the arrays it fills count against the total of all arrays; a file holds its caller in
// WAITs for two minutes at most.
TEST(StaplPlayer, HostileFilesEndWithAnErrorAtTheProgramsLimits)
{
    const auto repeated = [](const char* piece, int times) {
        QByteArray text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const Stapl::Limits production;
    const QByteArray whole = repeated("B[] == B[] && ", 120) + "B[] == B[]";
    const QByteArray bigLiteral = "$" + QByteArray(120000, 'F');
    const QByteArray longHex(900000, 'F');
    const QByteArray longBin(900000, '1');
    // Five characters of run-length data: 4 * 64^3 zeros, the largest array.
    const QByteArray largestRun = "RLC D4000";
    ASSERT_EQ(production.arrayElements, 4 * 64 * 64 * 64);
    const QByteArray manyRuns = LargestArrays(production, largestRun);
    // Twenty thousand of them would expand to 20 G elements.
    const QByteArray someRuns = LargestArrays(production, largestRun, 20000);
    const QByteArray manyAca = LargestArrays(production, "ACA " + AcaZeros(quint32(production.arrayElements / 8)));
    ASSERT_LE(manyRuns.size(), production.fileBytes);
    ASSERT_LE(manyAca.size(), production.fileBytes);
    const auto wrongCrc = [](const QByteArray& body) {
        const QByteArray crc = Stapl::FileCrc(body.constData(), body.size()) == 0x1234 ? "4321" : "1234";
        return body + "CRC " + crc + ";\n";
    };
    const struct {
        const char* name;
        QByteArray file;
        const char* action;
        int code;
        const char* why; // a fragment of the reason
    } cases[] = {
        {"IF THEN nested 8000 times",
         OneProcedure("INTEGER N; " + repeated("IF 1 THEN ", 8000) + "LET N = 1;"), "RUN",
         Stapl::SyntaxError, "not allowed after THEN"},
        {"10,000 chained additions",
         OneProcedure("INTEGER N; LET N = 1" + repeated("+1", 10000) + ";"), "RUN",
         Stapl::LimitExceeded, "expression too long"},
        {"100,000 chained ORs for an unknown action",
         OneProcedure("BOOLEAN N; LET N = 1" + repeated("||1", 100000) + ";"), "NO_SUCH_ACTION",
         Stapl::LimitExceeded, "expression too long"},
        {"SQRT in an endless loop",
         OneProcedure("INTEGER I; INTEGER X; FOR I = 0 TO 2000000000; LET X = " +
                      repeated("SQRT(2147483647) + ", 60) + "1; NEXT I;"),
         "RUN", Stapl::LimitExceeded, "more work"},
        {"whole arrays compared in an endless loop",
         OneProcedure("INTEGER I; BOOLEAN B[65536]; FOR I = 0 TO 2000000000; IF " + whole +
                      " THEN LET I = I; NEXT I;"),
         "RUN", Stapl::LimitExceeded, "more work"},
        {"a long literal copied in an endless loop",
         OneProcedure("BOOLEAN B[480000]; L: LET B[] = " + bigLiteral + "; GOTO L;"), "RUN",
         Stapl::LimitExceeded, "more work"},
        {"900,000 hex digits for one element, declared in an endless loop",
         OneProcedure("L: BOOLEAN A[1] = HEX " + longHex + "; GOTO L;"), "RUN",
         Stapl::SyntaxError, "900000 hex digits for 1 elements"},
        {"900,000 binary digits for an array sized as it runs, in a loop",
         "ACTION RUN = MAIN;\nDATA D; INTEGER N = 1; ENDDATA;\nPROCEDURE MAIN USES D;\n"
         "INTEGER I; FOR I = 0 TO 2000000000; BOOLEAN A[N] = BIN " + longBin + "; NEXT I;\nENDPROC;\n",
         "RUN", Stapl::SyntaxError, "900000 binary digits for 1 elements"},
        {"the largest run-length arrays, as many as the file holds, under a wrong CRC",
         wrongCrc(manyRuns), "RUN", Stapl::CrcMismatch, "does not match"},
        {"the largest compressed arrays, as many as the file holds, under a wrong CRC",
         wrongCrc(manyAca), "RUN", Stapl::CrcMismatch, "does not match"},
        {"20,000 of the largest run-length arrays for an unknown action", someRuns,
         "NO_SUCH_ACTION", Stapl::UnknownAction, "no action"},
        {"20,000 of the largest run-length arrays declared", someRuns, "RUN",
         Stapl::LimitExceeded, "too large in total"},
        // Declared again on each pass, the array replaces the one before: the work ends it.
        {"the largest run-length array declared in an endless loop",
         OneProcedure("INTEGER I; FOR I = 0 TO 2000000000; BOOLEAN A[1048576] = " + largestRun +
                      "; NEXT I;"),
         "RUN",
         Stapl::LimitExceeded, "more work"},
        {"ten seconds' wait in an endless loop", OneProcedure("L: WAIT 10000000 USEC; GOTO L;"),
         "RUN", Stapl::LimitExceeded, "waits too long"},
        {"one wait longer than a part's erase", OneProcedure("WAIT 10000001 USEC;"), "RUN",
         Stapl::LimitExceeded, "wait out of bounds"},
        // Whether a '$' starts a Boolean array's data is known without walking the statement.
        {"a Boolean declaration of 300,000 '= $1' in a row",
         OneProcedure("BOOLEAN B = " + repeated("$1 = ", 300000) + "$1;"), "RUN",
         Stapl::SyntaxError, "unexpected text"},
        // Each use of a name is checked against the declarations without walking them all.
        {"390,000 uses of one name", OneProcedure("INTEGER N; " + repeated("LET N = 1;", 390000)),
         "RUN", Stapl::Success, ""},
    };
    // The longest a file may hold its caller in WAITs: what a part's programming asks for.
    const qint64 mostAFileMayWait = 120LL * 1000 * 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedJtagTap tap(8);
        TapPort port(tap);
        EXPECT_EQ(port.Run(c.file, QLatin1String(c.action)), c.code) << qPrintable(port.LastError());
        EXPECT_TRUE(port.LastError().contains(QLatin1String(c.why))) << qPrintable(port.LastError());
        EXPECT_LE(port.slept, mostAFileMayWait);
        if (c.code == Stapl::SyntaxError || c.code == Stapl::CrcMismatch ||
            c.code == Stapl::UnknownAction) {
            EXPECT_EQ(tap.Clocks(), 0);
        }
    }
}

TEST(StaplPlayer, ArithmeticLoopsAndCalls)
{
    SimulatedJtagTap tap(8);
    TapPort port(tap);
    const QByteArray file =
        "ACTION RUN = MAIN;\n"
        "DATA D; INTEGER TOTAL = 0; BOOLEAN BITS[8] = #10110001; ENDDATA;\n"
        "PROCEDURE ADD USES D; LET TOTAL = TOTAL + 1; ENDPROC;\n"
        "PROCEDURE MAIN USES D, ADD;\n"
        "  INTEGER I; INTEGER V[3] = 7, -3, 20;\n"
        "  FOR I = 10 TO 1 STEP -3; CALL ADD; NEXT I;\n"
        "  PRINT TOTAL, \" \", I, \" \", V[1] * V[2] / 7, \" \", -7 % 3, \" \", 1 << 4 | 3;\n"
        "  PRINT BITS[], \" \", BITS[7..4], \" \", BITS[0] && !BITS[1], \" \", LOG2(1000), \" \", SQRT(99), \" \", ABS(-4);\n"
        "  IF TOTAL == 4 THEN GOTO DONE;\n"
        "  EXIT 3;\n"
        "DONE: EXIT 0;\n"
        "ENDPROC;\n";
    ASSERT_EQ(port.Run(file, QStringLiteral("run")), 0) << qPrintable(port.LastError());
    // V's list is written highest element first: V[1] is -3 and V[2] is 7. The loop runs for
    // 10, 7, 4 and 1 and leaves I at its last value.
    EXPECT_EQ(port.printed, (QStringList{QStringLiteral("4 1 -3 -1 19"),
                                         QStringLiteral("10110001 1011 1 10 9 4")}));
}

TEST(StaplPlayer, PaddingSurroundsTheDataAndCaptureSkipsIt)
{
    SimulatedJtagTap tap(8);
    TapPort port(tap);
    const QByteArray file = OneProcedure(
        "BOOLEAN ID[32];\n"
        "IRSCAN 10, $006;\n"
        "PREDR 2; POSTDR 1;\n"
        "DRSCAN 32, $00000000, CAPTURE ID[];\n"
        "PRINT ID[];\n"
        "PREIR 3; POSTIR 2, #00;\n"
        "IRSCAN 10, $2F2;\n");
    ASSERT_EQ(port.Run(file, QStringLiteral("RUN")), 0) << qPrintable(port.LastError());
    // The IDCODE reaches TDO first; the capture starts two bits in, so the last two captured
    // bits are the leading padding that went through the register.
    ASSERT_EQ(port.printed.size(), 1);
    EXPECT_EQ(port.printed[0], QString::number(0x0A5A50DD >> 2, 2).rightJustified(32, QLatin1Char('0')));
    // Instruction padding defaults to ones, unless the file gives the bits.
    EXPECT_EQ(port.lastTdi, QStringLiteral("111") + QStringLiteral("0100111101") + QStringLiteral("00"));
}

} // namespace StaplPlayerTests

namespace StaplPlayerTests {

TEST(StaplPlayer, CompressedImageProgramsAndVerifiesThePart)
{
    const QByteArray file = WithCrc(AcaBody());
    const int start = file.indexOf("ACA ") + 4;
    const QByteArray packed = file.mid(start, file.indexOf(';', start) - start);
    ASSERT_NE(packed, packed.toUpper()) << "the data should hold small letters, whose case counts";
    SimulatedJtagTap tap(8);
    tap.SetWords(std::vector<quint32>(8, 0));
    TapPort port(tap);
    ASSERT_EQ(port.Run(file, QStringLiteral("PROGRAM")), 0) << qPrintable(port.LastError());
    EXPECT_EQ(tap.Words(), ImageWords());
    TapPort verifier(tap);
    EXPECT_EQ(verifier.Run(file, QStringLiteral("VERIFY")), 0) << qPrintable(verifier.LastError());

    // A declaration whose size is known only when it runs is checked then, before any scan
    // that follows it.
    SimulatedJtagTap other(8);
    TapPort late(other);
    const QByteArray sized = "ACTION RUN = MAIN;\nDATA D; INTEGER N = 31; ENDDATA;\n"
                             "PROCEDURE MAIN USES D;\n  BOOLEAN A[N * 8] = ACA " +
                             StaplTestSupport::AcaWriter::Literals(QByteArray(32, 'x')) +
                             ";\n  IRSCAN 10, $006;\nENDPROC;\n";
    EXPECT_EQ(late.Run(sized, QStringLiteral("RUN")), Stapl::SyntaxError);
    EXPECT_EQ(other.Clocks(), 0);
}

// The same part programmed from run-length data of its image.
TEST(StaplPlayer, RunLengthImageProgramsAndVerifiesThePart)
{
    const QByteArray hex(kImageHex);
    std::vector<int> elements;
    for (int i = hex.size() - 1; i >= 0; --i) {
        const int digit = QByteArray(1, hex[i]).toInt(nullptr, 16);
        for (int b = 0; b < 4; ++b)
            elements.push_back((digit >> b) & 1);
    }
    const QByteArray packed = StaplTestSupport::RlcWriter::Encode(elements, 4);
    ASSERT_TRUE(packed.contains('I') || packed.contains('A')) << "runs as well as literals";
    const QByteArray file = WithCrc(QByteArray(Body()).replace(QByteArray("$") + kImageHex,
                                                               "RLC " + packed));
    SimulatedJtagTap tap(8);
    tap.SetWords(std::vector<quint32>(8, 0));
    TapPort port(tap);
    ASSERT_EQ(port.Run(file, QStringLiteral("PROGRAM")), 0) << qPrintable(port.LastError());
    EXPECT_EQ(tap.Words(), ImageWords());
    TapPort verifier(tap);
    EXPECT_EQ(verifier.Run(file, QStringLiteral("VERIFY")), 0) << qPrintable(verifier.LastError());
}

TEST(StaplPlayer, StackCarriesValuesBetweenProcedures)
{
    SimulatedJtagTap tap(8);
    TapPort port(tap);
    const QByteArray file =
        "ACTION RUN = MAIN;\n"
        "PROCEDURE SAVE; PUSH 7; PUSH 2 > 1; PUSH -3 * 4; ENDPROC;\n"
        "PROCEDURE MAIN USES SAVE;\n"
        "  INTEGER A; BOOLEAN B; INTEGER V[2]; BOOLEAN BITS[3];\n"
        "  CALL SAVE;\n"
        "  POP V[1]; POP B; POP A;\n"
        "  PUSH 0; POP BITS[2];\n"
        "  PUSH 1; POP BITS[0];\n"
        "  PRINT A, \" \", B, \" \", V[1], \" \", BITS[];\n"
        "ENDPROC;\n";
    ASSERT_EQ(port.Run(file, QStringLiteral("RUN")), 0) << qPrintable(port.LastError());
    EXPECT_EQ(port.printed, QStringList{QStringLiteral("7 1 -12 001")});
}

TEST(StaplPlayer, ExportsReachTheCaller)
{
    SimulatedJtagTap tap(8);
    TapPort port(tap);
    std::vector<std::pair<QString, QString>> exported;
    port.SetExporter([&exported](const QString& key, const QString& value) {
        exported.emplace_back(key, value);
    });
    const QByteArray file = OneProcedure(
        "BOOLEAN ID[32]; BOOLEAN TEN[10] = #1011001110;\n"
        "IRSCAN 10, $006; DRSCAN 32, $00000000, CAPTURE ID[];\n"
        "EXPORT \"JTAG_IDCODE\", ID[];\n"
        "EXPORT \"device count\", 2 + 1;\n"
        "EXPORT \"SHORT\", TEN[];\n"
        "EXPORT \"FLAG\", ID[0];\n");
    ASSERT_EQ(port.Run(file, QStringLiteral("RUN")), 0) << qPrintable(port.LastError());
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("JTAG_IDCODE"), QStringLiteral("0A5A50DD")},
        {QStringLiteral("device count"), QStringLiteral("3")},
        {QStringLiteral("SHORT"), QStringLiteral("2CE")},
        {QStringLiteral("FLAG"), QStringLiteral("1")},
    };
    EXPECT_EQ(exported, expected);
}

TEST(StaplPlayer, TrstLeavesTheTestLogicReset)
{
    for (bool bulk : {true, false}) {
        SCOPED_TRACE(bulk ? "bulk scans" : "single cycles");
        SimulatedJtagTap tap(8);
        TapPort port(tap);
        port.SetBulkScanMode(bulk);
        // The erase instruction is loaded and the controller parked in Pause-IR; after TRST
        // the device holds IDCODE again, so a data scan reads it with no instruction scan.
        const QByteArray file = OneProcedure(
            "BOOLEAN ID[32];\n"
            "IRSTOP IRPAUSE; IRSCAN 10, $203;\n"
            "TRST 3 CYCLES, 250 USEC;\n"
            "PRINT \"reset\";\n"
            "DRSCAN 32, $00000000, CAPTURE ID[];\n"
            "PRINT ID[];\n"
            "TRST;\n");
        std::vector<int> statesAtPrint;
        std::vector<quint16> instructionsAtPrint;
        port.SetPrinter([&](const QString& line) {
            port.printed.append(line);
            statesAtPrint.push_back(tap.CurrentState());
            instructionsAtPrint.push_back(tap.Instruction());
        });
        ASSERT_EQ(port.Run(file, QStringLiteral("RUN")), 0) << qPrintable(port.LastError());
        EXPECT_EQ(port.slept, 250);
        ASSERT_EQ(port.printed.size(), 2);
        EXPECT_EQ(statesAtPrint[0], SimulatedJtagTap::Reset);
        EXPECT_EQ(instructionsAtPrint[0], SimulatedJtagTap::Idcode);
        EXPECT_EQ(port.printed[1], QString::number(SimulatedJtagTap::DefaultIdcode, 2).rightJustified(32, QLatin1Char('0')));
        EXPECT_EQ(tap.CurrentState(), SimulatedJtagTap::Reset);
    }
}

TEST(StaplPlayer, VectorsDriveAndReadTheMappedSignals)
{
    SimulatedJtagTap tap(8);
    TapPort port(tap);
    struct Applied {
        std::map<QString, int> driven; // signal -> value, for the driven ones
        bool read = false;
    };
    std::vector<Applied> applied;
    // The part answers on DATA whatever CLK was last driven to.
    int clk = 0;
    port.SetVectorIo([&](const QStringList& names, const unsigned char* drive,
                         const unsigned char* values, unsigned char* captured) {
        Applied a;
        for (int k = 0; k < names.size(); ++k) {
            const int value = values[k / 8] >> (k % 8) & 1;
            if (drive[k / 8] >> (k % 8) & 1)
                a.driven[names[k]] = value;
            if (names[k] == QLatin1String("CLK") && (drive[k / 8] >> (k % 8) & 1))
                clk = value;
        }
        a.read = captured != nullptr;
        if (captured)
            for (int k = 0; k < names.size(); ++k)
                if (names[k] == QLatin1String("DATA") && clk)
                    captured[k / 8] = static_cast<unsigned char>(captured[k / 8] | (1u << (k % 8)));
        applied.push_back(a);
    });
    const QByteArray file = OneProcedure(
        "BOOLEAN R[3]; BOOLEAN SAME;\n"
        "VMAP \"OE\", \"CLK\", \"DATA\";\n"
        "VECTOR #110, #010;\n"
        "VECTOR #010, #010, CAPTURE R[];\n"
        "PRINT R[];\n"
        "VECTOR #010, #010, COMPARE #001, #001, SAME;\n"
        "PRINT SAME;\n"
        "VECTOR #010, #000, COMPARE #001, #001, SAME;\n"
        "PRINT SAME;\n");
    ASSERT_EQ(port.Run(file, QStringLiteral("RUN")), 0) << qPrintable(port.LastError());
    ASSERT_EQ(applied.size(), 4u);
    EXPECT_EQ(applied[0].driven, (std::map<QString, int>{{QStringLiteral("OE"), 0}, {QStringLiteral("CLK"), 1}}));
    EXPECT_FALSE(applied[0].read);
    EXPECT_EQ(applied[1].driven, (std::map<QString, int>{{QStringLiteral("CLK"), 1}}));
    EXPECT_TRUE(applied[1].read);
    EXPECT_EQ(port.printed, (QStringList{QStringLiteral("001"), QStringLiteral("1"), QStringLiteral("0")}));
    EXPECT_EQ(tap.Clocks(), 0) << "vectors leave the JTAG port alone";
    // A VECTOR before the VMAP that names its signals has nothing to drive.
    EXPECT_EQ(port.Run(OneProcedure("VECTOR #1, #1; VMAP \"A\";"), QStringLiteral("RUN")),
              Stapl::UndefinedName);
    EXPECT_EQ(applied.size(), 4u);
}

} // namespace StaplPlayerTests
