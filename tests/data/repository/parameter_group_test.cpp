// The run parameter table: result codes, the run-number index, parked runs, searches, the
// saved form with its special value forms, and values from documents that cannot be trusted.
#include "data/repository/parameter_group.h"

#include "data/repository/run_parameters.h"
#include "tests/support/log_capture.h"

#include <QDataStream>
#include <QDateTime>
#include <QDomDocument>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The leading digits place these two before all the built-in identifiers, so they come first
// wherever the table orders by identifier.
const QUuid kSavedParameter{0x00000001, 0x0000, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x01};
const QUuid kUnsavedParameter{0x00000002, 0x0000, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x02};
// Fixed run identifiers let the expected saved text spell them out; random ones would change it on
// each pass.
const QUuid kRunA{0x0000000a, 0x0000, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x0a};
const QUuid kRunB{0x0000000b, 0x0000, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x0b};

// Keeps what the table tells its owner, so a test can check the number, the order and the content
// of the notices after the calls.
class GroupOwnerRecorder : public IGroupParameterOwner {
public:
    void OnParameterValueChanged(ZData::ZDataParameterValueChangedEventArgs& args) override
    {
        // The arguments arrive by reference, so a copy is stored and can be read after the notice
        // is over.
        changes.push_back(args);
    }
    void OnParameterAdded(ZData::ZDataGroupParameterEventArgs& args) override
    {
        added.push_back(args.parameterId);
    }

    std::vector<ZData::ZDataParameterValueChangedEventArgs> changes;
    std::vector<QUuid> added;
};

// The element as text with every element's attributes in name order: the DOM writes them in no
// fixed order.
void AppendSortedXml(const QDomElement& element, int depth, QStringList& lines)
{
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attribute = map.item(i).toAttr();
        attributes << QStringLiteral("%1=\"%2\"").arg(attribute.name(), attribute.value());
    }
    // An attribute's text begins with its name, and names are unique within an element, so sorting
    // the texts gives name order.
    attributes.sort();
    // Two spaces per level show the nesting. The separating space is added only if there are
    // attributes, so no line ends in a blank.
    lines << QString(depth * 2, QLatin1Char(' ')) + element.tagName() +
                 (attributes.isEmpty() ? QString() : QLatin1Char(' ') + attributes.join(' '));
    // Child elements keep their document order, because the order in which the table saves is part
    // of what is checked.
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        AppendSortedXml(child, depth + 1, lines);
}

QString SortedXml(const QDomElement& element)
{
    QStringList lines;
    AppendSortedXml(element, 0, lines);
    // There is no line break after the last element, and the expected texts have none either.
    return lines.join(QLatin1Char('\n'));
}

// Gives the bytes of a saved "Value" before the base64 step. A variant goes into the stream as a
// four-byte type number, one byte for the null flag and then the value, so the int 42 takes nine
// bytes.
QByteArray StreamedVariant(const QVariant& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return bytes;
}

// QDataStream writes the most significant byte first unless told otherwise. Tests use this to
// build the type number of a variant and a false length or count by hand.
QByteArray BigEndianWords(std::initializer_list<quint32> words)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const quint32 word : words)
        stream << word;
    return bytes;
}

// A saved table with one run holding a "Value" of the given bytes for the saved parameter and
// a name, followed by a second run with a good value.
QDomDocument DocumentWithValue(const QByteArray& bytes)
{
    // The saved parameter has attribute 1 and so uses the "Value" form; the name has 0 and uses
    // its own attribute. The bad value comes before the name and before the second run, so
    // whatever it upsets in the loading shows in those two.
    const QString text =
        QStringLiteral(
            "<RunParameterGroup>"
            "<RunParameterDefinition RunParameterID=\"%1\" RunParameterAttributes=\"1\" "
            "RunParameterName=\"Saved\"/>"
            "<RunParameterDefinition RunParameterID=\"%2\" RunParameterAttributes=\"0\" "
            "RunParameterName=\"Name\"/>"
            "<RunParameterSet RunParameterID=\"%3\">"
            "<ParameterValue ID=\"%1\" Value=\"%4\"/>"
            "<ParameterValue ID=\"%2\" RunName=\"Kept\"/></RunParameterSet>"
            "<RunParameterSet RunParameterID=\"%5\"><ParameterValue ID=\"%1\" Value=\"%6\"/>"
            "</RunParameterSet></RunParameterGroup>")
            .arg(kSavedParameter.toString(), RunParameterIds::Name.toString(), kRunA.toString(),
                 QString::fromLatin1(bytes.toBase64()), kRunB.toString(),
                 QString::fromLatin1(StreamedVariant(42).toBase64()));
    QDomDocument document;
    document.setContent(text);
    return document;
}

} // namespace

