// The parse driver's node factory and the services it gives the scanner: numbers, superscripts
// and bracketed references. Every node of a parse goes into the driver's pool until a statement
// completes, so an abandoned parse frees them all.
#include "calculator/parser/calc_parser.h"

#include "calculator/parser/data_source_manager.h"
#include "calculator/parser/scope_registry.h"
#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Digits of the Arabic-Indic, extended Arabic-Indic and full-width sets as ASCII, and the Arabic
// decimal separator as ".".
std::string NormalizeDigits(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b0 = uint8_t(text[i]);
        if (b0 == 0xD9 && i + 1 < text.size()) {
            const auto b1 = uint8_t(text[i + 1]);
            if (b1 >= 0xA0 && b1 <= 0xA9) {
                out += char('0' + (b1 - 0xA0));
                i += 2;
                continue;
            }
            if (b1 == 0xAB) {
                out += '.';
                i += 2;
                continue;
            }
        }
        if (b0 == 0xDB && i + 1 < text.size()) {
            const auto b1 = uint8_t(text[i + 1]);
            if (b1 >= 0xB0 && b1 <= 0xB9) {
                out += char('0' + (b1 - 0xB0));
                i += 2;
                continue;
            }
        }
        if (b0 == 0xEF && i + 2 < text.size() && uint8_t(text[i + 1]) == 0xBC) {
            const auto b2 = uint8_t(text[i + 2]);
            if (b2 >= 0x90 && b2 <= 0x99) {
                out += char('0' + (b2 - 0x90));
                i += 3;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

bool OnlyNumberText(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ',' || c == 'e' ||
            c == 'E' || c == ';')
            continue;
        // "°"
        if (uint8_t(c) == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) == 0xB0) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

// Whether a decimal number beyond a double's range is beyond its top (else below its smallest
// subnormal): the power of ten of its first non-zero digit, the written exponent included, is
// then at least 0. Neither the sign of the exponent alone (1 with 400 zeros and "e-10" is 1e390)
// nor the digits alone decide it.
bool AboveTheRange(const char* begin, const char* end)
{
    const char* letter = std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; });
    // Digits before the point, and where the first non-zero digit stands among all of them.
    long long integerDigits = 0;
    long long firstNonZero = -1;
    long long digits = 0;
    bool inFraction = false;
    for (const char* c = begin; c < letter; ++c) {
        if (*c == '.') {
            inFraction = true;
            continue;
        }
        if (!inFraction)
            ++integerDigits;
        if (*c != '0' && firstNonZero < 0)
            firstNonZero = digits;
        ++digits;
    }
    if (firstNonZero < 0)
        return false;
    // The written exponent, held far from overflow: a text is shorter than this.
    constexpr long long kCap = 1000000000000000LL;
    long long exponent = 0;
    const char* c = letter + (letter < end ? 1 : 0);
    const bool negative = c < end && *c == '-';
    if (c < end && (*c == '+' || *c == '-'))
        ++c;
    for (; c < end && *c >= '0' && *c <= '9'; ++c)
        exponent = std::min(exponent * 10 + (*c - '0'), kCap);
    return integerDigits - 1 - firstNonZero + (negative ? -exponent : exponent) >= 0;
}

// The value of the longest prefix that reads as a decimal number, 0 when none does; independent
// of the process locale.
double LeadingValue(const std::string& text)
{
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    if (begin < end && (*begin == '+' || *begin == '-'))
        return 0.0;
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        value = AboveTheRange(begin, result.ptr) ? HUGE_VAL : 0.0;
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

} // namespace

double ZCalcParser::NumberValue(const std::string& text) const
{
    std::string plain = OnlyNumberText(text) ? text : NormalizeDigits(text);
    if (m_settings.decimalComma) {
        for (char& c : plain) {
            if (c == ',')
                c = '.';
        }
    }
    return LeadingValue(plain);
}

