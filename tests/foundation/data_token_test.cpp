// Data tokens: equality, XML, byte and drag-and-drop forms, and the source-type and data-group
// vocabulary.
#include "foundation/data_source_types.h"
#include "foundation/data_token.h"
#include "tests/support/qt_print.h"

#include <QDataStream>
#include <QDomDocument>
#include <QDomElement>
#include <QMimeData>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// All sixteen bytes differ from one another, so a swapped or shifted byte shows up in the byte
// form.
const QUuid sourceId(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
const QUuid setId(QStringLiteral("{a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5}"));

// A token with all four parts filled: source id, data set id, source type 1000 and unit 1281.
// Equality skips the source type, so tests that read this token back check the type separately.
ZDataToken SetToken()
{
    return ZDataToken(sourceId, setId, DataSourceType::SensorMeasurement, 1281);
}

} // namespace

TEST(DataToken, EqualityIgnoresTheSourceType)
{
    const ZDataToken token = SetToken();
    // Each comparison changes one part against the token. A different source type still compares
    // equal; a different unit, data set id or source id does not.
    EXPECT_EQ(token, ZDataToken(sourceId, setId, DataSourceType::DataCalculation, 1281));
    EXPECT_NE(token, ZDataToken(sourceId, setId, DataSourceType::SensorMeasurement, 1282));
    EXPECT_NE(token, ZDataToken(sourceId, QUuid(), DataSourceType::SensorMeasurement, 1281));
    EXPECT_NE(token, ZDataToken(setId, setId, DataSourceType::SensorMeasurement, 1281));

    // In the empty token a missing unit is -1 while a missing source type is 0. Unit 0 is
    // therefore not the same as no unit.
    const ZDataToken empty;
    EXPECT_TRUE(empty.EUID().isNull());
    EXPECT_EQ(empty.SourceType(), 0);
    EXPECT_EQ(empty.UnitType(), -1);
    EXPECT_EQ(empty, ZDataToken::Empty());
    EXPECT_EQ(empty.WithoutDataSetID(), ZDataToken::Empty());

    // Removes the data set id from a copy and keeps the other three parts.
    const ZDataToken source = token.WithoutDataSetID();
    EXPECT_TRUE(source.DataSetID().isNull());
    EXPECT_EQ(source.EUID(), sourceId);
    EXPECT_EQ(source.SourceType(), DataSourceType::SensorMeasurement);
    EXPECT_EQ(source.UnitType(), 1281);
}

TEST(DataToken, SetUnitTypeOnlyToConvertibleUnits)
{
    struct Case {
        std::int32_t from;
        std::int32_t to;
        bool accepted;
    };
    const Case cases[] = {
        {256, 7937, true},      // a time unit to a frequency unit
        {1281, 1286, true},     // within a group
        {1281, 256, false},     // length to time
        {256, 0x8001, false},   // to a user-defined unit
        {0x8001, 0x8001, true}, // unless it is the current one
        {-1, 256, false},       // no unit converts into nothing
    };
    for (const Case& c : cases) {
        // A fresh token for each row, so that a refused change can be checked against the unit the
        // token started with: SetUnitType returns false and leaves the unit alone.
        ZDataToken token(sourceId, QUuid(), 1000, c.from);
        EXPECT_EQ(token.SetUnitType(c.to), c.accepted) << c.from << " to " << c.to;
        EXPECT_EQ(token.UnitType(), c.accepted ? c.to : c.from);
    }
}

TEST(DataToken, XmlForm)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("T"));
    // Numbers are written as decimal text and ids in braces, the form that QUuid reads back.
    SetToken().Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("EUID")),
              QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
    EXPECT_EQ(element.attribute(QStringLiteral("TokenDataSetID")),
              QStringLiteral("{a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5}"));
    EXPECT_EQ(element.attribute(QStringLiteral("TokenDataSourceType")), QStringLiteral("1000"));
    EXPECT_EQ(element.attribute(QStringLiteral("TokenUnitType")), QStringLiteral("1281"));

    ZDataToken loaded;
    loaded.Load(element);
    EXPECT_EQ(loaded, SetToken());
    EXPECT_EQ(loaded.SourceType(), 1000);

    // Saves over the same element, so the attributes from before are replaced. Unit -1 must
    // survive the round trip although a negative source type, as below, does not.
    ZDataToken(QUuid(), QUuid(), 0, -1).Save(element);
    loaded.Load(element);
    EXPECT_EQ(loaded.UnitType(), -1);

    // Older and damaged forms: no unit reads as unit 0, a negative type as 0, a bad id as null.
    QDomElement partial = document.createElement(QStringLiteral("T"));
    partial.setAttribute(QStringLiteral("EUID"), sourceId.toString());
    partial.setAttribute(QStringLiteral("TokenDataSetID"), QStringLiteral("not an id"));
    partial.setAttribute(QStringLiteral("TokenDataSourceType"), QStringLiteral("-5"));
    // The token held unit -1 before this load. It ends at 0, so a missing unit attribute
    // overwrites the old unit instead of keeping it.
    loaded.Load(partial);
    EXPECT_EQ(loaded.EUID(), sourceId);
    EXPECT_TRUE(loaded.DataSetID().isNull());
    EXPECT_EQ(loaded.SourceType(), 0);
    EXPECT_EQ(loaded.UnitType(), 0);
}

