// The process-wide number symbols: published as immutable sets, rebuilt from the language only
// when another language has become current, and the conversion to native digits.
#include "foundation/number_formatter.h"

#include "foundation/locale_settings.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

const QChar kSuperscriptMinus(0x207B);
const QChar kSuperscriptPlus(0x207A);

// The date pattern of the language's date component order ("DD_MM_YYYY"), or the fallback.
QString DatePatternOf(const QString& order, const QString& separator)
{
    const QString fallback = QStringLiteral("!MM/dd/yy");
    const QStringList parts = order.split(QLatin1Char('_'));
    if (parts.size() != 3)
        return fallback;
    QString pattern;
    for (int index = 0; index < parts.size(); ++index) {
        const QString& part = parts.at(index);
        if (part.isEmpty())
            return fallback;
        const QChar first = part.at(0).toLower();
        const int length = part.size();
        QChar letter;
        if (first == QLatin1Char('m') && length <= 2)
            letter = QLatin1Char('M');
        else if (first == QLatin1Char('d') && length <= 2)
            letter = QLatin1Char('d');
        else if (first == QLatin1Char('y') && (length == 2 || length == 4))
            letter = QLatin1Char('y');
        else
            return fallback;
        if (index > 0)
            pattern += separator;
        pattern += QString(length, letter);
    }
    return pattern;
}

void FillDateTimeFormats(ZNumberSymbols& symbols, const ZLocaleSettings& locale)
{
    symbols.hoursMinutesSeparator = locale.GetHoursMinutesSeparator();
    symbols.minutesSecondsSeparator = locale.GetMinutesSecondsSeparator();
    symbols.dateSeparator = locale.GetDateSeparator();

    const QString date = DatePatternOf(locale.GetDateComponentOrder(), symbols.dateSeparator);
    QString dateAndTime;
    if (date.startsWith(QLatin1Char('!'))) {
        dateAndTime = QStringLiteral("!MM/dd/yy hh:mm:ss a!");
    } else {
        const QString time =
            locale.Is24HourClock() ? QStringLiteral("HH%1mm%2ss") : QStringLiteral("hh%1mm%2ss a");
        dateAndTime = date + QLatin1Char(' ') +
                      time.arg(symbols.hoursMinutesSeparator, symbols.minutesSecondsSeparator);
    }
    const int blank = dateAndTime.indexOf(QLatin1Char(' '));
    const QString timePart = blank < 0 ? QString() : dateAndTime.mid(blank + 1);
    const QString datePart = blank < 0 ? dateAndTime : dateAndTime.left(blank);

    symbols.dateTimeFormats = QStringList{
        QString(),
        dateAndTime,
        QStringLiteral("yyyy"),
        QStringLiteral("MMM"),
        QStringLiteral("ddd"),
        timePart,
        QStringLiteral("MMM yyyy"),
        QStringLiteral("ddd ") + datePart,
        date,
    };
}

void FillSeparators(ZNumberSymbols& symbols, const ZLocaleSettings& locale)
{
    symbols.superscriptMinus = kSuperscriptMinus;
    symbols.superscriptPlus = kSuperscriptPlus;
    symbols.decimalPoint = locale.GetDecimalPoint();
    // Without a decimal point (no language read yet, or a language file without one) a fixed
    // number would lose its point: 5.00 would read "500".
    if (symbols.decimalPoint.isEmpty())
        symbols.decimalPoint = QStringLiteral(".");
    FillDateTimeFormats(symbols, locale);
    symbols.numericSeparator = locale.GetNumericSeparator();
    symbols.usesWesternDigits = locale.UsesWesternDigits();
    symbols.nativeDigits = locale.GetNativeDigits();
    symbols.rightToLeft = locale.IsRightToLeft();
    symbols.arabic = locale.IsArabic();
}

// Holds every different set ever published; the one in force is one of them. Publishing takes
// the lock, reading the set in force does not. A set is never freed (a reader on another thread
// may still hold it), so symbols published again, as switching back and forth between languages
// or string tables does, take the set already kept instead of a new one.
class SymbolRegistry {
public:
    static SymbolRegistry& Instance()
    {
        static SymbolRegistry registry;
        return registry;
    }

