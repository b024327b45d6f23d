// Loading the catalogue, its sensor table, group memberships with the Shift rule, group
// orders and the element lookups.
#include "datasheets/datasheet_catalog.h"
#include "platform/key_state.h"
#include "tests/datasheets/catalog_fixture.h"
#include "tests/support/hidden_nesting.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

using TestSupport::CatalogFixture;
using TestSupport::LogCapture;

namespace {

// Registers itself as the key state provider for as long as it lives, so a scope is enough to hold
// Shift down. The destructor sets the provider to null instead of restoring an earlier one, so two
// overlapping instances would leave none registered once the first of them ends.
class HeldShift : public Platform::IKeyStateProvider {
public:
    HeldShift() { Platform::SetKeyStateProvider(this); }
    ~HeldShift() override { Platform::SetKeyStateProvider(nullptr); }
    bool IsKeyHeld(Qt::Key key) const override { return key == Qt::Key_Shift; }
};

// Reduces the entries to their IDs in array order with duplicates kept, so one comparison checks
// membership, count and order together.
QList<int> Ids(const QVector<DatasheetSensorEntry>& entries)
{
    QList<int> ids;
    for (const DatasheetSensorEntry& entry : entries)
        ids.append(entry.Id);
    return ids;
}

// Ends with a line break so that a test can append further lines to the same section.
const QByteArray kStrings = "[SensorStrings]\nalpha=Alpha\nzeta=Zeta\nbeta=Beta\n";

TEST(DatasheetCatalogLoad, MissingFileLeavesAnEmptyCatalogue)
{
    CatalogFixture fixture;
    LogCapture log;
    EXPECT_EQ(fixture.catalog.Load(), 0);
    EXPECT_TRUE(log.Has(QStringLiteral("mDatasheetPath = ") + fixture.ResourceFolder() +
                        QStringLiteral("/Sensors/")));
    EXPECT_TRUE(log.Has(QStringLiteral("datasheets.xml file not found")));
    EXPECT_FALSE(fixture.catalog.HasDocument());

    QDomElement element;
    // With no document the lookups answer "not found" instead of failing, so callers need no
    // HasDocument check first.
    EXPECT_FALSE(fixture.catalog.SensorElement(1, element));
    EXPECT_FALSE(fixture.catalog.InterfaceElement(7, element));
    EXPECT_EQ(fixture.catalog.UnitCodeOfTag(QStringLiteral("m")), -1);
    // Drops the messages of Load, so the counts at the end cover the group questions alone.
    log.Clear();
    EXPECT_FALSE(fixture.catalog.IsSensorInGroup(1, 3));
    EXPECT_TRUE(log.Has(QStringLiteral("Could not find sensor Group ID 3")));
    // Asked again (as every connection does), the missing group is not named again.
    EXPECT_FALSE(fixture.catalog.IsSensorInGroup(2, 3));
    // A second missing group still gets its own message: the silence after the first report holds
    // per group number and not for missing groups in general.
    EXPECT_FALSE(fixture.catalog.IsSensorInGroup(1, 4));
    EXPECT_EQ(log.Count(QStringLiteral("Could not find sensor Group ID 3")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("Could not find sensor Group ID 4")), 1);
}

TEST(DatasheetCatalogLoad, UnparsableFileIsReportedWithItsPositionAndNothingIsKept)
{
    CatalogFixture fixture;
    fixture.WriteStrings(QStringLiteral("enu"), kStrings);
    // Sensor 6 is opened and never closed, so the parser meets the mismatch at the closing Sensors
    // tag, which is the fifth line of the text. That is the line the report has to name.
    fixture.WriteCatalog("<Datasheets>\n<Sensors>\n<Sensor ID=\"5\" Tag=\"alpha\"/>\n"
                         "<Sensor ID=\"6\" Tag=\"beta\">\n</Sensors>\n</Datasheets>\n");
    LogCapture log;
    EXPECT_EQ(fixture.catalog.Load(), 0);
    EXPECT_FALSE(fixture.catalog.HasDocument());

    // Reports are picked by their opening words, since the column and the parser's own wording
    // after them are not pinned here.
    QStringList reports;
    for (const QString& line : log.Texts()) {
        if (line.startsWith(QStringLiteral("datasheets.xml could not be read: ")))
            reports << line;
    }
    // Must stop the test on failure, because first() below needs a list that is not empty.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().contains(QStringLiteral("(line 5, column")))
        << reports.first().toStdString();
    // Sensor 5 stands complete before the error and is dropped all the same: a broken file yields
    // no partial table.
    EXPECT_EQ(fixture.catalog.FindSensorEntry(5), nullptr);
    // The strings are read all the same.
    EXPECT_EQ(fixture.strings.SensorNameForTag(QStringLiteral("alpha")), QStringLiteral("Alpha"));
}

// A catalogue no installation holds (nested past any stack behind a byte the streaming reader
// stops at, or larger than any catalogue) is refused before a tree is built, with a word in the
// log, and the strings are read all the same.
TEST(DatasheetCatalogLoad, CataloguesNestedOrSizedPastTheBoundsAreRefusedUnread)
{
    CatalogFixture fixture;
    // Written once for all cases; the loop replaces the catalogue alone. One fixture can serve
    // every case because a refused file leaves no document behind, so the next Load reads the file
    // anew.
    fixture.WriteStrings(QStringLiteral("enu"), kStrings);
    QVector<TestSupport::NestedText> texts = TestSupport::TextsNestedPast(30000);
    // 16 << 20 is 16,777,216 blanks, which is 16 MiB already, and the markup around them takes the
    // text past that size. The text is not nested deeply, so size alone has to get it refused.
    texts.append({"larger than 16 MiB", CatalogFixture::Document(QByteArray(16 << 20, ' '))});
    for (const TestSupport::NestedText& text : texts) {
        SCOPED_TRACE(text.what);
        fixture.WriteCatalog(text.bytes);
        // A new capture for each text, so the report of one case cannot satisfy the check of the
        // next.
        LogCapture log;
        EXPECT_EQ(fixture.catalog.Load(), 0);
        EXPECT_FALSE(fixture.catalog.HasDocument());
        EXPECT_TRUE(log.HasFragment(QStringLiteral("datasheets.xml could not be read: ")));
        EXPECT_EQ(fixture.strings.SensorNameForTag(QStringLiteral("alpha")),
                  QStringLiteral("Alpha"));
    }
}

TEST(DatasheetCatalogLoad, TableKeepsNamedSensorsWithIdsInDocumentOrder)
{
    CatalogFixture fixture;
    fixture.WriteStrings(QStringLiteral("enu"), kStrings + "empty=\n");
    // Of the six sensors three stay: both with ID 7 and the one with ID 9. ID 0, a missing ID and
    // the ID "x", which is no number, each keep a sensor out of the table.
    fixture.WriteCatalog(CatalogFixture::Document(
        "<Sensors>"
        "<Sensor ID=\"7\" Tag=\"alpha\" IconID=\"12\" NumInputs=\"2\" FileName=\"a.sds\"/>"
        "<Sensor ID=\"0\" Tag=\"beta\"/>"
        "<Sensor Tag=\"beta\"/>"
        "<Sensor ID=\"7\" Tag=\"zeta\" IconID=\"13\"/>"
        "<Sensor ID=\"9\" Tag=\"unknown\"/>"
        "<Sensor ID=\"x\" Tag=\"alpha\"/>"
        "</Sensors>"));
    // The count is that of table rows and not of distinct IDs, so the repeated 7 counts twice.
    EXPECT_EQ(fixture.catalog.Load(), 3);

    const QVector<DatasheetSensorEntry>& table = fixture.catalog.SensorTable();
    EXPECT_EQ(Ids(table), QList<int>({7, 7, 9}));
    EXPECT_EQ(table[0].Name, QStringLiteral("Alpha"));
    EXPECT_EQ(table[0].IconId, 12);
    // The sensor names just one icon, and the second icon takes the same number.
    EXPECT_EQ(table[0].SecondIconId, 12);
    EXPECT_EQ(table[0].NumInputs, 2);
    EXPECT_EQ(table[0].FileName, QStringLiteral("a.sds"));
    // A sensor without NumInputs counts as having one input.
    EXPECT_EQ(table[1].NumInputs, 1);
    // A tag without a string does not drop the sensor. Its name becomes the tag between question
    // marks with "%1" behind it, a form that the default group order has to allow for.
    EXPECT_EQ(table[2].Name, QStringLiteral("?unknown%1?"));

    // Lookups find the first of two sensors with one ID.
    EXPECT_EQ(fixture.catalog.FindSensorEntry(7)->Name, QStringLiteral("Alpha"));
    EXPECT_EQ(fixture.catalog.IconId(7), 12);
    // An unknown sensor gets icon 0, without any sign of failure beyond that.
    EXPECT_EQ(fixture.catalog.IconId(8), 0);
    QDomElement element;
    ASSERT_TRUE(fixture.catalog.SensorElement(7, element));
    EXPECT_EQ(element.attribute(QStringLiteral("Tag")), QStringLiteral("alpha"));
}

TEST(DatasheetCatalogLoad, SecondLoadKeepsTheDocumentAndRenamesThroughTheStrings)
{
    CatalogFixture fixture;
    fixture.WriteStrings(QStringLiteral("enu"), kStrings);
    fixture.WriteCatalog(CatalogFixture::Document(
        "<Sensors><Sensor ID=\"7\" Tag=\"alpha\"/><Sensor ID=\"8\" Tag=\"beta\"/></Sensors>"
        "<SensorGroups><Group ID=\"1\" SensorIDs=\"7\"/></SensorGroups>"));
    ASSERT_EQ(fixture.catalog.Load(), 2);
    // Asked before the file is replaced, so the same question at the end shows that the answer
    // outlives a second Load.
    ASSERT_TRUE(fixture.catalog.IsSensorInGroup(7, 1));

    // Neither the document nor the group is read again.
    fixture.WriteCatalog(CatalogFixture::Document("<Sensors/>"));
    fixture.WriteStrings(QStringLiteral("enu"), "[SensorStrings]\nalpha=Alpha 2\nbeta=Beta\n");
    fixture.strings.Reload(QStringLiteral("enu"));
    LogCapture log;
    // Still 2 although the file now lists no sensors: the rows come from the document held since
    // the first Load, while their names are taken afresh from the reloaded strings.
    EXPECT_EQ(fixture.catalog.Load(), 2);
    EXPECT_FALSE(log.Has(QStringLiteral("datasheets.xml file not found")));
    EXPECT_EQ(fixture.catalog.FindSensorEntry(7)->Name, QStringLiteral("Alpha 2"));
    EXPECT_TRUE(fixture.catalog.IsSensorInGroup(7, 1));
}

// One SensorIDs text with IDs that must be in the group and IDs that must not. The name also
// becomes part of the test's name, where googletest accepts letters and digits but no blanks or
// dashes.
struct GroupCase {
    const char* name;
    const char* ids;
    QList<int> members;
    QList<int> outsiders;
};

// Found by googletest through the argument's type, so it must stay in the same namespace as
// GroupCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.name;
}

