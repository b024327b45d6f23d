#include "calculator/language/function_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

TEST(CalcFunctionTable, PositionOutOfRangeGivesNeutralValues)
{
    const ZCalcFunctionTable table;
    EXPECT_EQ(table.ArityOfPosition(64), 0);
    EXPECT_EQ(table.FamilyOfPosition(64), 0);
    EXPECT_EQ(table.ClassOfPosition(64), 0);
    EXPECT_EQ(table.IdOfPosition(64), 65);
    EXPECT_EQ(table.NameOfPosition(64), nullptr);
    EXPECT_EQ(table.IdOfPosition(-1), 65);
    EXPECT_FALSE(table.IsDataSetFunction(64));
    // Looking up an id no record has runs past the last record without reading beyond it.
    for (const int position : {-1, 64, 65}) {
        EXPECT_EQ(ZCalcFunctionTable::Record(position).id, 65) << position;
        EXPECT_EQ(ZCalcFunctionTable::Record(position).name, nullptr) << position;
    }
    EXPECT_EQ(ZCalcFunctionTable::RecordOfFunction(27), nullptr);
    EXPECT_EQ(ZCalcFunctionTable::RecordOfFunction(65), nullptr);
    ASSERT_NE(ZCalcFunctionTable::RecordOfFunction(0), nullptr);
    EXPECT_STREQ(ZCalcFunctionTable::RecordOfFunction(0)->name, "+");
}

TEST(CalcFunctionTable, IdsRunFromZeroToSixtyFourWithoutTwentySeven)
{
    const ZCalcFunctionTable table;
    std::set<int> ids;
    for (int position = 0; position < ZCalcFunctionTable::kFunctionCount; ++position)
        ids.insert(table.IdOfPosition(position));
    EXPECT_EQ(ids.size(), 64u);
    EXPECT_EQ(ids.count(27), 0u);
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 64);
    EXPECT_EQ(table.NameOfId(27), nullptr);
    EXPECT_EQ(table.PositionOfId(27), 64);
    EXPECT_EQ(table.ArityOfId(27), 0);
}

TEST(CalcFunctionTable, ArgumentKindsFollowTheArity)
{
    const ZCalcFunctionTable table;
    const int integral = table.PositionOfId(40);
    EXPECT_EQ(integral, 39);
    EXPECT_STREQ(table.NameOfPosition(integral), "integral");
    EXPECT_EQ(table.ArgumentKind(integral, 1), 8);
    EXPECT_EQ(table.ArgumentKind(integral, 2), 0);
    const int period = table.PositionOfId(44);
    EXPECT_EQ(table.ArgumentKind(period, 3), 2);
    EXPECT_EQ(table.ArgumentKind(period, 7), 0);
    EXPECT_EQ(table.ArityOfId(41), 3);
    EXPECT_EQ(table.ArgumentKind(table.PositionOfId(49), 0), 7);
}

TEST(CalcFunctionTable, FamiliesAndClasses)
{
    const ZCalcFunctionTable table;
    struct Case {
        int id;
        int family;
        int functionClass;
        bool dataSet;
    };
    const Case cases[] = {{0, 1, 3, false},  {53, 1, 1, false}, {44, 7, 1, true},
                          {34, 3, 2, true},  {49, 8, 2, true},  {47, 2, 2, true},
                          {63, 0, 3, false}, {64, 4, 2, true}};
    for (const Case& c : cases) {
        const int position = table.PositionOfId(c.id);
        EXPECT_EQ(table.FamilyOfPosition(position), c.family) << c.id;
        EXPECT_EQ(table.ClassOfPosition(position), c.functionClass) << c.id;
        EXPECT_EQ(table.IsDataSetFunction(position), c.dataSet) << c.id;
    }
}

TEST(CalcFunctionTable, DisplayTextPrefersMathMl)
{
    const ZCalcFunctionTable table;
    EXPECT_STREQ(table.DisplayTextOfId(6), "&le;");
    EXPECT_STREQ(table.DisplayTextOfId(11), "sin");
    EXPECT_EQ(table.DisplayTextOfId(27), nullptr);
}

TEST(CalcFunctionTable, LocalizedNamesReplaceTableNames)
{
    ZCalcFunctionTable table;
    EXPECT_EQ(table.LocalizedNameOfId(39), nullptr);
    table.SetLocalizedName(39, QStringLiteral("suma"));
    table.SetLocalizedName(47, QString::fromUtf8("límite"));
    EXPECT_STREQ(table.NameOfId(39), "suma");
    EXPECT_STREQ(table.NameOfPosition(table.PositionOfId(47)), "límite");
    table.SetLocalizedName(39, QStringLiteral("Summe"));
    EXPECT_STREQ(table.LocalizedNameOfId(39), "Summe");
}

TEST(CalcFunctionTable, LongLocalizedNamesAreKeptWhole)
{
    ZCalcFunctionTable table;
    const QString longName(300, QChar(0x00E9));
    table.SetLocalizedName(21, longName);
    EXPECT_EQ(std::strlen(table.LocalizedNameOfId(21)), 600u);
    EXPECT_EQ(QString::fromUtf8(table.NameOfId(21)), longName);
}

TEST(CalcFunctionTable, GreekLetters)
{
    struct Case {
        const char* text;
        const char* letter;
    };
    const Case cases[] = {{"alpha", "α"}, {"Alpha", "Α"}, {"ALPHA", "Α"}, {"omega", "ω"},
                          {"OMEGA", "Ω"}, {"omegas", nullptr}, {"", nullptr}, {"pi", "π"}};
    for (const Case& c : cases) {
        const char* letter = ZCalcFunctionTable::GreekLetter(c.text);
        if (c.letter) {
            EXPECT_STREQ(letter, c.letter) << c.text;
        } else {
            EXPECT_EQ(letter, nullptr) << c.text;
        }
    }
}
