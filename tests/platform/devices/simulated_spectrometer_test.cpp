// The simulated spectrometer on the raw USB handle: registration under the model names and
// the environment variable, identities, the calibration block, packet checking and the fault
// script's effect on single transfers.
#include "platform/devices/simulated_spectrometer.h"

#include <QByteArray>
#include <cstring>
#include <gtest/gtest.h>

using namespace Platform;

namespace {

struct Identity {
    const char* name;
    quint16 vendorId;
    quint16 productId;
    int pixels;
};

const Identity Identities[] = {
    {"USB650", 0x2457, 0x1014, 2048},  {"USB2000", 0x2457, 0x1002, 2048},
    {"HR4000", 0x2457, 0x1012, 3840},  {"USB2000+", 0x2457, 0x101E, 2048},
    {"USB4000", 0x2457, 0x1022, 3840}, {"Amadeus", 0x2457, 0x1030, 2048},
    {"Varnic", 0x0945, 0x0020, 3694},  {"Brolight", 0x8866, 0x8866, 2048},
};

class RawSpectrometer {
public:
    explicit RawSpectrometer(std::shared_ptr<SimulatedSpectrometer> model)
        : sim(std::move(model)), host(std::make_shared<SimulatedUsbHost>())
    {
        handle = host->Open(host->Plug(sim));
    }

    QByteArray In(quint8 request, quint16 value, quint16 index, int length, bool* ok = nullptr)
    {
        QByteArray data(length, '\0');
        int actual = 0;
        const bool done =
            handle->ControlTransfer(0xC0, request, value, index, data.data(), length, &actual, 200);
        if (ok)
            *ok = done;
        return done ? data.left(actual) : QByteArray();
    }

    bool Out(quint8 request, quint16 value, quint16 index)
    {
        return handle->ControlTransfer(0x40, request, value, index, nullptr, 0, nullptr, 200);
    }

    bool Write(quint8 endpoint, const QByteArray& bytes)
    {
        QByteArray copy = bytes;
        int actual = 0;
        return handle->BulkTransfer(endpoint, copy.data(), copy.size(), &actual, 200) &&
               actual == bytes.size();
    }

    QByteArray Read(quint8 endpoint, int length, bool* ok = nullptr, unsigned timeoutMs = 200)
    {
        QByteArray data(length, '\0');
        int actual = 0;
        const bool done = handle->BulkTransfer(endpoint, data.data(), length, &actual, timeoutMs);
        if (ok)
            *ok = done;
        return done ? data.left(actual) : QByteArray();
    }

    std::shared_ptr<SimulatedSpectrometer> sim;
    std::shared_ptr<SimulatedUsbHost> host;
    std::unique_ptr<IUsbDeviceHandle> handle;
};

quint32 Word32(const QByteArray& bytes, int offset)
{
    quint32 value = 0;
    std::memcpy(&value, bytes.constData() + offset, 4);
    return value;
}

quint16 Crc(const QByteArray& bytes)
{
    quint16 crc = 0xFFFF;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray Framed(quint8 code, const QByteArray& payload)
{
    QByteArray packet;
    const int total = payload.size() + 8;
    packet.append(char(0xAA)).append('\0').append(char(total >> 8)).append(char(total & 0xFF));
    packet.append(char(code)).append(payload);
    const quint16 crc = Crc(packet);
    packet.append(char(crc & 0xFF)).append(char(crc >> 8)).append(char(0x7E));
    return packet;
}

} // namespace

TEST(SimulatedSpectrometer, EveryModelIsRegisteredUnderItsNameAndTheMakersAsSpectrometer)
{
    RegisterSimulatedSpectrometers();
    QStringList names;
    for (const Identity& identity : Identities)
        names.append(QString::fromLatin1(identity.name));
    names.append(QStringLiteral("spectrometer"));
    const std::vector<UsbDeviceInfo> devices = CreateSimulatedUsbHost(names)->Devices();
    ASSERT_EQ(devices.size(), std::size(Identities) + 1);
    for (std::size_t i = 0; i < std::size(Identities); ++i) {
        EXPECT_EQ(devices[i].vendorId, Identities[i].vendorId) << Identities[i].name;
        EXPECT_EQ(devices[i].productId, Identities[i].productId) << Identities[i].name;
    }
    EXPECT_EQ(devices.back().vendorId, 0x0945);
    EXPECT_EQ(devices.back().productId, 0x0020);

    const QByteArray saved = qgetenv(SimulatedDevicesVariable);
    qputenv(SimulatedDevicesVariable, "spectrometer, USB4000");
    const std::shared_ptr<SimulatedUsbHost> host = CreateSimulatedUsbHostFromEnvironment();
    if (saved.isNull())
        qunsetenv(SimulatedDevicesVariable);
    else
        qputenv(SimulatedDevicesVariable, saved);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->Devices().size(), 2u);
    EXPECT_EQ(host->Devices()[1].productId, 0x1022);
}