    const ZNumberSymbols& Current()
    {
        if (m_generation.load(std::memory_order_acquire) !=
            ZLocaleSettings::Instance().GetLanguageGeneration())
            return RebuildFromLanguage(false);
        return *m_current.load(std::memory_order_acquire);
    }

    quint64 Serial() const { return m_serial.load(std::memory_order_acquire); }

    const ZNumberSymbols& RebuildFromLanguage(bool always)
    {
        QMutexLocker lock(&m_mutex);
        const ZLocaleSettings& locale = ZLocaleSettings::Instance();
        const quint64 generation = locale.GetLanguageGeneration();
        const ZNumberSymbols* current = m_current.load(std::memory_order_acquire);
        // Another thread may have rebuilt while this one waited for the lock.
        if (!always && m_generation.load(std::memory_order_acquire) == generation)
            return *current;
        auto next = std::make_unique<ZNumberSymbols>(*current);
        FillSeparators(*next, locale);
        const ZNumberSymbols& published = PublishLocked(std::move(next));
        // After the set: a reader that sees the generation sees the set built for it.
        m_generation.store(generation, std::memory_order_release);
        return published;
    }

    template <typename Edit>
    void Change(Edit edit)
    {
        QMutexLocker lock(&m_mutex);
        auto next = std::make_unique<ZNumberSymbols>(*m_current.load(std::memory_order_acquire));
        edit(*next);
        PublishLocked(std::move(next));
    }

private:
    SymbolRegistry()
    {
        auto initial = std::make_unique<ZNumberSymbols>();
        initial->superscriptMinus = kSuperscriptMinus;
        initial->superscriptPlus = kSuperscriptPlus;
        // Until a language and its string table are read (a tool, or a test that reads none)
        // numbers are written with the English table's signs, never without sign or point.
        initial->decimalPoint = QStringLiteral(".");
        initial->plusSign = QStringLiteral("+");
        initial->minusSign = QStringLiteral("-");
        initial->timesSymbol = QStringLiteral("x");
        initial->starSymbol = QStringLiteral("*");
        initial->exponentSymbol = QStringLiteral("E");
        initial->powerSymbol = QStringLiteral("^");
        initial->timesPowerFormat = QStringLiteral("%1x10%2");
        initial->starPowerFormat = QStringLiteral("%1*10%2");
        initial->eNotationFormat = QStringLiteral("%1E%2");
        for (int index = 0; index < ZNumberSymbols::DateTimeFormatCount; ++index)
            initial->dateTimeFormats << QString();
        m_current.store(initial.get(), std::memory_order_release);
        m_published.push_back(std::move(initial));
    }

    const ZNumberSymbols& PublishLocked(std::unique_ptr<ZNumberSymbols> next)
    {
        const ZNumberSymbols* chosen = nullptr;
        for (const std::unique_ptr<ZNumberSymbols>& kept : m_published) {
            if (*kept == *next) {
                chosen = kept.get();
                break;
            }
        }
        if (!chosen) {
            m_published.push_back(std::move(next));
            chosen = m_published.back().get();
        }
        if (chosen != m_current.load(std::memory_order_acquire)) {
            m_current.store(chosen, std::memory_order_release);
            m_serial.fetch_add(1, std::memory_order_acq_rel);
        }
        return *chosen;
    }

    QMutex m_mutex;
    std::atomic<const ZNumberSymbols*> m_current{nullptr};
    // The language state the set in force was built for; 0 never matches the language, so the
    // first reader fills the language part.
    std::atomic<quint64> m_generation{0};
    // Changes whenever another set comes into force.
    std::atomic<quint64> m_serial{0};
    std::vector<std::unique_ptr<ZNumberSymbols>> m_published;
};

} // namespace

bool ZNumberSymbolTexts::operator==(const ZNumberSymbolTexts& other) const
{
    return plusSign == other.plusSign && minusSign == other.minusSign &&
           timesSymbol == other.timesSymbol && starSymbol == other.starSymbol &&
           exponentSymbol == other.exponentSymbol && powerSymbol == other.powerSymbol &&
           timesPowerFormat == other.timesPowerFormat && starPowerFormat == other.starPowerFormat &&
           eNotationFormat == other.eNotationFormat;
}

