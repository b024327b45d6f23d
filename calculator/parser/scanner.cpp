// The calculator's scanner. Each rule reports the length of its longest match at a position;
// the longest match wins and a tie goes to the rule that comes first. The decimal mark decides
// which of the two number forms may match at all.
#include "calculator/parser/scanner.h"

#include "calculator/language/ast_node.h"
#include "calculator/parser/calc_parser.h"

#include <algorithm>

namespace {

bool g_tokenMode = false;

enum Rule : int {
    kPlus = 1,
    kMinus,
    kMultiply,
    kDivide,
    kPower,
    kLParen,
    kRParen,
    kLBrace,
    kRBrace,
    kAssign,
    kComma,
    kSemicolon,
    kRangeDots,
    kGreater,
    kLess,
    kLessEqual,
    kGreaterEqual,
    kNotEqual,
    kEqual,
    kReals,
    kInfinity,
    kPointNumber,
    kCommaNumber,
    kPointDegree,
    kCommaDegree,
    kSuperscript,
    kNewline,
    kComment,
    kWhitespace,
    kContinuation,
    kMeasurement,
    kName,
    kQuotedName,
    kOpenBracket,
    kOpenQuote,
    kAnyByte,
    kMarker,
    kRuleCount = kMarker
};

// The punctuation and comparison rules stand first in the table.
constexpr bool IsOperatorRule(int rule)
{
    return rule >= kPlus && rule <= kEqual;
}

uint8_t ByteAt(const std::string& text, std::size_t at)
{
    return at < text.size() ? uint8_t(text[at]) : 0;
}

bool IsContinuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// The code point of a well-formed UTF-8 character of at most three bytes, with its length; 0
// when the bytes form none.
int Decode(const std::string& text, std::size_t at, uint32_t* codePoint)
{
    const uint8_t b0 = ByteAt(text, at);
    if (at >= text.size())
        return 0;
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        const uint8_t b1 = ByteAt(text, at + 1);
        if (at + 1 >= text.size() || !IsContinuation(b1))
            return 0;
        *codePoint = (uint32_t(b0 & 0x1F) << 6) | (b1 & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const uint8_t b1 = ByteAt(text, at + 1);
        const uint8_t b2 = ByteAt(text, at + 2);
        if (at + 2 >= text.size() || !IsContinuation(b1) || !IsContinuation(b2))
            return 0;
        const uint32_t cp = (uint32_t(b0 & 0x0F) << 12) | (uint32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
        *codePoint = cp;
        return 3;
    }
    return 0;
}

bool IsNumberCharacter(uint32_t cp)
{
    return (cp >= '0' && cp <= '9') || (cp >= 0x660 && cp <= 0x669) ||
           (cp >= 0x6F0 && cp <= 0x6F9) || (cp >= 0xFF10 && cp <= 0xFF19) || cp == 0x66B;
}

bool IsLetter(uint32_t cp)
{
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'))
        return true;
    if (cp < 0x80 || cp > 0xFFFF)
        return false;
    switch (cp) {
    case 0x00A0:
    case 0x00AC:
    case 0x00B2:
    case 0x00B3:
    case 0x00B9:
    case 0x00D7:
    case 0x00F7:
    case 0x02D6:
    case 0x02D7:
        return false;
    default:
        break;
    }
    if ((cp >= 0x2000 && cp <= 0x2070) || (cp >= 0x2074 && cp <= 0x207B) ||
        (cp >= 0x2200 && cp <= 0x22FF) || (cp >= 0x2700 && cp <= 0x27FF))
        return false;
    return true;
}

bool IsNameCharacter(uint32_t cp)
{
    return IsLetter(cp) || (cp >= '0' && cp <= '9') || cp == '_' || cp == '.';
}

int SuperscriptDigitLength(const std::string& text, std::size_t at)
{
    uint32_t cp = 0;
    const int length = Decode(text, at, &cp);
    if (length == 0)
        return 0;
    const bool digit = cp == 0x2070 || cp == 0x00B9 || cp == 0x00B2 || cp == 0x00B3 ||
                       (cp >= 0x2074 && cp <= 0x2079);
    return digit ? length : 0;
}

// Length of one of the given characters at the position, 0 when none of them stands there.
int OneOf(const std::string& text, std::size_t at, std::initializer_list<uint32_t> characters)
{
    uint32_t cp = 0;
    const int length = Decode(text, at, &cp);
    if (length == 0)
        return 0;
    for (uint32_t c : characters) {
        if (c == cp)
            return length;
    }
    return 0;
}

bool StartsWith(const std::string& text, std::size_t at, const char* prefix)
{
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::vector<std::size_t> PositionsOf(const std::string& text, char c)
{
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == c)
            positions.push_back(i);
    }
    return positions;
}

// The first character of a text, for the report of an unaccepted match.
std::string FirstCharacter(const std::string& text, std::size_t at)
{
    uint32_t cp = 0;
    const int length = Decode(text, at, &cp);
    return text.substr(at, std::size_t(length > 0 ? length : 1));
}

} // namespace