std::string ZCalcParser::SuperscriptToInteger(const std::string& text)
{
    std::string out;
    std::size_t i = 0;
    auto at = [&text](std::size_t k) { return k < text.size() ? uint8_t(text[k]) : 0; };
    if (at(0) == 0xE2 && at(1) == 0x81 && (at(2) == 0xBB || at(2) == 0xBA)) {
        out += at(2) == 0xBB ? '-' : '+';
        i = 3;
    }
    while (i < text.size()) {
        if (at(i) == 0xC2 && (at(i + 1) == 0xB9 || at(i + 1) == 0xB2 || at(i + 1) == 0xB3)) {
            out += at(i + 1) == 0xB9 ? '1' : (at(i + 1) == 0xB2 ? '2' : '3');
            i += 2;
            continue;
        }
        if (at(i) == 0xE2 && at(i + 1) == 0x81 &&
            (at(i + 2) == 0xB0 || (at(i + 2) >= 0xB4 && at(i + 2) <= 0xB9))) {
            out += char('0' + (at(i + 2) - 0xB0));
            i += 3;
            continue;
        }
        ++i;
    }
    return out;
}

ASTNode* ZCalcParser::MakeNumber(const std::string& text, bool degree, bool keepText)
{
    ASTNode* node = NewNode(degree ? ASTKind::DegreeNumber : ASTKind::Number, &m_pool);
    node->first.number = NumberValue(text);
    // A language with digits of its own shows numbers typed in western digits in its digits.
    std::unique_ptr<char[]> native;
    if (!keepText && !ZLocaleSettings::Instance().UsesWesternDigits() &&
        ZNumberFormatter::HasForeignCharacters(text.c_str()) &&
        ZNumberFormatter::ToNativeDigitsUtf8(text.c_str(), &native))
        node->second.text = DuplicateText(native.get());
    else
        node->second.text = DuplicateText(text.c_str());
    return node;
}

ASTNode* ZCalcParser::MakeInfinity(const std::string& text)
{
    ASTNode* node = NewNode(ASTKind::Infinity, &m_pool);
    node->first.integer = !text.empty() && text[0] == '-' ? -1 : (!text.empty() && text[0] == '+' ? 1 : 0);
    node->second.text = DuplicateText(text.c_str());
    return node;
}

ASTNode* ZCalcParser::MakeReference(ZCalcSymbol* symbol)
{
    ASTNode* node = NewNode(ASTKind::Reference, &m_pool);
    node->first.symbol = symbol;
    if (symbol && symbol->kind == ZCalcSymbolKind::Undefined && !m_undefined.Contains(symbol))
        m_undefined.Append(symbol);
    return node;
}

ASTNode* ZCalcParser::MakeReferenceFromRequest(std::unique_ptr<ReferenceRequest> request)
{
    if (!request)
        return NewNode(ASTKind::Invalid, &m_pool);
    if (!request->symbol) {
        ASTNode* node = NewNode(ASTKind::Reference, &m_pool);
        node->second.text = DuplicateText(request->text.c_str());
        return node;
    }
    ASTNode* node = MakeReference(request->symbol);
    if (request->unitId != -1 || !request->dataSetId.isNull()) {
        ASTNode* qualifier = NewNode(ASTKind::Qualifier, &m_pool);
        qualifier->first.integer = request->unitId;
        int32_t group = 0;
        uint32_t number = 0;
        if (m_registry && m_registry->DataSources() &&
            DataSetGroupOf(request->symbol->sourceId, request->dataSetId, &group, &number)) {
            ASTNode* dataGroup = NewNode(ASTKind::DataGroup, &m_pool);
            dataGroup->first.integer = group;
            dataGroup->second.integer = number;
            qualifier->second.node = dataGroup;
        }
        node->second.node = qualifier;
    }
    return node;
}

ASTNode* ZCalcParser::MakeOperator(uint32_t kind, ASTNode* first, ASTNode* second)
{
    if (kind == ASTKind::UnaryMinus && first && !second) {
        ASTNode* target = nullptr;
        if (IsNumberKind(first->nodeType) && first->first.number > 0)
            target = first;
        else if (IsArithmeticKind(first->nodeType) && first->first.node &&
                 IsNumberKind(first->first.node->nodeType))
            target = first->first.node;
        if (target) {
            const std::string old = target->second.text ? target->second.text : "";
            FreeText(target->second.text);
            target->second.text = DuplicateText(("-" + old).c_str());
            target->first.number = -target->first.number;
            return first;
        }
    }
    ASTNode* node = NewNode(kind, &m_pool);
    if (kind == ASTKind::ArgumentList) {
        if (!first)
            first = MakeEmptyParameter();
        if (!second)
            second = MakeEmptyParameter();
    }
    node->first.node = first;
    node->second.node = second;
    return node;
}

