// The STAPL player: a lexer, a parser that turns the whole file into statements before the
// first JTAG cycle (so a damaged file never reaches the port), and an interpreter with the
// 1149.1 state machine, scan padding and stop states.
#include "platform/stapl/stapl_player.h"
#include "platform/clock.h"
#include "platform/stapl/stapl_packed.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <array>
#include <map>
#include <vector>

namespace Stapl {

quint16 FileCrc(const char* data, qint64 length)
{
    quint16 crc = 0xFFFF;
    for (qint64 i = 0; i < length; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return quint16(~crc);
}

namespace {

struct StaplFailure {
    int code;
    QString text;
};

[[noreturn]] void StaplFail(int code, const QString& text)
{
    throw StaplFailure{code, text};
}

// ---------------------------------------------------------------------------------------------
// Tokens.

// Packed: the characters of a compressed initialiser, read as written.
enum class StaplTok { Word, Number, String, BinBits, HexBits, Op, Packed };

struct StaplToken {
    StaplTok kind = StaplTok::Op;
    QByteArray text; // words upper-cased; operators as written
    qint64 number = 0;
    qint64 offset = 0;
    int line = 1;
};

bool StaplIsWordChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool StaplIsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::vector<StaplToken> StaplLex(const QByteArray& text, qint64 maxTokens)
{
    std::vector<StaplToken> tokens;
    const char* s = text.constData();
    const qint64 n = text.size();
    int line = 1;
    qint64 i = 0;
    size_t statementStart = 0;
    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (c == '\'') {
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        if (qint64(tokens.size()) >= maxTokens)
            StaplFail(LimitExceeded, QStringLiteral("too many tokens"));
        StaplToken token;
        token.offset = i;
        token.line = line;
        if (StaplIsWordChar(c)) {
            qint64 j = i;
            while (j < n && StaplIsWordChar(s[j]))
                ++j;
            token.text = QByteArray(s + i, int(j - i)).toUpper();
            const bool digits = std::all_of(token.text.begin(), token.text.end(),
                                            [](char d) { return d >= '0' && d <= '9'; });
            token.kind = digits ? StaplTok::Number : StaplTok::Word;
            if (digits) {
                for (char d : token.text) {
                    token.number = token.number * 10 + (d - '0');
                    if (token.number > 0x7FFFFFFF)
                        token.number = 0x80000000LL; // refused where a number is read
                }
            }
            i = j;
            // A compressed initialiser ("BOOLEAN name[size] = ACA data;") keeps the case of
            // its characters, which carry six bits each.
            if ((token.text == "ACA" || token.text == "RLC") && !tokens.empty() &&
                tokens.back().kind == StaplTok::Op && tokens.back().text == "=" &&
                tokens[statementStart].kind == StaplTok::Word &&
                tokens[statementStart].text == "BOOLEAN") {
                tokens.push_back(std::move(token));
                if (qint64(tokens.size()) >= maxTokens)
                    StaplFail(LimitExceeded, QStringLiteral("too many tokens"));
                StaplToken packed;
                packed.kind = StaplTok::Packed;
                packed.line = line;
                packed.offset = i;
                while (i < n && s[i] != ';') {
                    if (s[i] == '\n')
                        ++line;
                    else if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\f' &&
                             s[i] != '\v')
                        packed.text += s[i];
                    ++i;
                }
                tokens.push_back(std::move(packed));
                continue;
            }
        } else if (c == '"') {
            qint64 j = i + 1;
            while (j < n && s[j] != '"' && s[j] != '\n')
                ++j;
            if (j >= n || s[j] != '"')
                StaplFail(SyntaxError, QStringLiteral("unterminated string on line %1").arg(line));
            token.kind = StaplTok::String;
            token.text = QByteArray(s + i + 1, int(j - i - 1));
            i = j + 1;
        } else if (c == '#' || c == '$') {
            qint64 j = i + 1;
            while (j < n && (c == '#' ? (s[j] == '0' || s[j] == '1') : StaplIsHexDigit(s[j])))
                ++j;
            if (j == i + 1 || (j < n && StaplIsWordChar(s[j])))
                StaplFail(SyntaxError, QStringLiteral("bad literal on line %1").arg(line));
            token.kind = c == '#' ? StaplTok::BinBits : StaplTok::HexBits;
            token.text = QByteArray(s + i + 1, int(j - i - 1)).toUpper();
            i = j;
        } else {
            static const char* const twoChar[] = {"..", "==", "!=", "<=", ">=", "<<", ">>",
                                                  "&&", "||"};
            token.kind = StaplTok::Op;
            token.text = QByteArray(1, c);
            if (i + 1 < n) {
                const QByteArray pair(s + i, 2);
                for (const char* op : twoChar)
                    if (pair == op)
                        token.text = pair;
            }
            if (token.text.size() == 1 && !QByteArray("=+-*/%&|^~!<>()[],;:?").contains(c))
                StaplFail(SyntaxError, QStringLiteral("unexpected character on line %1").arg(line));
            i += token.text.size();
        }
        const bool statementEnd = token.kind == StaplTok::Op && token.text == ";";
        tokens.push_back(std::move(token));
        if (statementEnd)
            statementStart = tokens.size();
    }
    return tokens;
}

// The bits of a binary or hex digit string (upper-case digits); the right-most digit is bit 0.
std::vector<quint8> StaplBitsFromBinary(const QByteArray& text)
{
    std::vector<quint8> bits;
    for (int i = text.size() - 1; i >= 0; --i)
        bits.push_back(text[i] == '1' ? 1 : 0);
    return bits;
}

std::vector<quint8> StaplBitsFromHex(const QByteArray& text)
{
    std::vector<quint8> bits;
    for (int i = text.size() - 1; i >= 0; --i) {
        const char c = text[i];
        const int v = c <= '9' ? c - '0' : c - 'A' + 10;
        for (int b = 0; b < 4; ++b)
            bits.push_back(quint8((v >> b) & 1));
    }
    return bits;
}

// ---------------------------------------------------------------------------------------------
// Syntax tree.

struct StaplExpr {
    enum Kind { Num, BitsLit, Var, Element, Slice, Whole, Unary, Binary, Func } kind = Num;
    QByteArray op; // operator or function name
    qint64 number = 0;
    std::vector<quint8> bits;
    QByteArray name;
    std::unique_ptr<StaplExpr> a, b;
    // Levels of the tree below and including this node.
    int height = 1;
};
using StaplExprPtr = std::unique_ptr<StaplExpr>;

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
    int init = 0; // 0 none, 1 list, 2 HEX, 3 BIN, 4 ACA, 5 RLC
    QByteArray initText;
    QByteArray initBytes; // ACA and RLC, expanded while parsing
    qint64 initElements = 0; // RLC: the elements its data gave
};

enum StaplTap : int {
    TapReset, TapIdle, DrSelect, DrCapture, DrShift, DrExit1, DrPause, DrExit2, DrUpdate,
    IrSelect, IrCapture, IrShift, IrExit1, IrPause, IrExit2, IrUpdate, TapStates
};

// Next state for TMS 0 and TMS 1.
constexpr std::array<std::array<int, 2>, TapStates> kStaplNext{{
    {{TapIdle, TapReset}},   {{TapIdle, DrSelect}},   {{DrCapture, IrSelect}},
    {{DrShift, DrExit1}},    {{DrShift, DrExit1}},    {{DrPause, DrUpdate}},
    {{DrPause, DrExit2}},    {{DrShift, DrUpdate}},   {{TapIdle, DrSelect}},
    {{IrCapture, TapReset}}, {{IrShift, IrExit1}},    {{IrShift, IrExit1}},
    {{IrPause, IrUpdate}},   {{IrPause, IrExit2}},    {{IrShift, IrUpdate}},
    {{TapIdle, DrSelect}},
}};

int StaplStateByName(const QByteArray& name)
{
    static const QHash<QByteArray, int> names{
        {"RESET", TapReset},       {"IDLE", TapIdle},         {"DRSELECT", DrSelect},
        {"DRCAPTURE", DrCapture},  {"DRSHIFT", DrShift},      {"DREXIT1", DrExit1},
        {"DRPAUSE", DrPause},      {"DREXIT2", DrExit2},      {"DRUPDATE", DrUpdate},
        {"IRSELECT", IrSelect},    {"IRCAPTURE", IrCapture},  {"IRSHIFT", IrShift},
        {"IREXIT1", IrExit1},      {"IRPAUSE", IrPause},      {"IREXIT2", IrExit2},
        {"IRUPDATE", IrUpdate}};
    return names.value(name, -1);
}

bool StaplIsStable(int state)
{
    return state == TapReset || state == TapIdle || state == DrPause || state == IrPause;
}

struct StaplProcedure {
    QByteArray name;
    std::vector<StaplStmt> statements;
    QHash<QByteArray, int> labels;
    std::vector<QByteArray> uses;
    // The names its own declarations give, gathered once for the checks of every use.
    QSet<QByteArray> declared;
};

struct StaplAction {
    std::vector<std::pair<QByteArray, bool>> steps; // procedure, optional
};

// ---------------------------------------------------------------------------------------------
// Parser over one statement's tokens.

class StaplParser {
public:
    StaplParser(const std::vector<StaplToken>& tokens, size_t begin, size_t end, int depthLimit,
                int heightLimit)
        : m_tokens(tokens), m_pos(begin), m_end(end), m_depthLimit(depthLimit),
          m_heightLimit(heightLimit)
    {
    }

