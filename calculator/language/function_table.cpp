// The function records in their stored order and the lookups over them.
#include "calculator/language/function_table.h"

#include <cstring>

namespace {

using namespace ZCalcArgumentKind;

constexpr ZCalcFunctionRecord kRecords[ZCalcFunctionTable::kFunctionCount] = {
    {0, 1, 2, {Both, Both, 0, 0}, 3, "+", ""},
    {1, 1, 2, {Both, Both, 0, 0}, 3, "-", ""},
    {2, 1, 2, {Both, Both, 0, 0}, 3, "*", ""},
    {3, 1, 2, {Both, Both, 0, 0}, 3, "/", ""},
    {4, 1, 2, {Both, Both, 0, 0}, 3, "<", "&lt;"},
    {5, 1, 2, {Both, Both, 0, 0}, 3, ">", "&gt;"},
    {6, 1, 2, {Both, Both, 0, 0}, 3, "<=", "&le;"},
    {7, 1, 2, {Both, Both, 0, 0}, 3, ">=", "&GreaterEqual;"},
    {8, 1, 2, {Both, Both, 0, 0}, 3, "==", "&equiv;"},
    {9, 1, 2, {Both, Both, 0, 0}, 3, "<>", "&NotEqual;"},
    {10, 1, 2, {Both, Both, 0, 0}, 3, "^", ""},
    {11, 1, 1, {Both, 0, 0, 0}, 3, "sin", ""},
    {12, 1, 1, {Both, 0, 0, 0}, 3, "cos", ""},
    {13, 1, 1, {Both, 0, 0, 0}, 3, "tan", ""},
    {14, 1, 1, {Both, 0, 0, 0}, 3, "arcsin", ""},
    {15, 1, 1, {Both, 0, 0, 0}, 3, "arccos", ""},
    {16, 1, 1, {Both, 0, 0, 0}, 3, "arctan", ""},
    {17, 1, 1, {Both, 0, 0, 0}, 3, "exp", ""},
    {18, 1, 1, {Both, 0, 0, 0}, 3, "10^", ""},
    {19, 1, 2, {Both, Both, 0, 0}, 3, "pow", ""},
    {20, 1, 1, {Both, 0, 0, 0}, 3, "^(-1)", ""},
    {21, 1, 1, {Both, 0, 0, 0}, 3, "abs", ""},
    {22, 1, 1, {Both, 0, 0, 0}, 3, "^2", ""},
    {23, 1, 1, {Both, 0, 0, 0}, 3, "ln", ""},
    {24, 1, 1, {Both, 0, 0, 0}, 3, "log", ""},
    {25, 1, 1, {Both, 0, 0, 0}, 3, "sqrt", "&Sqrt;"},
    {26, 1, 1, {Both, 0, 0, 0}, 3, "factorial", ""},
    {28, 1, 1, {Both, 0, 0, 0}, 3, "not", "&not;"},
    {29, 1, 2, {Both, Both, 0, 0}, 3, "and", "&and;"},
    {30, 1, 2, {Both, Both, 0, 0}, 3, "or", "&or;"},
    {31, 1, 2, {Both, Both, 0, 0}, 3, "xor", ""},
    {32, 1, 2, {Both, Both, 0, 0}, 3, "nand", ""},
    {33, 1, 2, {Both, Both, 0, 0}, 3, "nor", ""},
    {34, 3, 1, {Measurement, 0, 0, 0}, 2, "min", ""},
    {35, 3, 1, {Measurement, 0, 0, 0}, 2, "max", ""},
    {36, 3, 1, {Measurement, 0, 0, 0}, 2, "avg", ""},
    {37, 3, 1, {Measurement, 0, 0, 0}, 2, "stddev", ""},
    {38, 3, 1, {Measurement, 0, 0, 0}, 2, "count", ""},
    {39, 3, 1, {Measurement, 0, 0, 0}, 2, "sum", ""},
    {40, 4, 2, {Measurement, MeasurementReference, 0, 0}, 2, "integral", "&int;"},
    {41, 4, 3, {IntegerAtLeast2, Measurement, MeasurementReference, 0}, 2, "derivative", "&dd;"},
    {42, 3, 1, {Measurement, 0, 0, 0}, 2, "first", ""},
    {43, 4, 2, {IntegerAtLeast1, Measurement, 0, 0}, 2, "previous", ""},
    {44, 7, 4, {NumberLiteral, NumberLiteral, NumberLiteral, Measurement}, 1, "period", ""},
    {45, 7, 4, {NumberLiteral, NumberLiteral, NumberLiteral, Measurement}, 1, "amplitude", ""},
    {46, 6, 2, {NumberLiteral, Measurement, 0, 0}, 2, "peakamp", ""},
    {47, 2, 3, {NumberLiteral, NumberLiteral, Measurement, 0}, 2, "limit", ""},
    {48, 5, 3, {NumberLiteral, NumberLiteral, Measurement, 0}, 2, "filter", ""},
    {49, 8, 2, {OddIntegerAtLeast5, Measurement, 0, 0}, 2, "smooth", ""},
    {50, 7, 2, {IntegerAtLeast2, Measurement, 0, 0}, 2, "avgfilter", ""},
    {51, 6, 2, {NumberLiteral, Measurement, 0, 0}, 2, "chgfilter", ""},
    {52, 5, 2, {NumberLiteral, Measurement, 0, 0}, 2, "timefilter", ""},
    {53, 1, 0, {0, 0, 0, 0}, 1, "random", ""},
    {54, 1, 2, {Both, Both, 0, 0}, 3, "mod", ""},
    {55, 2, 3, {NumberLiteral, NumberLiteral, Measurement, 0}, 2, "inrange", ""},
    {56, 2, 1, {Measurement, 0, 0, 0}, 2, "timeof", ""},
    {57, 5, 2, {IntegerAtLeast1, Measurement, 0, 0}, 2, "valueAt", ""},
    {58, 5, 2, {IntegerAtLeast1, Measurement, 0, 0}, 2, "timeAt", ""},
    {59, 5, 2, {Measurement, NumberLiteral, 0, 0}, 2, "timeAtValue", ""},
    {60, 0, 1, {Both, 0, 0, 0}, 3, "outputswitch", ""},
    {61, 0, 1, {Both, 0, 0, 0}, 3, "outputvoltage", ""},
    {62, 0, 3, {Number, Number, Both, 0}, 3, "outputstate", ""},
    {63, 0, 1, {Both, 0, 0, 0}, 3, "neg", ""},
    {64, 4, 2, {IntegerAtLeast1, Measurement, 0, 0}, 2, "diff", ""},
};

struct GreekLetterRecord {
    const char* name;
    const char* small;
    const char* capital;
};

constexpr GreekLetterRecord kGreekLetters[ZCalcFunctionTable::kGreekLetterCount] = {
    {"alpha", "α", "Α"},   {"beta", "β", "Β"},    {"gamma", "γ", "Γ"},   {"delta", "δ", "Δ"},
    {"epsilon", "ε", "Ε"}, {"zeta", "ζ", "Ζ"},    {"eta", "η", "Η"},     {"theta", "θ", "Θ"},
    {"iota", "ι", "Ι"},    {"kappa", "κ", "Κ"},   {"lambda", "λ", "Λ"},  {"mu", "μ", "Μ"},
    {"nu", "ν", "Ν"},      {"xi", "ξ", "Ξ"},      {"omicron", "ο", "Ο"}, {"pi", "π", "Π"},
    {"rho", "ρ", "Ρ"},     {"sigma", "σ", "Σ"},   {"tau", "τ", "Τ"},     {"upsilon", "υ", "Υ"},
    {"phi", "φ", "Φ"},     {"chi", "χ", "Χ"},     {"psi", "ψ", "Ψ"},     {"omega", "ω", "Ω"},
};

bool InRange(int position)
{
    return position >= 0 && position < ZCalcFunctionTable::kFunctionCount;
}

bool EqualsIgnoringAsciiCase(const std::string& text, const char* name)
{
    const std::size_t length = std::strlen(name);
    if (text.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != name[i])
            return false;
    }
    return true;
}

} // namespace