TEST(SimulatedSpectrometer, TheDefaultInstrumentLooksAtAHydrogenLampAndTheNamedModelsStayDark)
{
    const std::shared_ptr<SimulatedSpectrometer> standard = MakeDefaultSimulatedSpectrometer();
    EXPECT_EQ(standard->ModelName(),
              SimulatedSpectrometer::NameOf(SimulatedSpectrometer::Model::Varnic));
    EXPECT_EQ(standard->GetEmissionLamp(), EmissionLamp::Hydrogen);
    SimulatedSpectrometer named(SimulatedSpectrometer::Model::Varnic);
    EXPECT_EQ(named.GetEmissionLamp(), EmissionLamp::None);
}

TEST(SimulatedSpectrometer, ModelsKnowTheirNamesPixelsAndSpeed)
{
    for (const Identity& identity : Identities) {
        SimulatedSpectrometer::Model model;
        ASSERT_TRUE(
            SimulatedSpectrometer::ModelFromName(QString::fromLatin1(identity.name), model));
        SimulatedSpectrometer sim(model);
        EXPECT_EQ(sim.ModelName(), QString::fromLatin1(identity.name));
        EXPECT_EQ(sim.PixelCount(), identity.pixels);
        EXPECT_EQ(int(sim.Wavelengths().size()), identity.pixels);
        const bool oldest = identity.productId == 0x1014 || identity.productId == 0x1002;
        EXPECT_EQ(sim.Speed(), oldest ? UsbSpeed::Full : UsbSpeed::High) << identity.name;
    }
    SimulatedSpectrometer::Model model;
    EXPECT_FALSE(SimulatedSpectrometer::ModelFromName(QStringLiteral("USB9000"), model));
}

TEST(SimulatedSpectrometer, ParameterBlockCarriesSignatureTypeAndCoefficients)
{
    RawSpectrometer raw(
        std::make_shared<SimulatedSpectrometer>(SimulatedSpectrometer::Model::Varnic));
    const std::vector<double> coefficients = {341.5, 0.19, -3.5e-06, 2.5e-10, 1e-14};
    raw.sim->SetWavelengthCoefficients(coefficients);
    const QByteArray block = raw.In(5, 0, 0xA500, 256);
    ASSERT_EQ(block.size(), 256);
    EXPECT_EQ(Word32(block, 0), 0x0CA1DA4Au);
    EXPECT_EQ(quint8(block[4]) | quint8(block[5]) << 8, 3);
    EXPECT_EQ(quint8(block[6]) | quint8(block[7]) << 8, 40);
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        double value = 0.0;
        std::memcpy(&value, block.constData() + 8 + 8 * i, 8);
        EXPECT_EQ(value, coefficients[i]) << i;
    }
    // A host may ask for less than the block.
    EXPECT_EQ(raw.In(5, 0, 0xA500, 8), block.left(8));

    raw.sim->SetBadCalibrationSignature(true);
    EXPECT_NE(Word32(raw.In(5, 0, 0xA500, 256), 0), 0x0CA1DA4Au);
}

