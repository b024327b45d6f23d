// The user-entered column: its type judged from the entries with the decimals shown, numbered
// and run sets with aliases that survive deletion and restoration, and loading documents written
// under another decimal separator.
#include "data/measurements/user_entered_measurement.h"

#include "data/bundles/data_adapter.h"
#include "data/measurements/measurement_classes.h"
#include "data/repository/computed_storages.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_set.h"
#include "foundation/data_symbol.h"
#include "foundation/number_formatter.h"
#include "foundation/text_value.h"
#include "tests/data/measurements/measurement_fixture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <algorithm>

#include <limits>
#include <memory>
#include <vector>

using namespace MeasurementTest;

namespace {

using TypeRecorder = TestSupport::EventRecorder<ZData::IUserEnteredDataMeasurement*,
                                                ZData::ZUserEnteredDataTypeChangedEventArgs&>;

void Type(ZDataSet& set, const QString& text)
{
    const quint32 index = set.GetCount();
    ASSERT_EQ(set.AppendValueText(ZDataValue(double(index)), ZTextValue(text)), ZData::NoError)
        << text.toStdString();
}

QString EntryOf(const ZDataSet& set, quint32 index)
{
    ZTextValue text;
    set.GetValueText(index, text);
    return text.text;
}

class UserEnteredTest : public MeasurementFixture {
protected:
    // Loaded index columns come back through the computed storage types, as in the program.
    void SetUp() override
    {
        MeasurementFixture::SetUp();
        RegisterComputedStorageTypes();
    }

    // An automatic column of text entries, numbered sets.
    ZUserEnteredDataMeasurement column{QUuid::createUuid(), 3, 2, false};

    ZDataSet& NextSet(ZUserEnteredDataMeasurement& measurement)
    {
        QUuid id;
        measurement.CreateNextDataSet(id, QStringLiteral("Set %1"));
        ZDataSet* set = measurement.GetDataSet(id);
        EXPECT_NE(set, nullptr);
        return *set;
    }

    // The element a column with these entries saves, with the given attributes replaced
    // (an empty value removes the attribute).
    QDomElement SavedWith(const QStringList& entries,
                          const QList<QPair<QString, QString>>& attributes)
    {
        // Kept alive: its value files are what the saved element names.
        savedColumns.push_back(
            std::make_unique<ZUserEnteredDataMeasurement>(QUuid::createUuid(), 3, 2, false));
        ZUserEnteredDataMeasurement& saved = *savedColumns.back();
        ZDataSet& set = NextSet(saved);
        for (const QString& entry : entries)
            Type(set, entry);
        QDomElement element = document.createElement(QStringLiteral("DataSource"));
        saved.Save(element);
        for (const auto& attribute : attributes) {
            if (attribute.second.isNull())
                element.removeAttribute(attribute.first);
            else
                element.setAttribute(attribute.first, attribute.second);
        }
        return element;
    }

    QDomDocument document;
    std::vector<std::unique_ptr<ZUserEnteredDataMeasurement>> savedColumns;
};

TEST_F(UserEnteredTest, EntriesDecideTheTypeAndTheDecimalsAndEachChangeIsAnnouncedOnce)
{
    ASSERT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral("."));
    ZDataSet& set = NextSet(column);
    EXPECT_EQ(set.GetName(), QStringLiteral("Set 1"));
    Type(set, QStringLiteral("1.5"));
    Type(set, QStringLiteral("2.25"));
    EXPECT_EQ(column.GetDataType(), 1);
    EXPECT_EQ(column.GetNumberFormatter().GetFixedDecimals(), 2);

    TypeRecorder changes(column.UserDataTypeChanged);
    Type(set, QStringLiteral("abc"));
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_EQ(changes.Last().args.oldType, 1);
    EXPECT_EQ(changes.Last().args.newType, 2);
    EXPECT_EQ(column.GetDataType(), 2);
    EXPECT_EQ(column.GetTextEntryIndex(), 2);

    ASSERT_EQ(set.DeleteAt(2), ZData::NoError);
    ASSERT_EQ(changes.Count(), 2);
    EXPECT_EQ(changes.Last().args.oldType, 2);
    EXPECT_EQ(changes.Last().args.newType, 1);
    EXPECT_EQ(column.GetDataType(), 1);

