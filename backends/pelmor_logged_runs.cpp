// The download of the runs a handheld datalogger logged on its own: the sensors named by its
// datasheet files, the program's agreement, then each log file replayed into the hardware model
// as a run framed by the root's start and end events.
#include "backends/pelmor_device.h"
#include "backends/pelmor_interface.h"
#include "backends/trovix_log.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/root/varnic_hardware.h"

#include <QDate>
#include <QDebug>
#include <QTime>
#include <QtEndian>

#include <algorithm>

namespace {

// One sensor id stands for a family of temperature probes in the log.
bool TrovixIdMatches(int logged, int candidate)
{
    if (logged == candidate)
        return true;
    return logged == 22128 &&
           ((candidate >= 21001 && candidate <= 21010) || (candidate >= 21030 && candidate <= 21035));
}

// A harvest of the handheld's logs asks through the sensors on its ports: one of those is the
// sensor the logged points belong to, ahead of an unconnected one or a new one.
VarnicSensor* TrovixFindOrCreate(VarnicHardware& root, const QList<VarnicInterfaceChannel*>& ports,
                                 int id)
{
    for (VarnicInterfaceChannel* port : ports) {
        VarnicSensor* sensor = port ? port->GetSensor() : nullptr;
        if (sensor && TrovixIdMatches(id, sensor->GetId()))
            return sensor;
    }
    for (Kestrom::ISensor* candidate : root.GetUnconnectedSensors()) {
        if (candidate && TrovixIdMatches(id, candidate->GetId()))
            return dynamic_cast<VarnicSensor*>(candidate);
    }
    return dynamic_cast<VarnicSensor*>(root.AddSensorById(id));
}

QDateTime TrovixLocalTime(double secondsSince2000)
{
    const QDateTime base(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
    return base.addMSecs(qint64(secondsSince2000 * 1000.0));
}

// Replays one log file into the sensors of the download list.
class TrovixReplay : public TrovixLog::Sink {
public:
    TrovixReplay(VarnicHardware& root, const QList<VarnicSensor*>& sensors, quint8 option)
        : m_root(root), m_sensors(sensors), m_option(option)
    {
    }

    void RunNamed(const QString&) override {}

    void RunStarted(double startSeconds, double endSeconds) override
    {
        Kestrom::StartLoggedDataRunArgs args;
        args.RunStart = TrovixLocalTime(startSeconds);
        args.RunEnd = TrovixLocalTime(endSeconds);
        args.Option = m_option;
        m_root.StartLoggedDataRun.Raise(m_root, args);
    }

    void SensorSelected(int sensorId) override
    {
        m_current = nullptr;
        for (VarnicSensor* sensor : m_sensors) {
            if (sensor && TrovixIdMatches(sensorId, sensor->GetId())) {
                m_current = sensor;
                break;
            }
        }
    }

    void Point(int measurementId, double time, double value) override
    {
        VarnicMeasurement* measurement =
            m_current ? m_current->FindMeasurementById(measurementId) : nullptr;
        if (!measurement)
            return;
        const Kestrom::DataPoint point{time, value};
        measurement->RaiseNewData(&point, 1);
    }

    void CoefficientsRead(int measurementId, const double* values, int count) override
    {
        VarnicMeasurement* measurement =
            m_current ? m_current->FindMeasurementById(measurementId) : nullptr;
        VarnicMeasurementMacro* macro = measurement ? measurement->GetMacro() : nullptr;
        if (!macro)
            return;
        for (int i = 0; i < count && i < VarnicMeasurementMacro::MaxParams; ++i)
            macro->params[size_t(i)] = values[i];
    }

    void RawSamples(const quint8* bytes, int count, double period) override
    {
        if (!m_current)
            return;
        if (period > 0.0)
            m_current->SetPeriod(period);
        const int id = m_current->GetId();
        if (id == 1128 || id == 1129)
            return;
        m_current->ProcessRawData(bytes, count, false);
    }

private:
    VarnicHardware& m_root;
    QList<VarnicSensor*> m_sensors;
    quint8 m_option;
    VarnicSensor* m_current = nullptr;
};

} // namespace

bool PelmorInterface::RetrieveLoggedTrovixData()
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    PelmorDevice* device = GetDevice();
    if (!root || !device)
        return false;

    quint16 counts[2] = {};
    int actual = 0;
    if (!device->ReadLogDirectory(counts, 2, &actual) || actual < 2 || counts[0] == 0 ||
        counts[1] == 0)
        return false;

    QList<VarnicSensor*> sensors;
    for (int i = 0; i < counts[0]; ++i) {
        const quint16 file = TrovixLog::DatasheetFileId(i);
        if (!device->SetLogFilePosition(file, 0)) {
            qDebug().noquote() << QString::asprintf(
                "RetrieveLoggedTrovixData: failed to set file position for datasheet file %d", i);
            continue;
        }
        quint8 id[2] = {};
        int read = 0;
        if (!device->ReadLogFile(file, id, 2, &read) || read != 2) {
            qDebug().noquote() << QString::asprintf(
                "RetrieveLoggedTrovixData: Failed to read sensor ID from datasheet file %d", i);
            continue;
        }
        const int sensorId = qFromLittleEndian<quint16>(id);
        if (sensorId == 0)
            continue;
        VarnicSensor* sensor = TrovixFindOrCreate(*root, Channels(), sensorId);
        if (sensor && !sensors.contains(sensor))
            sensors.append(sensor);
    }
    if (sensors.isEmpty()) {
        qDebug().noquote() << "RetrieveLoggedTrovixData: No valid sensors were found";
        return false;
    }

    Kestrom::DownloadLoggedDataQueryArgs query;
    root->DownloadLoggedDataQuery.Raise(*root, query);
    if (!query.Download)
        return false;

    for (int j = 0; j < counts[1]; ++j) {
        const quint16 file = TrovixLog::LogFileId(j);
        quint32 size = 0;
        if (!device->GetLogFileSize(file, size) || size > TrovixLog::MaxLogFileBytes) {
            qDebug().noquote() << "RetrieveLoggedTrovixData: Failed to get log file size";
            continue;
        }
        if (!device->SetLogFilePosition(file, 0)) {
            qDebug().noquote() << "RetrieveLoggedTrovixData: Failed to set log file position";
            continue;
        }
        QByteArray data(int(size), '\0');
        bool whole = true;
        for (int offset = 0; offset < int(size) && whole;) {
            const int piece = std::min(TrovixLog::PieceBytes, int(size) - offset);
            int read = 0;
            whole = device->ReadLogFile(file, data.data() + offset, piece, &read) && read == piece;
            offset += piece;
        }
        if (!whole) {
            qDebug().noquote() << "RetrieveLoggedTrovixData: Failed to read log file data";
            continue;
        }
        if (data.isEmpty())
            continue;
        TrovixReplay replay(*root, sensors, query.Option);
        const TrovixLog::DecodeResult decoded = TrovixLog::Decode(data, replay);
        Kestrom::EndLoggedDataRunArgs end;
        end.RunName = decoded.runName;
        root->EndLoggedDataRun.Raise(*root, end);
    }
    return true;
}

bool PelmorInterface::ExportLogData(bool)
{
    // Only the handheld keeps runs of its own; its download is the export.
    return GetProductId() == 3 && RetrieveLoggedTrovixData();
}
