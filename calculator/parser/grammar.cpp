// The calculator grammar as recursive descent. The grouping it builds is the language's own:
//   - an expression is a product, then products joined left to right by comparisons, "+" and
//     "-", which share one level ('a>b+c' is Add(Greater(a, b), c));
//   - a product that starts with a sign takes a whole product as the sign's operand;
//   - otherwise a primary P: "^" with a base, or a superscript, makes a power; a power followed
//     by an operand multiplies a whole expression ('x^2 y + z' is Multiply(Power, Add(y, z)));
//     a second power is an error;
//   - P followed by an operand is ImplicitMultiply(P, product);
//   - "*" makes Multiply(L, product); "/" divides L by a divisor and goes on, an operand after
//     the divisor making Multiply(L, product) ('a/b c' is Multiply(Divide(a, b), c)).
// Products lean right and sums lean left; both are built in loops, so 100,000 operands cost no
// call depth. Real nesting (parentheses, calls, signs, the expression after a power, braces)
// is capped at ZCalcParser::kMaxNesting.
#include "calculator/parser/grammar.h"

#include "calculator/language/symbol_table.h"
#include "calculator/parser/calc_parser.h"
#include "calculator/parser/scanner.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

ZCalcGrammar::ZCalcGrammar(ZCalcParser& driver, ZCalcScanner& scanner)
    : m_driver(driver), m_scanner(scanner)
{
}

int ZCalcGrammar::Parse()
{
    try {
        Line();
        return 0;
    } catch (const SyntaxError&) {
        m_lookahead.clear();
        return 1;
    }
}

ZCalcGrammar::Token& ZCalcGrammar::Peek(std::size_t ahead)
{
    while (m_lookahead.size() <= ahead) {
        Token token;
        token.kind = m_scanner.Next(token.value, m_scanLocation);
        token.location = m_scanLocation;
        m_lookahead.push_back(std::move(token));
    }
    return m_lookahead[ahead];
}

ZCalcGrammar::Token ZCalcGrammar::Take()
{
    if (++m_taken > ZCalcParser::kMaxTokens)
        Fail(Peek());
    Peek();
    Token token = std::move(m_lookahead.front());
    m_lookahead.pop_front();
    m_lastEnd = token.location.end;
    return token;
}

void ZCalcGrammar::Expect(int kind)
{
    if (Peek().kind != kind)
        Fail(Peek());
    Take();
}

void ZCalcGrammar::Report(const Token& token)
{
    const ZCalcLocation& at = token.location;
    const std::string& file = m_driver.SourceName();
    std::string text = file + ":" + std::to_string(at.begin.line) + "." +
                       std::to_string(at.begin.column);
    const int endColumn = at.end.column > 1 ? at.end.column - 1 : 1;
    if (at.end.line != at.begin.line)
        text += "-" + std::to_string(at.end.line) + "." + std::to_string(endColumn);
    else if (endColumn != at.begin.column)
        text += "-" + std::to_string(endColumn);
    std::fprintf(stderr, "error at %s: syntax error\n", text.c_str());
    m_driver.ReportError(at.begin.line, at.begin.column, at.end.line, at.end.column);
}

void ZCalcGrammar::Fail(const Token& token)
{
    Report(token);
    throw SyntaxError();
}

void ZCalcGrammar::Enter(const Token& token)
{
    if (++m_depth > ZCalcParser::kMaxNesting)
        Fail(token);
}

bool ZCalcGrammar::OperandStart(int kind) const
{
    switch (kind) {
    case ZCalcToken::Number:
    case ZCalcToken::DegreeNumber:
    case ZCalcToken::Name:
    case ZCalcToken::Measurement:
    case ZCalcToken::Function:
    case ZCalcToken::ScopeFunction:
    case ZCalcToken::LParen:
    case ZCalcToken::UnaryPlus:
    case ZCalcToken::UnaryMinus:
        return true;
    default:
        return false;
    }
}