    // Shorter fractions bring the decimals down once the longest one is gone.
    ASSERT_EQ(set.DeleteAt(1), ZData::NoError);
    EXPECT_EQ(column.GetNumberFormatter().GetFixedDecimals(), 1);
    EXPECT_EQ(changes.Count(), 2);
}

TEST_F(UserEnteredTest, ATextInAnotherSetKeepsTheColumnTextWhenOneIsRemoved)
{
    ZDataSet& first = NextSet(column);
    ZDataSet& second = NextSet(column);
    Type(first, QStringLiteral("one"));
    Type(second, QStringLiteral("two"));
    TypeRecorder changes(column.UserDataTypeChanged);
    ASSERT_EQ(first.DeleteAt(0), ZData::NoError);
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_EQ(column.GetDataType(), 2);
    EXPECT_EQ(column.GetTextEntrySetId(), second.GetDataSetID());
}

TEST_F(UserEnteredTest, ADeclaredTypeIsNotJudgedAndZeroOrTheSameTypeChangeNothing)
{
    ZDataSet& set = NextSet(column);
    column.SetUserDataType(0);
    EXPECT_EQ(column.GetUserDataType(), 3);
    column.SetUserDataType(1);
    TypeRecorder changes(column.UserDataTypeChanged);
    Type(set, QStringLiteral("abc"));
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_EQ(column.GetDataType(), 1);
    EXPECT_EQ(column.GetResolution(), 1e-8);
}

// Sets count on, and a number is never handed out twice while its set can come back: the last
// set deleted for undo keeps its number, so a set made meanwhile takes the next one and the
// restored set returns beside it; a set deleted for good frees its number for the next set.
TEST_F(UserEnteredTest, NumberedSetsCountOnAndNeverShareANumberWithASetThatCanComeBack)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "deleted for undo" : "deleted for good");
        ZUserEnteredDataMeasurement numbered{QUuid::createUuid(), 3, 2, false};
        NextSet(numbered);
        const QUuid last = NextSet(numbered).GetDataSetID();
        EXPECT_EQ(numbered.GetNextGroupNumber(), 3);
        numbered.DeleteUserDataSet(last, keep);
        EXPECT_EQ(numbered.GetNextGroupNumber(), keep ? 3 : 2);
        if (keep) {
            numbered.UndeleteUserDataSet(last);
            ASSERT_NE(numbered.GetDataSet(last), nullptr);
            EXPECT_EQ(numbered.GetNextGroupNumber(), 3) << "restoring the last keeps the counter";
            numbered.DeleteUserDataSet(last, true);
        }
        const qint32 made = NextSet(numbered).GetDataGroupNumber();
        EXPECT_EQ(made, keep ? 3 : 2);
        if (keep)
            numbered.UndeleteUserDataSet(last);
        QList<QUuid> ids;
        numbered.GetDataSetIds(ids, ZData::IDataMeasurement::kAllSets);
        QList<qint32> numbers;
        for (const QUuid& id : ids)
            numbers << numbered.GetDataSet(id)->GetDataGroupNumber();
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers, keep ? (QList<qint32>{1, 2, 3}) : (QList<qint32>{1, 2}));
    }
}