class SensorGroupLists : public ::testing::TestWithParam<GroupCase> {};

TEST_P(SensorGroupLists, ResolveToTheirMembers)
{
    const GroupCase& c = GetParam();
    CatalogFixture fixture;
    fixture.WriteCatalog(CatalogFixture::Document(
        QByteArray("<SensorGroups><Group ID=\"4\" SensorIDs=\"") + c.ids + "\"/></SensorGroups>"));
    fixture.catalog.Load();
    // Starts after Load, so the final check covers the group questions alone: odd but valid lists
    // must resolve without a message.
    LogCapture log;
    for (int id : c.members)
        EXPECT_TRUE(fixture.catalog.IsSensorInGroup(id, 4)) << id;
    for (int id : c.outsiders)
        EXPECT_FALSE(fixture.catalog.IsSensorInGroup(id, 4)) << id;
    EXPECT_TRUE(log.Texts().isEmpty());
}

// The outsiders sit at the edges where a wrong reading would show: "10-12,20" must exclude 9, 13,
// 19 and 21. "12-10" has no members, not even its own ends, yet is no error. In "-4" the dash has
// nothing before it, so the item is read as 4 and not as minus 4 or a range from 0. Blanks may
// stand around the dash too, so "7 - 9" gives 7, 8 and 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, SensorGroupLists,
    ::testing::Values(GroupCase{"RangeAndSingle", "10-12,20", {10, 11, 12, 20}, {9, 13, 19, 21}},
                      GroupCase{"ReversedRangeIsEmpty", "12-10", {}, {10, 11, 12}},
                      GroupCase{"EmptyItemsDropped", ",3,,", {3}, {0, 2, 4}},
                      GroupCase{"LeadingDashIsSingleId", "-4", {4}, {-4, 3}},
                      GroupCase{"BlanksAroundNumbers", " 5 , 7 - 9", {5, 7, 8, 9}, {6, 10}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return info.param.name; });

