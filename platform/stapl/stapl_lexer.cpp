// The STAPL player's lexer: a file's text as tokens, and the bits of digit strings.
#include "platform/stapl/stapl_syntax.h"

#include <algorithm>

namespace Stapl {
namespace {

bool StaplIsWordChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool StaplIsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool StaplIsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The characters of a compressed initialiser from i up to the statement's ';', blanks and
// comments left out (no data character is a quote); i and line move past them.
StaplToken StaplLexPacked(const char* s, qint64 n, qint64& i, int& line)
{
    StaplToken packed;
    packed.kind = StaplTok::Packed;
    packed.line = line;
    packed.offset = i;
    while (i < n && s[i] != ';') {
        if (s[i] == '\'') {
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        if (s[i] == '\n')
            ++line;
        if (!StaplIsBlank(s[i]))
            packed.text += s[i];
        ++i;
    }
    return packed;
}

// The characters of a literal '@' array from i on, as long as they are compressed characters or
// blanks (which are left out); i and line move past them.
QByteArray StaplLexAcaLiteral(const char* s, qint64 n, qint64& i, int& line)
{
    QByteArray text;
    while (i < n && (StaplIsWordChar(s[i]) || s[i] == '@' || StaplIsBlank(s[i]))) {
        if (s[i] == '\n')
            ++line;
        if (!StaplIsBlank(s[i]))
            text += s[i];
        ++i;
    }
    return text;
}

// Whether the statement so far (its tokens from `start`) is a declaration up to its '='
// ("BOOLEAN ... =", perhaps after a label): there a keyword of compressed data keeps the case of
// what follows.
bool StaplAtBooleanInitialiser(const std::vector<StaplToken>& tokens, size_t start)
{
    if (tokens.empty() || tokens.back().kind != StaplTok::Op || tokens.back().text != "=")
        return false;
    if (tokens.size() > start + 2 && tokens[start].kind == StaplTok::Word &&
        tokens[start + 1].kind == StaplTok::Op && tokens[start + 1].text == ":")
        start += 2;
    return tokens.size() > start && tokens[start].kind == StaplTok::Word &&
           tokens[start].text == "BOOLEAN";
}

} // namespace

std::vector<StaplToken> StaplLex(const QByteArray& text, qint64 maxTokens)
{
    std::vector<StaplToken> tokens;
    const char* s = text.constData();
    const qint64 n = text.size();
    int line = 1;
    qint64 i = 0;
    size_t statementStart = 0;
    // Whether the statement so far has a ']': a Boolean declaration with one declares an array,
    // whose data after the '=' is read as written, case and all, over as many lines as it takes.
    bool statementHasBracket = false;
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
                // 2147483648 is kept as it is, for a minus sign in front of it; anything larger
                // as one more. Both are refused where a number is read on its own.
                for (char d : token.text) {
                    token.number = token.number * 10 + (d - '0');
                    if (token.number > 0x80000000LL)
                        token.number = 0x80000001LL;
                }
            }
            i = j;
            // CHR$ (a character in PRINT) is one word, '$' and all.
            if (token.text == "CHR" && i < n && s[i] == '$') {
                qint64 k = i + 1;
                while (k < n && (s[k] == ' ' || s[k] == '\t'))
                    ++k;
                if (k < n && s[k] == '(') {
                    token.text += '$';
                    ++i;
                }
            }
            // A compressed initialiser ("BOOLEAN name[size] = ACA data;", labelled or not)
            // keeps the case of its characters, which carry six bits each.
            if ((token.text == "ACA" || token.text == "RLC") &&
                StaplAtBooleanInitialiser(tokens, statementStart)) {
                tokens.push_back(std::move(token));
                if (qint64(tokens.size()) >= maxTokens)
                    StaplFail(LimitExceeded, QStringLiteral("too many tokens"));
                tokens.push_back(StaplLexPacked(s, n, i, line));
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
        } else if ((c == '#' || c == '$' || c == '@') &&
                   statementHasBracket && StaplAtBooleanInitialiser(tokens, statementStart)) {
            // A Boolean array's data: everything up to the ';', over as many lines as it takes.
            const int first = line;
            ++i;
            token = StaplLexPacked(s, n, i, line);
            token.kind = c == '#' ? StaplTok::BinBits : c == '$' ? StaplTok::HexBits : StaplTok::AcaBits;
            const bool digits = std::all_of(token.text.begin(), token.text.end(), [c](char d) {
                return c == '#' ? d == '0' || d == '1'
                                : c == '$' ? StaplIsHexDigit(d) : StaplIsWordChar(d) || d == '@';
            });
            if (token.text.isEmpty() || !digits)
                StaplFail(SyntaxError, QStringLiteral("bad array data on line %1").arg(first));
            if (c == '$')
                token.text = token.text.toUpper();
        } else if (c == '#' || c == '$') {
            qint64 j = i + 1;
            while (j < n && (c == '#' ? (s[j] == '0' || s[j] == '1') : StaplIsHexDigit(s[j])))
                ++j;
            if (j == i + 1 || (j < n && StaplIsWordChar(s[j])))
                StaplFail(SyntaxError, QStringLiteral("bad literal on line %1").arg(line));
            token.kind = c == '#' ? StaplTok::BinBits : StaplTok::HexBits;
            token.text = QByteArray(s + i + 1, int(j - i - 1)).toUpper();
            i = j;
        } else if (c == '@') {
            // A literal array of compressed data, its characters' case kept.
            const int first = line;
            ++i;
            token.kind = StaplTok::AcaBits;
            token.text = StaplLexAcaLiteral(s, n, i, line);
            if (token.text.isEmpty())
                StaplFail(SyntaxError, QStringLiteral("bad literal on line %1").arg(first));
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
        if (token.kind == StaplTok::Op && token.text == "]")
            statementHasBracket = true;
        tokens.push_back(std::move(token));
        if (statementEnd) {
            statementStart = tokens.size();
            statementHasBracket = false;
        }
    }
    return tokens;
}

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

} // namespace Stapl
