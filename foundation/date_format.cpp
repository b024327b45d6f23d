// The date-time pattern language and the part readers in the display time zone.
#include "foundation/date_format.h"

#include "foundation/number_formatter.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstring>
#include <limits>

namespace {

// Writes a date-time as text in two passes: the pattern is split into numeric tokens plus a map of
// literal texts, then each token is written from the date and time as seen in the display zone.
// Splitting the whole pattern first lets an A or a at its end change an hour field before it. The
// zone is one process-wide value behind a mutex; conversions work on a copy of it, and an invalid
// zone leaves date-times as they came.
const char kPatternLetters[] = "dMyhHmsAa";
// The letter, code and run tables go in step, so a new letter needs an entry at the same place in
// each. A field's code is the base code plus the run length less one: MMM gives 5 + 3 - 1 = 7,
// MonthNameShort.
const qint32 kBaseCodes[] = {1, 5, 9, 11, 13, 15, 17, 19, 20};
const int kLongestRuns[] = {4, 4, 4, 2, 2, 2, 2, 1, 1};

// The Thursday keys have always been written this way; saved texts and translations use them.
const char* const kLongWeekdays[] = {"!Sunday!",  "!Monday!", "!Tuesday!", "!Wednesday!",
                                     "!Thursday", "!Friday!", "!Saturday!"};
const char* const kShortWeekdays[] = {"!Sun!", "!Mon!", "!Tue!", "!Wed!",
                                      "!Thur", "!Fri!", "!Sat!"};
const char* const kLongMonths[] = {"!January!",   "!February!", "!March!",    "!April!",
                                   "!May!",       "!June!",     "!July!",     "!August!",
                                   "!September!", "!October!",  "!November!", "!December!"};
const char* const kShortMonths[] = {"!Jan!", "!Feb!", "!Mar!", "!Apr!", "!May!", "!Jun!",
                                    "!Jul!", "!Aug!", "!Sep!", "!Oct!", "!Nov!", "!Dec!"};

struct DisplayZone {
    QMutex mutex;
    QTimeZone zone;
};

DisplayZone& Zone()
{
    static DisplayZone zone;
    return zone;
}

QDateTime InDisplayZone(const QDateTime& dateTime)
{
    // One copy serves both the validity test and the conversion, so a zone set by another thread
    // in between cannot split them.
    const QTimeZone zone = GetDisplayTimeZone();
    return zone.isValid() ? dateTime.toTimeZone(zone) : dateTime;
}

int LetterIndex(QChar c)
{
    // Tested before the narrowing to char: U+0164 would otherwise shrink to 0x64 and pass for a d.
    if (c.unicode() > 0x7F)
        return -1;
    const char* found = std::strchr(kPatternLetters, char(c.unicode()));
    // strchr also matches the terminating zero, so without the test of *found a NUL character in
    // the pattern would get index 9, past the end of the tables.
    return found && *found ? int(found - kPatternLetters) : -1;
}

QString Number(int value, bool twoDigits)
{
    return twoDigits ? QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'))
                     : QString::number(value);
}

QString DateNumber(int value, bool twoDigits)
{
    QString text = Number(value, twoDigits);
    ZNumberFormatter::ToNativeDigitsIfNeeded(text);
    return text;
}

} // namespace

void SetDisplayTimeZone(const QTimeZone& zone)
{
    QMutexLocker lock(&Zone().mutex);
    Zone().zone = zone;
}

QTimeZone GetDisplayTimeZone()
{
    // The returned copy is made before the lock is released, so the caller reads its own zone
    // without locking.
    QMutexLocker lock(&Zone().mutex);
    return Zone().zone;
}

QDateTime CurrentDateTime()
{
    return InDisplayZone(QDateTime::currentDateTime());
}

QDateTime DateTimeFromSeconds(qint64 seconds)
{
    // Beyond this the milliseconds no longer fit in 64 bits.
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max() / 1000;
    // Tested before the multiplication, as signed overflow is undefined. The limit is
    // 9223372036854775 seconds either way; one second more would no longer fit as milliseconds.
    if (seconds > kLimit || seconds < -kLimit)
        return QDateTime();
    const QTimeZone zone = GetDisplayTimeZone();
    const qint64 milliseconds = seconds * 1000;
    return zone.isValid() ? QDateTime::fromMSecsSinceEpoch(milliseconds, zone)
                          : QDateTime::fromMSecsSinceEpoch(milliseconds);
}

int DayOfMonthOf(const QDateTime& dateTime)
{
    // The zone can change the day, so it is applied before the date is taken: 23:30 UTC on the
    // 31st is already the 1st two hours further east.
    return InDisplayZone(dateTime).date().day();
}

int DayOfWeekOf(const QDateTime& dateTime)
{
    return InDisplayZone(dateTime).date().dayOfWeek();
}

int MonthOf(const QDateTime& dateTime)
{
    return InDisplayZone(dateTime).date().month();
}

int YearOf(const QDateTime& dateTime)
{
    return InDisplayZone(dateTime).date().year();
}

int HourOf(const QDateTime& dateTime)
{
    return InDisplayZone(dateTime).time().hour();
}