class ParameterGroupTest : public ::testing::Test {
protected:
    // The table keeps a pointer to the owner and announces definitions through it. The two made
    // here are cleared from the record, so a test finds only its own.
    ParameterGroupTest() : table(1, &owner)
    {
        table.AddParameter(RunParameterIds::Number, QStringLiteral("Number"), 0);
        table.AddParameter(RunParameterIds::Name, QStringLiteral("Name"), 0);
        owner.added.clear();
    }

    // The owner is declared before the table, so it is built first and destroyed last, and the
    // table's pointer to it holds for the table's whole life.
    GroupOwnerRecorder owner;
    ZParameterGroup table;
};

// These identifiers are written into saved documents as text. If one changed, values saved under
// the old text would no longer be found under the new one.
TEST_F(ParameterGroupTest, BuiltInIdentifiersHaveTheirFixedText)
{
    EXPECT_EQ(RunParameterIds::Number.toString(),
              QStringLiteral("{220b6554-b900-48d4-af7c-c26c715b1d8a}"));
    EXPECT_EQ(RunParameterIds::Name.toString(),
              QStringLiteral("{6146dbbd-4655-4ef2-8e97-41077f540fc8}"));
    EXPECT_EQ(RunParameterIds::StartTime.toString(),
              QStringLiteral("{41d3da07-5078-4629-9782-ff43029a85e3}"));
    EXPECT_EQ(RunParameterIds::StopTime.toString(),
              QStringLiteral("{ecbdf5bb-eb82-4582-8911-6c8a4dff66ad}"));
    EXPECT_EQ(RunParameterIds::RecordingStart.toString(),
              QStringLiteral("{149d498d-e8f6-4fb8-87d9-b758b638fc99}"));
    EXPECT_EQ(RunParameterIds::Rates.toString(),
              QStringLiteral("{fb92178f-ac57-4584-85f8-6811bc7dde57}"));
    EXPECT_EQ(RunParameterIds::Mode.toString(),
              QStringLiteral("{d40562c1-14e5-4e12-a093-f0bc8de69b67}"));
}

