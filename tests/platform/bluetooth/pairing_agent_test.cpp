// The pairing agent answers BlueZ for the device being paired only, and the system host offers
// no adapter to simulated runs.
#include "platform/bluetooth/bluetooth_host.h"
#include "platform/bluetooth/pairing_agent.h"

#include <gtest/gtest.h>

namespace {

using Platform::AgentAnswer;
using Platform::AnswerAgentCall;

const QString Pairing = QStringLiteral("/org/bluez/hci0/dev_00_11_22_33_44_55");
const QString Other = QStringLiteral("/org/bluez/hci0/dev_66_77_88_99_AA_BB");

TEST(PairingAgent, AnswersThePinAndPasskeyOfTheDeviceBeingPaired)
{
    // The second argument is the device that the call is about, the third the device being paired;
    // a device request is answered only when the two match.
    const AgentAnswer pin = AnswerAgentCall("RequestPinCode", Pairing, Pairing, "9783");
    EXPECT_EQ(pin.kind, AgentAnswer::Text);
    EXPECT_EQ(pin.text, "9783");

    const AgentAnswer passkey = AnswerAgentCall("RequestPasskey", Pairing, Pairing, "9783");
    EXPECT_EQ(passkey.kind, AgentAnswer::Number);
    // The same passkey text comes back as a number here, since BlueZ takes a PIN code as a string
    // and a passkey as an unsigned integer.
    EXPECT_EQ(passkey.number, 9783u);

    // These calls expect no value back, so an empty reply is the consent.
    for (const char* member : {"RequestConfirmation", "RequestAuthorization", "AuthorizeService",
                               "DisplayPinCode", "DisplayPasskey"}) {
        SCOPED_TRACE(member);
        EXPECT_EQ(AnswerAgentCall(member, Pairing, Pairing, "9783").kind, AgentAnswer::Empty);
    }
    // BlueZ sends Release and Cancel without a device, so the empty path must not count as a
    // foreign one.
    EXPECT_EQ(AnswerAgentCall("Release", QString(), Pairing, "9783").kind, AgentAnswer::Empty);
    EXPECT_EQ(AnswerAgentCall("Cancel", QString(), Pairing, "9783").kind, AgentAnswer::Empty);
}

TEST(PairingAgent, RejectsOtherDevicesUnknownCallsAndPasskeysThatAreNoNumber)
{
    EXPECT_EQ(AnswerAgentCall("RequestPinCode", Other, Pairing, "9783").kind,
              AgentAnswer::Rejected);
    EXPECT_EQ(AnswerAgentCall("RequestConfirmation", Other, Pairing, "9783").kind,
              AgentAnswer::Rejected);
    EXPECT_EQ(AnswerAgentCall("Unheard", Pairing, Pairing, "9783").kind, AgentAnswer::Rejected);
    EXPECT_EQ(AnswerAgentCall("RequestPasskey", Pairing, Pairing, "abcd").kind,
              AgentAnswer::Rejected);
    // Seven digits: a number, but above 999999, the largest passkey Bluetooth allows.
    EXPECT_EQ(AnswerAgentCall("RequestPasskey", Pairing, Pairing, "1234567").kind,
              AgentAnswer::Rejected);
    // A PIN is text: any passkey goes.
    EXPECT_EQ(AnswerAgentCall("RequestPinCode", Pairing, Pairing, "abcd").text, "abcd");
}

TEST(PairingAgent, DevicePathsFollowBlueZ)
{
    // Colons become underscores and hex digits upper case: the final 5a turns into 5A.
    EXPECT_EQ(Platform::BlueZDevicePath("/org/bluez/hci0", "00:11:22:33:44:5a"),
              "/org/bluez/hci0/dev_00_11_22_33_44_5A");
}

TEST(SystemBluetoothHost, SimulatedRunsSeeNoAdapter)
{
    // Kept apart from the value, because qgetenv returns an empty array both for an unset variable
    // and for an empty one.
    const bool wasSet = qEnvironmentVariableIsSet("LUMETRA_SIMULATED_DEVICES");
    const QByteArray previous = qgetenv("LUMETRA_SIMULATED_DEVICES");
    // The host is shared by the whole process, so the one installed before is held here and put
    // back at the end. The checks in between are EXPECTs; a failing ASSERT would leave the test
    // before the host and the variable are restored.
    const std::shared_ptr<Platform::IBluetoothHost> before = Platform::BluetoothHost();
    qputenv("LUMETRA_SIMULATED_DEVICES", "ble-sensor");
    Platform::InstallSystemBluetoothHost();
    const std::shared_ptr<Platform::IBluetoothHost> host = Platform::BluetoothHost();
    EXPECT_TRUE(host->Adapters().empty());
    EXPECT_TRUE(host->Devices("00:11:22:33:44:55", true).empty());
    // Starts at 0 so that the check below proves that ConnectSerial reported an error of its own.
    int error = 0;
    EXPECT_EQ(host->ConnectSerial("00:11:22:33:44:55", "00:11:22:33:44:66", &error), nullptr);
    EXPECT_NE(error, 0);
    if (wasSet)
        qputenv("LUMETRA_SIMULATED_DEVICES", previous);
    else
        qunsetenv("LUMETRA_SIMULATED_DEVICES");
    Platform::SetBluetoothHost(before);
}

} // namespace
