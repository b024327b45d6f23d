// The real serial implementation over a pseudo-terminal pair: settings, bytes both ways, timed
// reads and a device that vanishes.
#include "platform/serial/serial_host.h"
#include "tests/support/serial/pty_pair.h"

#include <gtest/gtest.h>

using Platform::CreateQtSerialHost;
using Platform::ISerialLine;
using TestSupport::PtyPair;

namespace {

class QtSerialLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pty.IsValid());
        m_line = CreateQtSerialHost()->Open(m_pty.PortName());
        ASSERT_NE(m_line, nullptr);
    }

    // Reads until count bytes came or a generous deadline passed.
    QByteArray ReadAll(int count)
    {
        QByteArray got;
        for (int turn = 0; turn < 50 && got.size() < count; ++turn) {
            char buffer[64];
            const int n = m_line->Read(buffer, sizeof buffer, 100);
            if (n < 0)
                break;
            got.append(buffer, n);
        }
        return got;
    }

    PtyPair m_pty;
    std::unique_ptr<ISerialLine> m_line;
};

TEST_F(QtSerialLineTest, CarriesBytesBothWaysAfterConfiguring)
{
    Platform::SerialLineSettings settings;
    settings.baud = 19200;
    ASSERT_TRUE(m_line->Configure(settings));

    EXPECT_EQ(m_line->Write("ping", 4, 1000), 4);
    EXPECT_EQ(m_pty.Receive(4, 2000), QByteArray("ping"));

    m_pty.Send("pong!");
    EXPECT_EQ(ReadAll(5), QByteArray("pong!"));
}

TEST_F(QtSerialLineTest, TimedReadWithNothingSentGivesZero)
{
    char buffer[8];
    EXPECT_EQ(m_line->Read(buffer, sizeof buffer, 20), 0);
    EXPECT_EQ(m_line->Read(buffer, sizeof buffer, 0), 0);
}

TEST_F(QtSerialLineTest, SecondOpenOfTheSamePortIsRefused)
{
    EXPECT_EQ(CreateQtSerialHost()->Open(m_pty.PortName()), nullptr);
}

TEST_F(QtSerialLineTest, ReadFailsWithAnErrorWhenTheDeviceVanishes)
{
    m_pty.CloseController();
    char buffer[8];
    int result = 0;
    for (int turn = 0; turn < 20 && result == 0; ++turn)
        result = m_line->Read(buffer, sizeof buffer, 100);
    EXPECT_EQ(result, -1);
    EXPECT_NE(m_line->LastError(), 0);
}

TEST(QtSerialHost, MissingPortDoesNotOpen)
{
    EXPECT_EQ(CreateQtSerialHost()->Open(QStringLiteral("/dev/lumetra-no-such-port")), nullptr);
}

} // namespace

namespace {

TEST(SystemSerialHost, SimulatedRunsSeeNoRealPort)
{
    TestSupport::PtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    const QByteArray previous = qgetenv("LUMETRA_SIMULATED_DEVICES");
    const bool wasSet = qEnvironmentVariableIsSet("LUMETRA_SIMULATED_DEVICES");
    const std::shared_ptr<Platform::ISerialHost> before = Platform::SerialHost();

    qputenv("LUMETRA_SIMULATED_DEVICES", "spectrometer");
    Platform::InstallSystemSerialHost();
    EXPECT_TRUE(Platform::SerialHost()->Ports().empty());
    EXPECT_EQ(Platform::SerialHost()->Open(pty.PortName()), nullptr);

    qunsetenv("LUMETRA_SIMULATED_DEVICES");
    Platform::InstallSystemSerialHost();
    EXPECT_NE(Platform::SerialHost()->Open(pty.PortName()), nullptr);

    if (wasSet)
        qputenv("LUMETRA_SIMULATED_DEVICES", previous);
    Platform::SetSerialHost(before);
}

} // namespace