TEST_F(ParameterGroupTest, ResultCodesAndNotices)
{
    // A second definition of the same identifier is refused with 3, and the first name stays.
    EXPECT_EQ(table.AddParameter(RunParameterIds::Name, QStringLiteral("Again"), 1), 3u);
    EXPECT_EQ(table.GetParameterName(RunParameterIds::Name), QStringLiteral("Name"));
    // The run has not been added yet, which gives 5. Once it exists, a parameter without a
    // definition gives 6.
    EXPECT_EQ(table.SetValue(kRunA, RunParameterIds::Name, QStringLiteral("x")), 5u);
    table.AddRun(kRunA);
    table.AddRun(kRunB);
    EXPECT_EQ(table.SetValue(kRunA, kSavedParameter, 1), 6u);
    ASSERT_EQ(table.SetValue(kRunA, RunParameterIds::Number, 1u), 0u);
    // A run number can't be emptied once set: the invalid value is refused with 7.
    EXPECT_EQ(table.SetValue(kRunA, RunParameterIds::Number, QVariant()), 7u);
    // The number is passed as a signed 1 while run A holds an unsigned 1. They count as the same
    // number, so the answer is 8.
    EXPECT_EQ(table.SetValue(kRunB, RunParameterIds::Number, 1), 8u) << "1 is run A's";
    QVariant value;
    EXPECT_EQ(table.GetValue(value, kRunB, RunParameterIds::Number), 0u);
    EXPECT_FALSE(value.isValid()) << "a refused number is not stored";

    // Of the five writes so far one was accepted, and the refused ones must leave no notice.
    ASSERT_EQ(owner.changes.size(), 1u);
    const ZData::ZDataParameterValueChangedEventArgs& change = owner.changes.front();
    EXPECT_EQ(change.groupId, 1);
    EXPECT_EQ(change.parameterId, RunParameterIds::Number);
    EXPECT_EQ(change.runId, kRunA);
    EXPECT_EQ(change.runNumber, 0u) << "the owner fills the number in";
    EXPECT_FALSE(change.oldValue.isValid());
    EXPECT_EQ(change.newValue, QVariant(1u));

    // Run A may set its own number again; it does not collide with itself, and the answer is still
    // 0.
    EXPECT_EQ(table.SetValue(kRunA, RunParameterIds::Number, 1u), 0u);
    EXPECT_EQ(owner.changes.size(), 1u) << "an equal value notifies nothing";

    // A definition made after the runs gives each of them an empty value, and is announced.
    ASSERT_EQ(table.AddParameter(kSavedParameter, QStringLiteral("Saved"), 1), 0u);
    EXPECT_EQ(owner.added, std::vector<QUuid>{kSavedParameter});
    // The run was added before the parameter was defined. The code 0 with an invalid value means
    // defined but empty, unlike the 6 for an undefined parameter.
    EXPECT_EQ(table.GetValue(value, kRunB, kSavedParameter), 0u);
    EXPECT_FALSE(value.isValid());
    EXPECT_TRUE(table.IsSavedAsValue(kSavedParameter));
    EXPECT_FALSE(table.IsProtected(kSavedParameter));
    // The queries have no result code, so an undefined parameter gets fixed answers: not saved as
    // a value, protected, and with a further flag.
    EXPECT_FALSE(table.IsSavedAsValue(kUnsavedParameter));
    EXPECT_TRUE(table.IsProtected(kUnsavedParameter)) << "undefined counts as protected";
    EXPECT_TRUE(table.HasFurtherFlag(kUnsavedParameter));
}

TEST_F(ParameterGroupTest, RenumberingMovesTheIndexEntry)
{
    table.AddRun(kRunA);
    table.AddRun(kRunB);
    table.SetValue(kRunA, RunParameterIds::Number, 3u);
    table.SetValue(kRunB, RunParameterIds::Number, 1u);
    // Going from 3 to 7 must remove the entry for 3 and add one for 7. A leftover entry would
    // still lead to run A and would block number 3 for others.
    ASSERT_EQ(table.SetValue(kRunA, RunParameterIds::Number, 7u), 0u);
    EXPECT_TRUE(table.FindRunByKey(RunParameterIds::Number, 3u).isNull());
    EXPECT_EQ(table.FindRunByKey(RunParameterIds::Number, 7u), kRunA);
    // The keys come out in ascending order, although run A with the higher number was numbered
    // first.
    EXPECT_EQ(table.IndexKeys(RunParameterIds::Number), (QList<quint32>{1, 7}));
    EXPECT_TRUE(table.IndexKeys(RunParameterIds::Name).isEmpty()) << "only Number is indexed";
    ASSERT_EQ(owner.changes.size(), 3u);
    EXPECT_EQ(owner.changes.back().oldValue, QVariant(3u));
    // The old number is free again.
    EXPECT_EQ(table.SetValue(kRunB, RunParameterIds::Number, 3u), 0u);
}

