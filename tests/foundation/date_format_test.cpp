// The date-time pattern language: tokens, display keys, the 12-hour form, digits and the
// display time zone.
#include "foundation/date_format.h"
#include "tests/foundation/language_environment.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace {

// Checks the date-time pattern functions from three sides: the token list a pattern is split into,
// the text a date gives under it, and the zone in which the parts of a date are read. The first
// two tests run tables whose rows name the exact output, so a change to token numbers or display
// keys shows up there first. Language and display zone are settings that outlive a single call.
// The destructor therefore puts the zone back to a default QTimeZone, and without that the
// five-hour zone of the last test would carry over into tests run after it.
class DateFormatTest : public ::testing::Test {
protected:
    ~DateFormatTest() override { SetDisplayTimeZone(QTimeZone()); }

    FoundationTest::LanguageEnvironment m_languages;
};

QDateTime At(int hour, int minute, int second)
{
    return QDateTime(QDate(2023, 1, 5), QTime(hour, minute, second)); // a Thursday
}

TEST_F(DateFormatTest, TokenizesWithoutQuoting)
{
    struct Case {
        const char* pattern;
        QVector<qint32> tokens;
        QMap<int, QString> literals;
        bool twelveHour;
    };
    // Token 0 stands for a run of literal text, and its position in the token list is its key in
    // the literals map. Letters are taken in the longest run that has a token, and the rest is
    // read afresh: "yyy" gives 9 for "yy", then the lone "y" as literal 1, while "hhh" gives 12
    // and then 11.
    const Case cases[] = {
        {"MM/dd/yy hh:mm:ss a",
         {6, 0, 2, 0, 9, 0, 12, 0, 16, 0, 18, 0, 20},
         {{1, "/"}, {3, "/"}, {5, " "}, {7, ":"}, {9, ":"}, {11, " "}},
         true},
        {"H:m:s", {13, 0, 15, 0, 17}, {{1, ":"}, {3, ":"}}, false},
        {"d M", {1, 0, 5}, {{1, " "}}, false},
        {"MMMM MMM", {8, 0, 7}, {{1, " "}}, false},
        {"y", {0}, {{0, "y"}}, false},
        {"yyy", {9, 0}, {{1, "y"}}, false},
        {"yyyyy", {10, 0}, {{1, "y"}}, false},
        {"ddddd", {4, 1}, {}, false},
        {"hhh", {12, 11}, {}, false},
        {"AA", {19, 19}, {}, true},
        {"Q-T!", {0}, {{0, "Q-T!"}}, false},
        {"", {}, {}, false},
    };
    for (const Case& c : cases) {
        // All three outputs start with wrong values, so a row passes only if the call replaces
        // them. The empty pattern must clear both containers and still set the flag to false.
        QVector<qint32> tokens{99};
        QMap<int, QString> literals{{7, QStringLiteral("old")}};
        bool twelveHour = !c.twelveHour;
        TokenizeDateTimeFormat(QLatin1String(c.pattern), tokens, literals, twelveHour);
        EXPECT_EQ(tokens, c.tokens) << c.pattern;
        EXPECT_EQ(literals, c.literals) << c.pattern;
        EXPECT_EQ(twelveHour, c.twelveHour) << c.pattern;
    }
}

