// Numbers typed into the number fields: the validator reads any text in the current language's
// symbols, judges it against a range and fixes it up; the strict reader that the cells and
// fields keep a number by reads the same text. Promises: every text gets one of the three
// verdicts, a text the reader refuses is Invalid, and an Acceptable text lies in the range; a
// number the strict reader takes is finite, is zero only when all its mantissa digits are,
// reads the same with spaces around it, and in the English signs is the number written (the
// C++ library's reading of the same characters), made only of digits, signs, the point, the
// exponent and power markers and superscript digits, an exponent after "x10" either after "^"
// in ordinary digits or in superscript ones; what it refuses as beyond a double is a number the
// library finds out of range too.
//
// Input: an options byte (bit 0 the English number signs and power forms, bit 1 a limit of two
// decimals, bits 2-3 the range), then the text as UTF-8.
#include "foundation/number_formatter.h"
#include "foundation/number_symbols.h"
#include "foundation/typed_number.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "widgets/double_validator.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace {

void UseSigns(bool english)
{
    ZNumberSymbolTexts texts;
    if (english) {
        texts.plusSign = QStringLiteral("+");
        texts.minusSign = QStringLiteral("-");
        texts.timesSymbol = QStringLiteral("x");
        texts.starSymbol = QStringLiteral("*");
        texts.exponentSymbol = QStringLiteral("E");
        texts.powerSymbol = QStringLiteral("^");
        texts.timesPowerFormat = QStringLiteral("%1x10%2");
        texts.starPowerFormat = QStringLiteral("%1*10%2");
    }
    ZNumberFormatter::SetSymbolTexts(texts);
}

struct Range {
    double bottom;
    double top;
};

// The digit of a superscript digit, else -1.
int SuperscriptDigit(QChar c)
{
    switch (c.unicode()) {
    case 0x2070:
        return 0;
    case 0x00B9:
        return 1;
    case 0x00B2:
        return 2;
    case 0x00B3:
        return 3;
    default:
        return c.unicode() >= 0x2074 && c.unicode() <= 0x2079 ? c.unicode() - 0x2070 : -1;
    }
}

// The text in the C++ library's notation ("1.5e-3"), for a text of the English signs: decimal
// digits of any script and superscript digits become ASCII digits, an "E" or a power of ten
// "x10^" or "*10^" becomes "e", and so does a bare "x10" or "*10" before an exponent in
// superscript signs and digits; superscript signs become ASCII signs, a plus in front is dropped
// (the library takes none), spaces and the direction mark are dropped. False when another
// character is in the text, or a digit or sign of the other size than its place takes
// (superscripts in the mantissa or after "E" or "^", ordinary ones after a bare "x10").
bool LibraryNotation(const QString& text, std::string& out)
{
    out.clear();
    bool exponent = false;
    bool superscriptExponent = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace() || c.unicode() == kLeftToRightMark)
            continue;
        const char16_t u = c.unicode();
        const bool superscript = SuperscriptDigit(c) >= 0 || u == 0x207B || u == 0x207A;
        const bool ordinary = c.isDigit() || u == '-' || u == '+';
        if ((superscript && !superscriptExponent) || (ordinary && superscriptExponent))
            return false;
        if (c.isDigit()) {
            out += char('0' + c.digitValue());
            continue;
        }
        if (SuperscriptDigit(c) >= 0) {
            out += char('0' + SuperscriptDigit(c));
            continue;
        }
        if (u == '.' || u == '-') {
            out += char(u);
        } else if (u == 0x207B) {
            out += '-';
        } else if (u == '+' || u == 0x207A) {
            if (exponent)
                out += '+';
        } else if (u == 'e' || u == 'E') {
            out += 'e';
            exponent = true;
        } else if ((u == 'x' || u == 'X' || u == '*') && text.mid(i + 1, 2) == QLatin1String("10")) {
            out += 'e';
            exponent = true;
            i += 2;
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('^'))
                ++i;
            else
                superscriptExponent = true;
        } else {
            return false;
        }
    }
    return true;
}

// Whether a mantissa digit other than 0 stands before the exponent.
bool HasNonZeroMantissaDigit(const std::string& notation)
{
    for (char c : notation) {
        if (c == 'e')
            return false;
        if (c >= '1' && c <= '9')
            return true;
    }
    return false;
}

void CheckStrictReading(const QString& text, bool english)
{
    double value = 0.0;
    const TypedNumber verdict = JudgeTypedNumber(text, ZNumberSymbols::Current(), &value);
    double padded = 0.0;
    const TypedNumber paddedVerdict =
        JudgeTypedNumber(QStringLiteral(" ") + text + QStringLiteral("\t"),
                         ZNumberSymbols::Current(), &padded);
    FUZZ_CHECK(paddedVerdict == verdict);
    if (verdict == TypedNumber::Number) {
        FUZZ_CHECK(std::isfinite(value));
        FUZZ_CHECK(padded == value);
    }
    if (!english || verdict == TypedNumber::NotANumber)
        return;
    std::string notation;
    // A number taken or refused as beyond a double is made of number characters only.
    FUZZ_CHECK(LibraryNotation(text, notation));
    const bool negative = !notation.empty() && notation.front() == '-';
    const char* first = notation.data() + (negative ? 1 : 0);
    const char* last = notation.data() + notation.size();
    double expected = 0.0;
    const std::from_chars_result read = std::from_chars(first, last, expected);
    FUZZ_CHECK(read.ptr == last);
    if (verdict == TypedNumber::OutOfRange) {
        FUZZ_CHECK(read.ec == std::errc::result_out_of_range);
        return;
    }
    FUZZ_CHECK(read.ec == std::errc());
    FUZZ_CHECK(value == (negative ? -expected : expected));
    FUZZ_CHECK(value != 0.0 || !HasNonZeroMantissaDigit(notation));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    const std::uint8_t options = input.Byte();
    const bool english = (options & 1) != 0;
    UseSigns(english);
    static const Range ranges[] = {{0.5, 10}, {-1e300, 1e300}, {-5, -1}, {0, 0}};
    const Range range = ranges[(options >> 2) & 3];
    const ZDoubleValidator validator(range.bottom, range.top, (options & 2) ? 2 : -1);

    const QString text = QString::fromUtf8(input.Rest());
    QString normalised;
    const bool read = validator.ReadInput(text, normalised);
    QString judged = text;
    int position = judged.size();
    const QValidator::State state = validator.validate(judged, position);
    FUZZ_CHECK(state == QValidator::Invalid || state == QValidator::Intermediate ||
               state == QValidator::Acceptable);
    FUZZ_CHECK(read || state == QValidator::Invalid);
    if (state == QValidator::Acceptable) {
        const double value = ZNumberFormatter::ParseNumber(normalised);
        FUZZ_CHECK(range.bottom <= value && value <= range.top);
    }
    QString fixed = text;
    validator.fixup(fixed);
    CheckStrictReading(text, english);
    return 0;
}