bool ScannerInTokenMode()
{
    return g_tokenMode;
}

ZCalcScanner::ZCalcScanner(ZCalcParser& driver, const std::string& text)
    : m_driver(driver), m_text(text), m_lineFeeds(PositionsOf(text, '\n')),
      m_closingBrackets(PositionsOf(text, ']')), m_quotes(PositionsOf(text, '"'))
{
    // Every scan starts in normal mode, whatever text the last one ended in.
    g_tokenMode = false;
}

std::size_t ZCalcScanner::NextOf(const std::vector<std::size_t>& positions, std::size_t from) const
{
    const auto found = std::lower_bound(positions.begin(), positions.end(), from);
    return found == positions.end() ? std::string::npos : *found;
}

int ZCalcScanner::NumberLength(std::size_t at, char mark) const
{
    auto run = [this, mark](std::size_t from) {
        std::size_t p = from;
        while (p < m_text.size()) {
            if (m_text[p] == mark) {
                ++p;
                continue;
            }
            uint32_t cp = 0;
            const int length = Decode(m_text, p, &cp);
            if (length == 0 || !IsNumberCharacter(cp))
                break;
            p += std::size_t(length);
        }
        return p - from;
    };
    const std::size_t mantissa = run(at);
    if (mantissa == 0)
        return 0;
    std::size_t end = at + mantissa;
    if (end < m_text.size() && (m_text[end] == 'e' || m_text[end] == 'E')) {
        std::size_t p = end + 1;
        if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-'))
            ++p;
        const std::size_t exponent = run(p);
        if (exponent > 0)
            end = p + exponent;
    }
    return int(end - at);
}

int ZCalcScanner::SuperscriptLength(std::size_t at) const
{
    std::size_t p = at;
    uint32_t cp = 0;
    const int signLength = Decode(m_text, p, &cp);
    if (signLength > 0 && (cp == 0x207A || cp == 0x207B))
        p += std::size_t(signLength);
    const std::size_t digitsStart = p;
    while (const int length = SuperscriptDigitLength(m_text, p))
        p += std::size_t(length);
    return p == digitsStart ? 0 : int(p - at);
}

int ZCalcScanner::NameLength(std::size_t at) const
{
    uint32_t cp = 0;
    int length = Decode(m_text, at, &cp);
    if (length == 0 || !IsLetter(cp))
        return 0;
    std::size_t p = at + std::size_t(length);
    while ((length = Decode(m_text, p, &cp)) > 0 && IsNameCharacter(cp))
        p += std::size_t(length);
    return int(p - at);
}

