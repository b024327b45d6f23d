// The STAPL player's own parts, shared by its files: the failure that ends a parse or a run,
// the tokens, the syntax tree of statements and expressions, and the TAP states and padding
// that statements name. Not for use outside platform/stapl.
#pragma once

#include "platform/stapl/stapl_player.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace Stapl {

struct StaplFailure {
    int code;
    QString text;
};

// Ends the parse or the run with one of PlayerError's codes; CJAM::Run reports it.
[[noreturn]] void StaplFail(int code, const QString& text);

// ---------------------------------------------------------------------------------------------
// Tokens.

// Packed: the characters of a keyword-compressed initialiser (ACA, RLC), read as written.
// BinBits, HexBits and AcaBits: the digits after '#', '$' and '@' (the case of '@' data kept);
// in a Boolean array's declaration all of the statement's data, blanks left out.
enum class StaplTok { Word, Number, String, BinBits, HexBits, Op, Packed, AcaBits };

struct StaplToken {
    StaplTok kind = StaplTok::Op;
    QByteArray text; // words upper-cased; operators as written
    qint64 number = 0;
    qint64 offset = 0;
    int line = 1;
};

std::vector<StaplToken> StaplLex(const QByteArray& text, qint64 maxTokens);

// The bits of a binary or hex digit string (upper-case digits); the right-most digit is bit 0.
std::vector<quint8> StaplBitsFromBinary(const QByteArray& text);
std::vector<quint8> StaplBitsFromHex(const QByteArray& text);

// ---------------------------------------------------------------------------------------------
// Syntax tree.

struct StaplExpr {
    // PackedLit: a literal array of '@' data, expanded each time it is evaluated.
    enum Kind { Num, BitsLit, PackedLit, Var, Element, Slice, Whole, Unary, Binary, Func } kind = Num;
    QByteArray op; // operator or function name
    qint64 number = 0; // PackedLit: the bytes its data gives
    std::vector<quint8> bits;
    QByteArray packed; // PackedLit: the characters
    QByteArray name;
    std::unique_ptr<StaplExpr> a, b;
    // Levels of the tree below and including this node.
    int height = 1;
};
using StaplExprPtr = std::unique_ptr<StaplExpr>;

// How a declaration sets its variable. The keyword forms are those of the older (pre-JEDEC) Jam
// files and read as they do: HEX and BIN digits from the left (the left-most digit holds
// element 0), ACA offsets sized over 8192 bytes. '#', '$' and '@' are JESD71's: digits from the
// right, ACA offsets sized over 8191 bytes. RLC reads the same in both.
enum class StaplInit { None, List, Hex, Bin, Aca, Rlc, PoundBin, DollarHex, AtAca };

struct StaplStmt {
    enum Kind {
        Declare, Let, If, For, Next, Goto, Call, Return, Exit, Print, Wait, State, IrScan,
        DrScan, IrStop, DrStop, Pad, Ignore, Push, Pop, Export, Trst, Vmap, Vector
    } kind = Ignore;
    int line = 0;
    QByteArray label;
    std::vector<StaplExprPtr> exprs;
    std::vector<QByteArray> names;
    std::vector<QByteArray> strings; // PRINT: a string where exprs holds null; EXPORT, VMAP
    std::unique_ptr<StaplStmt> inner;
    int mode = 0;
    int partner = -1;
    // Declarations.
    bool boolean = false;
    bool array = false;
    StaplInit init = StaplInit::None;
    // The digits or compressed characters of every initialiser but a list: expanded only when
    // the declaration runs, after the file's CRC and action were checked.
    QByteArray initText;
    // What the text gives, measured while parsing: elements (digits and RLC) or bytes (ACA).
    qint64 initElements = 0;
};

enum StaplTap : int {
    TapReset, TapIdle, DrSelect, DrCapture, DrShift, DrExit1, DrPause, DrExit2, DrUpdate,
    IrSelect, IrCapture, IrShift, IrExit1, IrPause, IrExit2, IrUpdate, TapStates
};

// The state a name gives, -1 for none.
int StaplStateByName(const QByteArray& name);
bool StaplIsStable(int state);

enum StaplPadKind { PreIr, PostIr, PreDr, PostDr };

struct StaplProcedure {
    QByteArray name;
    std::vector<StaplStmt> statements;
    QHash<QByteArray, int> labels;
    std::vector<QByteArray> uses;
};

struct StaplAction {
    std::vector<std::pair<QByteArray, bool>> steps; // procedure, optional
};

// Whether an initialiser fits an array of `size` elements: ACA data holds exactly the bytes the
// array fills and RLC data exactly its elements; hex and binary digits give at most its
// elements (the last hex digit may be partly used). A failure names the line.
void StaplCheckInitialiserSize(const StaplStmt& s, qint64 size);

// The failures that the checks and a run name alike: a range of a scan's argument written lowest
// index first, a range compared with a scan of another length, a capture into a place of another
// size; the code of a CHR$ character (1-255), or the failure.
QString StaplAscendingRangeText(int line, const QByteArray& name, qint64 first, qint64 second);
QString StaplRangeLengthText(int line, const QByteArray& name, qint64 first, qint64 second,
                             qint64 length);
QString StaplCaptureLengthText(int line, const QByteArray& name, qint64 count, qint64 length);
int StaplCharacterCode(qint64 code, int line);

// Integer arithmetic as a run and the checks make it: the base-2 logarithm of x >= 1 rounded up,
// the square root of x >= 0 rounded down, and a 32-bit result (one outside ends with
// IntegerOverflow rather than wrapping round).
qint64 StaplLog2Up(qint64 x);
qint64 StaplSqrtDown(qint64 x);
qint64 StaplChecked32(qint64 value);

} // namespace Stapl
