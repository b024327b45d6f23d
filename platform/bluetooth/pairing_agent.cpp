// The pairing agent's answers.
#include "platform/bluetooth/pairing_agent.h"

namespace Platform {

// Chooses the agent's reply from the arguments alone, keeping no state, and builds the device path
// that requests are compared with. The answer starts out as Rejected, so an unknown method,
// another device or an unusable passkey is refused without a branch of its own.
AgentAnswer AnswerAgentCall(const QString& member, const QString& device, const QString& pairing,
                            const QString& passkey)
{
    AgentAnswer answer;
    // These two name no device, so they must be answered before the device check, which rejects an
    // empty path.
    if (member == QLatin1String("Release") || member == QLatin1String("Cancel")) {
        answer.kind = AgentAnswer::Empty;
        return answer;
    }
    if (device.isEmpty() || device != pairing)
        return answer;
    if (member == QLatin1String("RequestPinCode")) {
        answer.kind = AgentAnswer::Text;
        answer.text = passkey;
    } else if (member == QLatin1String("RequestPasskey")) {
        bool numeric = false;
        // Letters or an empty passkey fail to parse and stay rejected. Leading zeros are dropped:
        // "000042" is sent as 42.
        const uint value = passkey.toUInt(&numeric);
        // A passkey is at most six digits.
        if (numeric && value <= 999999) {
            answer.kind = AgentAnswer::Number;
            answer.number = value;
        }
    } else if (member == QLatin1String("DisplayPinCode") ||
               member == QLatin1String("DisplayPasskey") ||
               member == QLatin1String("RequestConfirmation") ||
               member == QLatin1String("RequestAuthorization") ||
               member == QLatin1String("AuthorizeService")) {
        answer.kind = AgentAnswer::Empty;
    }
    return answer;
}

QString BlueZDevicePath(const QString& adapterPath, const QString& address)
{
    QString suffix = address.toUpper();
    suffix.replace(QLatin1Char(':'), QLatin1Char('_'));
    return adapterPath + QStringLiteral("/dev_") + suffix;
}

} // namespace Platform
