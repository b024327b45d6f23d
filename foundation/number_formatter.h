// How one number is shown: fixed decimals, significant figures, scientific or engineering
// notation, date and time, duration or geographic coordinate; and the shared number symbols,
// native digits and the parser that reads the notation back.
#pragma once

#include "foundation/number_symbols.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class ZNumberFormatter {
public:
    // --- Shared symbols -------------------------------------------------------------------
    // Refreshes the language part of the symbols (separators, digits, date patterns).
    static void UpdateSeparators();
    // Refreshes the separators of times and dates and the nine date and time patterns.
    static void UpdateDateTimeFormats();
    static void SetSpecialValueTexts(const QString& infinity, const QString& negativeInfinity,
                                     const QString& notANumber);
    static void SetSymbolTexts(const ZNumberSymbolTexts& texts);
    // What the language set-up does right after loading the string table: signs, markers and
    // power patterns (the native-digit patterns where the language has its own digits) and the
    // texts of infinity and not-a-number, all from the loaded table.
    static void LoadSymbolsFromStringTable();
    // Serial of the symbol set in force; it moves on with every rebuild or change.
    static quint64 GetSymbolsSerial();

    static QString GetDecimalPoint();
    static QString GetNumericSeparator();
    static QString GetPlusSign();
    static QString GetMinusSign();
    static QString GetTimesSymbol();
    static QString GetStarSymbol();
    static QString GetExponentSymbol();
    static QString GetPowerSymbol();
    static QString GetTimesPowerFormat();
    static QString GetStarPowerFormat();
    // Pattern `index` of the date and time patterns (ZNumberSymbols::DateTimeFormatIndex);
    // empty out of range.
    static QString GetDateTimeFormat(int index);

    // --- Native digits --------------------------------------------------------------------
    // "." becomes the language's decimal point and 0-9 the language's own digits.
    static void ToNativeDigits(QString& text);
    static void ToNativeDigitsIfNeeded(QString& text);
    // Converts a copy; when it differs, hands it out in `out` and returns true.
    static bool ToNativeDigitsUtf8(const char* text, std::unique_ptr<char[]>* out);
    // Whether some character is neither a digit of the digits in use nor their decimal point.
    static bool HasForeignCharacters(const char* text);

    // --- Parsing --------------------------------------------------------------------------
    enum Notation { ENotation = 0, StarNotation = 1, TimesNotation = 2, PlainNotation = 3 };

    // Reads a number written as the formatter writes it: signs, decimal point, "E" exponents,
    // "x10" and "*10" powers with superscript or "^" exponents, ASCII, native or superscript
    // digits. Whitespace is ignored. Every out argument may be null.
    static double ParseNumber(const QString& text, const QString& decimalPoint,
                              bool* invalid = nullptr, int* fractionDigits = nullptr,
                              int* exponent = nullptr, bool* hasExponent = nullptr,
                              int* mantissaDigits = nullptr, int* notation = nullptr);
    static double ParseNumber(const QString& text, bool* invalid = nullptr,
                              int* fractionDigits = nullptr, int* exponent = nullptr,
                              bool* hasExponent = nullptr, int* mantissaDigits = nullptr,
                              int* notation = nullptr);
};