TEST(DataToken, ByteForm)
{
    // Forty bytes: four for the type and sixteen for each id, all zero, then unit -1 as four 0xFF
    // bytes.
    const QByteArray empty = ZDataToken().ToByteArray();
    EXPECT_EQ(empty, QByteArray(36, '\0') + QByteArray(4, '\xFF'));

    const QByteArray bytes = SetToken().ToByteArray();
    // The order is type, source id, data set id, unit, with numbers in big-endian form: 0x3e8 is
    // 1000 and 0x501 is 1281. The ids are raw bytes here, not text as in the drag-and-drop form.
    const QByteArray expected = QByteArray::fromHex("000003e8"
                                                    "00112233445566778899aabbccddeeff"
                                                    "a0a1a2a3b0b1c0c1d0d1e0e1e2e3e4e5"
                                                    "00000501");
    EXPECT_EQ(bytes.toHex(), expected.toHex());

    const ZDataToken read(bytes);
    EXPECT_EQ(read, SetToken());
    EXPECT_EQ(read.SourceType(), 1000);

    EXPECT_EQ(ZDataToken(QByteArray()), ZDataToken::Empty());
    // A truncated form leaves the empty token, not a token of parts.
    const ZDataToken truncated(bytes.left(30));
    EXPECT_EQ(truncated, ZDataToken::Empty());
    EXPECT_EQ(truncated.SourceType(), 0);
}

TEST(DataToken, DragAndDropForm)
{
    QMimeData mime;
    SetToken().ToMimeData(&mime);
    const QByteArray payload = mime.data(QStringLiteral("ZDataToken"));
    // The type and the unit take four bytes each. Each id is text of 38 characters in two bytes
    // each, so 76 bytes behind a four-byte length. The total is 168.
    ASSERT_EQ(payload.size(), 4 + (4 + 76) + (4 + 76) + 4);
    EXPECT_EQ(payload.left(10).toHex(), QByteArray("000003e80000004c007b")); // type, length, "{"
    EXPECT_EQ(payload.right(4).toHex(), QByteArray("00000501"));

    ZDataToken read;
    // The member function, the constructor and the two static functions each read the same payload
    // and have to agree on it.
    EXPECT_TRUE(read.FromMimeData(&mime));
    EXPECT_EQ(read, SetToken());
    EXPECT_EQ(ZDataToken(&mime), SetToken());
    EXPECT_TRUE(ZDataToken::IsDroppableToken(&mime));
    EXPECT_EQ(ZDataToken::DropSourceType(&mime), 1000);

    // A payload under the indirect format only is read by the indirect reader alone.
    QMimeData indirect;
    // The same token under another format name. The ordinary reader, the drop check and the source
    // type query must all act as if no token were there.
    SetToken().ToMimeDataInd(&indirect);
    ZDataToken token;
    EXPECT_FALSE(token.FromMimeData(&indirect));
    EXPECT_FALSE(ZDataToken::IsDroppableToken(&indirect));
    EXPECT_EQ(ZDataToken::DropSourceType(&indirect), 0);
    EXPECT_TRUE(token.FromMimeDataInd(&indirect));
    EXPECT_EQ(token, SetToken());
}

TEST(DataToken, DragDataThatDoesNotReadCleanlyIsNoToken)
{
    // A good payload taken once, from which the cut-off ones below are made.
    QByteArray valid;
    {
        QMimeData mime;
        SetToken().ToMimeData(&mime);
        valid = mime.data(QStringLiteral("ZDataToken"));
    }
    QByteArray hugeLength;
    {
        // The stream writes big-endian numbers. The text is then appended directly, because
        // streaming it would put a length of its own in front.
        QDataStream stream(&hugeLength, QIODevice::WriteOnly);
        stream << qint32(1000) << quint32(0x7FFFFFF0);
        hugeLength.append("{0011");
    }
    // A length of three bytes cannot hold whole UTF-16 characters, which take two bytes each,
    // although the three bytes promised are there.
    QByteArray oddLength = QByteArray::fromHex("000003e8"
                                               "00000003"
                                               "007b00");
    // All but the first of these contain a readable source type, so they show that one good field
    // is not enough.
    const QByteArray payloads[] = {
        QByteArray::fromHex("000003"), // shorter than the type
        valid.left(4),                 // the type alone
        valid.left(valid.size() - 2),  // the unit cut short
        hugeLength,                    // a text length far beyond the data
        oddLength,                     // a text of half a character
    };
    for (const QByteArray& payload : payloads) {
        QMimeData mime;
        mime.setData(QStringLiteral("ZDataToken"), payload);
        // Starts with values that no payload contains, so a reader that stored the type before
        // finding the damage would be caught by the checks below.
        ZDataToken token(QUuid(), QUuid(), 7, 256);
        EXPECT_FALSE(token.FromMimeData(&mime)) << payload.toHex().constData();
        EXPECT_EQ(token.SourceType(), 7);
        EXPECT_EQ(token.UnitType(), 256);
        EXPECT_FALSE(ZDataToken::IsDroppableToken(&mime));
        EXPECT_EQ(ZDataToken::DropSourceType(&mime), 0);
        EXPECT_EQ(ZDataToken(&mime), ZDataToken::Empty());
    }

    ZDataToken token;
    // Missing drag data is reported as no token instead of being dereferenced.
    EXPECT_FALSE(token.FromMimeData(nullptr));
}