TEST_F(ParameterGroupTest, ParkedRunsComeBackWithTheirValuesAndNumber)
{
    table.AddRun(kRunA);
    table.SetValue(kRunA, RunParameterIds::Number, 4u);
    table.SetValue(kRunA, RunParameterIds::Name, QStringLiteral("Warm-up"));
    // Drops the notices of the setup, so the count at the end of the test covers only what
    // follows.
    owner.changes.clear();

    // The second argument sets the run's values aside instead of dropping them. To the rest of the
    // table the run is gone, including its entry in the number index.
    table.RemoveRun(kRunA, true);
    EXPECT_FALSE(table.HasRun(kRunA));
    EXPECT_TRUE(table.FindRunByKey(RunParameterIds::Number, 4u).isNull());
    table.RemoveRun(kRunA, true); // not live: nothing happens
    // Restoring brings back the index entry as well as the values, so number 4 leads to the run
    // again.
    table.RestoreRun(kRunA);
    ASSERT_TRUE(table.HasRun(kRunA));
    EXPECT_EQ(table.FindRunByKey(RunParameterIds::Number, 4u), kRunA);
    QVariant name;
    table.GetValue(name, kRunA, RunParameterIds::Name);
    EXPECT_EQ(name.toString(), QStringLiteral("Warm-up"));

    // Parked again, then removed without keep: the parked values are gone for good.
    table.RemoveRun(kRunA, true);
    // The run is no longer live at this point, but removing it without keeping still reaches the
    // parked values, so the restore after it finds nothing.
    table.RemoveRun(kRunA, false);
    table.RestoreRun(kRunA);
    EXPECT_FALSE(table.HasRun(kRunA));

    // A run added again while parked is replaced by the parked one on restore.
    table.AddRun(kRunB);
    table.SetValue(kRunB, RunParameterIds::Number, 2u);
    table.RemoveRun(kRunB, true);
    table.AddRun(kRunB);
    // The live run now has number 9 while the parked one has 2. After the restore the index holds
    // 2 alone, so the entry of the replaced run must go too.
    table.SetValue(kRunB, RunParameterIds::Number, 9u);
    table.RestoreRun(kRunB);
    EXPECT_EQ(table.IndexKeys(RunParameterIds::Number), QList<quint32>{2});
    EXPECT_EQ(owner.changes.size(), 2u) << "only the two writes notify";
}

TEST_F(ParameterGroupTest, FindRunsMatchesEveryCriterionInNumberOrder)
{
    // Run A gets 5 and run B gets 2, so neither the order of adding nor the order of identifiers
    // yields the expected 2, 5.
    for (const auto& run : {std::make_pair(kRunA, 5u), std::make_pair(kRunB, 2u)}) {
        table.AddRun(run.first);
        table.SetValue(run.first, RunParameterIds::Number, run.second);
        table.SetValue(run.first, RunParameterIds::Name, QStringLiteral("Same"));
    }
    // A run without a name, which a search for a name must leave out.
    const QUuid third = QUuid::createUuid();
    table.AddRun(third);
    table.SetValue(third, RunParameterIds::Number, 9u);

    EXPECT_EQ(table.FindRuns({{RunParameterIds::Name, QStringLiteral("Same")}}),
              (QList<quint32>{2, 5}));
    // Criteria narrow each other: the name alone matches 2 and 5, and the number then leaves 5.
    EXPECT_EQ(table.FindRuns(
                  {{RunParameterIds::Name, QStringLiteral("Same")}, {RunParameterIds::Number, 5u}}),
              QList<quint32>{5});
    // The criterion asks for an empty value, which could be mistaken for the absence of the
    // parameter. No run may match on that ground.
    EXPECT_TRUE(table
                    .FindRuns({{RunParameterIds::Name, QStringLiteral("Same")},
                               {kUnsavedParameter, QVariant()}})
                    .isEmpty())
        << "an undefined parameter matches nothing";
}

TEST_F(ParameterGroupTest, DumpListsTheRunsValues)
{
    // Rates hold a map from sensor to period, so the dump gives them a heading and then one
    // indented line per sensor.
    table.AddParameter(RunParameterIds::Rates, QStringLiteral("Rates"), 256);
    table.AddRun(kRunA);
    table.SetValue(kRunA, RunParameterIds::Number, 6u);
    table.SetValue(kRunA, RunParameterIds::Rates, QVariantMap{{QStringLiteral("s1"), 0.5}});
    TestSupport::LogCapture log;
    table.DumpRun(6);
    // There is no run 8; the dump then logs a single line that names the number it looked for.
    table.DumpRun(8);
    EXPECT_EQ(
        log.Texts(QtDebugMsg),
        (QStringList{QStringLiteral("RunParameters for Run #6:"), QStringLiteral("    Number: 6"),
                     QStringLiteral("    Name: NULL"), QStringLiteral("    Rates: "),
                     QStringLiteral("        SensorID: s1, SamplePeriod: 0.5"),
                     QStringLiteral("Altkey type or value not found for RunParameterGroup, "
                                    "altkey type RunNumber, value = 8")}));
}