TEST_F(UserEnteredTest, ASetNumberedAtTheLargestNumberLeavesTheCountersThere)
{
    constexpr qint32 largest = std::numeric_limits<qint32>::max();
    QDomElement element = SavedWith({QStringLiteral("5")}, {});
    element.firstChildElement(QStringLiteral("DataSet"))
        .setAttribute(QStringLiteral("DataGroupNumber"), QString::number(largest));
    ZUserEnteredDataMeasurement loaded;
    loaded.Load(element);
    ASSERT_EQ(loaded.CountDataSets(ZData::IDataMeasurement::kAllSets), 1);
    const QUuid top = loaded.GetLatestDataSetId(2);
    EXPECT_EQ(loaded.GetNextGroupNumber(), largest);

    // No new set may share the number: the listing shows one set per number and would hide
    // one of them. Nor while the set is kept for undoing.
    const auto refused = [&](const char* when) {
        QUuid id = QUuid::createUuid();
        loaded.CreateNextDataSet(id, QString());
        EXPECT_TRUE(id.isNull()) << when;
        EXPECT_EQ(loaded.GetNextGroupNumber(), largest) << when;
    };
    refused("the set is live");
    loaded.DeleteUserDataSet(top, true);
    refused("the set is kept for undoing");
    loaded.UndeleteUserDataSet(top);
    refused("the set is back");
    QList<QUuid> listed;
    loaded.GetDataSetIds(listed, ZData::IDataMeasurement::kAllSets);
    EXPECT_EQ(listed, QList<QUuid>{top});
    EXPECT_EQ(loaded.CountDataSets(ZData::IDataMeasurement::kAllSets), 1);

    // Deleted for good, the set leaves its number to the next one.
    loaded.DeleteUserDataSet(top, false);
    EXPECT_EQ(NextSet(loaded).GetDataGroupNumber(), largest);

    // A run numbered at the largest leaves no next run: nothing is made, nothing replaced.
    ZUserEnteredDataMeasurement runs(QUuid::createUuid(), 3, 2, true);
    QUuid last;
    runs.CreateRunDataSet(last, QString(), largest);
    ASSERT_NE(runs.GetDataSet(last), nullptr);
    Type(*runs.GetDataSet(last), QStringLiteral("7"));
    QUuid next = QUuid::createUuid();
    runs.CreateNextDataSet(next, QString());
    EXPECT_TRUE(next.isNull());
    EXPECT_EQ(runs.CountDataSets(ZData::IDataMeasurement::kAllSets), 1);
    ASSERT_NE(runs.GetDataSet(last), nullptr);
    EXPECT_EQ(EntryOf(*runs.GetDataSet(last), 0), QStringLiteral("7"));
}

TEST_F(UserEnteredTest, TheNextRunCopiesTheLatestRunUnderAnAliasEveryQueryResolves)
{
    ZUserEnteredDataMeasurement runs(QUuid::createUuid(), 3, 2, true);
    ASSERT_TRUE(runs.GetDataSetCreationFollowsRuns());
    ASSERT_TRUE(runs.GetNewDataSetCopiesPriorDataSet());
    EXPECT_EQ(runs.GetDataGroupKind(), 1);
    QUuid one;
    QUuid three;
    runs.CreateRunDataSet(one, QString(), 1);
    runs.CreateRunDataSet(three, QString(), 3);
    ASSERT_NE(runs.GetDataSet(three), nullptr);
    Type(*runs.GetDataSet(three), QStringLiteral("7"));
    Type(*runs.GetDataSet(three), QStringLiteral("8"));

    QUuid four;
    runs.CreateNextDataSet(four, QString());
    ZDataSet* set = runs.GetDataSet(four);
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set->GetDataSetID(), four);
    EXPECT_EQ(set->GetDataGroupNumber(), 4);
    EXPECT_EQ(set->GetDataGroupKind(), 1);
    ASSERT_EQ(set->GetCount(), 2u);
    EXPECT_EQ(EntryOf(*set, 1), QStringLiteral("8"));

    const auto resolvesEverywhere = [&](const QUuid& alias, ZDataSet* expected) {
        EXPECT_EQ(runs.GetDataSet(alias), expected);
        EXPECT_EQ(runs.GetDataSetInfo(alias), static_cast<ZData::IDataInfo*>(expected));
        EXPECT_EQ(runs.GetDataSetEdit(alias), static_cast<ZData::IDataEdit*>(expected));
        EXPECT_EQ(runs.GetDataSetRead(alias) != nullptr, expected != nullptr);
        std::unique_ptr<ZDataAdapter> adapter(runs.CreateDataSetAdapter(alias));
        EXPECT_EQ(adapter != nullptr, expected != nullptr);
    };
    resolvesEverywhere(four, set);

    runs.DeleteUserDataSet(four, true);
    resolvesEverywhere(four, nullptr);
    runs.UndeleteUserDataSet(four);
    resolvesEverywhere(four, set);

    // The repository's own deletion of the run set, then its undeletion.
    runs.DeleteDataSet(set->GetDataSetID(), true, 1);
    resolvesEverywhere(four, nullptr);
    runs.UndeleteDataSet(set->GetDataSetID());
    resolvesEverywhere(four, set);
}