bool ZNumberSymbols::operator==(const ZNumberSymbols& other) const
{
    return ZNumberSymbolTexts::operator==(other) && decimalPoint == other.decimalPoint &&
           numericSeparator == other.numericSeparator &&
           superscriptMinus == other.superscriptMinus && superscriptPlus == other.superscriptPlus &&
           hoursMinutesSeparator == other.hoursMinutesSeparator &&
           minutesSecondsSeparator == other.minutesSecondsSeparator &&
           dateSeparator == other.dateSeparator && dateTimeFormats == other.dateTimeFormats &&
           usesWesternDigits == other.usesWesternDigits && nativeDigits == other.nativeDigits &&
           rightToLeft == other.rightToLeft && arabic == other.arabic &&
           infinity == other.infinity && negativeInfinity == other.negativeInfinity &&
           notANumber == other.notANumber;
}

void ZNumberSymbols::ToNativeDigits(QString& text) const
{
    if (!decimalPoint.isEmpty() && decimalPoint != QLatin1String("."))
        text.replace(QLatin1Char('.'), decimalPoint);
    if (nativeDigits.size() != 10)
        return;
    for (QChar& c : text) {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            c = nativeDigits.at(u - '0');
    }
}

const ZNumberSymbols& ZNumberSymbols::Current()
{
    return SymbolRegistry::Instance().Current();
}

void ZNumberFormatter::UpdateSeparators()
{
    SymbolRegistry::Instance().RebuildFromLanguage(true);
}

void ZNumberFormatter::UpdateDateTimeFormats()
{
    SymbolRegistry::Instance().Change(
        [](ZNumberSymbols& symbols) { FillDateTimeFormats(symbols, ZLocaleSettings::Instance()); });
}

void ZNumberFormatter::SetSpecialValueTexts(const QString& infinity,
                                            const QString& negativeInfinity,
                                            const QString& notANumber)
{
    SymbolRegistry::Instance().Change([&](ZNumberSymbols& symbols) {
        symbols.infinity = infinity;
        symbols.negativeInfinity = negativeInfinity;
        symbols.notANumber = notANumber;
    });
}

void ZNumberFormatter::SetSymbolTexts(const ZNumberSymbolTexts& texts)
{
    SymbolRegistry::Instance().Change(
        [&](ZNumberSymbols& symbols) { static_cast<ZNumberSymbolTexts&>(symbols) = texts; });
}

void ZNumberFormatter::LoadSymbolsFromStringTable()
{
    const bool western = ZLocaleSettings::Instance().UsesWesternDigits();
    // The symbols are parts of every number shown and typed, not texts: with the string ids
    // shown they stay as they are, or "-0.1" would read "-(STR_...)0.1" and parse no more.
    auto symbol = [](int id) { return ZResourceManager::GetPlainString(id); };
    ZNumberSymbolTexts texts;
    texts.plusSign = symbol(STR_CALCULATOR_OPERATOR_TOKEN_ADDITION);
    texts.minusSign = symbol(STR_CALCULATOR_OPERATOR_TOKEN_SUBTRACTION);
    texts.exponentSymbol = symbol(STR_CALCUALTOR_OPERATOR_TOKEN_RORIROREDA_NOTATION_E);
    texts.timesSymbol = symbol(STR_CALCULATOR_OPERATOR_TOKEN_MULTIPLICATION_X);
    texts.starSymbol = symbol(STR_CALCULATOR_OPERATOR_TOKEN_MULTIPLICATION);
    texts.powerSymbol = symbol(STR_CALCUALTOR_OPERATOR_TOKEN_EXPONENTIATION);
    texts.timesPowerFormat =
        symbol(western ? STR_NUMERIC_VALUE_USING_10_TO_THE_POWER_FORMAT
                       : STR_NUMERIC_VALUE_USING_10_TO_THE_POWER_FORMAT_INDIC);
    texts.starPowerFormat = symbol(western ? STR_NUMERIC_VALUE_USING_STAR_10_TO_THE_POWER_FORMAT
                                           : STR_NUMERIC_VALUE_USING_STAR_10_TO_THE_POWER_FORMAT_INDIC);
    texts.eNotationFormat = symbol(STR_NUMERIC_VALUE_USING_E_NOTATION_NEG_EXP_FORMAT);
    SetSymbolTexts(texts);
    SetSpecialValueTexts(ZResourceManager::GetString(STR_CALCUALTOR_VALUE_RESULT_POSITIVE_INFINITY),
                         ZResourceManager::GetString(STR_CALCUALTOR_VALUE_RESULT_NEGATIVE_INFINITY),
                         ZResourceManager::GetString(STR_CALCUALTOR_VALUE_RESULT_NOT_A_NUMBER));
    UpdateSeparators();
}