// The table has no owner, so nothing is announced, and it starts without definitions, since each
// test here sets up or loads its own.
class ParameterGroupXmlTest : public ::testing::Test {
protected:
    ParameterGroupXmlTest() : table(1, nullptr) {}

    // The document comes from the caller, so the tree behind the returned element outlives this
    // call.
    QDomElement Saved(QDomDocument& document) const
    {
        QDomElement element = document.createElement(QStringLiteral("RunParameterGroup"));
        document.appendChild(element);
        table.Save(element);
        return element;
    }

    ZParameterGroup table;
};

TEST_F(ParameterGroupXmlTest, SavesDefinitionsThenRunsInTheSpecialForms)
{
    // The definitions are made in an order that differs from that of their identifiers, so the
    // expected text shows that saving sorts them.
    table.AddParameter(RunParameterIds::Number, QStringLiteral("!Number!"), 0);
    table.AddParameter(RunParameterIds::Name, QStringLiteral("!Name!"), 0);
    table.AddParameter(RunParameterIds::RecordingStart, QStringLiteral("!Recording Start!"), 256);
    table.AddParameter(RunParameterIds::StartTime, QStringLiteral("!Start Time!"), 256);
    table.AddParameter(RunParameterIds::StopTime, QStringLiteral("!Stop Time!"), 256);
    table.AddParameter(RunParameterIds::Rates, QStringLiteral("!Rates!"), 256);
    table.AddParameter(RunParameterIds::Mode, QStringLiteral("!Mode!"), 256);
    table.AddParameter(kSavedParameter, QStringLiteral("Saved"), 1);
    table.AddParameter(kUnsavedParameter, QStringLiteral("Unsaved"), 0);
    table.AddRun(kRunA);
    // Midnight UTC on 1 January 2021 is 1609459200 seconds after the start of 1970, which is the
    // number in the saved text. Using UTC keeps it independent of the machine's time zone.
    const QDateTime start(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);
    table.SetValue(kRunA, RunParameterIds::Number, 3u);
    table.SetValue(kRunA, RunParameterIds::Name, QStringLiteral("Warm-up"));
    table.SetValue(kRunA, RunParameterIds::StartTime, start);
    table.SetValue(kRunA, RunParameterIds::RecordingStart, start);
    // The map orders its keys, so sensor a is saved before b although b is given first.
    table.SetValue(kRunA, RunParameterIds::Rates,
                   QVariantMap{{QStringLiteral("b"), 1.5}, {QStringLiteral("a"), 0.05}});
    // A negative mode shows that the sign survives both saving and loading.
    table.SetValue(kRunA, RunParameterIds::Mode, -2);
    table.SetValue(kRunA, kSavedParameter, 7);
    // With attributes 0 and no form of its own, this parameter is saved as an element with just
    // its identifier. The run keeps the parameter but loses the text.
    table.SetValue(kRunA, kUnsavedParameter, QStringLiteral("lost"));

    QDomDocument document;
    const QDomElement element = Saved(document);
    // Definitions and values in identifier order.
    const QString expected = QStringLiteral(
        "RunParameterGroup\n"
        "  RunParameterDefinition RunParameterAttributes=\"1\" "
        "RunParameterID=\"{00000001-0000-4000-8000-000000000001}\" RunParameterName=\"Saved\"\n"
        "  RunParameterDefinition RunParameterAttributes=\"0\" "
        "RunParameterID=\"{00000002-0000-4000-8000-000000000002}\" RunParameterName=\"Unsaved\"\n"
        "  RunParameterDefinition RunParameterAttributes=\"256\" "
        "RunParameterID=\"{149d498d-e8f6-4fb8-87d9-b758b638fc99}\" "
        "RunParameterName=\"!Recording Start!\"\n"
        "  RunParameterDefinition RunParameterAttributes=\"0\" "
        "RunParameterID=\"{220b6554-b900-48d4-af7c-c26c715b1d8a}\" RunParameterName=\"!Number!\"\n"
        "  RunParameterDefinition RunParameterAttributes=\"256\" "
        "RunParameterID=\"{41d3da07-5078-4629-9782-ff43029a85e3}\" "
        "RunParameterName=\"!Start Time!\"\n"
        "  RunParameterDefinition RunParameterAttributes=\"0\" "
        "RunParameterID=\"{6146dbbd-4655-4ef2-8e97-41077f540fc8}\" RunParameterName=\"!Name!\"\n"
        "  RunParameterDefinition RunParameterAttributes=\"256\" "
        "RunParameterID=\"{d40562c1-14e5-4e12-a093-f0bc8de69b67}\" RunParameterName=\"!Mode!\"\n"
        "  RunParameterDefinition RunParameterAttributes=\"256\" "
        "RunParameterID=\"{ecbdf5bb-eb82-4582-8911-6c8a4dff66ad}\" "
        "RunParameterName=\"!Stop Time!\"\n"
        "  RunParameterDefinition RunParameterAttributes=\"256\" "
        "RunParameterID=\"{fb92178f-ac57-4584-85f8-6811bc7dde57}\" RunParameterName=\"!Rates!\"\n"
        "  RunParameterSet RunParameterID=\"{0000000a-0000-4000-8000-00000000000a}\"\n"
        "    ParameterValue ID=\"{00000001-0000-4000-8000-000000000001}\" Value=\"AAAAAgAAAAAH\"\n"
        "    ParameterValue ID=\"{00000002-0000-4000-8000-000000000002}\"\n"
        "    ParameterValue ID=\"{149d498d-e8f6-4fb8-87d9-b758b638fc99}\" "
        "RecordingStartTime=\"1609459200\"\n"
        "    ParameterValue ID=\"{220b6554-b900-48d4-af7c-c26c715b1d8a}\" RunNumber=\"3\"\n"
        "    ParameterValue ID=\"{41d3da07-5078-4629-9782-ff43029a85e3}\" "
        "RunStartTime=\"1609459200\"\n"
        "    ParameterValue ID=\"{6146dbbd-4655-4ef2-8e97-41077f540fc8}\" RunName=\"Warm-up\"\n"
        "    ParameterValue ID=\"{d40562c1-14e5-4e12-a093-f0bc8de69b67}\" SamplingMode=\"-2\"\n"
        "    ParameterValue ID=\"{ecbdf5bb-eb82-4582-8911-6c8a4dff66ad}\" "
        "RunStopTime=\"4294967295\"\n"
        "    ParameterValue ID=\"{fb92178f-ac57-4584-85f8-6811bc7dde57}\"\n"
        "      SampleRates Period=\"0.05\" SensorID=\"a\"\n"
        "      SampleRates Period=\"1.5\" SensorID=\"b\"");
    EXPECT_EQ(SortedXml(element), expected);

    // A fresh table is loaded, so every value read below can only come from the saved element.
    ZParameterGroup loaded(1, nullptr);
    loaded.Load(element);
    const auto read = [&](const QUuid& parameter) {
        QVariant value;
        EXPECT_EQ(loaded.GetValue(value, kRunA, parameter), 0u);
        return value;
    };
    EXPECT_EQ(read(RunParameterIds::Number), QVariant(3u));
    EXPECT_EQ(read(RunParameterIds::Name), QVariant(QStringLiteral("Warm-up")));
    EXPECT_EQ(read(RunParameterIds::StartTime).toDateTime(), start);
    // The stop time was never set and is saved as 4294967295, the largest unsigned 32-bit number.
    // Read as seconds since 1970 that is 7 February 2106, 06:28:15 UTC, so a loaded run has a
    // valid date here and not an empty value.
    EXPECT_EQ(read(RunParameterIds::StopTime).toDateTime().toUTC(),
              QDateTime(QDate(2106, 2, 7), QTime(6, 28, 15), Qt::UTC))
        << "an unset stop time reads back as the largest saved time";
    EXPECT_EQ(read(RunParameterIds::Rates),
              QVariant(QVariantMap{{QStringLiteral("a"), 0.05}, {QStringLiteral("b"), 1.5}}));
    EXPECT_EQ(read(RunParameterIds::Mode), QVariant(-2));
    EXPECT_EQ(read(kSavedParameter), QVariant(7));
    EXPECT_FALSE(read(kUnsavedParameter).isValid()) << "saved without its value";
    // The run is found by its number, so loading fills the index and not only the values.
    EXPECT_EQ(loaded.FindRunByKey(RunParameterIds::Number, 3u), kRunA);
    // The attributes are loaded with the definition: Mode was defined with 256 and is protected
    // again.
    EXPECT_TRUE(loaded.IsProtected(RunParameterIds::Mode));
}