const ZCalcFunctionRecord& ZCalcFunctionTable::Record(int position)
{
    static constexpr ZCalcFunctionRecord kNoRecord{kNoId, 0, 0, {0, 0, 0, 0}, 0, nullptr, nullptr};
    return InRange(position) ? kRecords[position] : kNoRecord;
}

const ZCalcFunctionRecord* ZCalcFunctionTable::RecordOfFunction(int32_t id)
{
    for (const ZCalcFunctionRecord& record : kRecords) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

int32_t ZCalcFunctionTable::ArityOfPosition(int position)
{
    return InRange(position) ? kRecords[position].arity : 0;
}

int ZCalcFunctionTable::PositionOfId(int32_t id)
{
    for (int position = 0; position < kFunctionCount; ++position) {
        if (kRecords[position].id == id)
            return position;
    }
    return kFunctionCount;
}

int32_t ZCalcFunctionTable::ArgumentKind(int position, int argumentIndex)
{
    if (!InRange(position) || argumentIndex < 0 || argumentIndex >= kRecords[position].arity)
        return 0;
    return kRecords[position].argumentKinds[argumentIndex > 3 ? 3 : argumentIndex];
}

const char* ZCalcFunctionTable::NameOfPosition(int position) const
{
    if (!InRange(position))
        return nullptr;
    if (const char* localized = LocalizedNameOfId(kRecords[position].id))
        return localized;
    return kRecords[position].name;
}

const char* ZCalcFunctionTable::NameOfId(int32_t id) const
{
    if (const char* localized = LocalizedNameOfId(id))
        return localized;
    const ZCalcFunctionRecord* record = RecordOfFunction(id);
    return record ? record->name : nullptr;
}

const char* ZCalcFunctionTable::DisplayTextOfId(int32_t id)
{
    const ZCalcFunctionRecord* record = RecordOfFunction(id);
    if (!record)
        return nullptr;
    return record->mathml[0] != '\0' ? record->mathml : record->name;
}

int32_t ZCalcFunctionTable::ClassOfPosition(int position)
{
    return InRange(position) ? kRecords[position].functionClass : 0;
}

int32_t ZCalcFunctionTable::IdOfPosition(int position)
{
    return InRange(position) ? kRecords[position].id : kNoId;
}

int32_t ZCalcFunctionTable::FamilyOfPosition(int position)
{
    return InRange(position) ? kRecords[position].family : 0;
}

bool ZCalcFunctionTable::IsDataSetFunction(int position)
{
    const int32_t family = FamilyOfPosition(position);
    return InRange(position) && family >= 2 && family <= 8;
}

int32_t ZCalcFunctionTable::ArityOfId(int32_t id)
{
    const ZCalcFunctionRecord* record = RecordOfFunction(id);
    return record ? record->arity : 0;
}

const char* ZCalcFunctionTable::LocalizedNameOfId(int32_t id) const
{
    const auto found = m_localizedNames.find(id);
    return found == m_localizedNames.end() ? nullptr : found->second.c_str();
}

void ZCalcFunctionTable::SetLocalizedName(int32_t id, const QString& text)
{
    m_localizedNames[id] = text.toUtf8().toStdString();
}

const char* ZCalcFunctionTable::GreekLetter(const std::string& text)
{
    for (const GreekLetterRecord& letter : kGreekLetters) {
        if (text == letter.name)
            return letter.small;
        if (EqualsIgnoringAsciiCase(text, letter.name))
            return letter.capital;
    }
    return nullptr;
}