// A run set deleted for a reason other than the user's own deletion (1) or the repository's
// replacing it (2) leaves a copy under its alias; restoring the set takes the copy away for good.
TEST_F(UserEnteredTest, ARunSetDeletedForAnotherReasonLeavesACopyUntilItIsRestored)
{
    for (const qint32 reason : {0, 1, 2, 3}) {
        SCOPED_TRACE(reason);
        ZUserEnteredDataMeasurement runs(QUuid::createUuid(), 3, 2, true);
        QUuid alias;
        runs.CreateRunDataSet(alias, QString(), 2);
        ZDataSet* set = runs.GetDataSet(alias);
        ASSERT_NE(set, nullptr);
        Type(*set, QStringLiteral("7"));
        Type(*set, QStringLiteral("cloudy"));
        ZDataSymbol symbol(3);
        symbol.SetColor(qRgb(10, 20, 30));
        set->SetDataSymbol(symbol);
        const QUuid original = set->GetDataSetID();

        runs.DeleteDataSet(original, true, reason);
        ZDataSet* copy = runs.GetDataSet(alias);
        const bool replaced = reason != 1 && reason != 2;
        ASSERT_EQ(copy != nullptr, replaced);
        QUuid copyId;
        if (copy) {
            copyId = copy->GetDataSetID();
            EXPECT_NE(copyId, original);
            EXPECT_EQ(copy->GetDataGroupKind(), 1);
            EXPECT_EQ(copy->GetDataGroupNumber(), 2);
            ASSERT_EQ(copy->GetCount(), 2u);
            EXPECT_EQ(EntryOf(*copy, 1), QStringLiteral("cloudy"));
            EXPECT_TRUE(*copy->GetDataSymbol() == symbol);
            EXPECT_EQ(runs.GetDataType(), 2) << "the copy is followed as the set was";
        }

        runs.UndeleteDataSet(original);
        ASSERT_NE(runs.GetDataSet(alias), nullptr);
        EXPECT_EQ(runs.GetDataSet(alias)->GetDataSetID(), original);
        EXPECT_EQ(runs.CountDataSets(ZData::IDataMeasurement::kAllSets), 1);
        if (!copyId.isNull()) {
            EXPECT_EQ(runs.GetDataSet(copyId), nullptr);
            EXPECT_EQ(runs.FindKeptDataSet(copyId), nullptr) << "the copy goes for good";
        }
    }
}

TEST_F(UserEnteredTest, BeginRunMakesTheRunSetOnlyWhileSetsFollowRuns)
{
    const QUuid runId = QUuid::createUuid();
    column.BeginRun(runId, 1, 1, 1, 0.0, false, 0.0, true);
    EXPECT_EQ(column.CountDataSets(ZData::IDataMeasurement::kAllSets), 0);

    ZUserEnteredDataMeasurement runs(QUuid::createUuid(), 3, 2, true);
    runs.BeginRun(runId, 1, 1, 1, 0.0, false, 0.0, true);
    ASSERT_NE(runs.GetCurrentDataSet(), nullptr);
    EXPECT_EQ(runs.GetCurrentDataSet()->GetDataSetID(), runId);
    runs.EndRun(0.0);
    EXPECT_EQ(runs.GetCurrentDataSet(), nullptr);
}

TEST_F(UserEnteredTest, AKnownSeparatorIsConvertedToTheCurrentOne)
{
    QDomElement element =
        SavedWith({QStringLiteral("3,14"), QStringLiteral("2"), QStringLiteral("0,5")},
                  {{QStringLiteral("UserDataEvaluatedType"), QStringLiteral("1")},
                   {QStringLiteral("UEDDecimalSeparator"), QStringLiteral(",")}});
    ZUserEnteredDataMeasurement loaded;
    loaded.Load(element);
    const std::vector<ZDataSet*> sets = {
        loaded.GetLatestDataSetRead(2) ? loaded.GetDataSet(loaded.GetLatestDataSetId(2)) : nullptr};
    ASSERT_NE(sets.front(), nullptr);
    EXPECT_EQ(EntryOf(*sets.front(), 0), QStringLiteral("3.14"));
    EXPECT_EQ(EntryOf(*sets.front(), 1), QStringLiteral("2"));
    EXPECT_EQ(EntryOf(*sets.front(), 2), QStringLiteral("0.5"));
    EXPECT_EQ(loaded.GetNumberFormatter().GetFixedDecimals(), 2);
    EXPECT_EQ(loaded.GetDataType(), 1);
    EXPECT_EQ(loaded.GetNextGroupNumber(), 2);
}