TEST_F(ParameterGroupXmlTest, SavingTestsTheValueBitFirstAndLoadingTheIdentifierFirst)
{
    // Attribute 1 makes Mode a parameter saved as a value, although its identifier also has a form
    // of its own. Saving goes by the attribute and loading by the identifier, so the 5 is written
    // to "Value" and the loader, looking for "SamplingMode", gets 0.
    table.AddParameter(RunParameterIds::Mode, QStringLiteral("Mode"), 1);
    table.AddRun(kRunA);
    table.SetValue(kRunA, RunParameterIds::Mode, 5);
    QDomDocument document;
    const QDomElement element = Saved(document);
    const QDomElement value =
        element.firstChildElement(QStringLiteral("RunParameterSet")).firstChildElement();
    EXPECT_TRUE(value.hasAttribute(QStringLiteral("Value")));
    EXPECT_FALSE(value.hasAttribute(QStringLiteral("SamplingMode")));

    ZParameterGroup loaded(1, nullptr);
    loaded.Load(element);
    QVariant mode;
    loaded.GetValue(mode, kRunA, RunParameterIds::Mode);
    EXPECT_EQ(mode, QVariant(0)) << "Mode is read from its own attribute, which is missing";
}

TEST_F(ParameterGroupXmlTest, LoadAddsToWhatTheTableHolds)
{
    table.AddParameter(RunParameterIds::Number, QStringLiteral("Number"), 0);
    table.AddRun(kRunA);
    table.SetValue(kRunA, RunParameterIds::Number, 2u);

    QDomDocument definitionsOnly;
    // The root element is called G here: the table goes by the child elements and not by the name
    // of the element it is given.
    definitionsOnly.setContent(
        QStringLiteral("<G><RunParameterDefinition RunParameterID=\"%1\" "
                       "RunParameterAttributes=\"x\" RunParameterName=\"Renamed\"/></G>")
            .arg(RunParameterIds::Number.toString(QUuid::WithoutBraces)));
    // The document has an identifier without braces and attributes that are no number. The
    // identifier still finds the existing definition, which takes the new name, and the attributes
    // become 0.
    table.Load(definitionsOnly.documentElement());
    EXPECT_TRUE(table.HasRun(kRunA)) << "live runs stay";
    EXPECT_EQ(table.FindRunByKey(RunParameterIds::Number, 2u), kRunA) << "index rebuilt";
    EXPECT_EQ(table.GetParameterName(RunParameterIds::Number), QStringLiteral("Renamed"));
    EXPECT_FALSE(table.IsProtected(RunParameterIds::Number)) << "bad attributes read as 0";

    // A table without definitions reads no runs from an element without definitions.
    ZParameterGroup empty(1, nullptr);
    QDomDocument runsOnly;
    runsOnly.setContent(
        QStringLiteral("<G><RunParameterSet RunParameterID=\"%1\"/></G>").arg(kRunB.toString()));
    // The same element is loaded into two tables. The empty one skips the run because it has no
    // definitions at all, while the other already has one and takes the run.
    empty.Load(runsOnly.documentElement());
    EXPECT_FALSE(empty.HasRun(kRunB));
    table.Load(runsOnly.documentElement());
    EXPECT_TRUE(table.HasRun(kRunB));
}

