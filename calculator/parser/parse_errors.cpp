// Error reporting of the parse driver: the hooks of the scanner and the grammar, the token-only
// scan, the structural diagnosis of a failed line and the failure branch of a parse.
#include "calculator/parser/calc_parser.h"

#include "calculator/parser/scope_registry.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Lead bytes of an unknown character reported byte by byte, across reports of one parse.
struct UnknownCharacterAccumulator {
    uint8_t pending[2] = {0, 0};
    int count = 0;
    bool twoByteSequence = false;
};
UnknownCharacterAccumulator g_unknown;

QString FirstCharacter(const std::string& bytes)
{
    const QString text = QString::fromUtf8(bytes.data(), int(bytes.size()));
    if (text.isEmpty())
        return text;
    return text.left(text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1);
}

int TokenClass(int kind)
{
    switch (kind) {
    case ZCalcToken::Number:
    case ZCalcToken::DegreeNumber:
    case ZCalcToken::Name:
    case ZCalcToken::Measurement:
        return 2;
    case ZCalcToken::Function:
    case ZCalcToken::ScopeFunction:
        return 6;
    case ZCalcToken::Assign:
        return 3;
    case ZCalcToken::Compare:
    case 283:
    case ZCalcToken::Divide:
    case ZCalcToken::Multiply:
    case ZCalcToken::Power:
        return 4;
    case ZCalcToken::Minus:
    case ZCalcToken::Plus:
        return 5;
    default:
        return 1;
    }
}

bool IsSignKind(int kind)
{
    return kind == ZCalcToken::Minus || kind == ZCalcToken::Plus ||
           kind == ZCalcToken::UnaryPlus || kind == ZCalcToken::UnaryMinus;
}

// Counts, the opener at depth 0 and the surplus closer of one kind of bracket.
struct BracketTally {
    int opens = 0;
    int closes = 0;
    int depthZeroOpener = -1;
    int surplusCloser = -1;

    void Open(int index)
    {
        if (opens == closes)
            depthZeroOpener = index;
        ++opens;
    }
    void Close(int index)
    {
        ++closes;
        if (closes > opens)
            surplusCloser = index;
    }
};

bool IsNumberToken(int kind)
{
    return kind == ZCalcToken::Number || kind == ZCalcToken::DegreeNumber;
}

} // namespace

void ZCalcParser::NoteToken(bool operandExpected, int kind)
{
    m_operandExpected = operandExpected;
    if (m_rangeState == 0 && kind == ZCalcToken::LBrace)
        m_rangeState = 1;
    else if (m_rangeState == 1 && kind == ZCalcToken::RangeDots)
        m_rangeState = 2;
    else if (m_rangeState == 2 && kind == ZCalcToken::Semicolon)
        m_rangeState = 3;
    else if (m_rangeState == 3 && kind == ZCalcToken::RBrace)
        m_rangeState = 0;
}

void ZCalcParser::SetErrorRange(int beginLine, int beginColumn, int endLine, int endColumn)
{
    if (m_inError)
        return;
    m_errorRange[0] = beginLine - 1;
    m_errorRange[1] = beginColumn - 1;
    m_errorRange[2] = endLine - 1;
    m_errorRange[3] = endColumn - 1;
}

bool ZCalcParser::PrintDiagnostic(bool prefix, const char* format, ...)
{
    if (prefix)
        std::fprintf(stderr, "%d: error: ", *ErrorLineCounterSlot());
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    // Formatted again for the debugger output, at whatever length.
    const QString text = QString::vasprintf(format, copy);
    va_end(copy);
    qDebug().noquote() << text.trimmed();
    return true;
}

