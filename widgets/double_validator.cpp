// Token-by-token reading of typed numbers in the current language's symbols.
#include "widgets/double_validator.h"

#include "foundation/number_formatter.h"
#include "foundation/number_symbols.h"

#include <QLocale>

namespace {

// Reads a typed number by cutting tokens off the front of the text and rebuilding it in one
// normalised form, then judges that form against the range. ReadInput fetches the symbols with
// Candidates, lets NextToken match them and checks their order; validate parses the outcome. Text
// that breaks the token rules is Invalid, whereas text that reads well but does not parse is
// Intermediate. fixup stays off this path and reads the text in C notation.
enum class TokenKind { None, Plus, Minus, DecimalPoint, Exponent, Digit };

struct Token {
    TokenKind kind = TokenKind::None;
    QString text;
};

struct Candidate {
    TokenKind kind;
    QString text;
    // What the token stands for in the normalised text.
    QString normalised;
};

// "%1x10%2" without its place holders, followed by the power sign: "x10^" in English.
QString PowerForm(const QString& format, const QString& powerSign)
{
    QString form = format;
    form.remove(QStringLiteral("%1"));
    form.remove(QStringLiteral("%2"));
    // An empty format must not leave the bare power sign, which would then be read as an exponent.
    return form.isEmpty() ? QString() : form + powerSign;
}

QVector<Candidate> Candidates()
{
    const QString exponent = ZNumberFormatter::GetExponentSymbol();
    const QString power = ZNumberFormatter::GetPowerSymbol();
    // NextToken takes the first entry that fits, so the order here is also the precedence.
    return {
        {TokenKind::Plus, ZNumberFormatter::GetPlusSign(), ZNumberFormatter::GetPlusSign()},
        {TokenKind::Minus, ZNumberFormatter::GetMinusSign(), ZNumberFormatter::GetMinusSign()},
        {TokenKind::DecimalPoint, ZNumberFormatter::GetDecimalPoint(),
         ZNumberFormatter::GetDecimalPoint()},
        {TokenKind::Exponent, exponent, exponent},
        {TokenKind::Exponent, PowerForm(ZNumberFormatter::GetTimesPowerFormat(), power), exponent},
        {TokenKind::Exponent, PowerForm(ZNumberFormatter::GetStarPowerFormat(), power), exponent},
    };
}

// Takes one token from the front of `rest`. A candidate matches the beginning of the rest
// without regard to case, or, when the rest is shorter, the rest is the candidate cut short (so
// that a power form being typed is not refused half-way).
Token NextToken(QString& rest, const QVector<Candidate>& candidates)
{
    for (const Candidate& candidate : candidates) {
        if (candidate.text.isEmpty())
            continue;
        if (rest.startsWith(candidate.text, Qt::CaseInsensitive)) {
            rest.remove(0, candidate.text.size());
            return {candidate.kind, candidate.normalised};
        }
        // With the candidate "x10^", a rest of "x1" counts as a whole Exponent. The rest must not
        // be empty here, since an empty text begins every candidate; ReadInput therefore loops
        // only while something is left.
        if (rest.size() < candidate.text.size() && candidate.text.startsWith(rest)) {
            rest.clear();
            return {candidate.kind, candidate.normalised};
        }
    }
    if (!rest.isEmpty() && rest.at(0).isDigit()) {
        const int value = rest.at(0).digitValue();
        rest.remove(0, 1);
        if (value >= 0 && value <= 9)
            return {TokenKind::Digit, QString(QChar('0' + value))};
    }
    return {};
}

bool ContainsAsciiDigit(const QString& text)
{
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    }
    return false;
}

} // namespace

ZDoubleValidator::ZDoubleValidator(QObject* parent) : QDoubleValidator(parent) {}

ZDoubleValidator::ZDoubleValidator(double bottom, double top, int decimals, QObject* parent)
    : QDoubleValidator(bottom, top, decimals, parent)
{
}

bool ZDoubleValidator::ReadInput(const QString& input, QString& normalised) const
{
    normalised.clear();
    const QVector<Candidate> candidates = Candidates();
    // Signs are expected at the end only in a right-to-left language and without ASCII digits; a
    // single ASCII digit puts them back in front.
    const bool trailingSigns = ZNumberSymbols::Current().rightToLeft && !ContainsAsciiDigit(input);
    const int maximumDecimals = decimals();
    QString rest = input;
    bool seenDecimalPoint = false;
    bool seenExponent = false;
    int decimalCount = 0;
    TokenKind previous = TokenKind::None;
    bool first = true;
    while (!rest.isEmpty()) {
        const Token token = NextToken(rest, candidates);
        switch (token.kind) {
        case TokenKind::None:
            return false;
        case TokenKind::DecimalPoint:
            if (seenDecimalPoint)
                return false;
            seenDecimalPoint = true;
            break;
        case TokenKind::Digit:
            // Digits of the exponent are not decimals. With a maximum of 2, "1.23E456" passes and
            // "1.234" fails at the 4; a negative maximum lifts the limit.
            if (seenDecimalPoint && !seenExponent) {
                ++decimalCount;
                if (maximumDecimals >= 0 && decimalCount > maximumDecimals)
                    return false;
            }
            break;
        case TokenKind::Plus:
        case TokenKind::Minus:
            // The sign is already cut from the rest, so an empty rest means that it came last.
            // Otherwise it must open the text or follow the exponent: "2E-3" passes, "2-3" does
            // not.
            if (trailingSigns ? !rest.isEmpty() : !(first || previous == TokenKind::Exponent))
                return false;
            break;
        case TokenKind::Exponent:
            if (seenExponent)
                return false;
            seenExponent = true;
            break;
        }
        normalised += token.text;
        previous = token.kind;
        first = false;
    }
    return true;
}

QValidator::State ZDoubleValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos);
    QString normalised;
    if (!ReadInput(input, normalised))
        return Invalid;
    if (normalised.isEmpty())
        return Intermediate;
    const QString plus = ZNumberFormatter::GetPlusSign();
    const QString minus = ZNumberFormatter::GetMinusSign();
    // A leading sign that does not suit the range is refused before any digit follows. Only the
    // start is tested, so the minus in "2E-3" does not count.
    if ((bottom() >= 0 && !minus.isEmpty() && normalised.startsWith(minus)) ||
        (top() < 0 && !plus.isEmpty() && normalised.startsWith(plus)))
        return Invalid;
    bool failed = false;
    const double value = ZNumberFormatter::ParseNumber(normalised, &failed);
    if (failed)
        return Intermediate;
    if (bottom() <= value && value <= top())
        return Acceptable;
    // Zero may be the start of a valid fraction: with a bottom of 0.5, "0" must stay possible for
    // "0.7" to be typed.
    if (input == ZNumberFormatter::GetDecimalPoint() ||
        (0 < bottom() && bottom() < 1 && value == 0))
        return Intermediate;
    return Invalid;
}

void ZDoubleValidator::fixup(QString& input) const
{
    bool ok = false;
    const double value = QLocale::c().toDouble(input, &ok);
    if (ok) {
        // The nearer bound wins and a tie goes to the bottom. For 0 to 10, "12" compares 12 with
        // -2 and gives 10, while "-3" compares -3 with 13 and gives 0.
        const double bound = value - bottom() <= top() - value ? bottom() : top();
        input = QString::number(bound, 'g', 6);
    } else if (input == ZNumberFormatter::GetDecimalPoint()) {
        input = QString::number(bottom(), 'g', 6);
    }
}