TEST_F(ParameterGroupXmlTest, PlainValuesOfEveryKindReadBack)
{
    // The two 64-bit numbers are 2 to the power 40 with either sign, so a value cut to 32 bits
    // would not compare equal. The map holds a list that holds a map, which takes the reader
    // through nested containers.
    const QVariant values[] = {
        true,
        -7,
        7u,
        qint64(-1099511627776),
        quint64(1099511627776),
        2.5,
        QStringLiteral("text"),
        QStringList{QStringLiteral("a"), QStringLiteral("b")},
        QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC),
        QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::OffsetFromUTC, 3600),
        QDate(2020, 5, 6),
        QVariantMap{
            {QStringLiteral("list"),
             QVariantList{1, QStringLiteral("x"), QVariantMap{{QStringLiteral("y"), 2.0}}}}},
    };
    for (const QVariant& value : values) {
        SCOPED_TRACE(value.typeName());
        ZParameterGroup loaded(1, nullptr);
        const QDomDocument document = DocumentWithValue(StreamedVariant(value));
        loaded.Load(document.documentElement());
        QVariant read;
        ASSERT_EQ(loaded.GetValue(read, kRunA, kSavedParameter), 0u);
        EXPECT_EQ(read, value);
        // The type is checked separately because variants can compare equal across number types,
        // such as 7 and 7u.
        EXPECT_EQ(read.type(), value.type());
    }
}