void ZCalcGrammar::Line()
{
    const int kind = Peek().kind;
    switch (kind) {
    case ZCalcToken::End:
        return;
    case ZCalcToken::Newline:
        Take();
        Expect(ZCalcToken::End);
        return;
    case ZCalcToken::ReportedToken:
        while (Peek().kind == ZCalcToken::ReportedToken)
            Take();
        Expect(ZCalcToken::Newline);
        Expect(ZCalcToken::End);
        return;
    case ZCalcToken::LBrace: {
        const int second = Peek(1).kind;
        if ((second == ZCalcToken::Name || second == ZCalcToken::ScopeFunction) &&
            Peek(2).kind == ZCalcToken::LParen) {
            FunctionDefinitionLine();
            return;
        }
        RangeLine(nullptr);
        return;
    }
    case ZCalcToken::Name:
        if (Peek(1).kind == ZCalcToken::Assign) {
            ZCalcSymbol* target = Take().value.symbol;
            Take();
            if (Peek().kind == ZCalcToken::LBrace) {
                RangeLine(target);
                return;
            }
            ASTNode* value = Expression();
            Expect(ZCalcToken::Newline);
            m_driver.CompleteStatement(m_driver.MakeAssignment(target, value));
            Expect(ZCalcToken::End);
            return;
        }
        break;
    default:
        break;
    }
    ASTNode* expression = Expression();
    Expect(ZCalcToken::Newline);
    m_driver.CompleteStatement(expression);
    Expect(ZCalcToken::End);
}

void ZCalcGrammar::RangeLine(ZCalcSymbol* target)
{
    Expect(ZCalcToken::LBrace);
    ASTNode* body = RangeBody();
    Expect(ZCalcToken::RBrace);
    Expect(ZCalcToken::Newline);
    m_driver.CompleteStatement(target ? m_driver.MakeAssignment(target, body) : body);
    Expect(ZCalcToken::End);
}

void ZCalcGrammar::FunctionDefinitionLine()
{
    Expect(ZCalcToken::LBrace);
    ZCalcSymbol* name = Take().value.symbol;
    Enter(Peek());
    Expect(ZCalcToken::LParen);
    {
        // The parameters are read and dropped; a syntax error after them drops them too.
        struct DroppedCells {
            ZCalcSymbolCell* cells;
            ~DroppedCells() { FreeSymbolCells(cells); }
        } parameters{Parameters()};
        Expect(ZCalcToken::RParen);
    }
    Leave();
    Expect(ZCalcToken::RBrace);
    Expect(ZCalcToken::Assign);
    Statement();
    Expect(ZCalcToken::Newline);
    m_driver.CompleteStatement(m_driver.MakeBadAssignmentAtError(name));
    Expect(ZCalcToken::End);
}

ZCalcSymbolCell* ZCalcGrammar::Parameters()
{
    std::vector<ZCalcSymbol*> symbols;
    for (;;) {
        const int kind = Peek().kind;
        if (kind == ZCalcToken::Comma || kind == ZCalcToken::Semicolon) {
            Take();
            symbols.push_back(m_driver.MakePlaceholderSymbol());
            continue;
        }
        if (kind != ZCalcToken::Name)
            break;
        symbols.push_back(Take().value.symbol);
        const int next = Peek().kind;
        if (next != ZCalcToken::Comma && next != ZCalcToken::Semicolon)
            break;
        Take();
    }
    ZCalcSymbolCell* cells = nullptr;
    for (auto it = symbols.rbegin(); it != symbols.rend(); ++it)
        cells = m_driver.MakeParameterCell(*it, cells);
    return cells;
}

void ZCalcGrammar::Statement()
{
    if (Peek().kind == ZCalcToken::LBrace) {
        Enter(Peek());
        Take();
        while (Peek().kind == ZCalcToken::LBrace || OperandStart(Peek().kind))
            Statement();
        Expect(ZCalcToken::RBrace);
        Leave();
        return;
    }
    Expression();
    Expect(ZCalcToken::Semicolon);
}

ASTNode* ZCalcGrammar::Expression()
{
    ASTNode* left = Product();
    for (;;) {
        const int kind = Peek().kind;
        if (kind == ZCalcToken::Compare) {
            const uint32_t compare = Take().value.compareKind;
            left = m_driver.MakeNode(compare, left, Product());
        } else if (kind == ZCalcToken::Plus) {
            Take();
            left = m_driver.MakeOperator(ASTKind::Add, left, Product());
        } else if (kind == ZCalcToken::Minus) {
            Take();
            left = m_driver.MakeOperator(ASTKind::Subtract, left, Product());
        } else {
            return left;
        }
    }
}

