// Numbers typed into the number fields: the validator reads any text in the current language's
// symbols, judges it against a range and fixes it up. Promises: every text gets one of the
// three verdicts, a text the reader refuses is Invalid, and an Acceptable text lies in the range.
//
// Input: an options byte (bit 0 the English number signs and power forms, bit 1 a limit of two
// decimals, bits 2-3 the range), then the text as UTF-8.
#include "foundation/number_formatter.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "widgets/double_validator.h"

#include <cstddef>
#include <cstdint>

namespace {

void UseSigns(bool english)
{
    ZNumberSymbolTexts texts;
    if (english) {
        texts.plusSign = QStringLiteral("+");
        texts.minusSign = QStringLiteral("-");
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    const std::uint8_t options = input.Byte();
    UseSigns((options & 1) != 0);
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
    return 0;
}