    bool AtEnd() const { return m_pos >= m_end; }
    void Skip() { ++m_pos; }
    // "NAME :" in front of a statement labels it.
    QByteArray Label()
    {
        if (m_pos + 1 < m_end && Peek().kind == StaplTok::Word &&
            m_tokens[m_pos + 1].kind == StaplTok::Op && m_tokens[m_pos + 1].text == ":") {
            m_pos += 2;
            return m_tokens[m_pos - 2].text;
        }
        return QByteArray();
    }
    const StaplToken& Peek() const { return m_tokens[m_pos]; }
    bool PeekIs(const char* text) const
    {
        return !AtEnd() && (Peek().kind == StaplTok::Word || Peek().kind == StaplTok::Op) &&
               Peek().text == text;
    }
    bool Accept(const char* text)
    {
        if (!PeekIs(text))
            return false;
        ++m_pos;
        return true;
    }
    void Expect(const char* text)
    {
        if (!Accept(text))
            Fail(QStringLiteral("expected %1").arg(QLatin1String(text)));
    }
    [[noreturn]] void Fail(const QString& what) const
    {
        const int line = AtEnd() ? (m_end > 0 ? m_tokens[m_end - 1].line : 0) : Peek().line;
        StaplFail(SyntaxError, QStringLiteral("line %1: %2").arg(line).arg(what));
    }
    void ExpectEnd()
    {
        if (!AtEnd())
            Fail(QStringLiteral("unexpected text"));
    }
    QByteArray Word()
    {
        if (AtEnd() || Peek().kind != StaplTok::Word)
            Fail(QStringLiteral("expected a name"));
        return m_tokens[m_pos++].text;
    }
    // The raw text of a hex or binary initialiser: words and numbers up to the end.
    QByteArray RawDigits()
    {
        QByteArray text;
        while (!AtEnd() && (Peek().kind == StaplTok::Word || Peek().kind == StaplTok::Number))
            text += m_tokens[m_pos++].text;
        if (text.isEmpty())
            Fail(QStringLiteral("expected digits"));
        return text;
    }

    StaplExprPtr Expression() { return Binary(0, 0); }

    // A variable, element, slice or whole array that can be assigned.
    StaplExprPtr Target()
    {
        StaplExprPtr e = Primary(0);
        if (e->kind != StaplExpr::Var && e->kind != StaplExpr::Element &&
            e->kind != StaplExpr::Slice && e->kind != StaplExpr::Whole)
            Fail(QStringLiteral("expected a variable"));
        return e;
    }

private:
    static int Precedence(const QByteArray& op)
    {
        static const QHash<QByteArray, int> table{
            {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6},
            {"<", 7},  {"<=", 7}, {">", 7},  {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},
            {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
        return table.value(op, 0);
    }

    void Deeper(int depth) const
    {
        if (depth > m_depthLimit)
            StaplFail(LimitExceeded, QStringLiteral("expression nested too deeply"));
    }

    // Takes the node's height from its operands; a tree taller than the limit is refused while
    // it is built, so nothing later walks it.
    void Grown(StaplExpr& node) const
    {
        node.height = 1 + std::max(node.a ? node.a->height : 0, node.b ? node.b->height : 0);
        if (node.height > m_heightLimit)
            StaplFail(LimitExceeded, QStringLiteral("expression too long"));
    }

    StaplExprPtr Binary(int minPrecedence, int depth)
    {
        Deeper(depth);
        StaplExprPtr left = Unary(depth + 1);
        for (;;) {
            if (AtEnd() || Peek().kind != StaplTok::Op)
                return left;
            const int precedence = Precedence(Peek().text);
            if (precedence == 0 || precedence <= minPrecedence)
                return left;
            auto node = std::make_unique<StaplExpr>();
            node->kind = StaplExpr::Binary;
            node->op = m_tokens[m_pos++].text;
            node->a = std::move(left);
            node->b = Binary(precedence, depth + 1);
            Grown(*node);
            left = std::move(node);
        }
    }

    StaplExprPtr Unary(int depth)
    {
        Deeper(depth);
        if (PeekIs("!") || PeekIs("~") || PeekIs("-")) {
            auto node = std::make_unique<StaplExpr>();
            node->kind = StaplExpr::Unary;
            node->op = m_tokens[m_pos++].text;
            node->a = Unary(depth + 1);
            Grown(*node);
            return node;
        }
        return Primary(depth + 1);
    }

    StaplExprPtr Primary(int depth)
    {
        Deeper(depth);
        if (AtEnd())
            Fail(QStringLiteral("expected a value"));
        const StaplToken& token = m_tokens[m_pos];
        auto node = std::make_unique<StaplExpr>();
        switch (token.kind) {
        case StaplTok::Number:
            if (token.number > 0x7FFFFFFF)
                Fail(QStringLiteral("number too large"));
            node->kind = StaplExpr::Num;
            node->number = token.number;
            ++m_pos;
            return node;
        case StaplTok::BinBits:
        case StaplTok::HexBits:
            node->kind = StaplExpr::BitsLit;
            node->bits = token.kind == StaplTok::BinBits ? StaplBitsFromBinary(token.text)
                                                         : StaplBitsFromHex(token.text);
            ++m_pos;
            return node;
        case StaplTok::Op:
            if (token.text == "(") {
                ++m_pos;
                StaplExprPtr inner = Binary(0, depth + 1);
                Expect(")");
                return inner;
            }
            Fail(QStringLiteral("unexpected %1").arg(QString::fromLatin1(token.text)));
        case StaplTok::String:
            Fail(QStringLiteral("unexpected string"));
        case StaplTok::Packed:
            Fail(QStringLiteral("unexpected compressed data"));
        case StaplTok::Word:
            break;
        }
        ++m_pos;
        static const QHash<QByteArray, int> functions{{"ABS", 1}, {"LOG2", 1}, {"SQRT", 1}};
        if (functions.contains(token.text) && PeekIs("(")) {
            ++m_pos;
            node->kind = StaplExpr::Func;
            node->op = token.text;
            node->a = Binary(0, depth + 1);
            Expect(")");
            Grown(*node);
            return node;
        }
        node->name = token.text;
        node->kind = StaplExpr::Var;
        if (Accept("[")) {
            if (Accept("]")) {
                node->kind = StaplExpr::Whole;
                return node;
            }
            node->a = Binary(0, depth + 1);
            if (Accept("..")) {
                node->kind = StaplExpr::Slice;
                node->b = Binary(0, depth + 1);
            } else {
                node->kind = StaplExpr::Element;
            }
            Expect("]");
            Grown(*node);
        }
        return node;
    }

    const std::vector<StaplToken>& m_tokens;
    size_t m_pos;
    size_t m_end;
    int m_depthLimit;
    int m_heightLimit;
};

// ---------------------------------------------------------------------------------------------

struct StaplValue {
    enum Kind { Int, Bool, Bits } kind = Int;
    qint64 i = 0;
    std::vector<quint8> bits;

    static StaplValue Integer(qint64 v)
    {
        StaplValue value;
        value.i = qint64(qint32(quint32(quint64(v))));
        return value;
    }
    static StaplValue Boolean(bool b)
    {
        StaplValue value;
        value.kind = Bool;
        value.i = b ? 1 : 0;
        return value;
    }
};

struct StaplVariable {
    bool boolean = false;
    bool array = false;
    std::vector<qint32> ints;
    std::vector<quint8> bools;
    qint64 Size() const { return boolean ? qint64(bools.size()) : qint64(ints.size()); }
};

// ACA data holds whole bytes: exactly those that an array of `size` elements fills; RLC data
// gives exactly its elements.
void StaplCheckPackedSize(const StaplStmt& s, qint64 size)
{
    if (s.init == 5) {
        if (size >= 1 && size != s.initElements)
            StaplFail(SyntaxError, QStringLiteral("line %1: run-length data of %2 elements for %3")
                                       .arg(s.line)
                                       .arg(s.initElements)
                                       .arg(size));
        return;
    }
    if (size >= 1 && (size + 7) / 8 != s.initBytes.size())
        StaplFail(SyntaxError, QStringLiteral("line %1: compressed data of %2 bytes for %3 elements")
                                   .arg(s.line)
                                   .arg(s.initBytes.size())
                                   .arg(size));
}

// Boolean-array bits as hex digits, most significant first.
QString StaplHexText(const std::vector<quint8>& bits)
{
    QString text;
    for (qint64 digit = (qint64(bits.size()) + 3) / 4 - 1; digit >= 0; --digit) {
        int value = 0;
        for (int b = 0; b < 4; ++b) {
            const size_t index = size_t(digit * 4 + b);
            if (index < bits.size() && bits[index])
                value |= 1 << b;
        }
        text += QLatin1Char("0123456789ABCDEF"[value]);
    }
    return text;
}

} // namespace

// The parsed file and its run.
class Program {
public:
    Program(CJAM& player, const Limits& limits) : m_player(player), m_limits(limits) {}