ASTNode* ZCalcParser::MakeNode(uint32_t kind, ASTNode* first, ASTNode* second)
{
    ASTNode* node = NewNode(kind, &m_pool);
    node->first.node = first;
    node->second.node = second;
    return node;
}

ASTNode* ZCalcParser::MakeCall(ZCalcSymbol* function, ASTNode* arguments)
{
    const bool builtIn = function && function->kind == ZCalcSymbolKind::BuiltInFunction;
    ASTNode* node =
        NewNode(builtIn ? ASTKind::FunctionCall : ASTKind::ScopeFunctionCall, &m_pool);
    node->first.symbol = function;
    node->second.node = arguments;
    return node;
}

ASTNode* ZCalcParser::MakeParentheses(ASTNode* inner)
{
    ASTNode* node = NewNode(ASTKind::Parentheses, &m_pool);
    node->first.node = inner;
    node->second.integer = 1;
    return node;
}

ASTNode* ZCalcParser::MakeEmptyParameter()
{
    return NewNode(ASTKind::EmptyParameter, &m_pool);
}

ASTNode* ZCalcParser::MakeModelRange(ASTNode* low, ASTNode* high, ASTNode* count)
{
    ASTNode* range = MakeNode(ASTKind::ValueRange, low, high);
    return MakeNode(ASTKind::ModelRange, range, count);
}

ASTNode* ZCalcParser::MakeValueRangeList(ASTNode* low, ASTNode* high)
{
    return MakeModelRange(low, high, nullptr);
}

ASTNode* ZCalcParser::MakeBranch(ASTNode* condition, ASTNode* thenPart, ASTNode* elsePart)
{
    if (elsePart)
        return MakeNode(ASTKind::BranchIfThEl, condition,
                        MakeNode(ASTKind::BranchThenElse, thenPart, elsePart));
    return MakeNode(ASTKind::BranchIfThen, condition, thenPart);
}

ASTNode* ZCalcParser::MakeAssignment(ZCalcSymbol* symbol, ASTNode* expression)
{
    ASTNode* node = NewNode(ASTKind::Assignment, &m_pool);
    node->first.symbol = symbol;
    node->second.node = expression;
    if (symbol && symbol->kind == ZCalcSymbolKind::Undefined)
        m_assignedSymbol = symbol;
    return node;
}

ASTNode* ZCalcParser::MakeBadAssignmentFromText(ZCalcSymbol* symbol, const char* text)
{
    ASTNode* string = NewNode(ASTKind::ExpressionString, &m_pool);
    string->first.text = DuplicateText(text ? text : "");
    string->second.integer = m_errorRange[1];
    string->layout[3] = uint8_t((m_errorRange[3] - m_errorRange[1]) & 0xFF);
    ASTNode* node = NewNode(ASTKind::BadAssignment, &m_pool);
    node->first.symbol = symbol;
    node->second.node = string;
    return node;
}

ASTNode* ZCalcParser::MakeBadAssignmentAtError(ZCalcSymbol* symbol)
{
    ReportError(0, 0, 0, 1);
    return MakeBadAssignmentFromText(symbol, nullptr);
}

ZCalcSymbolCell* ZCalcParser::MakeParameterCell(ZCalcSymbol* symbol, ZCalcSymbolCell* next)
{
    if (symbol && symbol->kind == ZCalcSymbolKind::Undefined) {
        symbol->kind = ZCalcSymbolKind::Bound;
        m_undefined.Remove(symbol);
    }
    return new ZCalcSymbolCell{symbol, next};
}

ZCalcSymbol* ZCalcParser::MakePlaceholderSymbol()
{
    auto* symbol = new ZCalcSymbol;
    symbol->name = "~empty~";
    m_placeholders.push_back(symbol);
    return symbol;
}

// --- References -------------------------------------------------------------------------------