// The punctuation and comparison tokens.
int ZCalcScanner::OperatorLength(int rule, std::size_t at) const
{
    const std::string& t = m_text;
    const char c = t[at];
    switch (rule) {
    case kPlus:
        return c == '+' ? 1 : OneOf(t, at, {0x02D6});
    case kMinus:
        return c == '-' ? 1 : OneOf(t, at, {0x02D7, 0x2212});
    case kMultiply:
        return c == '*' ? 1 : OneOf(t, at, {0x00D7, 0x2715, 0x2716});
    case kDivide:
        return c == '/' ? 1 : OneOf(t, at, {0x00F7, 0x2044, 0x2215});
    case kPower:
        return c == '^' ? 1 : 0;
    case kLParen:
        return c == '(' ? 1 : 0;
    case kRParen:
        return c == ')' ? 1 : 0;
    case kLBrace:
        return c == '{' ? 1 : 0;
    case kRBrace:
        return c == '}' ? 1 : 0;
    case kAssign:
        return c == '=' ? 1 : 0;
    case kComma:
        return c == ',' ? 1 : 0;
    case kSemicolon:
        return c == ';' ? 1 : 0;
    case kRangeDots:
        return StartsWith(t, at, "..") ? 2 : 0;
    case kGreater:
        return c == '>' ? 1 : 0;
    case kLess:
        return c == '<' ? 1 : 0;
    case kLessEqual:
        return StartsWith(t, at, "<=") ? 2 : OneOf(t, at, {0x2264});
    case kGreaterEqual:
        return StartsWith(t, at, ">=") ? 2 : OneOf(t, at, {0x2265});
    case kNotEqual:
        return StartsWith(t, at, "<>") ? 2 : OneOf(t, at, {0x2260});
    case kEqual:
        return StartsWith(t, at, "==") ? 2 : OneOf(t, at, {0x2261});
    default:
        return 0;
    }
}

int ZCalcScanner::RuleLength(int rule, std::size_t at) const
{
    const std::string& t = m_text;
    const char c = t[at];
    if (IsOperatorRule(rule))
        return OperatorLength(rule, at);
    switch (rule) {
    case kReals:
        return OneOf(t, at, {0x211D});
    case kInfinity:
        if ((c == '-' || c == '+') && OneOf(t, at + 1, {0x221E}))
            return 4;
        return OneOf(t, at, {0x221E});
    case kPointNumber:
    case kCommaNumber:
        if (m_driver.GetDecimalComma() != (rule == kCommaNumber))
            return 0;
        return NumberLength(at, rule == kPointNumber ? '.' : ',');
    case kPointDegree:
    case kCommaDegree: {
        if (m_driver.GetDecimalComma() != (rule == kCommaDegree))
            return 0;
        const int number = NumberLength(at, rule == kPointDegree ? '.' : ',');
        if (number == 0 || !OneOf(t, at + std::size_t(number), {0x00B0}))
            return 0;
        return number + 2;
    }
    case kSuperscript:
        return SuperscriptLength(at);
    case kNewline:
        return c == '\n' ? 1 : 0;
    case kComment: {
        if (g_tokenMode || !StartsWith(t, at, "//"))
            return 0;
        const std::size_t lineFeed = NextOf(m_lineFeeds, at);
        return int((lineFeed == std::string::npos ? t.size() : lineFeed) - at);
    }
    case kWhitespace:
        if (c == ' ' || c == '\t')
            return 1;
        return OneOf(t, at, {0x00A0});
    case kContinuation:
        return !g_tokenMode && StartsWith(t, at, "\\\n") ? 2 : 0;
    case kMeasurement: {
        if (c != '[')
            return 0;
        const std::size_t close = NextOf(m_closingBrackets, at + 1);
        if (close == std::string::npos || close == at + 1)
            return 0;
        return int(close - at + 1);
    }
    case kName:
        return NameLength(at);
    case kQuotedName: {
        if (c != '"')
            return 0;
        const std::size_t quote = NextOf(m_quotes, at + 1);
        const std::size_t lineFeed = NextOf(m_lineFeeds, at + 1);
        if (quote == std::string::npos || (lineFeed != std::string::npos && lineFeed < quote))
            return 0;
        return int(quote - at + 1);
    }
    case kOpenBracket:
    case kOpenQuote: {
        if (c != (rule == kOpenBracket ? '[' : '"'))
            return 0;
        const auto& stops = rule == kOpenBracket ? m_closingBrackets : m_quotes;
        const std::size_t stop = NextOf(stops, at + 1);
        const std::size_t limit = stop == std::string::npos ? t.size() : stop;
        // The last line feed before the stop ends the longest match.
        const auto after = std::lower_bound(m_lineFeeds.begin(), m_lineFeeds.end(), limit);
        if (after == m_lineFeeds.begin())
            return 0;
        const std::size_t lineFeed = *(after - 1);
        if (lineFeed <= at)
            return 0;
        return int(lineFeed - at + 1);
    }
    case kAnyByte:
        return 1;
    case kMarker:
        return StartsWith(t, at, "@@@") ? 3 : 0;
    default:
        return 0;
    }
}