void ZCalcParser::ReportError(int beginLine, int beginColumn, int endLine, int endColumn)
{
    const bool first = !m_inError;
    if (first) {
        // Reports without a place (a rejected function definition) give line and column 0;
        // the stored range never points before the text.
        m_errorRange[0] = std::max(beginLine - 1, 0);
        m_errorRange[1] = std::max(beginColumn - 1, 0);
        m_errorRange[2] = std::max(endLine - 1, 0);
        m_errorRange[3] = std::max(endColumn - 1, m_errorRange[1]);
    }
    m_evaluated = false;
    m_status.constantValue = 0.0;
    if (first) {
        m_inError = true;
        m_status.statusCode = ZCalcStatus::SyntaxError;
    }
    PrintDiagnostic(true, "Detected error between %d,%d and %d,%d\n", beginLine, beginColumn,
                    endLine, endColumn);
    if (!m_grammarRunning)
        FreePool();
}

void ZCalcParser::ForgetUnknownCharacterBytes()
{
    g_unknown = UnknownCharacterAccumulator();
}

void ZCalcParser::ReportScannerError(int code, const std::string& text, int beginLine,
                                     int beginColumn, int endLine, int endColumn)
{
    if (m_status.statusCode == ZCalcStatus::UnknownCharacter && m_unknownWidth > 0)
        return;
    ReportError(beginLine, beginColumn, endLine, endColumn);
    m_status.statusCode = code;
    if (code != ZCalcStatus::UnknownCharacter || text.empty())
        return;
    const int width = endColumn - beginColumn;
    const auto byte = uint8_t(text[0]);
    if (g_unknown.count == 2 && width == 3 && text.size() == 1) {
        const char bytes[3] = {char(g_unknown.pending[0]), char(g_unknown.pending[1]), char(byte)};
        m_status.unknownCharacter = FirstCharacter(std::string(bytes, 3));
        m_unknownWidth = 3;
        g_unknown = UnknownCharacterAccumulator();
        return;
    }
    if (g_unknown.count == 1 && width == 2 && text.size() == 1) {
        if (g_unknown.twoByteSequence) {
            const char bytes[2] = {char(g_unknown.pending[0]), char(byte)};
            m_status.unknownCharacter = FirstCharacter(std::string(bytes, 2));
            m_unknownWidth = 2;
            g_unknown = UnknownCharacterAccumulator();
        } else {
            g_unknown.pending[1] = byte;
            g_unknown.count = 2;
        }
        return;
    }
    if (text.size() == 1 && width == 1 && byte >= 0xC2 && byte <= 0xEF) {
        g_unknown = UnknownCharacterAccumulator();
        g_unknown.pending[0] = byte;
        g_unknown.count = 1;
        g_unknown.twoByteSequence = byte <= 0xDF;
        return;
    }
    m_status.unknownCharacter = FirstCharacter(text);
    m_unknownWidth = 1;
    g_unknown = UnknownCharacterAccumulator();
}

void ZCalcParser::ReportScannerErrorToken(int code, const std::string& text, int beginLine,
                                          int beginColumn, int endLine, int endColumn)
{
    ReportScannerError(code, text, beginLine, beginColumn, endLine, endColumn);
    const bool bracket = code == ZCalcStatus::NoSymbol ||
                         (code == ZCalcStatus::UnknownCharacter && text == "[");
    RecordToken(bracket ? ZCalcToken::LBracket : ZCalcToken::ReportedToken, text);
}

void ZCalcParser::RecordToken(int kind, const std::string& text)
{
    constexpr int kMarkerLength = 3;
    const std::size_t found = m_tokenText.find(text, std::size_t(m_searchOffset));
    if (found != std::string::npos)
        m_searchOffset = int(found);
    TokenRecord record;
    record.kind = kind;
    record.text = text;
    record.position = m_searchOffset - kMarkerLength;
    m_tokens.push_back(record);
}

void ZCalcParser::CloseParenthesis(int column)
{
    --m_parenthesisDepth;
    if (m_parenthesisDepth >= 0)
        return;
    if (m_status.statusCode == ZCalcStatus::UnknownCharacter && m_unknownWidth > 0)
        return;
    ReportError(0, column, 0, column + 1);
    m_status.statusCode = ZCalcStatus::MissingOpenParenthesis;
}