TEST_F(ParameterGroupXmlTest, AValueThatCannotBeTrustedReadsEmptyAndLosesNothingElse)
{
    // A type number and a null flag with no image data behind them. The type alone has to be
    // enough for the value to be turned down.
    QByteArray imageVariant = BigEndianWords({70});
    imageVariant.append('\0');
    const QByteArray zoneDateTime = [] {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // Written field by field in the order a date-time variant has in the stream: type, null
        // flag, date, time, kind of time and zone name. This allows a zone name that no real
        // date-time object would have.
        stream << quint32(QMetaType::QDateTime) << qint8(0) << QDate(2020, 1, 1) << QTime(1, 2, 3)
               << qint8(Qt::TimeZone) << QStringLiteral("../../etc/passwd");
        return bytes;
    }();
    // The length fields promise more than the bytes hold. The lists and maps claim 2147483647
    // items and have none, so reserving room by that count would exhaust memory before the end is
    // noticed. A text length of 0xFFFFFFF0 is a real length, since 0xFFFFFFFF is the mark for a
    // null string. The shortened 2.5 keeps 7 of its 13 bytes, which leaves 2 of the 8 of the
    // number.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"list of two billion items", BigEndianWords({QMetaType::QVariantList})
                                          .append('\0')
                                          .append(BigEndianWords({0x7FFFFFFF}))},
        {"map of two billion items", BigEndianWords({QMetaType::QVariantMap})
                                         .append('\0')
                                         .append(BigEndianWords({0x7FFFFFFF}))},
        {"text longer than the value",
         BigEndianWords({QMetaType::QString}).append('\0').append(BigEndianWords({0xFFFFFFF0}))},
        {"texts longer than the value", BigEndianWords({QMetaType::QStringList})
                                            .append('\0')
                                            .append(BigEndianWords({2, 0x100, 0}))},
        {"an image", imageVariant},
        {"a user type", BigEndianWords({QMetaType::User}).append('\0')},
        {"a number cut short", StreamedVariant(2.5).left(7)},
        {"a named time zone", zoneDateTime},
        {"two stray bytes", QByteArray("\xff\xfe", 2)},
        {"nested too deep",
         [] {
             QVariant nested = 1;
             // Wraps the number in 40 lists, one inside the other. The bytes are well formed, so
             // it is the depth alone that the reader has to refuse, which also bounds its
             // recursion.
             for (int i = 0; i < 40; ++i)
                 nested = QVariantList{nested};
             return StreamedVariant(nested);
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new table, so a value loaded by an earlier case can't hide a failure.
        ZParameterGroup loaded(1, nullptr);
        const QDomDocument document = DocumentWithValue(c.bytes);
        loaded.Load(document.documentElement());
        QVariant read;
        // The answer is 0 and not 6: the definition is loaded and the run has the parameter, just
        // with an empty value.
        ASSERT_EQ(loaded.GetValue(read, kRunA, kSavedParameter), 0u);
        EXPECT_FALSE(read.isValid());
        // The name follows the bad value inside the same run, so the rest of that run must still
        // be read.
        loaded.GetValue(read, kRunA, RunParameterIds::Name);
        EXPECT_EQ(read.toString(), QStringLiteral("Kept"));
        // The second run uses the same parameter with a good value, so a bad value in one run must
        // not affect the parameter in others.
        loaded.GetValue(read, kRunB, kSavedParameter);
        EXPECT_EQ(read, QVariant(42));
    }
}