TEST(SensorGroupErrors, AreReportedAndNeverCached)
{
    // Items are counted from 0, so the bad "x" in "5,x" is item 1. Too many dashes, or a dash
    // alone, is a format error, while text that is no number is a number error. A list with
    // nothing but commas counts as empty, just like an empty text.
    const struct {
        const char* ids;
        const char* message;
    } cases[] = {
        {"5,x", "Sensor Group ID 4, item 1 number was invalid"},
        {"1-2-3", "Sensor Group ID 4, item 0 format was invalid"},
        {"5,-", "Sensor Group ID 4, item 1 format was invalid"},
        {"", "Sensor Group ID 4 was empty"},
        {",,", "Sensor Group ID 4 was empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids);
        CatalogFixture fixture;
        fixture.WriteCatalog(
            CatalogFixture::Document(QByteArray("<SensorGroups><Group ID=\"4\" SensorIDs=\"") +
                                     c.ids + "\"/></SensorGroups>"));
        fixture.catalog.Load();
        LogCapture log;
        // Sensor 5 is listed in two of these texts and is still refused, because one bad item
        // makes the whole list invalid.
        EXPECT_FALSE(fixture.catalog.IsSensorInGroup(5, 4));
        EXPECT_FALSE(fixture.catalog.IsSensorInGroup(5, 4));
        // Two questions give two messages, so the failed list is read again each time. A missing
        // group differs: it is reported on the first question only.
        EXPECT_EQ(log.Count(QString::fromLatin1(c.message)), 2);
    }
}

TEST(SensorGroups, OnlyTheFirstGroupOfANumberCounts)
{
    CatalogFixture fixture;
    // The two lists for group 4 are not merged: sensor 2 is named only in the second one and so
    // stays outside.
    fixture.WriteCatalog(CatalogFixture::Document(
        "<SensorGroups><Group ID=\"4\" SensorIDs=\"1\"/><Group ID=\"4\" SensorIDs=\"2\"/>"
        "<Group SensorIDs=\"3\"/></SensorGroups>"));
    fixture.catalog.Load();
    EXPECT_TRUE(fixture.catalog.IsSensorInGroup(1, 4));
    EXPECT_FALSE(fixture.catalog.IsSensorInGroup(2, 4));
    // A group without "ID" is group 0.
    EXPECT_TRUE(fixture.catalog.IsSensorInGroup(3, 0));
}

TEST(SensorGroups, ShiftAnswersGroupEightForGroupNine)
{
    CatalogFixture fixture;
    // The list of group 9 is broken on purpose. Its error message is the evidence that group 9 was
    // consulted when group 8 was asked for.
    fixture.WriteCatalog(CatalogFixture::Document(
        "<SensorGroups><Group ID=\"8\" SensorIDs=\"1\"/><Group ID=\"9\" SensorIDs=\"2,x\"/>"
        "</SensorGroups>"));
    fixture.catalog.Load();
    // Resolves group 8 before Shift is held, so the next question also shows that an answer
    // already known for group 8 does not get in the way of the switch.
    EXPECT_TRUE(fixture.catalog.IsSensorInGroup(1, 8));
    {
        // Held until the end of this block; the questions after it run without Shift again.
        HeldShift shift;
        LogCapture log;
        EXPECT_FALSE(fixture.catalog.IsSensorInGroup(1, 8));
        EXPECT_TRUE(log.Has(QStringLiteral("Sensor Group ID 9, item 1 number was invalid")));
    }
    LogCapture log;
    // Group 8 answers as before and without a message, so the failure under Shift has not replaced
    // what was known about it.
    EXPECT_TRUE(fixture.catalog.IsSensorInGroup(1, 8));
    EXPECT_TRUE(log.Texts().isEmpty());
}

// Gives each order test a freshly loaded catalogue whose document order, ID order and name order
// all differ, so a result cannot match the expected one through the wrong sort.
class SensorOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture.WriteStrings(QStringLiteral("enu"),
                             "[SensorStrings]\nalpha=Alpha\nbeta=Beta\nzeta=Zeta\n");
        // The range 23000-23100 in group 19 takes in 23015, 23050 and 23051, and skips the numbers
        // without a sensor. The tag "missing" has no string on purpose, which gives sensor 601 a
        // marked name.
        fixture.WriteCatalog(
            CatalogFixture::Document("<Sensors>"
                                     "<Sensor ID=\"23051\" Tag=\"alpha\"/>"
                                     "<Sensor ID=\"500\" Tag=\"beta\" NumInputs=\"3\"/>"
                                     "<Sensor ID=\"23050\" Tag=\"zeta\"/>"
                                     "<Sensor ID=\"23015\" Tag=\"beta\"/>"
                                     "<Sensor ID=\"600\" Tag=\"zeta\"/>"
                                     "<Sensor ID=\"601\" Tag=\"missing\"/>"
                                     "<Sensor ID=\"602\" Tag=\"alpha\" NumInputs=\"2\"/>"
                                     "</Sensors><SensorGroups>"
                                     "<Group ID=\"16\" SensorIDs=\"500\"/>"
                                     "<Group ID=\"19\" SensorIDs=\"23000-23100,600\"/>"
                                     "<Group ID=\"20\" SensorIDs=\"500,23050-23051\"/>"
                                     "<Group ID=\"30\" SensorIDs=\"500,600-602\"/>"
                                     "</SensorGroups>"));
        fixture.catalog.Load();
    }

    // Starts from an empty array on each call, because SensorsOfGroup appends to what it is given
    // and sorts all of it.
    QList<int> Order(int group)
    {
        QVector<DatasheetSensorEntry> entries;
        fixture.catalog.SensorsOfGroup(group, entries);
        return Ids(entries);
    }

    CatalogFixture fixture;
};

