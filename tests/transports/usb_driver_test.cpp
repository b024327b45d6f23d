// The abstract USB driver: its base answers, the product-id request and the EZ-USB RAM load.
#include "transports/ez_usb_loader.h"
#include "transports/usb_driver.h"

#include <QVector>
#include <gtest/gtest.h>

namespace {

// A driver that records its vendor requests and answers IN requests from a table.
class RecordingDriver : public UsbDriver {
public:
    struct Request {
        bool in;
        quint8 request;
        quint16 value;
        quint16 index;
        int length;
        QByteArray data;
    };

    // Copies no more than the caller's buffer holds and reports the count even when the request is
    // set to fail, so the code under test has to check the result and not just the count.
    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override
    {
        requests.append({true, request, value, index, length, QByteArray()});
        const int count = qMin(length, inAnswer.size());
        memcpy(buffer, inAnswer.constData(), size_t(count));
        if (actual)
            *actual = count;
        return inSucceeds;
    }

    // The request is recorded before its result is decided, so its position includes itself: with
    // failingRequest 4 the fourth one is stored and then fails. The default of -1 matches no size.
    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length) override
    {
        requests.append({false, request, value, index, length,
                         QByteArray(static_cast<const char*>(buffer), length)});
        return requests.size() != failingRequest;
    }

    QVector<Request> requests;
    QByteArray inAnswer;
    bool inSucceeds = true;
    int failingRequest = -1; // 1-based number of the OUT request that fails
};

// Gives bytes 3, 10, 17 and so on, repeating every 256. The chunk offsets are not multiples of
// 256, so a chunk taken from the wrong offset doesn't match: offset 0 starts with 3, offset 1000
// with 91.
QByteArray GeneratedImage(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 7 + 3) & 0xFF);
    return image;
}

} // namespace

TEST(UsbDriver, TheBaseAnswersNothingUseful)
{
    struct PlainDriver : UsbDriver {
    } driver;
    char buffer[4];
    // A marker value: the failing base calls must leave the caller's count alone, as checked at
    // the end.
    int actual = 99;
    EXPECT_EQ(driver.VendorId(), 0);
    EXPECT_EQ(driver.ProductId(), 0);
    EXPECT_FALSE(driver.IsHighSpeed());
    EXPECT_TRUE(driver.DeviceName().isEmpty());
    EXPECT_EQ(driver.TransportKind(), 0);
    EXPECT_EQ(driver.CurrentFrameNumber(), -1);
    EXPECT_FALSE(driver.VendorRequestIn(1, 0, 0, buffer, 4, &actual));
    EXPECT_FALSE(driver.VendorRequestOut(1, 0, 0, buffer, 4));
    EXPECT_FALSE(driver.BulkRead(0x82, buffer, 4, &actual));
    EXPECT_FALSE(driver.BulkWrite(0x02, buffer, 4, &actual));
    EXPECT_FALSE(driver.ResetPipe(0x82));
    EXPECT_FALSE(driver.AbortPipe(0x82));
    EXPECT_FALSE(driver.SetPipeTimeout(0x82, 100));
    // The base is its own second interface, so a caller can use the result without a null check
    // unless a subclass decides otherwise.
    EXPECT_EQ(driver.SecondInterface(), &driver);
    EXPECT_EQ(driver.RequestProductId(), -1);
    EXPECT_EQ(actual, 99);
}

TEST(UsbDriver, RequestProductIdReadsTwoLittleEndianBytesOfRequest0xED)
{
    // Zero is a valid id, so -1 is the failure value. The low byte comes first: 01 04 gives
    // 0x0401. Two good bytes don't help when the request itself failed.
    const struct {
        const char* what;
        bool succeeds;
        QByteArray answer;
        int expected;
    } cases[] = {
        {"small id", true, QByteArray::fromHex("2000"), 32},
        {"high byte counts", true, QByteArray::fromHex("0104"), 0x0401},
        {"zero is an answer", true, QByteArray::fromHex("0000"), 0},
        {"one byte", true, QByteArray::fromHex("0b"), -1},
        {"no bytes", true, QByteArray(), -1},
        {"failed request", false, QByteArray::fromHex("0b00"), -1},
    };
    for (const auto& c : cases) {
        // A new driver for each case keeps the request count at exactly one.
        RecordingDriver driver;
        driver.inAnswer = c.answer;
        driver.inSucceeds = c.succeeds;
        EXPECT_EQ(driver.RequestProductId(), c.expected) << c.what;
        ASSERT_EQ(driver.requests.size(), 1) << c.what;
        const RecordingDriver::Request& r = driver.requests[0];
        EXPECT_TRUE(r.in);
        EXPECT_EQ(r.request, 0xED);
        EXPECT_EQ(r.value, 0);
        EXPECT_EQ(r.index, 0);
        EXPECT_EQ(r.length, 2);
    }
}