ASTNode* ZCalcGrammar::Product()
{
    // Operators still waiting for their right operand, innermost last; a sign has no left.
    struct Pending {
        ASTNode* left;
        uint32_t kind;
    };
    std::vector<Pending> pending;
    ASTNode* result = nullptr;
    for (;;) {
        const int start = Peek().kind;
        if (start == ZCalcToken::UnaryPlus || start == ZCalcToken::UnaryMinus) {
            Enter(Peek());
            Take();
            pending.push_back(
                {nullptr, start == ZCalcToken::UnaryPlus ? ASTKind::UnaryPlus : ASTKind::UnaryMinus});
            continue;
        }
        ASTNode* left = Primary();
        const int next = Peek().kind;
        if (next == ZCalcToken::Power || next == ZCalcToken::Superscript) {
            if (next == ZCalcToken::Power) {
                Take();
                left = m_driver.MakeOperator(ASTKind::Power, left, Base());
            } else {
                Token superscript = Take();
                left = m_driver.MakeOperator(ASTKind::SuperscriptPower, left,
                                             SuperscriptNumber(superscript));
            }
            const int after = Peek().kind;
            if (after == ZCalcToken::Power || after == ZCalcToken::Superscript)
                Fail(Peek());
            if (OperandStart(after)) {
                Enter(Peek());
                ASTNode* rest = Expression();
                Leave();
                result = m_driver.MakeOperator(ASTKind::Multiply, left, rest);
                break;
            }
        } else if (OperandStart(next)) {
            pending.push_back({left, ASTKind::ImplicitMultiply});
            continue;
        }
        bool chained = false;
        for (;;) {
            const int op = Peek().kind;
            if (op == ZCalcToken::Multiply) {
                Take();
                pending.push_back({left, ASTKind::Multiply});
                chained = true;
                break;
            }
            if (op != ZCalcToken::Divide)
                break;
            Take();
            left = m_driver.MakeOperator(ASTKind::Divide, left, Divisor());
            if (OperandStart(Peek().kind)) {
                pending.push_back({left, ASTKind::Multiply});
                chained = true;
                break;
            }
        }
        if (!chained) {
            result = left;
            break;
        }
    }
    while (!pending.empty()) {
        const Pending operation = pending.back();
        pending.pop_back();
        if (!operation.left) {
            result = m_driver.MakeOperator(operation.kind, result, nullptr);
            Leave();
        } else {
            result = m_driver.MakeOperator(operation.kind, operation.left, result);
        }
    }
    return result;
}

ASTNode* ZCalcGrammar::Base()
{
    std::vector<uint32_t> signs;
    while (Peek().kind == ZCalcToken::UnaryPlus || Peek().kind == ZCalcToken::UnaryMinus) {
        Enter(Peek());
        signs.push_back(Take().kind == ZCalcToken::UnaryPlus ? ASTKind::UnaryPlus
                                                             : ASTKind::UnaryMinus);
    }
    ASTNode* base = Primary();
    for (auto it = signs.rbegin(); it != signs.rend(); ++it) {
        base = m_driver.MakeOperator(*it, base, nullptr);
        Leave();
    }
    return base;
}

ASTNode* ZCalcGrammar::Divisor()
{
    ASTNode* base = Base();
    if (Peek().kind == ZCalcToken::Power) {
        Take();
        return m_driver.MakeOperator(ASTKind::Power, base, Base());
    }
    if (Peek().kind == ZCalcToken::Superscript) {
        Token superscript = Take();
        return m_driver.MakeOperator(ASTKind::SuperscriptPower, base,
                                     SuperscriptNumber(superscript));
    }
    return base;
}

ASTNode* ZCalcGrammar::SuperscriptNumber(Token& token)
{
    return m_driver.MakeNumber(token.value.text, false, true);
}

ASTNode* ZCalcGrammar::Primary()
{
    Token& next = Peek();
    ASTNode* node = nullptr;
    switch (next.kind) {
    case ZCalcToken::Number: {
        Token token = Take();
        node = m_driver.MakeNumber(token.value.text, false, false);
        break;
    }
    case ZCalcToken::DegreeNumber: {
        Token token = Take();
        return m_driver.MakeNumber(token.value.text, true, false);
    }
    case ZCalcToken::Name:
        node = m_driver.MakeReference(Take().value.symbol);
        break;
    case ZCalcToken::Measurement:
        node = m_driver.MakeReferenceFromRequest(std::move(Take().value.request));
        break;
    case ZCalcToken::Function:
    case ZCalcToken::ScopeFunction:
        return Call();
    case ZCalcToken::LParen: {
        Enter(next);
        Take();
        ASTNode* inner = Expression();
        Expect(ZCalcToken::RParen);
        Leave();
        return m_driver.MakeParentheses(inner);
    }
    default:
        Fail(next);
    }
    if (Peek().kind == ZCalcToken::Superscript) {
        Token superscript = Take();
        node = m_driver.MakeOperator(ASTKind::SuperscriptPower, node,
                                     SuperscriptNumber(superscript));
    }
    return node;
}

