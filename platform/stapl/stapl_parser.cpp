// The STAPL player's parser: it turns the whole file into statements and resolves their names
// before the first JTAG cycle, so a damaged file never reaches the port.
#include "platform/stapl/stapl_packed.h"
#include "platform/stapl/stapl_program.h"

#include <algorithm>
#include <cstring>

namespace Stapl {

// ---------------------------------------------------------------------------------------------
// Parser over one statement's tokens.

class StaplParser {
public:
    // The parser covers the half-open token range from begin to end, and Program::Parse passes the
    // index of the ';' as end, so the terminator is never part of the statement. The token vector
    // is held by reference and must outlive the parser.
    StaplParser(const std::vector<StaplToken>& tokens, size_t begin, size_t end, int depthLimit,
                int heightLimit, qint64 arrayElements)
        : m_tokens(tokens), m_pos(begin), m_end(end), m_depthLimit(depthLimit),
          m_heightLimit(heightLimit), m_arrayElements(arrayElements)
    {
    }

    bool AtEnd() const { return m_pos >= m_end; }
    // Moves on without a bounds check: a caller first makes sure that a token is there, by AtEnd
    // or by a Peek that matched.
    void Skip() { ++m_pos; }
    // Back to the word just read.
    void Back() { --m_pos; }
    // "NAME :" in front of a statement labels it.
    QByteArray Label()
    {
        // Two tokens are needed for a label, so both positions are tested before the second is
        // read. Either both are consumed or neither: "L1 : NEXT I" returns L1 and leaves NEXT as
        // the next token, while an empty result means no label.
        if (m_pos + 1 < m_end && Peek().kind == StaplTok::Word &&
            m_tokens[m_pos + 1].kind == StaplTok::Op && m_tokens[m_pos + 1].text == ":") {
            m_pos += 2;
            return m_tokens[m_pos - 2].text;
        }
        return QByteArray();
    }
    // Valid only while AtEnd() is false; past that point it would read the terminator or a later
    // statement's tokens.
    const StaplToken& Peek() const { return m_tokens[m_pos]; }
    bool PeekIs(const char* text) const
    {
        // Only words and operators can match, so a quoted string that happens to hold IF or a
        // comma is never taken for syntax. AtEnd comes first because Peek does not check.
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
        // At the end of the statement there is no current token, so the last one before the end
        // gives the line. The test of m_end keeps the unsigned m_end - 1 from wrapping when the
        // range starts and ends at 0.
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
        // Keywords are ordinary words here; nothing is reserved, and each caller decides what the
        // word means in its place.
        if (AtEnd() || Peek().kind != StaplTok::Word)
            Fail(QStringLiteral("expected a name"));
        return m_tokens[m_pos++].text;
    }
    // The raw text of a hex or binary initialiser: words and numbers up to the end.
    QByteArray RawDigits()
    {
        // One run of digits may arrive as several tokens, split at blanks or between a number and
        // a word, so the pieces are joined: "12 AB" gives "12AB". Reading stops at the first token
        // of another kind, which the caller's check for the end then refuses.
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
        // Primary is called directly so that no operator is consumed: in "A[3] = B" it stops after
        // the bracket and leaves "=" to the caller.
        StaplExprPtr e = Primary(0);
        if (e->kind != StaplExpr::Var && e->kind != StaplExpr::Element &&
            e->kind != StaplExpr::Slice && e->kind != StaplExpr::Whole)
            Fail(QStringLiteral("expected a variable"));
        return e;
    }

private:
    static int Precedence(const QByteArray& op)
    {
        // Larger numbers bind tighter, and 0 stands for anything that is not a binary operator.
        // That is how "=", ",", ")" and ".." end an expression without being listed.
        static const QHash<QByteArray, int> table{
            {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6},
            {"<", 7},  {"<=", 7}, {">", 7},  {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},
            {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
        return table.value(op, 0);
    }

    void Deeper(int depth) const
    {
        // Each level of the recursive descent passes through here before it goes further down,
        // which bounds the call stack whatever the input. StaplFail is called rather than Fail
        // because this is a limit, not a syntax error.
        if (depth > m_depthLimit)
            StaplFail(LimitExceeded, QStringLiteral("expression nested too deeply"));
    }

    // Takes the node's height from its operands; a tree taller than the limit is refused while
    // it is built, so nothing later walks it.
    void Grown(StaplExpr& node) const
    {
        // Depth alone does not bound the tree: in "1+1+1+1" the loop in Binary adds a level on the
        // left for each term while the recursion depth stays the same. Height catches such chains,
        // so both limits are needed. It relies on the operands being finished before their parent
        // is measured.
        node.height = 1 + std::max(node.a ? node.a->height : 0, node.b ? node.b->height : 0);
        if (node.height > m_heightLimit)
            StaplFail(LimitExceeded, QStringLiteral("expression too long"));
    }

    StaplExprPtr Binary(int minPrecedence, int depth)
    {
        // Precedence climbing: an operand is read, then operators are taken as long as they bind
        // tighter than minPrecedence. For "1+2*3" the right side of "+" is read with minimum 9, so
        // "*" (10) is taken there and the result is 1+(2*3).
        Deeper(depth);
        StaplExprPtr left = Unary(depth + 1);
        for (;;) {
            if (AtEnd() || Peek().kind != StaplTok::Op)
                return left;
            const int precedence = Precedence(Peek().text);
            // Equal precedence also stops the inner call, which makes operators group to the left:
            // in "8-4-2" the right side of the first "-" returns after 4, and the loop outside
            // builds (8-4)-2.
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
        // The test is for a sign directly before the number. In "5-2147483648" the "-" has already
        // been consumed as a binary operator, so the number reaches Primary alone and is refused
        // there as too large.
        if (PeekIs("-") && m_pos + 1 < m_end && m_tokens[m_pos + 1].kind == StaplTok::Number &&
            m_tokens[m_pos + 1].number == 0x80000000LL) {
            // -2147483648: the least 32-bit number, whose digits alone do not fit.
            auto node = std::make_unique<StaplExpr>();
            node->kind = StaplExpr::Num;
            node->number = -0x80000000LL;
            m_pos += 2;
            return node;
        }
        if (PeekIs("!") || PeekIs("~") || PeekIs("-")) {
            auto node = std::make_unique<StaplExpr>();
            node->kind = StaplExpr::Unary;
            node->op = m_tokens[m_pos++].text;
            // The operand is another unary expression and not a whole binary one, so "-A*B" is
            // (-A)*B. Repeated signs nest, each costing a level of depth.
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
            // Values are limited to the positive range of a signed 32-bit integer, though the
            // token holds more; the one larger magnitude that is allowed was handled in Unary.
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
                // Parentheses leave no node of their own, so they add nothing to the height, but
                // each pair costs three levels of depth (Binary, Unary, Primary): in "((A" the
                // calls of Primary run at depths 2, 5 and 8.
                StaplExprPtr inner = Binary(0, depth + 1);
                Expect(")");
                return inner;
            }
            Fail(QStringLiteral("unexpected %1").arg(QString::fromLatin1(token.text)));
        case StaplTok::AcaBits: {
            // Only measured here, as a declaration's data is: it is expanded when it is used.
            QString error;
            // The limit is in elements and ACA data is measured in bytes, so it is rounded up: 20
            // elements allow (20 + 7) / 8 = 3 bytes. The byte count is stored in the node's
            // number. The position has not moved yet, so a failure names this token's line.
            if (!MeasureAca(token.text, (m_arrayElements + 7) / 8, AcaWindowStapl, node->number,
                            error))
                Fail(error);
            node->kind = StaplExpr::PackedLit;
            node->packed = token.text;
            ++m_pos;
            return node;
        }
        case StaplTok::String:
            Fail(QStringLiteral("unexpected string"));
        case StaplTok::Packed:
            Fail(QStringLiteral("unexpected compressed data"));
        case StaplTok::Word:
            // A word is the only kind that leaves the switch; the other cases have returned or
            // failed, so all that follows may treat the token as a name.
            break;
        }
        // PRINT takes CHR$ itself before it asks for an expression, so a CHR$ that gets this far
        // stands somewhere it may not.
        if (token.text == "CHR$")
            Fail(QStringLiteral("CHR$ gives a character only as an item of PRINT"));
        ++m_pos;
        static const QHash<QByteArray, int> functions{{"ABS", 1},  {"LOG2", 1}, {"SQRT", 1},
                                                      {"INT", 1},  {"BOOL", 1}, {"CEIL", 1},
                                                      {"FLOOR", 1}};
        // These names are functions only in front of "(". Without it they fall through and are
        // read as variables, so "LOG2[1]" is an element of an array called LOG2.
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
        // The brackets choose the kind: "A[]" is the whole array, "A[3]" an element with its index
        // in a, "A[7..0]" a slice with 7 in a and 0 in b. The order of the two bounds is kept as
        // written and is not judged here.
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
    // The most elements one array, and so one literal, may hold.
    qint64 m_arrayElements;
};

void StaplCheckInitialiserSize(const StaplStmt& s, qint64 size)
{
    // A size below 1 is not compared with the data here.
    if (size < 1)
        return;
    const auto refuse = [&s, size](const QString& given) {
        StaplFail(SyntaxError,
                  QStringLiteral("line %1: %2 for %3 elements").arg(s.line).arg(given).arg(size));
    };
    // The unit of initElements depends on the form: array elements for digits and RLC, bytes for
    // ACA. Digits may be fewer than the size asks for, while compressed data has to fit exactly.
    switch (s.init) {
    case StaplInit::Hex:
    case StaplInit::DollarHex:
        // A hex digit always brings four elements, so up to three of the last digit's may be
        // spare. For size 5, two digits give 8, which is within 5 + 3; three digits give 12 and
        // are refused.
        if (s.initElements > size + 3)
            refuse(QStringLiteral("%1 hex digits").arg(s.initText.size()));
        break;
    case StaplInit::Bin:
    case StaplInit::PoundBin:
        if (s.initElements > size)
            refuse(QStringLiteral("%1 binary digits").arg(s.initText.size()));
        break;
    case StaplInit::Aca:
    case StaplInit::AtAca:
        // ACA records whole bytes only, so the size is rounded up before the comparison: 17 to 24
        // elements all match data of 3 bytes.
        if ((size + 7) / 8 != s.initElements)
            refuse(QStringLiteral("compressed data of %1 bytes").arg(s.initElements));
        break;
    case StaplInit::Rlc:
        if (size != s.initElements)
            refuse(QStringLiteral("run-length data of %1 elements").arg(s.initElements));
        break;
    // A list's length is not compared with the size at this point.
    case StaplInit::None:
    case StaplInit::List:
        break;
    }
}

QString StaplAscendingRangeText(int line, const QByteArray& name, qint64 first, qint64 second)
{
    const QString array = QString::fromLatin1(name);
    // Each arg() replaces every occurrence of the lowest marker left, so the order of the calls
    // matters and the bounds appear twice, the second time swapped: 0 and 7 give "A[0..7]" and
    // then "A[7..0]". Only the text is built; reporting it is up to the caller.
    return QStringLiteral("line %1: %2[%3..%4] is written lowest index first; a scan's range runs "
                          "from its highest index down (%2[%4..%3])")
        .arg(line)
        .arg(array)
        .arg(first)
        .arg(second);
}

QString StaplRangeLengthText(int line, const QByteArray& name, qint64 first, qint64 second,
                             qint64 length)
{
    // Expects the bounds highest first, as in a scan: [7..0] counts 7 - 0 + 1 = 8 elements. With
    // the bounds the other way round the count would be zero or negative.
    return QStringLiteral("line %1: %2[%3..%4] holds %5 elements for a scan of %6 bits")
        .arg(line)
        .arg(QString::fromLatin1(name))
        .arg(first)
        .arg(second)
        .arg(first - second + 1)
        .arg(length);
}

QString StaplCaptureLengthText(int line, const QByteArray& name, qint64 count, qint64 length)
{
    // The markers are filled in the order line, length, count, name, which differs from the order
    // of the parameters.
    return QStringLiteral("line %1: %2 bits captured into %3 elements of %4")
        .arg(line)
        .arg(length)
        .arg(count)
        .arg(QString::fromLatin1(name));
}

int StaplCharacterCode(qint64 code, int line)
{
    // Code 0 is refused along with negative ones, and the upper bound of 255 means that the
    // conversion to int below cannot lose anything.
    if (code < 1 || code > 255)
        StaplFail(TypeMismatch, QStringLiteral("line %1: CHR$ of %2, not a character").arg(line).arg(code));
    return int(code);
}

void Program::Parse(const QByteArray& text)
{
    // The whole text is cut into tokens first, with a limit on their number, and the loop then
    // takes one statement at a time up to its ';'. Top level, data block and procedure are the
    // three states, and Validate runs once everything has been read.
    const std::vector<StaplToken> tokens = StaplLex(text, m_limits.tokens);
    size_t pos = 0;
    // At most one of these two is set, since a block is opened only when both are null. They point
    // into the program's own containers, which gain no new block or procedure while one is open,
    // so the pointers stay good until ENDPROC or ENDDATA clears them.
    StaplProcedure* procedure = nullptr;
    std::vector<StaplStmt>* dataBlock = nullptr;
    int statementCount = 0;
    bool crcSeen = false;
    while (pos < tokens.size()) {
        size_t end = pos;
        // Only an operator token ends a statement, so a ';' inside a quoted string does not cut it
        // short.
        while (end < tokens.size() && !(tokens[end].kind == StaplTok::Op && tokens[end].text == ";"))
            ++end;
        if (end >= tokens.size())
            StaplFail(SyntaxError, QStringLiteral("line %1: statement without ';'").arg(tokens[pos].line));
        // Counted before empty statements are skipped, so a long run of bare ';' also reaches the
        // limit.
        if (++statementCount > m_limits.statements)
            StaplFail(LimitExceeded, QStringLiteral("too many statements"));
        StaplParser p(tokens, pos, end, m_limits.expressionDepth, m_limits.expressionHeight,
                      m_limits.arrayElements);
        const int line = tokens[pos].line;
        const qint64 offset = tokens[pos].offset;
        // Moved on before any of the branches below, since they leave by continue and would
        // otherwise read the same statement again.
        pos = end + 1;
        if (p.AtEnd())
            continue;
        // Tested after the empty-statement check, so stray ';' after the CRC statement are
        // accepted while any other text is refused.
        if (crcSeen)
            StaplFail(SyntaxError, QStringLiteral("line %1: text after the CRC").arg(line));

        if (!procedure && !dataBlock) {
            const QByteArray keyword = p.Word();
            // The rest of a NOTE is dropped without being parsed; only its tokens had to be
            // readable.
            if (keyword == "NOTE")
                continue;
            if (keyword == "CRC") {
                CheckCrc(p, line, text, offset);
                crcSeen = true;
                continue;
            }
            if (keyword == "ACTION") {
                ParseAction(p);
                continue;
            }
            if (keyword == "DATA") {
                // Names and blocks are added in step, so the same index in m_dataNames and
                // m_dataBlocks refers to one data block.
                m_dataNames.push_back(p.Word());
                p.ExpectEnd();
                m_dataBlocks.emplace_back();
                dataBlock = &m_dataBlocks.back();
                continue;
            }
            if (keyword == "PROCEDURE") {
                const QByteArray name = p.Word();
                // This has to come before the subscript below, which creates the entry and would
                // make every name look defined.
                if (m_procedures.count(name))
                    p.Fail(QStringLiteral("procedure defined twice"));
                StaplProcedure& proc = m_procedures[name];
                proc.name = name;
                if (p.Accept("USES")) {
                    // The names are only collected here, so a procedure may use one that is
                    // defined further down the file.
                    do
                        proc.uses.push_back(p.Word());
                    while (p.Accept(","));
                }
                p.ExpectEnd();
                procedure = &proc;
                continue;
            }
            // Statements outside any procedure, in a file that has named no action, data block
            // or procedure so far, are those of a Jam 1 file (run from its top, ranges kept as
            // written): the player plays STAPL files only, and says so.
            if (m_actions.empty() && m_dataBlocks.empty() && m_procedures.empty())
                p.Fail(QStringLiteral("%1 outside a procedure, before any ACTION: this reads as a "
                                      "Jam 1 file, and only STAPL (JESD71) files are played")
                           .arg(QString::fromLatin1(keyword)));
            p.Fail(QStringLiteral("unknown statement %1").arg(QString::fromLatin1(keyword)));
        }
        if (dataBlock) {
            // Any statement may carry a label; in a data block none can be jumped to.
            p.Label();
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
        const QByteArray label = p.Label();
        if (!label.isEmpty()) {
            if (procedure->labels.contains(label))
                StaplFail(SyntaxError, QStringLiteral("line %1: label defined twice").arg(line));
            // On ENDPROC the label is past the last statement: a GOTO to it ends the procedure.
            procedure->labels.insert(label, int(procedure->statements.size()));
        }
        if (p.Accept("ENDPROC")) {
            p.ExpectEnd();
            procedure = nullptr;
            continue;
        }
        // A label with nothing after it, as in "L1: ;", still adds an empty statement, so that the
        // label has one to stand on. The line is set again below because this empty statement
        // never went through ParseStatement.
        StaplStmt s = p.AtEnd() ? StaplStmt() : ParseStatement(p, line, true);
        s.label = label;
        s.line = line;
        procedure->statements.push_back(std::move(s));
    }
    // A pointer still set here means that ENDPROC or ENDDATA never came.
    if (procedure || dataBlock)
        StaplFail(SyntaxError, QStringLiteral("the file ends inside a block"));
    Validate();
}

// The CRC statement: its value against the CRC of the file's text before it.
void Program::CheckCrc(StaplParser& p, int line, const QByteArray& text, qint64 offset)
{
    // Exactly four hex digits, as one word.
    const QByteArray digits =
        !p.AtEnd() && (p.Peek().kind == StaplTok::Word || p.Peek().kind == StaplTok::Number)
            ? p.Peek().text
            : QByteArray();
    // Something that is neither a word nor a number is left in place, so the check for the end
    // below refuses it. With no value at all, digits is empty and the conversion fails instead.
    if (!digits.isEmpty())
        p.Skip();
    if (!p.AtEnd())
        StaplFail(SyntaxError, QStringLiteral("line %1: bad CRC value: four hex digits expected").arg(line));
    bool ok = false;
    const uint expected = QString::fromLatin1(digits).toUInt(&ok, 16);
    // The conversion alone is too lenient: toUInt in base 16 also takes lower-case digits and a
    // "0x" prefix, so a four-character "0x1F" would pass. Together with the length of four this
    // also keeps the value within the 16 bits it is compared with.
    const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
    if (!ok || !hex || digits.size() != 4)
        StaplFail(SyntaxError, QStringLiteral("line %1: bad CRC value: four hex digits expected").arg(line));
    // The offset is that of the statement's first token, so the CRC covers the bytes in front of
    // the word CRC and not the statement itself.
    const quint16 actual = FileCrc(text.constData(), offset);
    if (actual != expected)
        StaplFail(CrcMismatch, QStringLiteral("CRC %1 does not match the file's %2")
                                   .arg(expected, 4, 16, QLatin1Char('0'))
                                   .arg(actual, 4, 16, QLatin1Char('0')));
}

void Program::ParseAction(StaplParser& p)
{
    const QByteArray name = p.Word();
    if (!p.AtEnd() && p.Peek().kind == StaplTok::String)
        p.Skip(); // the description
    // Caught separately so that a second string is named as the problem instead of a missing "=".
    if (!p.AtEnd() && p.Peek().kind == StaplTok::String)
        p.Fail(QStringLiteral("unexpected string"));
    p.Expect("=");
    StaplAction action;
    do {
        const QByteArray step = p.Word();
        bool optional = false;
        // RECOMMENDED is accepted but stored like an unmarked step; OPTIONAL is the only mark that
        // is kept.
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
}

StaplStmt Program::ParseStatement(StaplParser& p, int line, bool inProcedure)
{
    StaplStmt s;
    s.line = line;
    const QByteArray keyword = p.Word();
    if (keyword == "BOOLEAN" || keyword == "INTEGER") {
        ParseDeclaration(p, s, keyword == "BOOLEAN");
        p.ExpectEnd();
        return s;
    }
    // Declarations have already returned above, so in a data block nothing else gets past this
    // point.
    if (!inProcedure)
        p.Fail(QStringLiteral("a statement outside a procedure"));
    if (keyword == "IF") {
        s.kind = StaplStmt::If;
        s.exprs.push_back(p.Expression());
        p.Expect("THEN");
        // Refused before the inner statement is parsed, so IF THEN IF ... never recurses.
        for (const char* keyword : {"IF", "FOR", "NEXT", "BOOLEAN", "INTEGER"})
            if (p.PeekIs(keyword))
                p.Fail(QStringLiteral("statement not allowed after THEN"));
        // The inner statement runs to the same end and checks for it itself, which is why this
        // branch returns without ExpectEnd.
        s.inner = std::make_unique<StaplStmt>(ParseStatement(p, line, true));
        return s;
    }
    // Both helpers return false without consuming anything, so the name is still the last token
    // read and a single Back() returns to it. Because they are tried first, a variable named like
    // a statement, WAIT for instance, can be assigned only with LET.
    if (!ParseProgramStatement(p, s, keyword) && !ParseJtagStatement(p, s, keyword)) {
        if (!p.PeekIs("=") && !p.PeekIs("["))
            p.Fail(QStringLiteral("unknown statement %1").arg(QString::fromLatin1(keyword)));
        // An assignment, which STAPL files may write without LET.
        p.Back();
        s.kind = StaplStmt::Let;
        s.exprs.push_back(p.Target());
        p.Expect("=");
        s.exprs.push_back(p.Expression());
    }
    p.ExpectEnd();
    return s;
}

void Program::ParseDeclaration(StaplParser& p, StaplStmt& s, bool boolean)
{
    s.kind = StaplStmt::Declare;
    s.boolean = boolean;
    s.names.push_back(p.Word());
    if (p.Accept("[")) {
        s.array = true;
        // An array's size is always exprs[0] and listed values follow from exprs[1]; for a single
        // variable the initial value itself is exprs[0].
        s.exprs.push_back(p.Expression());
        p.Expect("]");
    }
    if (p.Accept("=")) {
        // Op stands in when nothing follows the "=", since no branch below looks for it. The
        // statement then reaches the list branch, where the expression parser reports the missing
        // value.
        const StaplTok data = p.AtEnd() ? StaplTok::Op : p.Peek().kind;
        // The data forms apply to Boolean arrays alone. In any other declaration words such as HEX
        // or ACA are read as variable names in an expression.
        const bool booleanArray = s.array && s.boolean;
        if (booleanArray && (p.PeekIs("ACA") || p.PeekIs("RLC") || data == StaplTok::AcaBits)) {
            const bool runLength = p.PeekIs("RLC");
            s.init = runLength ? StaplInit::Rlc
                     : data == StaplTok::AcaBits ? StaplInit::AtAca
                                                 : StaplInit::Aca;
            if (data != StaplTok::AcaBits)
                p.Skip();
            if (p.AtEnd() || (p.Peek().kind != StaplTok::Packed && p.Peek().kind != StaplTok::AcaBits))
                p.Fail(QStringLiteral("compressed data expected"));
            // Only measured here: a file refused for its CRC or its action never has its data
            // expanded, and damaged data is still refused before the first TCK cycle.
            s.initText = p.Peek().text;
            QString error;
            // The two windows agree for up to 8191 bytes written. Beyond that the offsets differ
            // by a bit in width, and a wrong choice would misread the items that follow, so
            // whoever expands the data later has to choose by s.init in the same way.
            const qint64 window = s.init == StaplInit::AtAca ? AcaWindowStapl : AcaWindowJam;
            const bool measured =
                runLength ? MeasureRlc(s.initText, m_limits.arrayElements, s.initElements, error)
                          : MeasureAca(s.initText, (m_limits.arrayElements + 7) / 8, window,
                                       s.initElements, error);
            if (!measured)
                p.Fail(error);
            p.Skip();
        } else if (booleanArray && (data == StaplTok::HexBits || data == StaplTok::BinBits)) {
            // JESD71's digits, the right-most holding element 0.
            s.init = data == StaplTok::HexBits ? StaplInit::DollarHex : StaplInit::PoundBin;
            s.initText = p.Peek().text;
            s.initElements = qint64(s.initText.size()) * (data == StaplTok::HexBits ? 4 : 1);
            p.Skip();
        } else if (booleanArray && (p.PeekIs("HEX") || p.PeekIs("BIN"))) {
            // The older files' digits, the left-most holding element 0.
            s.init = p.Accept("HEX") ? StaplInit::Hex : (p.Expect("BIN"), StaplInit::Bin);
            s.initText = p.RawDigits();
            const char* allowed = s.init == StaplInit::Hex ? "0123456789ABCDEF" : "01";
            // RawDigits takes any words and numbers, so the digits are checked here against the
            // base, capitals only for hex.
            for (char c : s.initText)
                if (!std::strchr(allowed, c))
                    p.Fail(QStringLiteral("bad digit in initialiser"));
            s.initElements = qint64(s.initText.size()) * (s.init == StaplInit::Hex ? 4 : 1);
        } else {
            s.init = StaplInit::List;
            // Commas continue the list only for arrays. After a single variable's value a comma is
            // left over, and the caller's ExpectEnd refuses it.
            do
                s.exprs.push_back(p.Expression());
            while (s.array && p.Accept(","));
            if (!s.array && s.exprs.size() != 1)
                p.Fail(QStringLiteral("one value expected"));
        }
        // A constant size is checked against the initialiser now, before any JTAG traffic.
        if (s.array && s.exprs[0]->kind == StaplExpr::Num)
            StaplCheckInitialiserSize(s, s.exprs[0]->number);
    }
}

bool Program::ParseProgramStatement(StaplParser& p, StaplStmt& s, const QByteArray& keyword)
{
    // Returns false, with nothing consumed, for a keyword it does not know, and ParseStatement
    // then tries the next group. The order in which operands are pushed is the layout by which the
    // statement is read later.
    if (keyword == "LET") {
        s.kind = StaplStmt::Let;
        s.exprs.push_back(p.Target());
        p.Expect("=");
        s.exprs.push_back(p.Expression());
    } else if (keyword == "FOR") {
        s.kind = StaplStmt::For;
        s.names.push_back(p.Word());
        p.Expect("=");
        // The words TO and STEP end an expression because they are not operators. The start is
        // exprs[0], the end exprs[1], and a third entry exists only if STEP was given.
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
            // Each item adds one entry to strings and one to exprs, so the two stay in step. A
            // null expression marks a string item; the text cannot serve for that, as a printed
            // string may itself be empty.
            if (!p.AtEnd() && p.Peek().kind == StaplTok::String) {
                s.strings.push_back(p.Peek().text);
                s.exprs.push_back(nullptr);
                p.Skip();
            } else if (p.Accept("CHR$")) {
                // A character of the code the expression gives.
                auto character = std::make_unique<StaplExpr>();
                character->kind = StaplExpr::Func;
                character->op = "CHR$";
                p.Expect("(");
                character->a = p.Expression();
                p.Expect(")");
                // Set by hand, as this node is built outside StaplParser, whose own nodes get
                // their height from Grown.
                character->height = character->a->height + 1;
                s.strings.emplace_back();
                s.exprs.push_back(std::move(character));
            } else {
                s.strings.emplace_back();
                s.exprs.push_back(p.Expression());
            }
        } while (p.Accept(","));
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
    } else {
        return false;
    }
    return true;
}

bool Program::ParseJtagStatement(StaplParser& p, StaplStmt& s, const QByteArray& keyword)
{
    if (keyword == "WAIT") {
        s.kind = StaplStmt::Wait;
        ParseWait(p, s);
    } else if (keyword == "STATE") {
        s.kind = StaplStmt::State;
        // Any known state is allowed on the way, stable or not, and the names are kept in the
        // order written. An unknown one is refused here, before anything runs.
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
        // The second operand is optional, and the number of entries in exprs tells whether it was
        // given.
        if (p.Accept(","))
            s.exprs.push_back(p.Expression());
    } else if (keyword == "TRST") {
        s.kind = StaplStmt::Trst;
        // A bare TRST gets the same two empty slots in each list that ParseWait would leave, so
        // the check below and later readers can index both without asking which form was written.
        if (p.AtEnd()) {
            s.exprs.resize(2);
            s.names.resize(2);
        } else {
            ParseWait(p, s);
        }
        // ParseWait accepts state names as well, so they are refused afterwards.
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
        // The operands are parsed for their syntax and then discarded; the statement is kept only
        // as Ignore, and it may have no operand at all.
        while (!p.AtEnd())
            p.Expression();
    } else {
        return false;
    }
    return true;
}

void Program::ParseScan(StaplParser& p, StaplStmt& s)
{
    // The length is exprs[0] and the data exprs[1]. CAPTURE adds its target as exprs[2]; COMPARE
    // adds the expected data, the mask and the result as exprs[2] to exprs[4]. A scan thus has 2,
    // 3 or 5 entries, and mode is set only for the last two forms.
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
            // The result has to be a target, since the comparison's outcome is written to it,
            // whereas the two operands before it may be any expression.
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
    // The slots are fixed whatever was written: cycles in exprs[0], microseconds in exprs[1], wait
    // state in names[0], end state in names[1]. An omitted part stays null or empty.
    s.names.resize(2);
    bool any = false;
    do {
        // A word that names a state is always read as one here, so an amount cannot begin with a
        // variable of that name.
        if (!p.AtEnd() && p.Peek().kind == StaplTok::Word &&
            StaplStateByName(p.Peek().text) >= 0) {
            const QByteArray name = p.Word();
            if (!StaplIsStable(StaplStateByName(name)))
                p.Fail(QStringLiteral("a stable state expected"));
            (any ? s.names[1] : s.names[0]) = name;
        } else {
            StaplExprPtr amount = p.Expression();
            // An amount is taken only into a free slot, so "5 CYCLES, 6 CYCLES" ends in the error
            // instead of replacing the 5.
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

} // namespace Stapl