TEST_F(UserEnteredTest, WithoutAKnownTypeTheSeparatorIsDetectedAndATextStopsThePass)
{
    QDomElement commas = SavedWith({QStringLiteral("1,25"), QStringLiteral("4")},
                                   {{QStringLiteral("UserDataEvaluatedType"), QString()},
                                    {QStringLiteral("UEDDecimalSeparator"), QString()}});
    ZUserEnteredDataMeasurement loaded;
    loaded.Load(commas);
    ZDataSet* set = loaded.GetDataSet(loaded.GetLatestDataSetId(2));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(EntryOf(*set, 0), QStringLiteral("1.25"));
    EXPECT_EQ(loaded.GetNumberFormatter().GetFixedDecimals(), 2);
    EXPECT_EQ(loaded.GetDataType(), 1);

    QDomElement text = SavedWith({QStringLiteral("1,5"), QStringLiteral("n/a")},
                                 {{QStringLiteral("UserDataEvaluatedType"), QString()}});
    ZUserEnteredDataMeasurement textual;
    textual.Load(text);
    EXPECT_EQ(textual.GetDataType(), 2);
    EXPECT_EQ(textual.GetTextEntryIndex(), 1);
}

TEST_F(UserEnteredTest, ASavedSeparatorThatIsNoSingleMarkIsNotUsedForConverting)
{
    // An absent or empty separator differed from "." and rewrote every entry; a digit or a sign
    // rewrote digits. Such documents are detected like those without a known type.
    const QString cases[] = {QString(),           QStringLiteral(""),  QStringLiteral("1"),
                             QStringLiteral("-"), QStringLiteral("+"), QStringLiteral(" "),
                             QStringLiteral(",.")};
    for (const QString& separator : cases) {
        QList<QPair<QString, QString>> attributes = {
            {QStringLiteral("UserDataEvaluatedType"), QStringLiteral("1")}};
        if (separator.isNull())
            attributes.append({QStringLiteral("UEDDecimalSeparator"), QString()});
        else
            attributes.append({QStringLiteral("UEDDecimalSeparator"), separator});
        QDomElement element = SavedWith(
            {QStringLiteral("12.5"), QStringLiteral("-1"), QStringLiteral("10")}, attributes);
        ZUserEnteredDataMeasurement loaded;
        loaded.Load(element);
        ZDataSet* set = loaded.GetDataSet(loaded.GetLatestDataSetId(2));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(EntryOf(*set, 0), QStringLiteral("12.5")) << separator.toStdString();
        EXPECT_EQ(EntryOf(*set, 1), QStringLiteral("-1")) << separator.toStdString();
        EXPECT_EQ(EntryOf(*set, 2), QStringLiteral("10")) << separator.toStdString();
        EXPECT_EQ(loaded.GetNumberFormatter().GetFixedDecimals(), 1) << separator.toStdString();
    }
}

TEST_F(UserEnteredTest, TheOlderFollowFlagSetsAllThreeAndTheSavedFormComesBack)
{
    QDomElement element =
        SavedWith({QStringLiteral("5")},
                  {{QStringLiteral("DataSetsTrackRuns"), QStringLiteral("TRUE")},
                   {QStringLiteral("DataSetCreationFollowsRuns"), QStringLiteral("FALSE")}});
    EXPECT_EQ(element.attribute(QStringLiteral("UserDataType2")), QStringLiteral("3"));
    EXPECT_EQ(element.attribute(QStringLiteral("UEDDecimalSeparator")), QStringLiteral("."));
    RegisterMeasurementClasses();
    std::unique_ptr<ZDataSource> made =
        ZDataMakers::MakeSource(DataSourceType::UserEnteredData, {});
    UnregisterMeasurementClasses();
    ASSERT_NE(made, nullptr);
    auto& loaded = static_cast<ZUserEnteredDataMeasurement&>(*made);
    loaded.Load(element);
    EXPECT_TRUE(loaded.GetDataSetCreationFollowsRuns());
    EXPECT_TRUE(loaded.GetDataSetDeletionFollowsRuns());
    EXPECT_TRUE(loaded.GetNewDataSetCopiesPriorDataSet());
    EXPECT_EQ(loaded.GetUserDataType(), 3);
    EXPECT_EQ(loaded.CountDataSets(ZData::IDataMeasurement::kAllSets), 1);
}

} // namespace