namespace {

// Splits "[name (unit), data set]" into its parts; false when the text has neither.
bool SplitReferenceText(const std::string& text, const ZCalcDataSourceManager* sources,
                        std::string* name, std::string* unit, std::string* dataSet)
{
    const std::size_t open = text.rfind('(');
    const std::size_t comma = text.rfind(',');
    const bool hasDataSet = comma != std::string::npos && comma + 1 < text.size() &&
                            text[comma + 1] == ' ' && (open == std::string::npos || comma > open);
    auto withoutBlank = [](std::string part) {
        if (!part.empty() && part.back() == ' ')
            part.pop_back();
        return part + "]";
    };
    if (hasDataSet) {
        *dataSet = text.substr(comma + 2);
        if (!dataSet->empty() && dataSet->back() == ']')
            dataSet->pop_back();
    }
    if (open != std::string::npos) {
        std::size_t openAt = open;
        std::size_t close = text.find(')', open);
        if (close == std::string::npos)
            return false;
        if (close + 1 < text.size() && text[close + 1] == ')' && open > 0) {
            const std::size_t earlier = text.rfind('(', open - 1);
            if (earlier != std::string::npos) {
                openAt = earlier;
                close = close + 1;
            }
        }
        if (hasDataSet) {
            const std::string candidate = withoutBlank(text.substr(0, comma));
            if (sources && sources->FindSymbol(candidate)) {
                *name = candidate;
                unit->clear();
                return true;
            }
        }
        *name = withoutBlank(text.substr(0, openAt));
        *unit = text.substr(openAt + 1, close - openAt - 1);
        return true;
    }
    if (!hasDataSet)
        return false;
    *name = withoutBlank(text.substr(0, comma));
    return true;
}

} // namespace

std::unique_ptr<ReferenceRequest> ZCalcParser::ParseReferenceText(const std::string& text)
{
    if (!m_registry)
        return nullptr;
    auto request = std::make_unique<ReferenceRequest>();
    ZCalcDataSourceManager* sources = m_registry->DataSources();
    ZCalcSymbol* symbol = nullptr;
    const bool encoded = text.size() >= 4 && text[1] == '\x1A' && text[text.size() - 2] == '\x1A';
    if (encoded) {
        const QUuid id(QString::fromStdString(text.substr(2, 38)));
        symbol = id.isNull() || !sources ? nullptr : sources->FindSymbolBySource(id);
        if (symbol) {
            // The unit follows the identifier: its id in digits, or its name.
            constexpr std::size_t kAfterIdentifier = 2 + 38;
            const std::size_t unitMark = text.find_first_of("\x1B\x1C", kAfterIdentifier);
            if (unitMark != std::string::npos) {
                const std::size_t stop = text.find_first_of("\x1D\x1A", unitMark + 1);
                const std::string unitText = text.substr(unitMark + 1, stop - unitMark - 1);
                if (text[unitMark] == '\x1C') {
                    request->unitId = UnitIdByName(symbol, unitText);
                } else {
                    int32_t unit = 0;
                    const auto parsed = std::from_chars(
                        unitText.data(), unitText.data() + unitText.size(), unit);
                    if (parsed.ec == std::errc())
                        request->unitId = unit;
                }
            }
            const std::size_t setMark = text.find('\x1D');
            if (setMark != std::string::npos)
                request->dataSetId = QUuid(QString::fromStdString(text.substr(setMark + 1, 38)));
        }
    } else if (sources) {
        symbol = sources->FindSymbol(text);
        if (!symbol) {
            std::string name;
            std::string unit;
            std::string dataSet;
            if (SplitReferenceText(text, sources, &name, &unit, &dataSet)) {
                symbol = sources->FindSymbol(name);
                if (symbol && !unit.empty())
                    request->unitId = UnitIdByName(symbol, unit);
                if (symbol && !dataSet.empty())
                    request->dataSetId = DataSetIdByName(symbol, dataSet);
            }
        }
    }
    if (!symbol && m_currentScope == 5 && text.size() >= 2)
        symbol = m_registry->FindInScope(text.substr(1, text.size() - 2), 5);
    if (!symbol) {
        request->unitId = -1;
        request->dataSetId = QUuid();
        request->text = text;
        return request;
    }
    request->symbol = symbol;
    if (request->unitId == -1)
        request->unitId = SourceUnitOf(symbol);
    return request;
}