void ZCalcParser::ScanTokens(const std::string& text)
{
    m_tokenText = "@@@" + text + "@@@";
    // Tokens are looked for in the text, never in the leading marker: an "@" reported on its
    // own would otherwise be placed before the text.
    m_searchOffset = 3;
    m_tokens.clear();
    const std::string scanned = m_tokenText;
    RunGrammar(scanned);
}

void ZCalcParser::SetErrorRangeOver(int index)
{
    const TokenRecord& token = m_tokens[std::size_t(index)];
    m_errorRange[1] = token.position;
    m_errorRange[3] = token.position + int(token.text.size());
}

void ZCalcParser::ReportNameCalled(int nameIndex)
{
    const TokenRecord& name = m_tokens[std::size_t(nameIndex)];
    SetStatusCode(ZCalcStatus::NameCalledAsFunction);
    m_status.unknownCharacter = QString::fromStdString(name.text);
    SetErrorRangeOver(nameIndex);
    m_undefined.RemoveByName(name.text);
}

// A whole "{low .. high; step}" range opening at index, written after an assignment where an
// operand belongs: reported with the range it covers.
bool ZCalcParser::ReportMisplacedRange(int index, int firstAssign)
{
    const int count = int(m_tokens.size());
    if (firstAssign < 0 || count - index < 7)
        return false;
    auto bound = [&](int at) {
        if (at >= count)
            return -1;
        const int k = m_tokens[std::size_t(at)].kind;
        if (IsNumberToken(k))
            return at + 1;
        if (IsSignKind(k) && at + 1 < count && IsNumberToken(m_tokens[std::size_t(at + 1)].kind))
            return at + 2;
        return -1;
    };
    auto kindAt = [&](int at) {
        return at >= 0 && at < count ? m_tokens[std::size_t(at)].kind : -1;
    };
    int at = bound(index + 1);
    if (at > 0 && kindAt(at) == ZCalcToken::RangeDots)
        at = bound(at + 1);
    else
        at = -1;
    if (at > 0 && kindAt(at) == ZCalcToken::Semicolon)
        at = bound(at + 1);
    else
        at = -1;
    if (at <= 0 || kindAt(at) != ZCalcToken::RBrace)
        return false;
    SetStatusCode(ZCalcStatus::MisplacedRange);
    const TokenRecord& assign = m_tokens[std::size_t(firstAssign)];
    if (firstAssign == index - 1) {
        if (at == count - 1) {
            m_errorRange[1] = m_tokens[std::size_t(index)].position;
            m_errorRange[3] = m_tokens[std::size_t(at)].position + 1;
        } else {
            const TokenRecord& last = m_tokens.back();
            m_errorRange[1] = m_tokens[std::size_t(at + 1)].position;
            m_errorRange[3] = last.position + int(last.text.size());
        }
    } else {
        m_errorRange[1] = assign.position + 1;
        m_errorRange[3] = m_tokens[std::size_t(index)].position;
    }
    return true;
}

// The token at index against the class of the one before it: missing operands and names
// called as functions.
void ZCalcParser::CheckTokenOrder(int index, int tokenClass, int previousClass)
{
    const int kind = m_tokens[std::size_t(index)].kind;
    if (kind == ZCalcToken::Assign && index == 0) {
        SetStatusCode(ZCalcStatus::BadAssignment);
    } else if (tokenClass == 1 && (previousClass == 4 || previousClass == 5)) {
        SetStatusCode(ZCalcStatus::MissingOperand);
        SetErrorRangeOver(index - 1);
    } else if (tokenClass == 1 && previousClass == 1 && index >= 2 &&
               m_tokens[std::size_t(index - 2)].kind == ZCalcToken::Name &&
               m_tokens[std::size_t(index - 1)].kind == ZCalcToken::LParen &&
               kind == ZCalcToken::RParen) {
        ReportNameCalled(index - 2);
    } else if (tokenClass == 4) {
        if (previousClass == 4 || previousClass == 5) {
            SetStatusCode(ZCalcStatus::MissingOperand);
            SetErrorRangeOver(index - 1);
        } else if (previousClass == 0 || previousClass == 1 || previousClass == 3) {
            SetStatusCode(ZCalcStatus::MissingLeftOperand);
            SetErrorRangeOver(index);
        }
    }
}