// By name Alpha (23051) would lead and Zeta (23050) would come last. The expected order has 23050
// first, so the fixed list outweighs the name; 500 is not on that list and follows.
TEST_F(SensorOrder, GroupTwentyPutsItsFixedListFirst)
{
    EXPECT_EQ(Order(20), QList<int>({23050, 23051, 500}));
}

TEST_F(SensorOrder, GroupNineteenFollowsItsFixedList)
{
    const QList<int> order = Order(19);
    // Checked first, since the index 3 below needs four entries.
    ASSERT_EQ(order.size(), 4);
    EXPECT_EQ(order.mid(0, 3), QList<int>({23015, 23050, 23051}));
    EXPECT_EQ(order[3], 600);
}

// Sensor 602 is named Alpha and would lead by name, but its two inputs rank it behind the
// single-input sensors, and rank is compared before the name.
TEST_F(SensorOrder, DefaultOrderByRankThenNameWithoutTheMissingMark)
{
    // 500 is in group 16 and comes first despite three inputs; among single-input sensors
    // "?missing%1?" sorts as "missing%1?", after "Zeta" by character code.
    EXPECT_EQ(Order(30), QList<int>({500, 600, 601, 602}));
}

TEST_F(SensorOrder, NamesOfGroupFollowTheSameOrderAndAppend)
{
    // An entry that is already there must survive and stay in front: this list is only appended
    // to, whereas SensorsOfGroup sorts its whole array again.
    ZDatasheetCatalog::NameIdList names = {{QStringLiteral("kept"), 1}};
    fixture.catalog.SensorNamesOfGroup(20, names);
    EXPECT_EQ(names, ZDatasheetCatalog::NameIdList({{QStringLiteral("kept"), 1},
                                                    {QStringLiteral("Zeta"), 23050},
                                                    {QStringLiteral("Alpha"), 23051},
                                                    {QStringLiteral("Beta"), 500}}));
}