TEST(DataToken, DroppableSourceTypes)
{
    struct Case {
        std::int32_t type;
        bool droppable;
    };
    // The run from 1000 to 1012 is tested at both ends and just outside them, at 999 and 1013. The
    // types 100 and 101 are accepted as well, the media type 200 is not.
    const Case cases[] = {{100, true},   {101, true},  {1000, true}, {1012, true},
                          {1013, false}, {200, false}, {0, false},   {999, false}};
    for (const Case& c : cases) {
        QMimeData mime;
        // Built with no data set id and unit 0, so whether it can be dropped depends on the source
        // type here. DropSourceType still reports the type of a token that is not droppable.
        ZDataToken(sourceId, QUuid(), c.type, 0).ToMimeData(&mime);
        EXPECT_EQ(ZDataToken::IsDroppableToken(&mime), c.droppable) << c.type;
        EXPECT_EQ(ZDataToken::DropSourceType(&mime), c.type);
    }
}

TEST(DataSourceTypes, Predicates)
{
    using Predicate = bool (*)(std::int32_t);
    struct Case {
        const char* name;
        Predicate predicate;
        // The probes for which the predicate must answer true; for all other probes it must answer
        // false.
        std::vector<std::int32_t> trueFor;
    };
    const Case cases[] = {
        {"measurement",
         IsMeasurementSourceType,
         {1000, 1001, 1002, 1004, 1005, 1006, 1007, 1008, 1012}},
        {"sensor", IsSensorMeasurementType, {1000}},
        {"user entered", IsUserEnteredSourceType, {1001}},
        {"time", IsTimeSourceType, {1002}},
        {"wavelength", IsWavelengthSourceType, {1012}},
        {"independent", IsIndependentSourceType, {1002, 1006, 1008, 1012}},
        {"calculation", IsCalculationSourceType, {101, 1007}},
        {"calculated or model", IsCalculatedOrModelSourceType, {101, 1005, 1007}},
        {"single value", IsSingleValueSourceType, {100, 101}},
        {"media", IsMediaSourceType, {200, 201, 202}},
        {"user entered or model group", IsUserEnteredOrModelGroup, {2, 3}},
        {"constants or model group", IsConstantsOrModelGroup, {5, 6, 7}},
        {"invalid or natural independent group", IsInvalidOrNaturalIndependentGroup, {0, 7}},
        {"snapshot group", IsSnapshotGroup, {8, 9, 11}},
        {"snapshot-like group", IsSnapshotLikeGroup, {8, 9, 11, 12}},
    };
    // Every value named in a trueFor list has to appear here as well, otherwise it is never
    // tested. The rest are mostly neighbours, such as 199 and 203 around the media types, where a
    // range check that is off by one would show.
    const std::int32_t probes[] = {-1,  0,    1,    2,    3,    5,    6,    7,    8,    9,    10,
                                   11,  12,   13,   100,  101,  102,  199,  200,  201,  202,  203,
                                   999, 1000, 1001, 1002, 1004, 1005, 1006, 1007, 1008, 1012, 1013};
    for (const Case& c : cases) {
        for (std::int32_t probe : probes) {
            const bool expected =
                std::find(c.trueFor.begin(), c.trueFor.end(), probe) != c.trueFor.end();
            EXPECT_EQ(c.predicate(probe), expected) << c.name << " " << probe;
        }
    }
}

TEST(DataSourceTypes, DataGroupNames)
{
    struct Case {
        std::int32_t kind;
        const char* name;
    };
    // The named kinds are not contiguous, and values between or outside them share one fallback
    // text. Kind 12 gets the fallback too, although IsSnapshotLikeGroup accepts it.
    const Case cases[] = {
        {1, "Run"},
        {2, "UserEnteredData"},
        {11, "HistogramSnapshot"},
        {0x700, "ExplanatoryVideo"},
        {0x701, "VideoSnapshot"},
        {0x800, "Trial"},
        {0x801, "RunControlParameter"},
        {0xFFE, "Other"},
        {0xFFF, "None"},
        {0x1000, "UserDefined"},
        {0, "InvalidDataGroupEnum"},
        {12, "InvalidDataGroupEnum"},
        {13, "InvalidDataGroupEnum"},
        {-1, "InvalidDataGroupEnum"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataGroupName(c.kind), QString::fromLatin1(c.name)) << c.kind;
}