    void Parse(const QByteArray& text);
    int RunAction(const QByteArray& action);

private:
    using Scope = std::map<QByteArray, StaplVariable>;
    struct Frame {
        Scope locals;
        std::map<int, std::pair<qint64, qint64>> loops; // FOR statement -> (to, step)
    };

    static StaplExprPtr LoopVariable(const QByteArray& name)
    {
        auto e = std::make_unique<StaplExpr>();
        e->kind = StaplExpr::Var;
        e->name = name;
        return e;
    }
    StaplStmt ParseStatement(StaplParser& p, int line, bool inProcedure);
    void ParseScan(StaplParser& p, StaplStmt& s);
    void ParseWait(StaplParser& p, StaplStmt& s);
    void Validate();
    void ValidateExpr(const StaplExpr* e, const StaplProcedure& proc) const;
    bool Declared(const QByteArray& name, const StaplProcedure& proc) const;

    void Declare(const StaplStmt& s, Scope& scope);
    int CallProcedure(const QByteArray& name, int depth);
    int Execute(const StaplProcedure& proc, Frame& frame, int depth);
    // Runs one statement; returns the next index, or -1 - exitCode to end the run.
    int Step(const StaplProcedure& proc, Frame& frame, int pc, const StaplStmt& s, int depth,
             bool& returned);

    StaplVariable& Lookup(const QByteArray& name, Frame& frame);
    StaplValue Eval(const StaplExpr* e, Frame& frame);
    qint64 EvalInt(const StaplExpr* e, Frame& frame);
    bool EvalBool(const StaplExpr* e, Frame& frame);
    std::vector<quint8> EvalBits(const StaplExpr* e, Frame& frame, qint64 length);
    void Assign(const StaplExpr* target, const StaplValue& value, Frame& frame);
    void SliceRange(const StaplExpr* e, Frame& frame, const StaplVariable& v, qint64& low,
                    qint64& count);

    // Counts work against the run's budget: statements, operators and functions one each,
    // array elements by the 64.
    void Charge(qint64 units);
    void ChargeElements(qint64 elements) { Charge(1 + elements / 64); }

    // JTAG.
    void AddWork(qint64 amount);
    int Clock(int tms, int tdi);
    void GoTo(int target);
    std::vector<quint8> Shift(bool ir, const std::vector<quint8>& data, bool wantTdo);
    void Scan(const StaplStmt& s, Frame& frame);
    // CAPTURE or COMPARE of a scan or vector: stores the bits read, or whether they matched.
    void Capture(const StaplStmt& s, Frame& frame, const std::vector<quint8>& captured);
    void Wait(const StaplStmt& s, Frame& frame);
    void Vector(const StaplStmt& s, Frame& frame);