ZCalcScanner::Match ZCalcScanner::LongestMatch(std::size_t at) const
{
    Match best;
    for (int rule = 1; rule <= kRuleCount; ++rule) {
        const int length = RuleLength(rule, at);
        if (length > best.length) {
            best.rule = rule;
            best.length = length;
        }
    }
    return best;
}

int ZCalcScanner::Next(ZCalcTokenValue& value, ZCalcLocation& location)
{
    location.begin = location.end;
    while (m_position < m_text.size()) {
        Match match = LongestMatch(m_position);
        const std::size_t at = m_position;
        // The unterminated bracket and quote give their line feed back.
        const bool givesBack = match.rule == kOpenBracket || match.rule == kOpenQuote;
        const int consumed = givesBack ? match.length - 1 : match.length;
        if (consumed > ZCalcParser::kMaxTokenBytes) {
            // Beyond what one token may hold: refused whole as an unknown character.
            m_position += std::size_t(consumed);
            location.end.column += consumed;
            const std::string character = FirstCharacter(m_text, at);
            if (g_tokenMode)
                m_driver.ReportScannerErrorToken(ZCalcStatus::UnknownCharacter, character,
                                                 location.begin.line, location.begin.column,
                                                 location.end.line, location.end.column);
            else
                m_driver.ReportScannerError(ZCalcStatus::UnknownCharacter, character,
                                            location.begin.line, location.begin.column,
                                            location.end.line, location.end.column);
            continue;
        }
        m_position += std::size_t(consumed);
        location.end.column += consumed;
        match.length = consumed;
        value = ZCalcTokenValue();
        bool skipped = false;
        const int token = g_tokenMode ? TokenModeAction(match, value, location, &skipped)
                                      : NormalAction(match, value, location, &skipped);
        if (!skipped)
            return token;
        if (match.rule == kWhitespace)
            location.begin = location.end;
    }
    return ZCalcToken::End;
}

int ZCalcScanner::Notify(bool operandExpected, int token)
{
    m_driver.NoteToken(operandExpected, token);
    return token;
}

