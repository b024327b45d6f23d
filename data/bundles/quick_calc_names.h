// The display names of quick-calculated data: a reciprocal reads "1/x", a natural logarithm
// "ln(x)", with units in parentheses where they hold operator characters. The templates are
// class-wide texts the language set-up fills from the string table; graph legends, axes and the
// data export read them.
#pragma once

#include <QString>

namespace ZQuickCalcNames {

constexpr int kReciprocal = 4;
constexpr int kNegate = 6;
constexpr int kNaturalLog = 7;

// The name or unit text decorated for the quick calculation of that type; a type without a
// template leaves it unchanged, and so does an empty unit.
QString FormatQuickCalcName(int type, const QString& text, bool isUnit = false);
// A template holding "%1"; an empty template removes the type's entry.
void SetNameTemplate(int type, const QString& nameTemplate);
// The characters that make a unit text need delimiters.
void SetOperatorCharacters(const QString& characters);
// The delimiter format, "(%1)" in English.
void SetNameText(const QString& delimiterFormat);

} // namespace ZQuickCalcNames
