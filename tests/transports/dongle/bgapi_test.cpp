// BGAPI bytes: commands as the dongle reads them, decoders that refuse packets too short for
// their fields, and the walk over advertising data that stops at a broken structure.
#include "tests/support/scripted_usb.h"
#include "transports/dongle/bgapi.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace Bgapi;
using TestSupport::Hex;

// Qt's fromHex skips characters that are not hex digits instead of reporting them, so a typing
// error in a table shows up only as wrong bytes.
QByteArray FromHex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The command is already built when the table is filled; the expected bytes are kept as hex text.
struct CommandCase {
    const char* name;
    QByteArray bytes;
    const char* expected;
};

// Each command is a four-byte header and its payload. GapDiscover(1) gives 00, payload length 01,
// class 06, id 02 and the argument 01. Numbers of two bytes go low byte first, so 75 becomes 4b00,
// and a byte array is preceded by its own length: 0609 is written as 020609. The header's length
// counts everything after the header, 15 for gap_connect_direct: 6 address bytes, 1 for the type
// and 4 times 2.
TEST(Bgapi, CommandsAreEncodedByteForByte)
{
    const Address address{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
    const CommandCase cases[] = {
        {"gap_discover", GapDiscover(1), "0001060201"},
        {"gap_end_procedure", GapEndProcedure(), "00000604"},
        {"gap_set_mode", GapSetMode(4, 0),
         "0002060104"
         "00"},
        {"gap_set_scan_parameters", GapSetScanParameters(75, 50, 1), "000506074b00320001"},
        {"gap_set_adv_parameters", GapSetAdvParameters(50, 50, 7),
         "00050608320032"
         "0007"},
        {"gap_set_adv_data", GapSetAdvData(0, FromHex("0609")),
         "000406090002"
         "0609"},
        {"gap_connect_direct", GapConnectDirect(address, 0, 10, 50, 500, 0),
         "000f0603112233445566"
         "000a003200f4010000"},
        {"connection_disconnect", ConnectionDisconnect(3), "0001030003"},
        {"attclient_read_by_group_type", AttclientReadByGroupType(1, 1, 0xFFFF, FromHex("0028")),
         "0008040101"
         "0100ffff020028"},
        {"attclient_find_information", AttclientFindInformation(2, 0x10, 0x20),
         "000504030210002000"},
        {"attclient_read_by_handle", AttclientReadByHandle(2, 0x1234), "00030404023412"},
        {"attclient_attribute_write", AttclientAttributeWrite(1, 5, FromHex("0100")),
         "0006040501050002"
         "0100"},
        {"attclient_write_command", AttclientWriteCommand(1, 6, FromHex("0100")),
         "0006040601060002"
         "0100"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as hex so that a failure prints readable bytes.
        EXPECT_EQ(Hex(c.bytes), Hex(FromHex(c.expected)));
    }
}

TEST(Bgapi, SplitNeedsTheWholePacketAndReadsTheLongLengthBits)
{
    Packet packet;
    // The 80 marks an event, 02 is the payload length, then come class 3 and id 4. Of the refused
    // inputs below, one lacks the last payload byte and the other the end of the header.
    EXPECT_TRUE(Split(FromHex("80020304aabb"), packet));
    EXPECT_TRUE(packet.event);
    EXPECT_EQ(packet.messageClass, 3);
    EXPECT_EQ(packet.id, 4);
    EXPECT_EQ(packet.payload, FromHex("aabb"));
    EXPECT_FALSE(Split(FromHex("80020304aa"), packet));
    EXPECT_FALSE(Split(FromHex("800203"), packet));

    // The length doesn't fit one byte: the low bit of 0x81 counts 256 and the second byte adds 2,
    // giving 258, while the top bit still marks an event.
    const quint8 longHeader[] = {0x81, 0x02, 0, 0};
    EXPECT_EQ(PayloadLength(longHeader), 258);
}

// Every decoder accepts its full payload and refuses each shorter prefix of it.
TEST(Bgapi, EveryDecoderRefusesAPayloadShorterThanItsFields)
{
    // Wrapping the decoder in std::function lets one table hold decoders for different result
    // types.
    struct DecoderCase {
        const char* name;
        QByteArray full;
        std::function<bool(const QByteArray&)> decode;
    };
    // Wraps a result object in a function that decodes into its own copy, hence mutable. The copy
    // is kept from call to call, so only the returned bool means anything here.
    auto with = [](auto decoded) {
        return [decoded](const QByteArray& payload) mutable { return Decode(payload, decoded); };
    };
    // Every payload has to be exactly as long as its fields need. A spare byte at the end would
    // make the longest prefix decodable and fail the test. In attribute_value and scan_response
    // the count 03 covers the last three bytes, so cutting into those must be refused as well.
    const DecoderCase cases[] = {
        {"attclient result", FromHex("010000"), with(AttclientResult())},
        {"connection_status",
         FromHex("0105112233445566"
                 "00"
                 "3200"
                 "f401"
                 "0000"
                 "ff"),
         with(ConnectionStatus())},
        {"disconnected", FromHex("011602"), with(Disconnected())},
        {"procedure_completed",
         FromHex("01"
                 "0000"
                 "ffff"),
         with(ProcedureCompleted())},
        {"group_found",
         FromHex("01"
                 "0100"
                 "0900"
                 "02"
                 "0d18"),
         with(GroupFound())},
        {"find_information_found",
         FromHex("01"
                 "0300"
                 "02"
                 "372a"),
         with(InformationFound())},
        {"attribute_value",
         FromHex("01"
                 "0300"
                 "01"
                 "03"
                 "aabbcc"),
         with(AttributeValue())},
        {"scan_response",
         FromHex("c5"
                 "00"
                 "112233445566"
                 "00"
                 "ff"
                 "03"
                 "020a04"),
         with(ScanResponse())},
    };
    for (const DecoderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.decode(c.full));
        // Starts at 0, so the empty payload is tried too, and stops one byte short of the full
        // one.
        for (int length = 0; length < c.full.size(); ++length)
            EXPECT_FALSE(c.decode(c.full.left(length))) << "prefix of " << length << " bytes";
    }
}

TEST(Bgapi, DecodedFieldsAreLittleEndian)
{
    AttributeValue value;
    // The count 03 limits the value to aabbcc; the byte ee behind it is accepted but left out. The
    // handle's bytes 34 12 read as 0x1234.
    ASSERT_TRUE(Decode(FromHex("02"
                               "3412"
                               "01"
                               "03"
                               "aabbcc"
                               "ee"),
                       value));
    EXPECT_EQ(value.connection, 2);
    EXPECT_EQ(value.handle, 0x1234);
    EXPECT_EQ(value.type, 1);
    EXPECT_EQ(value.value, FromHex("aabbcc"));

    ScanResponse response;
    // The signal strength is a signed byte: c5 is 197, and 197 - 256 = -59. The last byte is a
    // data count of zero, which is valid and gives empty data.
    ASSERT_TRUE(Decode(FromHex("c5"
                               "00"
                               "112233445566"
                               "01"
                               "ff"
                               "00"),
                       response));
    EXPECT_EQ(response.rssi, -59);
    EXPECT_EQ(response.address[0], 0x11);
    EXPECT_EQ(response.addressType, 1);
    EXPECT_TRUE(response.data.isEmpty());
}

TEST(Bgapi, AdvertisingWalkStopsAtAZeroOrOverlongStructure)
{
    // A structure's length byte counts the type and the body but not itself: 05 covers the type 09
    // and the four letters.
    const QByteArray name = FromHex("0509") + QByteArray("Abcd");
    const QByteArray power = FromHex("020a04");

    QList<AdStructure> structures = AdStructures(name + power);
    ASSERT_EQ(structures.size(), 2);
    EXPECT_EQ(structures[0].type, CompleteLocalName);
    EXPECT_EQ(structures[0].body, QByteArray("Abcd"));
    EXPECT_EQ(structures[1].body, FromHex("04"));

    // A zero length ends the walk; what follows is never read.
    structures = AdStructures(power + FromHex("00") + name);
    ASSERT_EQ(structures.size(), 1);
    EXPECT_EQ(structures[0].type, TxPowerLevel);

    // A structure that claims more than the data holds ends it too.
    structures = AdStructures(power + FromHex("0909") + QByteArray("Abc"));
    // The broken structure claims 9 bytes where only 4 follow, the type and "Abc". It is dropped
    // whole, while the one before it is kept.
    ASSERT_EQ(structures.size(), 1);
    // A length byte with nothing behind it is the shortest overlong structure, and yields an empty
    // list just as no data does.
    EXPECT_TRUE(AdStructures(FromHex("05")).isEmpty());
    EXPECT_TRUE(AdStructures(QByteArray()).isEmpty());

    // The id is the first two bytes, low byte first, so 6b 00 is 107 and the third byte is
    // ignored. With fewer than two bytes the result is -1, which no 16-bit id can equal.
    EXPECT_EQ(CompanyId(FromHex("6b00aa")), 107);
    EXPECT_EQ(CompanyId(FromHex("6b")), -1);
}

// The first argument tells events from commands, as Packet::event does for a split packet. A
// message without a trace name gives a null pointer and not an empty string, so callers have to
// check before they print it.
TEST(Bgapi, TraceNamesFollowTheMessages)
{
    EXPECT_STREQ(TraceName(false, GapClass, Id::Discover), "ble_cmd_gap_discover");
    EXPECT_STREQ(TraceName(true, ConnectionClass, Id::Disconnected), "ble_evt_disconnected");
    EXPECT_STREQ(TraceName(true, GapClass, Id::ScanResponse), "ble_evt_gap_scan_response");
    EXPECT_EQ(TraceName(false, GapClass, Id::SetMode), nullptr);
}

} // namespace
