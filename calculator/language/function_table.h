// The calculator's fixed vocabulary: one record per operator and built-in function, with the
// localized spellings of a few names and the Greek letters users may type by name.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <string>

struct ZCalcFunctionRecord {
    int32_t id;
    int32_t family;
    int32_t arity;
    int32_t argumentKinds[4];
    int32_t functionClass;
    const char* name;
    const char* mathml;
};

// Argument kinds of a function's parameters, as the semantic check tests them.
namespace ZCalcArgumentKind {
enum : int32_t {
    None = 0,
    Number = 1,
    Measurement = 2,
    Both = 3,
    NumberLiteral = 4,
    IntegerAtLeast1 = 5,
    IntegerAtLeast2 = 6,
    OddIntegerAtLeast5 = 7,
    MeasurementReference = 8
};
}

class ZCalcFunctionTable {
public:
    static constexpr int kFunctionCount = 64;
    static constexpr int kGreekLetterCount = 24;
    // Returned for a position that has no record.
    static constexpr int32_t kNoId = 65;

    ZCalcFunctionTable() = default;

    // The lookups that ask only the fixed records need no table of names, so they are static.
    static int32_t ArityOfPosition(int position);
    // kFunctionCount when no record has the id.
    static int PositionOfId(int32_t id);
    static int32_t ArgumentKind(int position, int argumentIndex);
    static const char* DisplayTextOfId(int32_t id);
    static int32_t ClassOfPosition(int position);
    static int32_t IdOfPosition(int position);
    static int32_t FamilyOfPosition(int position);
    static bool IsDataSetFunction(int position);
    static int32_t ArityOfId(int32_t id);

    // Localized name where one is set; null out of range.
    const char* NameOfPosition(int position) const;
    const char* NameOfId(int32_t id) const;
    // Null when no localized name is set for the id. The text stays valid until the name of that
    // id changes.
    const char* LocalizedNameOfId(int32_t id) const;
    void SetLocalizedName(int32_t id, const QString& text);

    uint16_t Language() const { return m_language; }
    void SetLanguage(uint16_t language) { m_language = language; }

    // The small letter for the exact English name, the capital for the name in other letter
    // case; null when the text names no Greek letter.
    static const char* GreekLetter(const std::string& text);

    // The record at the position; a record of id kNoId, without names, outside the table.
    static const ZCalcFunctionRecord& Record(int position);
    // The record of the id; null when no record has it.
    static const ZCalcFunctionRecord* RecordOfFunction(int32_t id);

private:
    uint16_t m_language = 0;
    std::map<int32_t, std::string> m_localizedNames;
};