TEST(SimulatedSpectrometer, BulkModelsAnswerOnlyWellFormedCommandsOnTheirCommandPipe)
{
    RawSpectrometer raw(
        std::make_shared<SimulatedSpectrometer>(SimulatedSpectrometer::Model::USB2000));
    // Wrong pipe, unknown command, integration time of the wrong size.
    EXPECT_FALSE(raw.Write(0x01, QByteArray::fromHex("fe")));
    EXPECT_FALSE(raw.Write(0x02, QByteArray::fromHex("77")));
    EXPECT_FALSE(raw.Write(0x02, QByteArray::fromHex("02a0860100")));
    EXPECT_TRUE(raw.Write(0x02, QByteArray::fromHex("021900")));
    EXPECT_EQ(raw.sim->IntegrationTimeUs(), 25000);
    // The status of this model is in milliseconds.
    ASSERT_TRUE(raw.Write(0x02, QByteArray::fromHex("fe")));
    const QByteArray status = raw.Read(0x87, 16);
    ASSERT_EQ(status.size(), 16);
    EXPECT_EQ(quint8(status[2]) | quint8(status[3]) << 8, 25);
    // Nothing more was asked for: a read waits until its time-out.
    bool ok = true;
    raw.Read(0x87, 16, &ok, 20);
    EXPECT_FALSE(ok);
    // Vendor requests are not its language.
    EXPECT_FALSE(raw.Out(1, 0, 0));
}

TEST(SimulatedSpectrometer, BrolightDropsPacketsThatAreNotFramedCorrectly)
{
    RawSpectrometer raw(
        std::make_shared<SimulatedSpectrometer>(SimulatedSpectrometer::Model::Brolight));
    QByteArray badCrc = Framed(0x01, QByteArray());
    badCrc[5] = char(badCrc[5] ^ 0x01);
    QByteArray badLength = Framed(0x01, QByteArray());
    badLength[3] = 9;
    QByteArray badEnd = Framed(0x01, QByteArray());
    badEnd[7] = 0x7F;
    for (const QByteArray& packet : {badCrc, badLength, badEnd, QByteArray::fromHex("aa00")}) {
        ASSERT_TRUE(raw.Write(0x03, packet));
        bool ok = true;
        raw.Read(0x81, 4352, &ok, 20);
        EXPECT_FALSE(ok) << packet.toHex().toStdString();
    }
    ASSERT_TRUE(raw.Write(0x03, Framed(0x01, QByteArray())));
    const QByteArray answer = raw.Read(0x81, 4352);
    ASSERT_EQ(answer.size(), 72);
    EXPECT_EQ(answer.left(5), QByteArray::fromHex("aa00004801"));
    EXPECT_EQ(Crc(answer.left(69)), quint8(answer[69]) | quint8(answer[70]) << 8);
    EXPECT_TRUE(answer.mid(5, 64).contains("SN:BL2048A0113\r"));
}

TEST(SimulatedSpectrometer, FaultScriptAppliesToOneRequestEachInOrder)
{
    RawSpectrometer raw(
        std::make_shared<SimulatedSpectrometer>(SimulatedSpectrometer::Model::Varnic));
    raw.sim->FailNextRequest();
    raw.sim->ShortenNextAnswer(5);
    raw.sim->SilenceNextRequest();
    bool ok = true;
    raw.In(8, 0, 0, 64, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(raw.In(8, 0, 0, 64), QByteArray("SV1A0"));
    raw.In(8, 0, 0, 64, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(raw.In(8, 0, 0, 64).left(9), QByteArray("SV1A0457\0", 9));
    EXPECT_EQ(raw.sim->RequestCount(8), 4);
}