// A line may not end in an operator, a function name or an assignment.
void ZCalcParser::CheckLastToken(int tokenClass)
{
    if (tokenClass == 4 || tokenClass == 5)
        SetStatusCode(ZCalcStatus::MissingOperand);
    else if (tokenClass == 6)
        SetStatusCode(ZCalcStatus::FunctionWithoutParentheses);
    else if (tokenClass == 3)
        SetStatusCode(ZCalcStatus::BadAssignment);
}

void ZCalcParser::DiagnoseTokens(int* firstAssign, bool* functionTarget)
{
    *firstAssign = -1;
    *functionTarget = false;
    const int count = int(m_tokens.size());
    // For "(" ")", "[" "]" and "{" "}".
    BracketTally parentheses;
    BracketTally brackets;
    BracketTally braces;
    int assigns = 0;
    std::vector<int> openParentheses;
    std::map<int, bool> holdsSeparator;
    int previousClass = 0;
    for (int i = 0; i < count; ++i) {
        const int kind = m_tokens[std::size_t(i)].kind;
        const int tokenClass = TokenClass(kind);
        switch (kind) {
        case ZCalcToken::Assign:
            ++assigns;
            if (*firstAssign < 0)
                *firstAssign = i;
            break;
        case ZCalcToken::LParen:
            parentheses.Open(i);
            openParentheses.push_back(i);
            break;
        case ZCalcToken::Comma:
        case ZCalcToken::Semicolon:
            if (!openParentheses.empty())
                holdsSeparator[openParentheses.back()] = true;
            break;
        case ZCalcToken::RParen:
            parentheses.Close(i);
            if (!openParentheses.empty()) {
                const int opener = openParentheses.back();
                openParentheses.pop_back();
                if (opener > 0 && (i == opener + 1 || holdsSeparator[opener]) &&
                    m_tokens[std::size_t(opener - 1)].kind == ZCalcToken::Name)
                    ReportNameCalled(opener - 1);
            }
            break;
        case ZCalcToken::LBracket:
            brackets.Open(i);
            break;
        case ZCalcToken::RBracket:
            brackets.Close(i);
            break;
        case ZCalcToken::RBrace:
            braces.Close(i);
            break;
        case ZCalcToken::LBrace:
            if (ReportMisplacedRange(i, *firstAssign))
                return;
            braces.Open(i);
            break;
        default:
            break;
        }
        if (previousClass == 6 && kind != ZCalcToken::LParen) {
            if (i == *firstAssign) {
                *functionTarget = true;
                previousClass = tokenClass;
                continue;
            }
            SetStatusCode(ZCalcStatus::FunctionWithoutParentheses);
        }
        CheckTokenOrder(i, tokenClass, previousClass);
        previousClass = tokenClass;
    }
    if (count > 0)
        CheckLastToken(previousClass);
    if (assigns > 1)
        SetStatusCode(ZCalcStatus::IllegalAssignment);
    auto bracketCode = [this](const BracketTally& pair, int tooManyOpen, int tooManyClose) {
        if (pair.opens == pair.closes)
            return;
        const int index = pair.opens > pair.closes ? pair.depthZeroOpener : pair.surplusCloser;
        SetStatusCode(pair.opens > pair.closes ? tooManyOpen : tooManyClose);
        if (index >= 0) {
            m_errorRange[1] = m_tokens[std::size_t(index)].position;
            m_errorRange[3] = m_errorRange[1] + 1;
        }
    };
    bracketCode(parentheses, ZCalcStatus::MissingCloseParenthesis,
                ZCalcStatus::MissingOpenParenthesis);
    bracketCode(brackets, ZCalcStatus::MissingCloseBracket, ZCalcStatus::MissingOpenBracket);
    bracketCode(braces, ZCalcStatus::MissingCloseBrace, ZCalcStatus::MissingOpenBrace);
}

