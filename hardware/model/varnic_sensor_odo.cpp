// The commands only the optical dissolved-oxygen sensors take: the sensing cap's coefficients
// and the small request/response exchange of their calibration commands.
#include "hardware/model/odo_protocol.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_sensor.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kOdoSensorA = 236;
constexpr int kOdoSensorB = 267;
constexpr int kOdoResponseHeaderSize = 3;
constexpr quint16 kAnyCommandAccepted = 1;

void LogOdo(const QString& line)
{
    qDebug().noquote() << line;
}

} // namespace

bool VarnicSensor::WriteCapCoefficients(const QByteArray& text, int& status)
{
    if (m_id != kOdoSensorA && m_id != kOdoSensorB) {
        LogOdo(QStringLiteral("Not an ODO-type sensor"));
        status = OdoProtocol::StatusNotOdoSensor;
        return false;
    }
    std::array<quint8, OdoProtocol::CapRecordSize> record{};
    QString error;
    status = OdoProtocol::BuildCapRecord(text, record, error);
    if (status != OdoProtocol::StatusOk) {
        LogOdo(error);
        return false;
    }
    if (!m_interface || m_channels.isEmpty() || !m_channels.first()) {
        LogOdo(QStringLiteral("No interface found to set ODO cap coefficients."));
        status = OdoProtocol::StatusNotSent;
        return false;
    }
    const int channelId = m_channels.first()->GetId();
    const quint8 command = OdoProtocol::CapCoefficientsCommand;
    if (!m_interface->WriteSensorData(channelId, 1, &command) ||
        !m_interface->WriteSensorData(channelId, int(record.size()), record.data())) {
        LogOdo(QStringLiteral("Failed to send cap coefficient"));
        status = OdoProtocol::StatusNotSent;
        return false;
    }
    status = OdoProtocol::StatusOk;
    return true;
}

bool VarnicSensor::ExecuteODOWriteCmd(quint16 code, quint8* data, int length, int* outLength)
{
    if (!m_interface || m_channels.isEmpty() || !m_channels.first()) {
        LogOdo(QStringLiteral("ExecuteODOWriteCmd: No interface detected"));
        return false;
    }
    if (length > OdoProtocol::MaxCommandData) {
        LogOdo(QString::asprintf("ExecuteODOWriteCmd: Request data length is too large: %d",
                                 length));
        return false;
    }
    const int channelId = m_channels.first()->GetId();
    const bool sendsData = !outLength;
    const quint8 header[4] = {OdoProtocol::RequestMarker, quint8(sendsData ? length : 0),
                              quint8(code & 0xFF), quint8(code >> 8)};
    if (!m_interface->WriteSensorData(channelId, int(sizeof header), header)) {
        LogOdo(QStringLiteral("ExecuteODOWriteCmd: Failed to write command"));
        return false;
    }
    if (data && length > 0 && sendsData && !m_interface->WriteSensorData(channelId, length, data)) {
        LogOdo(QStringLiteral("ExecuteODOWriteCmd: Failed to write data"));
        return false;
    }
    quint8 response[OdoProtocol::MaxCommandData] = {};
    if (!m_interface->ReadSensorData(channelId, kOdoResponseHeaderSize, response)) {
        LogOdo(QStringLiteral("ExecuteODOWriteCmd: Failed to read response header"));
        return false;
    }
    const int responseLength = response[0];
    const quint16 responseCode = quint16(response[1] + 256 * response[2]);
    if (responseLength > OdoProtocol::MaxCommandData) {
        LogOdo(QString::asprintf("ExecuteODOWriteCmd: Response data length is too large: %d",
                                 responseLength));
        return false;
    }
    if (responseLength > 0 && !m_interface->ReadSensorData(channelId, responseLength, response)) {
        LogOdo(QStringLiteral("ExecuteODOWriteCmd: Failed to read response data"));
        return false;
    }
    if (responseCode != kAnyCommandAccepted && responseCode != code) {
        LogOdo(QString::asprintf("ExecuteODOWriteCmd: Invalid response code: 0x%x", responseCode));
        return false;
    }
    if (outLength && data) {
        const int copied = std::max(0, std::min(length, responseLength));
        std::memcpy(data, response, std::size_t(copied));
        *outLength = copied;
    }
    return true;
}