ASTNode* ZCalcGrammar::Call()
{
    ZCalcSymbol* function = Take().value.symbol;
    if (Peek().kind != ZCalcToken::LParen)
        Fail(Peek());
    Enter(Peek());
    Take();
    ASTNode* arguments = Arguments();
    Expect(ZCalcToken::RParen);
    Leave();
    ASTNode* call = m_driver.MakeCall(function, arguments);
    if (Peek().kind == ZCalcToken::Superscript) {
        Token superscript = Take();
        call = m_driver.MakeOperator(ASTKind::SuperscriptPower, call,
                                     SuperscriptNumber(superscript));
    }
    return call;
}

ASTNode* ZCalcGrammar::Arguments()
{
    // Slots before separators (null: an empty slot), then what follows the last separator.
    std::vector<ASTNode*> pendingSlots;
    ASTNode* tail = nullptr;
    for (;;) {
        int kind = Peek().kind;
        if (kind == ZCalcToken::Comma || kind == ZCalcToken::Semicolon) {
            Take();
            pendingSlots.push_back(nullptr);
            continue;
        }
        if (!OperandStart(kind))
            break;
        ASTNode* argument = Expression();
        kind = Peek().kind;
        if (kind == ZCalcToken::Comma || kind == ZCalcToken::Semicolon) {
            Take();
            pendingSlots.push_back(argument);
            continue;
        }
        tail = argument;
        break;
    }
    ASTNode* result = tail;
    for (auto it = pendingSlots.rbegin(); it != pendingSlots.rend(); ++it) {
        ASTNode* first = *it ? *it : m_driver.MakeEmptyParameter();
        result = m_driver.MakeOperator(ASTKind::ArgumentList, first, result);
    }
    return result;
}

ASTNode* ZCalcGrammar::RangeBody()
{
    ASTNode* low = RangeBound(false);
    Expect(ZCalcToken::RangeDots);
    ASTNode* high = RangeBound(false);
    Expect(ZCalcToken::Semicolon);
    if (Peek().kind == ZCalcToken::Reals) {
        Take();
        return m_driver.MakeModelRange(low, high, nullptr);
    }
    return m_driver.MakeModelRange(low, high, RangeBound(true));
}

ASTNode* ZCalcGrammar::RangeBound(bool third)
{
    uint32_t sign = 0;
    const int first = Peek().kind;
    if (first == ZCalcToken::UnaryMinus || first == ZCalcToken::UnaryPlus) {
        sign = first == ZCalcToken::UnaryMinus ? ASTKind::UnaryMinus : ASTKind::UnaryPlus;
        Take();
    }
    ASTNode* node = nullptr;
    const int kind = Peek().kind;
    if (kind == ZCalcToken::Infinity && !sign && !third) {
        node = m_driver.MakeInfinity(Take().value.text);
    } else if (kind == ZCalcToken::DegreeNumber) {
        node = m_driver.MakeNumber(Take().value.text, true, false);
    } else if (kind == ZCalcToken::Number && Peek(1).kind != ZCalcToken::Name) {
        node = m_driver.MakeNumber(Take().value.text, false, false);
    } else if ((kind == ZCalcToken::Number || kind == ZCalcToken::Name) &&
               (sign != ASTKind::UnaryPlus || third)) {
        node = NamedMultiple();
    } else {
        Fail(Peek());
    }
    return sign ? m_driver.MakeOperator(sign, node, nullptr) : node;
}

ASTNode* ZCalcGrammar::NamedMultiple()
{
    ASTNode* node = nullptr;
    if (Peek().kind == ZCalcToken::Number) {
        ASTNode* number = m_driver.MakeNumber(Take().value.text, false, false);
        node = m_driver.MakeOperator(ASTKind::ImplicitMultiply, number,
                                     m_driver.MakeReference(Take().value.symbol));
    } else {
        node = m_driver.MakeReference(Take().value.symbol);
    }
    if (Peek().kind == ZCalcToken::Divide) {
        Take();
        if (Peek().kind != ZCalcToken::Number)
            Fail(Peek());
        node = m_driver.MakeOperator(ASTKind::Divide, node,
                                     m_driver.MakeNumber(Take().value.text, false, false));
    }
    return node;
}
