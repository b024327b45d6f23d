// The simulated serial instruments as the program meets them: named by the environment's model
// list they appear as ports with their adapters' USB ids, and a balance answers only what
// reaches it at its adapter's line settings.
#include "platform/devices/simulated_balance.h"
#include "platform/serial/serial_pipe.h"

#include <QMap>

#include <gtest/gtest.h>

using Platform::SimulatedBalance;

namespace {

// Reads what the line has within a short wait; the balance answers inside the write.
QByteArray ReadReply(Platform::ISerialLine& line)
{
    char buffer[64] = {};
    const int count = line.Read(buffer, int(sizeof buffer), 0);
    return count > 0 ? QByteArray(buffer, count) : QByteArray();
}

TEST(SimulatedSerialModels, NamedBalancesAppearOnTheirAdaptersPorts)
{
    Platform::RegisterSimulatedBalances();
    EXPECT_TRUE(Platform::IsSimulatedSerialModel(QStringLiteral("balance")));
    EXPECT_FALSE(Platform::IsSimulatedSerialModel(QStringLiteral("spectrometer")));
    const auto host = Platform::CreateSimulatedSerialHost({QStringLiteral("spectrometer"),
                                                           QStringLiteral("balance"),
                                                           QStringLiteral(" balance-6001")});
    const std::vector<Platform::SerialPortInfo> ports = host->Ports();
    ASSERT_EQ(ports.size(), 2u);
    QMap<QString, quint16> products;
    for (const Platform::SerialPortInfo& port : ports) {
        EXPECT_TRUE(port.hasUsbIds);
        EXPECT_EQ(port.vendorId, SimulatedBalance::FtdiVendorId);
        products[port.name] = port.productId;
    }
    EXPECT_EQ(products.value(QStringLiteral("sim-balance")), 0x6015);
    EXPECT_EQ(products.value(QStringLiteral("sim-balance-6001")), 0x6001);
}

TEST(SimulatedSerialModels, ABalanceAnswersOnlyAtItsAdaptersLineSettings)
{
    struct Case {
        SimulatedBalance::Adapter adapter;
        Platform::SerialLineSettings own;
        Platform::SerialLineSettings other;
        const char* request;
    };
    const Case cases[] = {
        {SimulatedBalance::Adapter::Pid6015,
         {9600, Platform::SerialParity::None, 8, 1},
         {2400, Platform::SerialParity::None, 7, 2},
         "P\r\n"},
        {SimulatedBalance::Adapter::Pid6001,
         {2400, Platform::SerialParity::None, 7, 2},
         {9600, Platform::SerialParity::None, 8, 1},
         "P\r"},
    };
    for (const Case& c : cases) {
        const auto balance = SimulatedBalance::Create(c.adapter);
        std::unique_ptr<Platform::ISerialLine> line = balance->Peer()->Open();
        ASSERT_NE(line, nullptr);

        ASSERT_TRUE(line->Configure(c.other));
        ASSERT_EQ(line->Write(c.request, int(qstrlen(c.request)), 100), int(qstrlen(c.request)));
        EXPECT_EQ(ReadReply(*line), QByteArray());
        EXPECT_EQ(balance->LostBytes(), int(qstrlen(c.request)));

        ASSERT_TRUE(line->Configure(c.own));
        line->Write(c.request, int(qstrlen(c.request)), 100);
        EXPECT_EQ(ReadReply(*line), "  100.0000 g\r\n");
        EXPECT_EQ(balance->Responder().Lines(), QStringList{QStringLiteral("P")});
    }
}

TEST(SimulatedSerialModels, TheFaultScriptSilencesAndGarblesReplies)
{
    const auto balance = SimulatedBalance::Create(SimulatedBalance::Adapter::Pid6015);
    std::unique_ptr<Platform::ISerialLine> line = balance->Peer()->Open();
    ASSERT_TRUE(line->Configure({9600, Platform::SerialParity::None, 8, 1}));
    balance->Responder().SetUnit(QStringLiteral("lb"));
    balance->Responder().SilenceNextRequests(1);
    balance->Responder().GarbleNextReplies(1);
    const QByteArray request("P\r\n");
    const QByteArray replies[] = {QByteArray(), "0.2216lb\r\n", "    0.2227 lb\r\n"};
    for (const QByteArray& expected : replies) {
        line->Write(request.constData(), int(request.size()), 100);
        EXPECT_EQ(ReadReply(*line), expected);
    }

    balance->PullPort();
    char buffer[8];
    EXPECT_EQ(line->Read(buffer, int(sizeof buffer), 0), -1);
}

} // namespace