TEST(EzUsbLoader, AWorkingBoardGetsResetSixChunksAndRun)
{
    // 5168 bytes make five chunks of 1000 and one of 168. With the reset before and the release
    // after them, that is eight requests.
    const QByteArray image = GeneratedImage(5168);
    RecordingDriver driver;
    EXPECT_TRUE(EzUsb::LoadRamImage(driver, image));

    ASSERT_EQ(driver.requests.size(), 8);
    for (const RecordingDriver::Request& r : driver.requests) {
        EXPECT_FALSE(r.in);
        EXPECT_EQ(r.request, 0xA0);
        EXPECT_EQ(r.index, 0);
    }
    // The value field is the target address. Writing 1 here holds the CPU in reset while its
    // memory is filled; the last request writes 0 to the same address to let it run.
    EXPECT_EQ(driver.requests[0].value, 0x7F92);
    EXPECT_EQ(driver.requests[0].data, QByteArray::fromHex("01"));
    const int offsets[] = {0, 1000, 2000, 3000, 4000, 5000};
    for (int chunk = 0; chunk < 6; ++chunk) {
        // Shifted by one because request 0 is the reset.
        const RecordingDriver::Request& r = driver.requests[chunk + 1];
        EXPECT_EQ(r.value, offsets[chunk]);
        EXPECT_EQ(r.data, image.mid(offsets[chunk], chunk < 5 ? 1000 : 168)) << "chunk " << chunk;
    }
    EXPECT_EQ(driver.requests[7].value, 0x7F92);
    EXPECT_EQ(driver.requests[7].data, QByteArray::fromHex("00"));
}

TEST(EzUsbLoader, AFailedRequestEndsTheLoadWithTheCpuHeldInReset)
{
    // Request 1 is the reset, so the third chunk is request 4. A refused chunk ends the load at
    // once, while a refused release still counts as a success because the whole image was sent by
    // then.
    const struct {
        const char* what;
        int failingRequest;
        int requestsSent;
        bool result;
    } cases[] = {
        {"reset refused", 1, 1, false},
        {"third chunk refused", 4, 4, false},
        {"only the release refused", 8, 8, true},
    };
    for (const auto& c : cases) {
        RecordingDriver driver;
        driver.failingRequest = c.failingRequest;
        EXPECT_EQ(EzUsb::LoadRamImage(driver, GeneratedImage(5168)), c.result) << c.what;
        EXPECT_EQ(driver.requests.size(), c.requestsSent) << c.what;
        if (!c.result) {
            // The last request sent must not be the release, or the CPU would start on a
            // half-loaded image.
            EXPECT_NE(driver.requests.last().data, QByteArray::fromHex("00")) << c.what;
        }
    }
}

TEST(EzUsbLoader, WithoutAnImageNothingIsSent)
{
    // The image is shared by the whole process, so it is emptied first to make the test
    // independent of what ran before.
    ASSERT_TRUE(EzUsb::SetRamImage(QByteArray()));
    EXPECT_FALSE(EzUsb::HasRamImage());
    RecordingDriver driver;
    EXPECT_FALSE(driver.LoadRamImage());
    EXPECT_TRUE(driver.requests.isEmpty());

    // 0x10001 is one byte more than a 16-bit address can reach; the image is refused and none is
    // stored.
    EXPECT_FALSE(EzUsb::SetRamImage(GeneratedImage(0x10001)));
    EXPECT_FALSE(EzUsb::HasRamImage());

    ASSERT_TRUE(EzUsb::SetRamImage(GeneratedImage(1500)));
    EXPECT_TRUE(driver.LoadRamImage());
    EXPECT_EQ(driver.requests.size(), 4); // reset, 1000 + 500 bytes, run
    // Leaves no image behind for other tests.
    EXPECT_TRUE(EzUsb::SetRamImage(QByteArray()));
}