TEST_F(DateFormatTest, FormatsEveryField)
{
    struct Case {
        QDateTime dateTime;
        const char* pattern;
        const char* text;
    };
    // An "a" or "A" anywhere in the pattern switches the hour to the 12-hour form, so 14 prints as
    // "02" with "hh" and stays "14" without the marker. Midnight is expected as "00", not 12,
    // while noon stays "12". An invalid date gives empty text.
    const Case cases[] = {
        {At(14, 7, 9), "MM/dd/yy hh:mm:ss a", "01/05/23 02:07:09 !pm!"},
        {At(14, 7, 9), "HH:mm", "14:07"},
        {At(14, 7, 9), "h:mm", "14:07"},
        {At(14, 7, 9), "h:mm A", "2:07 !PM!"},
        {At(14, 7, 9), "H:m:s", "14:7:9"},
        {At(0, 0, 0), "hh:mm a", "00:00 !am!"},
        {At(12, 0, 0), "hh:mm a", "12:00 !pm!"},
        {At(9, 30, 0), "h A", "9 !AM!"},
        {At(14, 7, 9), "dddd", "!Thursday"},
        {At(14, 7, 9), "ddd", "!Thur"},
        {QDateTime(QDate(2023, 1, 8), QTime(1, 0)), "dddd ddd", "!Sunday! !Sun!"},
        {QDateTime(QDate(2023, 1, 9), QTime(1, 0)), "dddd ddd", "!Monday! !Mon!"},
        {At(14, 7, 9), "MMMM MMM M", "!January! !Jan! 1"},
        {QDateTime(QDate(2005, 12, 31), QTime(1, 0)), "MMMM MMM d yy", "!December! !Dec! 31 05"},
        {At(14, 7, 9), "y", "y"},
        {At(14, 7, 9), "yyy", "23y"},
        {At(14, 7, 9), "yyyyy", "2023y"},
        {At(14, 7, 9), "ddddd", "!Thursday5"},
        {At(14, 7, 9), "Q-T!", "Q-T!"},
        {At(14, 7, 9), "", ""},
        {QDateTime(), "MM/dd/yy", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.dateTime, QLatin1String(c.pattern)), QLatin1String(c.text))
            << c.pattern;
}

TEST_F(DateFormatTest, DateDigitsFollowTheLanguageAndTimeDigitsStayAscii)
{
    m_languages.Select(QStringLiteral("arx"), true);
    EXPECT_EQ(FormatDateTime(At(14, 7, 9), QStringLiteral("dd/MM yyyy")),
              QString::fromUtf8("٠٥/٠١ ٢٠٢٣"));
    EXPECT_EQ(FormatDateTime(At(14, 7, 9), QStringLiteral("HH:mm:ss")), QStringLiteral("14:07:09"));
}

TEST_F(DateFormatTest, PartsAndSecondsAreReadInTheDisplayZone)
{
    const QDateTime local = At(14, 7, 9);
    EXPECT_EQ(DayOfMonthOf(local), 5);
    EXPECT_EQ(DayOfWeekOf(local), 4);
    EXPECT_EQ(MonthOf(local), 1);
    EXPECT_EQ(YearOf(local), 2023);
    EXPECT_EQ(HourOf(local), 14);
    EXPECT_EQ(MinuteOf(local), 7);
    EXPECT_EQ(SecondOf(local), 9);
    // Equality of QDateTime compares instants only, so the time spec needs its own check.
    EXPECT_EQ(DateTimeFromSeconds(1672927629), QDateTime::fromSecsSinceEpoch(1672927629));
    EXPECT_EQ(DateTimeFromSeconds(1672927629).timeSpec(), Qt::LocalTime);
    // QDateTime counts in milliseconds, and this many seconds cannot be expressed that way in 64
    // bits.
    EXPECT_FALSE(DateTimeFromSeconds(std::numeric_limits<qint64>::max()).isValid());

    SetDisplayTimeZone(QTimeZone(5 * 3600));
    // Five hours on from 22:30 is 03:30 the next day, which moves day, month and year together.
    const QDateTime utc(QDate(2023, 12, 31), QTime(22, 30), Qt::UTC);
    EXPECT_EQ(HourOf(utc), 3);
    EXPECT_EQ(MinuteOf(utc), 30);
    EXPECT_EQ(DayOfMonthOf(utc), 1);
    EXPECT_EQ(MonthOf(utc), 1);
    EXPECT_EQ(YearOf(utc), 2024);
    EXPECT_EQ(FormatDateTime(utc, QStringLiteral("yyyy-MM-dd HH:mm")),
              QStringLiteral("2024-01-01 03:30"));
    EXPECT_EQ(FormatDateTime(DateTimeFromSeconds(0), QStringLiteral("yyyy-MM-dd HH:mm")),
              QStringLiteral("1970-01-01 05:00"));
    EXPECT_EQ(CurrentDateTime().timeZone(), QTimeZone(5 * 3600));
}

} // namespace