// The punctuation and comparison tokens, each noted with whether an operand may follow it.
int ZCalcScanner::OperatorAction(int rule, ZCalcTokenValue& value,
                                 const ZCalcLocation& location, bool* skipped)
{
    auto compare = [&](uint32_t kind) {
        value.compareKind = kind;
        return Notify(true, ZCalcToken::Compare);
    };
    switch (rule) {
    case kPlus:
        if (m_driver.InRangeStep())
            return Notify(false, ZCalcToken::UnaryPlus);
        return Notify(true, ZCalcToken::Plus);
    case kMinus:
        if (m_driver.OperandExpected())
            return Notify(false, ZCalcToken::UnaryMinus);
        return Notify(true, ZCalcToken::Minus);
    case kMultiply:
        return Notify(true, ZCalcToken::Multiply);
    case kDivide:
        return Notify(true, ZCalcToken::Divide);
    case kPower:
        return Notify(true, ZCalcToken::Power);
    case kLParen:
        Notify(true, ZCalcToken::LParen);
        m_driver.OpenParenthesis();
        return ZCalcToken::LParen;
    case kRParen:
        Notify(false, ZCalcToken::RParen);
        m_driver.CloseParenthesis(location.begin.column);
        return ZCalcToken::RParen;
    case kLBrace:
        return Notify(true, ZCalcToken::LBrace);
    case kRBrace:
        return Notify(false, ZCalcToken::RBrace);
    case kAssign:
        return Notify(true, ZCalcToken::Assign);
    case kComma:
        if (m_driver.GetDecimalComma()) {
            *skipped = true;
            return 0;
        }
        return Notify(true, ZCalcToken::Comma);
    case kSemicolon:
        return Notify(true, ZCalcToken::Semicolon);
    case kRangeDots:
        return Notify(true, ZCalcToken::RangeDots);
    case kGreater:
        return compare(ASTKind::Greater);
    case kLess:
        return compare(ASTKind::Less);
    case kLessEqual:
        return compare(ASTKind::LessEqual);
    case kGreaterEqual:
        return compare(ASTKind::GreaterEqual);
    case kNotEqual:
        return compare(ASTKind::NotEqual);
    case kEqual:
        return compare(ASTKind::Equal);
    default:
        *skipped = true;
        return 0;
    }
}

int ZCalcScanner::NormalAction(const Match& match, ZCalcTokenValue& value,
                               ZCalcLocation& location, bool* skipped)
{
    const std::size_t at = m_position - std::size_t(match.length);
    const std::string text = m_text.substr(at, std::size_t(match.length));
    auto span = [this, &location]() {
        m_driver.SetErrorRange(location.begin.line, location.begin.column, location.end.line,
                               location.end.column);
    };
    if (IsOperatorRule(match.rule))
        return OperatorAction(match.rule, value, location, skipped);
    switch (match.rule) {
    case kReals:
        return Notify(false, ZCalcToken::Reals);
    case kInfinity:
        value.text = text;
        return Notify(false, ZCalcToken::Infinity);
    case kPointNumber:
    case kCommaNumber:
        span();
        value.text = text;
        return Notify(false, ZCalcToken::Number);
    case kPointDegree:
    case kCommaDegree:
        span();
        value.text = text;
        return Notify(false, ZCalcToken::DegreeNumber);
    case kSuperscript:
        span();
        value.text = ZCalcParser::SuperscriptToInteger(text);
        return Notify(false, ZCalcToken::Superscript);
    case kNewline:
        location.end.line += 1;
        location.end.column = 1;
        ++*ErrorLineCounterSlot();
        return Notify(false, ZCalcToken::Newline);
    case kComment:
        *skipped = true;
        return 0;
    case kWhitespace:
        *skipped = true;
        return 0;
    case kContinuation:
        *skipped = true;
        return 0;
    case kMeasurement:
        span();
        value.request = m_driver.ParseReferenceText(text);
        return Notify(false, ZCalcToken::Measurement);
    case kName:
    case kQuotedName: {
        span();
        if (ZCalcSymbol* function = m_driver.LookupFunctionName(text)) {
            value.symbol = function;
            return function->kind == ZCalcSymbolKind::ScopeFunction ? ZCalcToken::ScopeFunction
                                                                     : ZCalcToken::Function;
        }
        value.symbol = m_driver.ResolveName(text, m_driver.GetCurrentScope(),
                                            m_driver.GetAllowSourceReferences());
        return Notify(false, ZCalcToken::Name);
    }
    case kOpenBracket:
    case kOpenQuote:
        m_driver.ReportScannerError(match.rule == kOpenBracket ? ZCalcStatus::UnclosedBracket
                                                               : ZCalcStatus::UnclosedQuote,
                                    text, location.begin.line, location.begin.column,
                                    location.end.line, location.end.column);
        *skipped = true;
        return 0;
    case kAnyByte:
        m_driver.ReportScannerError(ZCalcStatus::UnknownCharacter, text, location.begin.line,
                                    location.begin.column, location.end.line,
                                    location.end.column);
        *skipped = true;
        return 0;
    case kMarker:
        g_tokenMode = true;
        *skipped = true;
        return 0;
    default:
        *skipped = true;
        return 0;
    }
}