int MinuteOf(const QDateTime& dateTime)
{
    return InDisplayZone(dateTime).time().minute();
}

int SecondOf(const QDateTime& dateTime)
{
    return InDisplayZone(dateTime).time().second();
}

void TokenizeDateTimeFormat(const QString& pattern, QVector<qint32>& tokens,
                            QMap<int, QString>& literals, bool& twelveHour)
{
    tokens.clear();
    literals.clear();
    twelveHour = false;
    auto appendLiteral = [&](const QString& text) {
        // The size before the append is the index the literal token is about to get, and
        // FormatDateTime looks the text up by that index.
        literals.insert(tokens.size(), text);
        tokens.append(DateTimeLiteral);
    };

    int position = 0;
    const int length = pattern.size();
    while (position < length) {
        const QChar c = pattern.at(position);
        const int letter = LetterIndex(c);
        if (letter < 0) {
            // Neighbouring characters that are no pattern letters become one literal: dd.MM gives
            // the tokens 2, 0, 6 with the dot stored under key 1.
            int end = position + 1;
            while (end < length && LetterIndex(pattern.at(end)) < 0)
                ++end;
            appendLiteral(pattern.mid(position, end - position));
            position = end;
            continue;
        }
        // A run stops at the longest form of its letter and the rest starts a new field: ddddd
        // gives WeekdayLong and then DayShort.
        int run = 1;
        while (run < kLongestRuns[letter] && position + run < length &&
               pattern.at(position + run) == c)
            ++run;
        position += run;

        // Years have no one-letter or three-letter form: a lone y is kept as text, and yyy is
        // YearTwoDigits followed by the text y.
        if (c == QLatin1Char('y')) {
            if (run == 1) {
                appendLiteral(QStringLiteral("y"));
            } else if (run == 3) {
                tokens.append(YearTwoDigits);
                appendLiteral(QStringLiteral("y"));
            } else {
                tokens.append(run == 2 ? YearTwoDigits : YearFull);
            }
            continue;
        }
        if (c == QLatin1Char('A') || c == QLatin1Char('a'))
            twelveHour = true;
        tokens.append(kBaseCodes[letter] + run - 1);
    }
}

QString FormatDateTime(const QDateTime& dateTime, const QString& pattern)
{
    // An invalid date must stop here: its month is 0, which would index the month tables at -1.
    if (!dateTime.isValid())
        return QString();
    QVector<qint32> tokens;
    QMap<int, QString> literals;
    bool twelveHour = false;
    TokenizeDateTimeFormat(pattern, tokens, literals, twelveHour);

    const QDateTime local = InDisplayZone(dateTime);
    const QDate date = local.date();
    const QTime time = local.time();
    auto twelveHourForm = [&]() {
        const int hour = time.hour();
        // With an A or a in the pattern 15 becomes 3 and 12 stays 12; without one, h writes 15
        // just as H does.
        return twelveHour && hour > 12 ? hour - 12 : hour;
    };

    QString text;
    for (int index = 0; index < tokens.size(); ++index) {
        switch (tokens.at(index)) {
        case DateTimeLiteral:
            text += literals.value(index);
            break;
        case DayShort:
        case DayTwoDigits:
            text += DateNumber(date.day(), tokens.at(index) == DayTwoDigits);
            break;
        case WeekdayShort:
            // Qt numbers Sunday 7 while the weekday tables start with it, so the remainder turns 7
            // into 0 and leaves Monday to Saturday at 1 to 6.
            text += QLatin1String(kShortWeekdays[date.dayOfWeek() % 7]);
            break;
        case WeekdayLong:
            text += QLatin1String(kLongWeekdays[date.dayOfWeek() % 7]);
            break;
        case MonthShort:
        case MonthTwoDigits:
            text += DateNumber(date.month(), tokens.at(index) == MonthTwoDigits);
            break;
        case MonthNameShort:
            text += QLatin1String(kShortMonths[date.month() - 1]);
            break;
        case MonthNameLong:
            text += QLatin1String(kLongMonths[date.month() - 1]);
            break;
        case YearTwoDigits:
            text += DateNumber(date.year() % 100, true);
            break;
        case YearFull:
            text += DateNumber(date.year(), false);
            break;
        case Hour12Short:
        case Hour12TwoDigits:
            text += Number(twelveHourForm(), tokens.at(index) == Hour12TwoDigits);
            break;
        case Hour24Short:
        case Hour24TwoDigits:
            text += Number(time.hour(), tokens.at(index) == Hour24TwoDigits);
            break;
        case MinuteShort:
        case MinuteTwoDigits:
            text += Number(time.minute(), tokens.at(index) == MinuteTwoDigits);
            break;
        case SecondShort:
        case SecondTwoDigits:
            text += Number(time.second(), tokens.at(index) == SecondTwoDigits);
            break;
        case AmPmUpper:
            text += time.hour() < 12 ? QLatin1String("!AM!") : QLatin1String("!PM!");
            break;
        case AmPmLower:
            text += time.hour() < 12 ? QLatin1String("!am!") : QLatin1String("!pm!");
            break;
        }
    }
    return text;
}
