// Points in time as text: a small pattern language (d, M, y, h, H, m, s, A, a) whose weekday,
// month and AM/PM names come out as display keys ("!Monday!"), and the parts of a date-time read
// in the process-wide display time zone.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QTimeZone>
#include <QVector>
#include <QtGlobal>

// The zone every reader below converts into; while it is invalid (the default) date-times are
// read as they are, which in practice means local time.
void SetDisplayTimeZone(const QTimeZone& zone);
QTimeZone GetDisplayTimeZone();

QDateTime CurrentDateTime();
// seconds × 1000 milliseconds after 1970-01-01 00:00 UTC; invalid when out of range.
QDateTime DateTimeFromSeconds(qint64 seconds);

int DayOfMonthOf(const QDateTime& dateTime);
int DayOfWeekOf(const QDateTime& dateTime); // 1 Monday ... 7 Sunday
int MonthOf(const QDateTime& dateTime);
int YearOf(const QDateTime& dateTime);
int HourOf(const QDateTime& dateTime);
int MinuteOf(const QDateTime& dateTime);
int SecondOf(const QDateTime& dateTime);

// Token codes of a tokenized pattern; literal tokens take their text from the literal map,
// keyed by the token's position in the list.
enum DateTimeToken : qint32 {
    DateTimeLiteral = 0,
    DayShort = 1,       // d
    DayTwoDigits = 2,   // dd
    WeekdayShort = 3,   // ddd
    WeekdayLong = 4,    // dddd
    MonthShort = 5,     // M
    MonthTwoDigits = 6, // MM
    MonthNameShort = 7, // MMM
    MonthNameLong = 8,  // MMMM
    YearTwoDigits = 9,  // yy
    YearFull = 10,      // yyyy
    Hour12Short = 11,   // h
    Hour12TwoDigits = 12,
    Hour24Short = 13, // H
    Hour24TwoDigits = 14,
    MinuteShort = 15, // m
    MinuteTwoDigits = 16,
    SecondShort = 17, // s
    SecondTwoDigits = 18,
    AmPmUpper = 19, // A
    AmPmLower = 20  // a
};

// Splits a pattern into tokens. There is no quoting: a pattern letter always starts a field.
// twelveHour becomes true when the pattern has an A or an a anywhere.
void TokenizeDateTimeFormat(const QString& pattern, QVector<qint32>& tokens,
                            QMap<int, QString>& literals, bool& twelveHour);

// The formatted text; empty for an invalid date-time. Day, month and year digits follow the
// language's digits, hours, minutes and seconds stay ASCII.
QString FormatDateTime(const QDateTime& dateTime, const QString& pattern);