void ZCalcParser::ParsePrefixQuoted(const std::string& text, int n)
{
    const std::size_t cut = std::min(text.size(), std::size_t(std::max(n, 0)));
    RunGrammar("\"" + text.substr(0, cut) + "\"" + text.substr(cut) + "\n");
}

void ZCalcParser::FailureBranch(const std::string& text)
{
    const int32_t scannerCode = m_status.statusCode;
    int c = 0;
    bool diagnose = true;
    if (scannerCode == ZCalcStatus::UnclosedQuote || scannerCode == ZCalcStatus::UnclosedBracket ||
        scannerCode == ZCalcStatus::UnknownCharacter ||
        scannerCode == ZCalcStatus::MissingOpenParenthesis)
        c = scannerCode;
    else if (scannerCode != ZCalcStatus::SyntaxError)
        diagnose = false;

    int firstAssign = -1;
    bool functionTarget = false;
    const int savedBegin = m_errorRange[1];
    if (diagnose) {
        ScanTokens(text);
        DiagnoseTokens(&firstAssign, &functionTarget);
        const int d = firstAssign;
        const bool retry = (d == 1 && functionTarget) ||
                           (d > 1 && int(m_tokens.size()) >= d + 1);
        if (retry) {
            const TokenRecord& last = m_tokens[std::size_t(d == 1 ? 0 : d - 1)];
            const int n = last.position + int(last.text.size());
            Reset(false);
            m_status.statusCode = 0;
            ParsePrefixQuoted(text, n);
        }
    }
    if (!m_inError)
        return;

    uint32_t mark = ASTMark::Error;
    if (c == ZCalcStatus::UnknownCharacter) {
        m_errorRange[1] = savedBegin;
        m_errorRange[3] = savedBegin + m_unknownWidth;
    }
    const int errorLength = (m_errorRange[3] - m_errorRange[1]) & 0xFF;
    ASTNode* root = nullptr;
    if (firstAssign == 1 && !m_tokens.empty()) {
        ZCalcSymbol* symbol = ResolveName(m_tokens[0].text, m_currentScope, true);
        if (symbol) {
            if (symbol->scopeId != m_currentScope && m_registry &&
                m_registry->GetScope(m_currentScope)) {
                std::string name = symbol->name;
                if (symbol->bracketFlag && name.size() >= 2)
                    name = name.substr(1, name.size() - 2);
                symbol = m_registry->FindOrCreateInScope(name, m_currentScope);
                m_status.flags |= 0x1000000;
            }
            const int after = m_tokens.size() > 2 ? m_tokens[2].position
                                                  : m_tokens[1].position + 1;
            ASTNode* string = NewNode(ASTKind::ExpressionString);
            const std::size_t from = std::min(text.size(), std::size_t(std::max(after, 0)));
            string->first.text = DuplicateText(text.c_str() + from);
            string->second.integer = m_errorRange[1] - after;
            string->layout[3] = uint8_t(errorLength);
            root = NewNode(ASTKind::BadAssignment);
            root->first.symbol = symbol;
            root->second.node = string;
            symbol->kind = ZCalcSymbolKind::Undefined;
            if (m_tokens.size() == 2) {
                m_status.statusCode = ZCalcStatus::EmptyAssignment;
                mark = ASTMark::Flagged;
            }
        }
    }
    if (!root) {
        root = NewNode(ASTKind::ExpressionString);
        root->first.text = DuplicateText(text.c_str());
        root->second.integer = m_errorRange[1];
        root->layout[3] = uint8_t(errorLength);
    }
    if (c != 0)
        m_status.statusCode = c;
    root->mark = mark;
    SetExpression(new ZCalcExpression(GetExpressionSettings(), root, m_status));
    m_status.Reset();
    FreePool();
}