TEST_F(SensorOrder, EntriesAreAppendedAndTheWholeArraySorted)
{
    QVector<DatasheetSensorEntry> entries;
    DatasheetSensorEntry earlier;
    // 23052 is not among the members of group 20 and is sorted along with them. It lands between
    // 23050 and 23051, which fits neither number nor name order, so its place comes from the fixed
    // list of the group.
    earlier.Id = 23052;
    earlier.Name = QStringLiteral("Earlier");
    entries.append(earlier);
    fixture.catalog.SensorsOfGroup(20, entries);
    EXPECT_EQ(Ids(entries), QList<int>({23050, 23052, 23051, 500}));
}

TEST(DatasheetCatalogElements, InterfacesAndOutputsByIdButNeverIdZero)
{
    CatalogFixture fixture;
    // Holds an ID 0 in both lists, a repeated 7 and an interface without ID, so each lookup below
    // has a wrong candidate it must pass over.
    fixture.WriteCatalog(CatalogFixture::Document(
        "<Interfaces><Interface ID=\"0\" NameTag=\"zero\"/><Interface ID=\"7\" NameTag=\"a\"/>"
        "<Interface ID=\"7\" NameTag=\"b\"/><Interface NameTag=\"none\"/>"
        "<Interface ID=\"12\" NameTag=\"c\"/></Interfaces>"
        "<Outputs><Output ID=\"0\"/><Output ID=\"5\" NameTag=\"out\"/></Outputs>"
        "<InterfaceGroups><Group ID=\"1\" InterfaceIDs=\"7,10-20,-1\"/>"
        "<Group ID=\"2\" InterfaceIDs=\"x\"/></InterfaceGroups>"));
    fixture.catalog.Load();

    QDomElement element;
    // An interface with ID 0 does exist in the document; 0 is refused as a question.
    EXPECT_FALSE(fixture.catalog.InterfaceElement(0, element));
    ASSERT_TRUE(fixture.catalog.InterfaceElement(7, element));
    EXPECT_EQ(element.attribute(QStringLiteral("NameTag")), QStringLiteral("a"));
    EXPECT_FALSE(fixture.catalog.InterfaceElement(8, element));
    EXPECT_FALSE(fixture.catalog.OutputElement(0, element));
    ASSERT_TRUE(fixture.catalog.OutputElement(5, element));
    EXPECT_EQ(element.attribute(QStringLiteral("NameTag")), QStringLiteral("out"));

    // Membership is decided by the list alone: 15 lies in "10-20" although no interface has that
    // ID.
    EXPECT_TRUE(fixture.catalog.IsInterfaceInGroup(15, 1));
    EXPECT_FALSE(fixture.catalog.IsInterfaceInGroup(8, 1));
    // Group 2 has an invalid list and group 3 does not exist. Both answer false without a message,
    // unlike the same errors in sensor groups.
    LogCapture log;
    EXPECT_FALSE(fixture.catalog.IsInterfaceInGroup(1, 2));
    EXPECT_FALSE(fixture.catalog.IsInterfaceInGroup(1, 3));
    EXPECT_TRUE(log.Texts().isEmpty());

    // An interface without "ID" is listed as kind -1; "-1" in a list means kind 1.
    ZDatasheetCatalog::NameIdList interfaces;
    // Both interfaces with ID 7 are listed, in document order, where InterfaceElement finds just
    // the first. 12 comes in through the range 10-20, and the one without ID stays out.
    fixture.catalog.InterfacesOfGroup(1, interfaces);
    EXPECT_EQ(interfaces,
              ZDatasheetCatalog::NameIdList(
                  {{QStringLiteral("a"), 7}, {QStringLiteral("b"), 7}, {QStringLiteral("c"), 12}}));
}

TEST(DatasheetCatalogElements, EntryGroupQuestionNeedsAnEntry)
{
    CatalogFixture fixture;
    fixture.WriteStrings(QStringLiteral("enu"), kStrings);
    fixture.WriteCatalog(
        CatalogFixture::Document("<Sensors><Sensor ID=\"3\" Tag=\"alpha\"/></Sensors>"
                                 "<SensorGroups><Group ID=\"2\" SensorIDs=\"3\"/></SensorGroups>"));
    fixture.catalog.Load();
    // A null entry is a valid question with the answer false, so the result of FindSensorEntry can
    // be passed on unchecked.
    EXPECT_FALSE(fixture.catalog.IsEntryInGroup(nullptr, 2));
    EXPECT_TRUE(fixture.catalog.IsEntryInGroup(fixture.catalog.FindSensorEntry(3), 2));
}

} // namespace