quint64 ZNumberFormatter::GetSymbolsSerial()
{
    // The set in force first: a language changed since is built before the serial is read.
    ZNumberSymbols::Current();
    return SymbolRegistry::Instance().Serial();
}

QString ZNumberFormatter::GetDecimalPoint()
{
    return ZNumberSymbols::Current().decimalPoint;
}

QString ZNumberFormatter::GetNumericSeparator()
{
    return ZNumberSymbols::Current().numericSeparator;
}

QString ZNumberFormatter::GetPlusSign()
{
    return ZNumberSymbols::Current().plusSign;
}

QString ZNumberFormatter::GetMinusSign()
{
    return ZNumberSymbols::Current().minusSign;
}

QString ZNumberFormatter::GetTimesSymbol()
{
    return ZNumberSymbols::Current().timesSymbol;
}

QString ZNumberFormatter::GetStarSymbol()
{
    return ZNumberSymbols::Current().starSymbol;
}

QString ZNumberFormatter::GetExponentSymbol()
{
    return ZNumberSymbols::Current().exponentSymbol;
}

QString ZNumberFormatter::GetPowerSymbol()
{
    return ZNumberSymbols::Current().powerSymbol;
}

QString ZNumberFormatter::GetTimesPowerFormat()
{
    return ZNumberSymbols::Current().timesPowerFormat;
}

QString ZNumberFormatter::GetStarPowerFormat()
{
    return ZNumberSymbols::Current().starPowerFormat;
}

QString ZNumberFormatter::GetDateTimeFormat(int index)
{
    const QStringList& formats = ZNumberSymbols::Current().dateTimeFormats;
    return index >= 0 && index < formats.size() ? formats.at(index) : QString();
}

void ZNumberFormatter::ToNativeDigits(QString& text)
{
    ZNumberSymbols::Current().ToNativeDigits(text);
}

void ZNumberFormatter::ToNativeDigitsIfNeeded(QString& text)
{
    const ZNumberSymbols& symbols = ZNumberSymbols::Current();
    if (!symbols.usesWesternDigits)
        symbols.ToNativeDigits(text);
}

bool ZNumberFormatter::ToNativeDigitsUtf8(const char* text, std::unique_ptr<char[]>* out)
{
    if (!text || !out)
        return false;
    const QString original = QString::fromUtf8(text);
    QString converted = original;
    ToNativeDigits(converted);
    if (converted == original)
        return false;
    const QByteArray bytes = converted.toUtf8();
    auto copy = std::make_unique<char[]>(std::size_t(bytes.size()) + 1);
    std::memcpy(copy.get(), bytes.constData(), std::size_t(bytes.size()) + 1);
    *out = std::move(copy);
    return true;
}

bool ZNumberFormatter::HasForeignCharacters(const char* text)
{
    if (!text)
        return false;
    const ZNumberSymbols& symbols = ZNumberSymbols::Current();
    const bool western = symbols.usesWesternDigits;
    const QString digits = western ? QStringLiteral("0123456789") : symbols.nativeDigits;
    QChar point;
    if (western)
        point = QLatin1Char('.');
    else if (symbols.decimalPoint.size() == 1)
        point = symbols.decimalPoint.at(0);
    for (QChar c : QString::fromUtf8(text)) {
        if (!digits.contains(c) && (point.isNull() || c != point))
            return true;
    }
    return false;
}