int ZCalcScanner::TokenModeAction(const Match& match, ZCalcTokenValue& value,
                                  ZCalcLocation& location, bool* skipped)
{
    const std::size_t at = m_position - std::size_t(match.length);
    const std::string text = m_text.substr(at, std::size_t(match.length));
    auto report = [&](int kind) {
        m_driver.RecordToken(kind, text);
        value.text = text;
        return ZCalcToken::ReportedToken;
    };
    switch (match.rule) {
    case kMarker:
        g_tokenMode = false;
        *skipped = true;
        return 0;
    case kPlus:
        return report(ZCalcToken::Plus);
    case kMinus:
        return report(ZCalcToken::Minus);
    case kMultiply:
        return report(ZCalcToken::Multiply);
    case kDivide:
        return report(ZCalcToken::Divide);
    case kPower:
        return report(ZCalcToken::Power);
    case kLParen:
        return report(ZCalcToken::LParen);
    case kRParen:
        return report(ZCalcToken::RParen);
    case kLBrace:
        return report(ZCalcToken::LBrace);
    case kRBrace:
        return report(ZCalcToken::RBrace);
    case kAssign:
        return report(ZCalcToken::Assign);
    case kComma:
        return report(ZCalcToken::Comma);
    case kSemicolon:
        return report(ZCalcToken::Semicolon);
    case kRangeDots:
        return report(ZCalcToken::RangeDots);
    case kGreater:
    case kLess:
    case kLessEqual:
    case kGreaterEqual:
    case kNotEqual:
    case kEqual:
        return report(ZCalcToken::Compare);
    case kReals:
        return report(ZCalcToken::Reals);
    case kInfinity:
        return report(ZCalcToken::Infinity);
    case kPointNumber:
    case kCommaNumber:
        return report(ZCalcToken::Number);
    case kPointDegree:
    case kCommaDegree:
        return report(ZCalcToken::DegreeNumber);
    case kSuperscript:
        return report(ZCalcToken::Superscript);
    case kMeasurement:
        return report(ZCalcToken::Measurement);
    case kName:
    case kQuotedName:
        if (ZCalcSymbol* function = m_driver.LookupFunctionName(text))
            return report(function->kind == ZCalcSymbolKind::ScopeFunction
                              ? ZCalcToken::ScopeFunction
                              : ZCalcToken::Function);
        m_driver.ResolveName(text, m_driver.GetCurrentScope(), m_driver.GetAllowSourceReferences());
        return report(ZCalcToken::Name);
    case kOpenBracket:
    case kOpenQuote:
        m_driver.ReportScannerErrorToken(match.rule == kOpenBracket
                                             ? ZCalcStatus::UnclosedBracket
                                             : ZCalcStatus::UnclosedQuote,
                                         text, location.begin.line, location.begin.column,
                                         location.end.line, location.end.column);
        *skipped = true;
        return 0;
    case kNewline:
    case kWhitespace:
        *skipped = true;
        return 0;
    default:
        m_driver.ReportScannerErrorToken(ZCalcStatus::UnknownCharacter, text, location.begin.line,
                                         location.begin.column, location.end.line,
                                         location.end.column);
        *skipped = true;
        return 0;
    }
}