    CJAM& m_player;
    const Limits& m_limits;
    std::map<QByteArray, StaplProcedure> m_procedures;
    std::map<QByteArray, StaplAction> m_actions;
    std::vector<std::vector<StaplStmt>> m_dataBlocks;
    std::vector<QByteArray> m_dataNames;
    QSet<QByteArray> m_dataDeclared;
    Scope m_globals;
    qint64 m_elements = 0;
    qint64 m_run = 0;
    qint64 m_work = 0;
    qint64 m_waited = 0;
    int m_state = -1;
    int m_irStop = TapIdle;
    int m_drStop = TapIdle;
    std::array<std::vector<quint8>, 4> m_pad; // PREIR, POSTIR, PREDR, POSTDR
    std::vector<StaplValue> m_stack;
    QStringList m_vectorSignals;
};

namespace {
enum StaplPadKind { PreIr, PostIr, PreDr, PostDr };
}

void Program::Parse(const QByteArray& text)
{
    const std::vector<StaplToken> tokens = StaplLex(text, m_limits.tokens);
    size_t pos = 0;
    StaplProcedure* procedure = nullptr;
    std::vector<StaplStmt>* dataBlock = nullptr;
    int statementCount = 0;
    bool crcSeen = false;
    while (pos < tokens.size()) {
        size_t end = pos;
        while (end < tokens.size() && !(tokens[end].kind == StaplTok::Op && tokens[end].text == ";"))
            ++end;
        if (end >= tokens.size())
            StaplFail(SyntaxError, QStringLiteral("line %1: statement without ';'").arg(tokens[pos].line));
        if (++statementCount > m_limits.statements)
            StaplFail(LimitExceeded, QStringLiteral("too many statements"));
        StaplParser p(tokens, pos, end, m_limits.expressionDepth, m_limits.expressionHeight);
        const int line = tokens[pos].line;
        const qint64 offset = tokens[pos].offset;
        pos = end + 1;
        if (p.AtEnd())
            continue;
        if (crcSeen)
            StaplFail(SyntaxError, QStringLiteral("line %1: text after the CRC").arg(line));

        if (!procedure && !dataBlock) {
            const QByteArray keyword = p.Word();
            if (keyword == "NOTE")
                continue;
            if (keyword == "CRC") {
                const QByteArray digits = p.RawDigits();
                p.ExpectEnd();
                bool ok = false;
                const uint expected = QString::fromLatin1(digits).toUInt(&ok, 16);
                if (!ok || digits.size() > 4)
                    StaplFail(SyntaxError, QStringLiteral("line %1: bad CRC value").arg(line));
                const quint16 actual = FileCrc(text.constData(), offset);
                if (actual != expected)
                    StaplFail(CrcMismatch, QStringLiteral("CRC %1 does not match the file's %2")
                                               .arg(expected, 4, 16, QLatin1Char('0'))
                                               .arg(actual, 4, 16, QLatin1Char('0')));
                crcSeen = true;
                continue;
            }
            if (keyword == "ACTION") {
                const QByteArray name = p.Word();
                if (!p.AtEnd() && p.Peek().kind == StaplTok::String)
                    p.Skip(); // the description
                if (!p.AtEnd() && p.Peek().kind == StaplTok::String)
                    p.Fail(QStringLiteral("unexpected string"));
                p.Expect("=");
                StaplAction action;
                do {
                    const QByteArray step = p.Word();
                    bool optional = false;
                    if (p.Accept("OPTIONAL"))
                        optional = true;
                    else
                        p.Accept("RECOMMENDED");
                    action.steps.emplace_back(step, optional);
                } while (p.Accept(","));
                p.ExpectEnd();
                if (m_actions.count(name))
                    p.Fail(QStringLiteral("action defined twice"));
                m_actions[name] = std::move(action);
                continue;
            }
            if (keyword == "DATA") {
                m_dataNames.push_back(p.Word());
                p.ExpectEnd();
                m_dataBlocks.emplace_back();
                dataBlock = &m_dataBlocks.back();
                continue;
            }
            if (keyword == "PROCEDURE") {
                const QByteArray name = p.Word();
                if (m_procedures.count(name))
                    p.Fail(QStringLiteral("procedure defined twice"));
                StaplProcedure& proc = m_procedures[name];
                proc.name = name;
                if (p.Accept("USES")) {
                    do
                        proc.uses.push_back(p.Word());
                    while (p.Accept(","));
                }
                p.ExpectEnd();
                procedure = &proc;
                continue;
            }
            p.Fail(QStringLiteral("unknown statement %1").arg(QString::fromLatin1(keyword)));
        }
        if (dataBlock) {
            if (p.Accept("ENDDATA")) {
                p.ExpectEnd();
                dataBlock = nullptr;
                continue;
            }
            StaplStmt s = ParseStatement(p, line, false);
            if (s.kind != StaplStmt::Declare)
                p.Fail(QStringLiteral("only declarations belong in a data block"));
            dataBlock->push_back(std::move(s));
            continue;
        }
        if (p.Accept("ENDPROC")) {
            p.ExpectEnd();
            procedure = nullptr;
            continue;
        }
        const QByteArray label = p.Label();
        StaplStmt s = p.AtEnd() ? StaplStmt() : ParseStatement(p, line, true);
        s.label = label;
        s.line = line;
        if (!label.isEmpty()) {
            if (procedure->labels.contains(label))
                StaplFail(SyntaxError, QStringLiteral("line %1: label defined twice").arg(line));
            procedure->labels.insert(label, int(procedure->statements.size()));
        }
        procedure->statements.push_back(std::move(s));
    }
    if (procedure || dataBlock)
        StaplFail(SyntaxError, QStringLiteral("the file ends inside a block"));
    Validate();
}

StaplStmt Program::ParseStatement(StaplParser& p, int line, bool inProcedure)
{
    StaplStmt s;
    s.line = line;
    const QByteArray keyword = p.Word();
    if (keyword == "BOOLEAN" || keyword == "INTEGER") {
        s.kind = StaplStmt::Declare;
        s.boolean = keyword == "BOOLEAN";
        s.names.push_back(p.Word());
        if (p.Accept("[")) {
            s.array = true;
            s.exprs.push_back(p.Expression());
            p.Expect("]");
        }
        if (p.Accept("=")) {
            if (s.array && s.boolean && (p.PeekIs("ACA") || p.PeekIs("RLC"))) {
                const bool runLength = p.PeekIs("RLC");
                p.Skip();
                if (p.AtEnd() || p.Peek().kind != StaplTok::Packed)
                    p.Fail(QStringLiteral("compressed data expected"));
                QString error;
                const bool unpacked =
                    runLength ? UnpackRlc(p.Peek().text, m_limits.arrayElements, s.initBytes,
                                          s.initElements, error)
                              : UnpackAca(p.Peek().text, (m_limits.arrayElements + 7) / 8,
                                          s.initBytes, error);
                if (!unpacked)
                    p.Fail(error);
                p.Skip();
                s.init = runLength ? 5 : 4;
                // A constant size is checked against the data now, before any JTAG traffic.
                if (s.exprs[0]->kind == StaplExpr::Num)
                    StaplCheckPackedSize(s, s.exprs[0]->number);
            } else if (s.array && s.boolean && (p.PeekIs("HEX") || p.PeekIs("BIN"))) {
                s.init = p.Accept("HEX") ? 2 : (p.Expect("BIN"), 3);
                s.initText = p.RawDigits();
                const char* allowed = s.init == 2 ? "0123456789ABCDEF" : "01";
                for (char c : s.initText)
                    if (!std::strchr(allowed, c))
                        p.Fail(QStringLiteral("bad digit in initialiser"));
            } else {
                s.init = 1;
                do
                    s.exprs.push_back(p.Expression());
                while (s.array && p.Accept(","));
                if (!s.array && s.exprs.size() != 1)
                    p.Fail(QStringLiteral("one value expected"));
            }
        }
        p.ExpectEnd();
        return s;
    }
    if (!inProcedure)
        p.Fail(QStringLiteral("a statement outside a procedure"));
    if (keyword == "LET") {
        s.kind = StaplStmt::Let;
        s.exprs.push_back(p.Target());
        p.Expect("=");
        s.exprs.push_back(p.Expression());
    } else if (keyword == "IF") {
        s.kind = StaplStmt::If;
        s.exprs.push_back(p.Expression());
        p.Expect("THEN");
        // Refused before the inner statement is parsed, so IF THEN IF ... never recurses.
        for (const char* keyword : {"IF", "FOR", "NEXT", "BOOLEAN", "INTEGER"})
            if (p.PeekIs(keyword))
                p.Fail(QStringLiteral("statement not allowed after THEN"));
        s.inner = std::make_unique<StaplStmt>(ParseStatement(p, line, true));
        return s;
    } else if (keyword == "FOR") {
        s.kind = StaplStmt::For;
        s.names.push_back(p.Word());
        p.Expect("=");
        s.exprs.push_back(p.Expression());
        p.Expect("TO");
        s.exprs.push_back(p.Expression());
        if (p.Accept("STEP"))
            s.exprs.push_back(p.Expression());
    } else if (keyword == "NEXT") {
        s.kind = StaplStmt::Next;
        s.names.push_back(p.Word());
    } else if (keyword == "GOTO") {
        s.kind = StaplStmt::Goto;
        s.names.push_back(p.Word());
    } else if (keyword == "CALL") {
        s.kind = StaplStmt::Call;
        s.names.push_back(p.Word());
    } else if (keyword == "RETURN") {
        s.kind = StaplStmt::Return;
    } else if (keyword == "EXIT") {
        s.kind = StaplStmt::Exit;
        s.exprs.push_back(p.Expression());
    } else if (keyword == "PRINT") {
        s.kind = StaplStmt::Print;
        do {
            if (!p.AtEnd() && p.Peek().kind == StaplTok::String) {
                s.strings.push_back(p.Peek().text);
                s.exprs.push_back(nullptr);
                p.Skip();
            } else {
                s.strings.emplace_back();
                s.exprs.push_back(p.Expression());
            }
        } while (p.Accept(","));
    } else if (keyword == "WAIT") {
        s.kind = StaplStmt::Wait;
        ParseWait(p, s);
    } else if (keyword == "STATE") {
        s.kind = StaplStmt::State;
        while (!p.AtEnd()) {
            const QByteArray name = p.Word();
            if (StaplStateByName(name) < 0)
                p.Fail(QStringLiteral("unknown state"));
            s.names.push_back(name);
        }
        if (s.names.empty())
            p.Fail(QStringLiteral("a state expected"));
    } else if (keyword == "IRSCAN" || keyword == "DRSCAN") {
        s.kind = keyword == "IRSCAN" ? StaplStmt::IrScan : StaplStmt::DrScan;
        ParseScan(p, s);
    } else if (keyword == "IRSTOP" || keyword == "DRSTOP") {
        s.kind = keyword == "IRSTOP" ? StaplStmt::IrStop : StaplStmt::DrStop;
        const QByteArray name = p.Word();
        if (!StaplIsStable(StaplStateByName(name)))
            p.Fail(QStringLiteral("a stable state expected"));
        s.names.push_back(name);
    } else if (keyword == "PREIR" || keyword == "POSTIR" || keyword == "PREDR" ||
               keyword == "POSTDR") {
        s.kind = StaplStmt::Pad;
        s.mode = keyword == "PREIR" ? PreIr
                 : keyword == "POSTIR" ? PostIr
                 : keyword == "PREDR" ? PreDr
                                      : PostDr;
        s.exprs.push_back(p.Expression());
        if (p.Accept(","))
            s.exprs.push_back(p.Expression());
    } else if (keyword == "PUSH") {
        s.kind = StaplStmt::Push;
        s.exprs.push_back(p.Expression());
    } else if (keyword == "POP") {
        s.kind = StaplStmt::Pop;
        s.exprs.push_back(p.Target());
    } else if (keyword == "EXPORT") {
        s.kind = StaplStmt::Export;
        if (p.AtEnd() || p.Peek().kind != StaplTok::String)
            p.Fail(QStringLiteral("a key expected"));
        s.strings.push_back(p.Peek().text);
        p.Skip();
        p.Expect(",");
        s.exprs.push_back(p.Expression());
    } else if (keyword == "TRST") {
        s.kind = StaplStmt::Trst;
        if (p.AtEnd()) {
            s.exprs.resize(2);
            s.names.resize(2);
        } else {
            ParseWait(p, s);
        }
        if (!s.names[0].isEmpty() || !s.names[1].isEmpty())
            p.Fail(QStringLiteral("TRST takes cycles and microseconds, not states"));
    } else if (keyword == "VMAP") {
        s.kind = StaplStmt::Vmap;
        do {
            if (p.AtEnd() || p.Peek().kind != StaplTok::String)
                p.Fail(QStringLiteral("a signal name expected"));
            s.strings.push_back(p.Peek().text);
            p.Skip();
        } while (p.Accept(","));
    } else if (keyword == "VECTOR") {
        s.kind = StaplStmt::Vector;
        ParseScan(p, s);
    } else if (keyword == "FREQUENCY") {
        s.kind = StaplStmt::Ignore;
        while (!p.AtEnd())
            p.Expression();
    } else {
        p.Fail(QStringLiteral("unknown statement %1").arg(QString::fromLatin1(keyword)));
    }
    p.ExpectEnd();
    return s;
}

void Program::ParseScan(StaplParser& p, StaplStmt& s)
{
    s.exprs.push_back(p.Expression());
    p.Expect(",");
    s.exprs.push_back(p.Expression());
    if (p.Accept(",")) {
        if (p.Accept("CAPTURE")) {
            s.mode = 1;
            s.exprs.push_back(p.Target());
        } else if (p.Accept("COMPARE")) {
            s.mode = 2;
            s.exprs.push_back(p.Expression());
            p.Expect(",");
            s.exprs.push_back(p.Expression());
            p.Expect(",");
            s.exprs.push_back(p.Target());
        } else {
            p.Fail(QStringLiteral("CAPTURE or COMPARE expected"));
        }
    }
}

void Program::ParseWait(StaplParser& p, StaplStmt& s)
{
    // [wait state,] [n CYCLES,] [n USEC,] [end state]
    s.exprs.resize(2);
    s.names.resize(2);
    bool any = false;
    do {
        if (!p.AtEnd() && p.Peek().kind == StaplTok::Word &&
            StaplStateByName(p.Peek().text) >= 0) {
            const QByteArray name = p.Word();
            if (!StaplIsStable(StaplStateByName(name)))
                p.Fail(QStringLiteral("a stable state expected"));
            (any ? s.names[1] : s.names[0]) = name;
        } else {
            StaplExprPtr amount = p.Expression();
            if (p.Accept("CYCLES") && !s.exprs[0])
                s.exprs[0] = std::move(amount);
            else if (p.Accept("USEC") && !s.exprs[1])
                s.exprs[1] = std::move(amount);
            else
                p.Fail(QStringLiteral("CYCLES or USEC expected"));
        }
        any = true;
    } while (p.Accept(","));
}

bool Program::Declared(const QByteArray& name, const StaplProcedure& proc) const
{
    return proc.declared.contains(name) || m_dataDeclared.contains(name);
}

void Program::ValidateExpr(const StaplExpr* e, const StaplProcedure& proc) const
{
    if (!e)
        return;
    if ((e->kind == StaplExpr::Var || e->kind == StaplExpr::Element ||
         e->kind == StaplExpr::Slice || e->kind == StaplExpr::Whole) &&
        !Declared(e->name, proc))
        StaplFail(UndefinedName, QStringLiteral("%1 is not declared in %2")
                                     .arg(QString::fromLatin1(e->name), QString::fromLatin1(proc.name)));
    ValidateExpr(e->a.get(), proc);
    ValidateExpr(e->b.get(), proc);
}

void Program::Validate()
{
    // A VECTOR needs the signal map of a VMAP somewhere in the file.
    bool vmap = false;
    int vectorLine = 0;
    for (const auto& entry : m_procedures)
        for (const StaplStmt& s : entry.second.statements)
            for (const StaplStmt* t = &s; t; t = t->inner.get()) {
                vmap = vmap || t->kind == StaplStmt::Vmap;
                if (t->kind == StaplStmt::Vector && vectorLine == 0)
                    vectorLine = t->line;
            }
    if (vectorLine != 0 && !vmap)
        StaplFail(UndefinedName, QStringLiteral("line %1: VECTOR without a VMAP").arg(vectorLine));
    for (const auto& block : m_dataBlocks)
        for (const StaplStmt& s : block)
            m_dataDeclared.insert(s.names[0]);
    for (auto& entry : m_procedures)
        for (const StaplStmt& s : entry.second.statements)
            if (s.kind == StaplStmt::Declare)
                entry.second.declared.insert(s.names[0]);
    for (auto& entry : m_actions)
        for (const auto& step : entry.second.steps)
            if (!m_procedures.count(step.first))
                StaplFail(UndefinedName, QStringLiteral("no procedure %1").arg(QString::fromLatin1(step.first)));
    for (auto& entry : m_procedures) {
        StaplProcedure& proc = entry.second;
        for (const QByteArray& used : proc.uses)
            if (std::find(m_dataNames.begin(), m_dataNames.end(), used) == m_dataNames.end() &&
                !m_procedures.count(used))
                StaplFail(UndefinedName, QStringLiteral("no data block %1").arg(QString::fromLatin1(used)));
        std::vector<int> open;
        for (int i = 0; i < int(proc.statements.size()); ++i) {
            StaplStmt& s = proc.statements[size_t(i)];
            for (const StaplStmt* t = &s; t; t = t->inner.get()) {
                for (const StaplExprPtr& e : t->exprs)
                    ValidateExpr(e.get(), proc);
                if ((t->kind == StaplStmt::For || t->kind == StaplStmt::Next) &&
                    !Declared(t->names[0], proc))
                    StaplFail(UndefinedName, QStringLiteral("loop variable %1 is not declared")
                                                 .arg(QString::fromLatin1(t->names[0])));
                if (t->kind == StaplStmt::Goto && !proc.labels.contains(t->names[0]))
                    StaplFail(UndefinedName, QStringLiteral("no label %1").arg(QString::fromLatin1(t->names[0])));
                if (t->kind == StaplStmt::Call && !m_procedures.count(t->names[0]))
                    StaplFail(UndefinedName, QStringLiteral("no procedure %1").arg(QString::fromLatin1(t->names[0])));
            }
            if (s.kind == StaplStmt::For) {
                open.push_back(i);
            } else if (s.kind == StaplStmt::Next) {
                if (open.empty() || proc.statements[size_t(open.back())].names[0] != s.names[0])
                    StaplFail(SyntaxError, QStringLiteral("line %1: NEXT without its FOR").arg(s.line));
                s.partner = open.back();
                proc.statements[size_t(open.back())].partner = i;
                open.pop_back();
            }
        }
        if (!open.empty())
            StaplFail(SyntaxError, QStringLiteral("FOR without NEXT in %1").arg(QString::fromLatin1(proc.name)));
    }
}

// ---------------------------------------------------------------------------------------------
// Variables and expressions.

void Program::Declare(const StaplStmt& s, Scope& scope)
{
    Frame none;
    StaplVariable v;
    v.boolean = s.boolean;
    v.array = s.array;
    qint64 size = 1;
    size_t first = 0;
    if (s.array) {
        size = EvalInt(s.exprs[0].get(), none);
        first = 1;
        if (size < 1 || size > m_limits.arrayElements)
            StaplFail(LimitExceeded, QStringLiteral("line %1: array size %2").arg(s.line).arg(size));
    }
    m_elements += size;
    if (m_elements > m_limits.totalElements)
        StaplFail(LimitExceeded, QStringLiteral("arrays too large in total"));
    ChargeElements(size);
    if (v.boolean)
        v.bools.assign(size_t(size), 0);
    else
        v.ints.assign(size_t(size), 0);
    if (s.init == 4 || s.init == 5) {
        StaplCheckPackedSize(s, size);
        for (qint64 i = 0; i < size; ++i)
            v.bools[size_t(i)] = (quint8(s.initBytes[int(i / 8)]) >> (i % 8)) & 1;
    } else if (s.init == 2 || s.init == 3) {
        const std::vector<quint8> bits =
            s.init == 2 ? StaplBitsFromHex(s.initText) : StaplBitsFromBinary(s.initText);
        for (qint64 i = 0; i < size && i < qint64(bits.size()); ++i)
            v.bools[size_t(i)] = bits[size_t(i)];
    } else if (s.init == 1) {
        const qint64 given = qint64(s.exprs.size() - first);
        if (given > size)
            StaplFail(IndexOutOfRange, QStringLiteral("line %1: too many initial values").arg(s.line));
        if (v.boolean && !v.array) {
            const StaplValue value = Eval(s.exprs[first].get(), none);
            v.bools[0] = value.kind == StaplValue::Bits ? (value.bits.empty() ? 0 : value.bits[0])
                                                        : quint8(value.i != 0);
        } else if (v.boolean && given == 1) {
            // An array from one Boolean-array value (a literal or another array).
            const StaplValue value = Eval(s.exprs[first].get(), none);
            if (value.kind == StaplValue::Bits) {
                for (qint64 i = 0; i < size && i < qint64(value.bits.size()); ++i)
                    v.bools[size_t(i)] = value.bits[size_t(i)];
            } else {
                v.bools[0] = quint8(value.i != 0);
            }
        } else {
            for (qint64 i = 0; i < given; ++i) {
                const qint64 value = EvalInt(s.exprs[size_t(first + i)].get(), none);
                if (v.boolean)
                    v.bools[size_t(i)] = quint8(value != 0);
                else
                    v.ints[size_t(i)] = qint32(value);
            }
        }
    }
    scope[s.names[0]] = std::move(v);
}

StaplVariable& Program::Lookup(const QByteArray& name, Frame& frame)
{
    auto local = frame.locals.find(name);
    if (local != frame.locals.end())
        return local->second;
    auto global = m_globals.find(name);
    if (global != m_globals.end())
        return global->second;
    StaplFail(UndefinedName, QStringLiteral("%1 has no value here").arg(QString::fromLatin1(name)));
}

void Program::SliceRange(const StaplExpr* e, Frame& frame, const StaplVariable& v, qint64& low,
                         qint64& count)
{
    if (e->kind == StaplExpr::Whole) {
        low = 0;
        count = v.Size();
        return;
    }
    const qint64 a = EvalInt(e->a.get(), frame);
    const qint64 b = EvalInt(e->b.get(), frame);
    low = std::min(a, b);
    const qint64 high = std::max(a, b);
    if (low < 0 || high >= v.Size())
        StaplFail(IndexOutOfRange, QStringLiteral("%1[%2..%3] outside the array")
                                       .arg(QString::fromLatin1(e->name)).arg(a).arg(b));
    count = high - low + 1;
}

qint64 Program::EvalInt(const StaplExpr* e, Frame& frame)
{
    const StaplValue v = Eval(e, frame);
    if (v.kind == StaplValue::Bits)
        StaplFail(TypeMismatch, QStringLiteral("a number expected, not an array"));
    return v.i;
}

bool Program::EvalBool(const StaplExpr* e, Frame& frame)
{
    return EvalInt(e, frame) != 0;
}

StaplValue Program::Eval(const StaplExpr* e, Frame& frame)
{
    Charge(1);
    switch (e->kind) {
    case StaplExpr::Num:
        return StaplValue::Integer(e->number);
    case StaplExpr::BitsLit: {
        ChargeElements(qint64(e->bits.size()));
        StaplValue v;
        v.kind = StaplValue::Bits;
        v.bits = e->bits;
        return v;
    }
    case StaplExpr::Var: {
        StaplVariable& var = Lookup(e->name, frame);
        if (var.array) {
            StaplValue v;
            v.kind = StaplValue::Bits;
            if (!var.boolean)
                StaplFail(TypeMismatch, QStringLiteral("an integer array needs an index"));
            ChargeElements(var.Size());
            v.bits = var.bools;
            return v;
        }
        return var.boolean ? StaplValue::Boolean(var.bools[0] != 0) : StaplValue::Integer(var.ints[0]);
    }
    case StaplExpr::Element: {
        StaplVariable& var = Lookup(e->name, frame);
        const qint64 index = EvalInt(e->a.get(), frame);
        if (index < 0 || index >= var.Size())
            StaplFail(IndexOutOfRange, QStringLiteral("%1[%2] outside the array")
                                           .arg(QString::fromLatin1(e->name)).arg(index));
        return var.boolean ? StaplValue::Boolean(var.bools[size_t(index)] != 0)
                           : StaplValue::Integer(var.ints[size_t(index)]);
    }
    case StaplExpr::Slice:
    case StaplExpr::Whole: {
        StaplVariable& var = Lookup(e->name, frame);
        if (!var.boolean)
            StaplFail(TypeMismatch, QStringLiteral("slices are of Boolean arrays"));
        qint64 low = 0;
        qint64 count = 0;
        SliceRange(e, frame, var, low, count);
        ChargeElements(count);
        StaplValue v;
        v.kind = StaplValue::Bits;
        v.bits.assign(var.bools.begin() + low, var.bools.begin() + low + count);
        return v;
    }
    case StaplExpr::Func: {
        const qint64 x = EvalInt(e->a.get(), frame);
        if (e->op == "ABS")
            return StaplValue::Integer(x < 0 ? -x : x);
        if (e->op == "LOG2") {
            if (x < 1)
                StaplFail(TypeMismatch, QStringLiteral("LOG2 of %1").arg(x));
            qint64 bits = 0;
            while ((qint64(1) << bits) < x)
                ++bits;
            return StaplValue::Integer(bits);
        }
        if (x < 0)
            StaplFail(TypeMismatch, QStringLiteral("SQRT of %1").arg(x));
        // The floating root, corrected to the largest integer whose square does not exceed x.
        qint64 root = qint64(std::sqrt(double(x)));
        while (root > 0 && root * root > x)
            --root;
        while ((root + 1) * (root + 1) <= x)
            ++root;
        return StaplValue::Integer(root);
    }
    case StaplExpr::Unary: {
        const StaplValue a = Eval(e->a.get(), frame);
        if (a.kind == StaplValue::Bits)
            StaplFail(TypeMismatch, QStringLiteral("an operator on an array"));
        if (e->op == "!")
            return StaplValue::Boolean(a.i == 0);
        if (e->op == "~")
            return a.kind == StaplValue::Bool ? StaplValue::Boolean(a.i == 0)
                                              : StaplValue::Integer(~a.i);
        return StaplValue::Integer(-a.i);
    }
    case StaplExpr::Binary:
        break;
    }
    const QByteArray& op = e->op;
    if (op == "&&" || op == "||") {
        const bool left = EvalBool(e->a.get(), frame);
        if (op == "&&" ? !left : left)
            return StaplValue::Boolean(left);
        return StaplValue::Boolean(EvalBool(e->b.get(), frame));
    }
    const StaplValue a = Eval(e->a.get(), frame);
    const StaplValue b = Eval(e->b.get(), frame);
    if (a.kind == StaplValue::Bits || b.kind == StaplValue::Bits) {
        if ((op == "==" || op == "!=") && a.kind == b.kind) {
            ChargeElements(qint64(std::min(a.bits.size(), b.bits.size())));
            return StaplValue::Boolean((a.bits == b.bits) == (op == "=="));
        }
        StaplFail(TypeMismatch, QStringLiteral("an operator on an array"));
    }
    const bool booleans = a.kind == StaplValue::Bool && b.kind == StaplValue::Bool;
    const qint64 x = a.i;
    const qint64 y = b.i;
    if (op == "==")
        return StaplValue::Boolean(x == y);
    if (op == "!=")
        return StaplValue::Boolean(x != y);
    if (op == "<")
        return StaplValue::Boolean(x < y);
    if (op == "<=")
        return StaplValue::Boolean(x <= y);
    if (op == ">")
        return StaplValue::Boolean(x > y);
    if (op == ">=")
        return StaplValue::Boolean(x >= y);
    if (op == "&")
        return booleans ? StaplValue::Boolean(x && y) : StaplValue::Integer(x & y);
    if (op == "|")
        return booleans ? StaplValue::Boolean(x || y) : StaplValue::Integer(x | y);
    if (op == "^")
        return booleans ? StaplValue::Boolean((x != 0) != (y != 0)) : StaplValue::Integer(x ^ y);
    if (op == "+")
        return StaplValue::Integer(x + y);
    if (op == "-")
        return StaplValue::Integer(x - y);
    if (op == "*")
        return StaplValue::Integer(x * y);
    if (op == "<<" || op == ">>") {
        if (y < 0 || y > 31)
            return StaplValue::Integer(op == ">>" && x < 0 ? -1 : 0);
        return StaplValue::Integer(op == "<<" ? qint64(quint32(x) << y) : (x >> y));
    }
    if (y == 0)
        StaplFail(DivisionByZero, QStringLiteral("division by zero"));
    return StaplValue::Integer(op == "/" ? x / y : x % y);
}

std::vector<quint8> Program::EvalBits(const StaplExpr* e, Frame& frame, qint64 length)
{
    StaplValue v = Eval(e, frame);
    std::vector<quint8> bits;
    if (v.kind == StaplValue::Bits) {
        bits = std::move(v.bits);
    } else {
        for (qint64 i = 0; i < std::min<qint64>(length, 32); ++i)
            bits.push_back(quint8((quint64(v.i) >> i) & 1));
        bits.resize(size_t(length), 0);
    }
    if (qint64(bits.size()) < length)
        StaplFail(ScanDataTooShort, QStringLiteral("%1 bits given for %2").arg(bits.size()).arg(length));
    bits.resize(size_t(length));
    return bits;
}

void Program::Assign(const StaplExpr* target, const StaplValue& value, Frame& frame)
{
    StaplVariable& var = Lookup(target->name, frame);
    if (target->kind == StaplExpr::Slice || target->kind == StaplExpr::Whole ||
        (target->kind == StaplExpr::Var && var.array)) {
        if (!var.boolean)
            StaplFail(TypeMismatch, QStringLiteral("slices are of Boolean arrays"));
        qint64 low = 0;
        qint64 count = var.Size();
        if (target->kind == StaplExpr::Slice)
            SliceRange(target, frame, var, low, count);
        if (value.kind != StaplValue::Bits || qint64(value.bits.size()) < count)
            StaplFail(TypeMismatch, QStringLiteral("%1 bits needed").arg(count));
        ChargeElements(count);
        std::copy(value.bits.begin(), value.bits.begin() + count, var.bools.begin() + low);
        return;
    }
    if (value.kind == StaplValue::Bits)
        StaplFail(TypeMismatch, QStringLiteral("an array where a value belongs"));
    qint64 index = 0;
    if (target->kind == StaplExpr::Element) {
        index = EvalInt(target->a.get(), frame);
        if (index < 0 || index >= var.Size())
            StaplFail(IndexOutOfRange, QStringLiteral("%1[%2] outside the array")
                                           .arg(QString::fromLatin1(target->name)).arg(index));
    }
    if (var.boolean)
        var.bools[size_t(index)] = quint8(value.i != 0);
    else
        var.ints[size_t(index)] = qint32(value.i);
}

// ---------------------------------------------------------------------------------------------
// JTAG.

void Program::Charge(qint64 units)
{
    m_run += units;
    if (m_run > m_limits.statementsRun)
        StaplFail(LimitExceeded, QStringLiteral("the file asks for more work than a run may do"));
}

void Program::AddWork(qint64 amount)
{
    m_work += amount;
    if (m_work > m_limits.jtagWork)
        StaplFail(LimitExceeded, QStringLiteral("too much JTAG work"));
}

int Program::Clock(int tms, int tdi)
{
    AddWork(1);
    const int tdo = m_player.JtagIo(tms, tdi, 0);
    if (m_state >= 0)
        m_state = kStaplNext[size_t(m_state)][size_t(tms)];
    return tdo;
}

void Program::GoTo(int target)
{
    if (m_state < 0 || target == TapReset) {
        for (int i = 0; i < 5; ++i)
            Clock(1, 0);
        m_state = TapReset;
    }
    // Breadth-first search over the sixteen states for the shortest TMS path.
    while (m_state != target) {
        std::array<int, TapStates> firstStep;
        firstStep.fill(-1);
        std::vector<int> queue;
        for (int tms = 0; tms < 2; ++tms) {
            const int next = kStaplNext[size_t(m_state)][size_t(tms)];
            if (firstStep[size_t(next)] < 0) {
                firstStep[size_t(next)] = tms;
                queue.push_back(next);
            }
        }
        for (size_t q = 0; q < queue.size() && firstStep[size_t(target)] < 0; ++q)
            for (int tms = 0; tms < 2; ++tms) {
                const int next = kStaplNext[size_t(queue[q])][size_t(tms)];
                if (firstStep[size_t(next)] < 0) {
                    firstStep[size_t(next)] = firstStep[size_t(queue[q])];
                    queue.push_back(next);
                }
            }
        Clock(firstStep[size_t(target)], 0);
    }
}

std::vector<quint8> Program::Shift(bool ir, const std::vector<quint8>& data, bool wantTdo)
{
    const int count = int(data.size());
    AddWork(count);
    GoTo(ir ? IrCapture : DrCapture);
    Clock(0, 0);
    std::vector<quint8> tdo(size_t(count), 0);
    if (m_player.BulkScanMode()) {
        const size_t bytes = size_t(count + 7) / 8;
        std::vector<unsigned char> tmsBits(bytes, 0), tdiBits(bytes, 0), tdoBits(bytes, 0);
        for (int i = 0; i < count; ++i)
            if (data[size_t(i)])
                tdiBits[size_t(i / 8)] |= quint8(1u << (i % 8));
        tmsBits[size_t((count - 1) / 8)] |= quint8(1u << ((count - 1) % 8));
        m_player.JtagScan(count, tmsBits.data(), tdiBits.data(), wantTdo ? tdoBits.data() : nullptr);
        for (int i = 0; wantTdo && i < count; ++i)
            tdo[size_t(i)] = (tdoBits[size_t(i / 8)] >> (i % 8)) & 1;
        m_state = ir ? IrExit1 : DrExit1;
    } else {
        for (int i = 0; i < count; ++i)
            tdo[size_t(i)] = quint8(Clock(i == count - 1 ? 1 : 0, data[size_t(i)]) ? 1 : 0);
    }
    GoTo(ir ? m_irStop : m_drStop);
    return tdo;
}

void Program::Scan(const StaplStmt& s, Frame& frame)
{
    const bool ir = s.kind == StaplStmt::IrScan;
    const qint64 length = EvalInt(s.exprs[0].get(), frame);
    const std::vector<quint8>& pre = m_pad[ir ? PreIr : PreDr];
    const std::vector<quint8>& post = m_pad[ir ? PostIr : PostDr];
    if (length < 1 || length + qint64(pre.size()) + qint64(post.size()) > m_limits.scanBits)
        StaplFail(LimitExceeded, QStringLiteral("line %1: scan of %2 bits").arg(s.line).arg(length));
    const std::vector<quint8> data = EvalBits(s.exprs[1].get(), frame, length);
    std::vector<quint8> all = pre;
    all.insert(all.end(), data.begin(), data.end());
    all.insert(all.end(), post.begin(), post.end());
    const std::vector<quint8> out = Shift(ir, all, s.mode != 0);
    if (s.mode != 0)
        Capture(s, frame,
                std::vector<quint8>(out.begin() + qint64(pre.size()),
                                    out.begin() + qint64(pre.size()) + length));
}

void Program::Capture(const StaplStmt& s, Frame& frame, const std::vector<quint8>& captured)
{
    const qint64 length = qint64(captured.size());
    if (s.mode == 1) {
        StaplValue value;
        value.kind = StaplValue::Bits;
        value.bits = captured;
        Assign(s.exprs[2].get(), value, frame);
        return;
    }
    const std::vector<quint8> expected = EvalBits(s.exprs[2].get(), frame, length);
    const std::vector<quint8> mask = EvalBits(s.exprs[3].get(), frame, length);
    bool same = true;
    for (qint64 i = 0; i < length; ++i)
        if (mask[size_t(i)] && expected[size_t(i)] != captured[size_t(i)])
            same = false;
    Assign(s.exprs[4].get(), StaplValue::Boolean(same), frame);
}

void Program::Vector(const StaplStmt& s, Frame& frame)
{
    if (m_vectorSignals.isEmpty())
        StaplFail(UndefinedName, QStringLiteral("line %1: VECTOR before any VMAP").arg(s.line));
    if (!m_player.m_vectorIo)
        StaplFail(NoVectorPort, QStringLiteral("line %1: this port has no vector signals").arg(s.line));
    const qint64 count = m_vectorSignals.size();
    const std::vector<quint8> drive = EvalBits(s.exprs[0].get(), frame, count);
    const std::vector<quint8> values = EvalBits(s.exprs[1].get(), frame, count);
    AddWork(count);
    // The first signal VMAP names is the array's highest element.
    const size_t bytes = size_t(count + 7) / 8;
    std::vector<unsigned char> driveBits(bytes, 0), valueBits(bytes, 0), readBits(bytes, 0);
    for (qint64 k = 0; k < count; ++k) {
        const size_t element = size_t(count - 1 - k);
        if (drive[element])
            driveBits[size_t(k / 8)] |= quint8(1u << (k % 8));
        if (values[element])
            valueBits[size_t(k / 8)] |= quint8(1u << (k % 8));
    }
    m_player.m_vectorIo(m_vectorSignals, driveBits.data(), valueBits.data(),
                        s.mode != 0 ? readBits.data() : nullptr);
    if (s.mode == 0)
        return;
    std::vector<quint8> captured(size_t(count), 0);
    for (qint64 k = 0; k < count; ++k)
        captured[size_t(count - 1 - k)] = (readBits[size_t(k / 8)] >> (k % 8)) & 1;
    Capture(s, frame, captured);
}

void Program::Wait(const StaplStmt& s, Frame& frame)
{
    // TRST resets the test logic: the port has no reset line, so five clocks with TMS high
    // take the TAP to Test-Logic-Reset, where it stays for the cycles and time given.
    const bool trst = s.kind == StaplStmt::Trst;
    const int waitState = trst ? TapReset
                               : s.names[0].isEmpty() ? TapIdle : StaplStateByName(s.names[0]);
    const int endState = s.names[1].isEmpty() ? waitState : StaplStateByName(s.names[1]);
    const qint64 cycles = s.exprs[0] ? EvalInt(s.exprs[0].get(), frame) : 0;
    const qint64 usec = s.exprs[1] ? EvalInt(s.exprs[1].get(), frame) : 0;
    if (cycles < 0 || cycles > m_limits.waitCycles || usec < 0 || usec > m_limits.waitMicroseconds)
        StaplFail(LimitExceeded, QStringLiteral("line %1: wait out of bounds").arg(s.line));
    m_waited += usec;
    if (m_waited > m_limits.runMicroseconds)
        StaplFail(LimitExceeded, QStringLiteral("line %1: the run waits too long").arg(s.line));
    GoTo(waitState);
    const int holdTms = waitState == TapReset ? 1 : 0;
    for (qint64 i = 0; i < cycles; ++i)
        Clock(holdTms, 0);
    if (usec > 0) {
        if (m_player.m_sleeper)
            m_player.m_sleeper(usec);
        else
            Platform::SleepMs(int((usec + 999) / 1000));
    }
    if (!trst)
        GoTo(endState);
}

// ---------------------------------------------------------------------------------------------
// Running.

int Program::Step(const StaplProcedure& proc, Frame& frame, int pc, const StaplStmt& s,
                  int depth, bool& returned)
{
    switch (s.kind) {
    case StaplStmt::Declare:
        Declare(s, frame.locals);
        break;
    case StaplStmt::Ignore:
        break;
    case StaplStmt::Let:
        Assign(s.exprs[0].get(), Eval(s.exprs[1].get(), frame), frame);
        break;
    case StaplStmt::If:
        if (EvalBool(s.exprs[0].get(), frame))
            return Step(proc, frame, pc, *s.inner, depth, returned);
        break;
    case StaplStmt::For: {
        const qint64 from = EvalInt(s.exprs[0].get(), frame);
        const qint64 to = EvalInt(s.exprs[1].get(), frame);
        const qint64 step = s.exprs.size() > 2 ? EvalInt(s.exprs[2].get(), frame) : 1;
        if (step == 0)
            StaplFail(LimitExceeded, QStringLiteral("line %1: a loop of step 0").arg(s.line));
        Assign(LoopVariable(s.names[0]).get(), StaplValue::Integer(from), frame);
        frame.loops[pc] = {to, step};
        if (step > 0 ? from > to : from < to)
            return s.partner + 1;
        break;
    }
    case StaplStmt::Next: {
        const auto loop = frame.loops.find(s.partner);
        if (loop == frame.loops.end())
            StaplFail(SyntaxError, QStringLiteral("line %1: NEXT outside its loop").arg(s.line));
        const auto target = LoopVariable(s.names[0]);
        const qint64 value = EvalInt(target.get(), frame) + loop->second.second;
        Assign(target.get(), StaplValue::Integer(value), frame);
        if (loop->second.second > 0 ? value <= loop->second.first : value >= loop->second.first)
            return s.partner + 1;
        break;
    }
    case StaplStmt::Goto:
        return proc.labels.value(s.names[0]);
    case StaplStmt::Call: {
        const int code = CallProcedure(s.names[0], depth + 1);
        if (code >= 0)
            return -1 - code;
        break;
    }
    case StaplStmt::Return:
        returned = true;
        break;
    case StaplStmt::Exit: {
        const qint64 code = EvalInt(s.exprs[0].get(), frame);
        return -1 - int(qBound<qint64>(0, code, 0x7FFFFFFF));
    }
    case StaplStmt::Print: {
        QString line;
        for (size_t i = 0; i < s.exprs.size(); ++i) {
            if (!s.exprs[i]) {
                line += QString::fromLatin1(s.strings[i]);
                continue;
            }
            const StaplValue v = Eval(s.exprs[i].get(), frame);
            if (v.kind == StaplValue::Bits) {
                Charge(qint64(v.bits.size()) / 8);
                for (size_t b = v.bits.size(); b-- > 0;)
                    line += v.bits[b] ? QLatin1Char('1') : QLatin1Char('0');
            } else {
                line += QString::number(v.i);
            }
        }
        if (m_player.m_printer)
            m_player.m_printer(line);
        else
            qInfo().noquote() << line;
        break;
    }
    case StaplStmt::Wait:
    case StaplStmt::Trst:
        Wait(s, frame);
        break;
    case StaplStmt::Push: {
        if (qint64(m_stack.size()) >= m_limits.stackDepth)
            StaplFail(LimitExceeded, QStringLiteral("line %1: too many values pushed").arg(s.line));
        StaplValue value = Eval(s.exprs[0].get(), frame);
        if (value.kind == StaplValue::Bits)
            StaplFail(TypeMismatch, QStringLiteral("line %1: PUSH of an array").arg(s.line));
        m_stack.push_back(std::move(value));
        break;
    }
    case StaplStmt::Pop: {
        if (m_stack.empty())
            StaplFail(StackEmpty, QStringLiteral("line %1: POP with nothing pushed").arg(s.line));
        const StaplValue value = m_stack.back();
        m_stack.pop_back();
        Assign(s.exprs[0].get(), value, frame);
        break;
    }
    case StaplStmt::Export: {
        const StaplValue value = Eval(s.exprs[0].get(), frame);
        Charge(qint64(value.bits.size()) / 8);
        const QString key = QString::fromLatin1(s.strings[0]);
        const QString text = value.kind == StaplValue::Bits ? StaplHexText(value.bits)
                                                            : QString::number(value.i);
        if (m_player.m_exporter)
            m_player.m_exporter(key, text);
        else
            qInfo().noquote() << "STAPL export" << key << "=" << text;
        break;
    }
    case StaplStmt::Vmap:
        if (qint64(s.strings.size()) > m_limits.scanBits)
            StaplFail(LimitExceeded, QStringLiteral("line %1: too many vector signals").arg(s.line));
        m_vectorSignals.clear();
        for (const QByteArray& name : s.strings)
            m_vectorSignals.append(QString::fromLatin1(name));
        break;
    case StaplStmt::Vector:
        Vector(s, frame);
        break;
    case StaplStmt::State:
        for (const QByteArray& name : s.names)
            GoTo(StaplStateByName(name));
        break;
    case StaplStmt::IrScan:
    case StaplStmt::DrScan:
        Scan(s, frame);
        break;
    case StaplStmt::IrStop:
        m_irStop = StaplStateByName(s.names[0]);
        break;
    case StaplStmt::DrStop:
        m_drStop = StaplStateByName(s.names[0]);
        break;
    case StaplStmt::Pad: {
        const qint64 count = EvalInt(s.exprs[0].get(), frame);
        if (count < 0 || count > m_limits.scanBits)
            StaplFail(LimitExceeded, QStringLiteral("line %1: padding of %2 bits").arg(s.line).arg(count));
        const bool ir = s.mode == PreIr || s.mode == PostIr;
        m_pad[size_t(s.mode)] = s.exprs.size() > 1
                                    ? EvalBits(s.exprs[1].get(), frame, count)
                                    : std::vector<quint8>(size_t(count), ir ? 1 : 0);
        break;
    }
    }
    return pc + 1;
}

int Program::Execute(const StaplProcedure& proc, Frame& frame, int depth)
{
    int pc = 0;
    const int end = int(proc.statements.size());
    while (pc >= 0 && pc < end) {
        Charge(1);
        bool returned = false;
        pc = Step(proc, frame, pc, proc.statements[size_t(pc)], depth, returned);
        if (returned)
            return -1;
    }
    return pc < 0 ? -1 - pc : -1;
}

int Program::CallProcedure(const QByteArray& name, int depth)
{
    if (depth > m_limits.callDepth)
        StaplFail(LimitExceeded, QStringLiteral("calls nested too deeply"));
    Frame frame;
    const int code = Execute(m_procedures.at(name), frame, depth);
    for (const auto& local : frame.locals)
        m_elements -= local.second.Size();
    return code;
}

int Program::RunAction(const QByteArray& action)
{
    const auto found = m_actions.find(action);
    if (found == m_actions.end())
        StaplFail(UnknownAction, QStringLiteral("no action %1").arg(QString::fromLatin1(action)));
    for (const auto& block : m_dataBlocks)
        for (const StaplStmt& s : block)
            Declare(s, m_globals);
    for (const auto& step : found->second.steps) {
        if (step.second)
            continue;
        const int code = CallProcedure(step.first, 0);
        if (code >= 0)
            return code;
    }
    return Success;
}

} // namespace Stapl

CJAM::CJAM() = default;
CJAM::~CJAM() = default;

int CJAM::Main(int argc, const char* const* argv)
{
    if (argc != 3 || !argv || !argv[1] || !argv[2] || std::strncmp(argv[1], "-a", 2) != 0) {
        m_lastError = QStringLiteral("usage: player -aACTION file");
        return Stapl::UsageError;
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly) || file.size() > m_limits.fileBytes) {
        m_lastError = QStringLiteral("cannot read %1").arg(file.fileName());
        qDebug().noquote() << "STAPL player:" << m_lastError;
        return Stapl::FileUnreadable;
    }
    return Run(file.readAll(), QString::fromLocal8Bit(argv[1] + 2));
}

int CJAM::Run(const QByteArray& text, const QString& action)
{
    m_lastError.clear();
    if (text.size() > m_limits.fileBytes) {
        m_lastError = QStringLiteral("file too large");
        return Stapl::FileUnreadable;
    }
    try {
        Stapl::Program program(*this, m_limits);
        program.Parse(text);
        return program.RunAction(action.toUpper().toLatin1());
    } catch (const Stapl::StaplFailure& failure) {
        m_lastError = failure.text;
        qDebug().noquote() << "STAPL player:" << failure.text;
        return failure.code;
    }
}
