// The record format of the runs a handheld datalogger logs on its own: a sequence of tagged
// records (run name, times, sensor selection, sample period, points, coefficients and raw sample
// blocks) that the decoder hands, in order, to a sink.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace TrovixLog {

// Log files larger than this are not read; they are read in pieces of at most PieceBytes.
constexpr quint32 MaxLogFileBytes = 131072;
constexpr int PieceBytes = 4096;
// The end time of a run lies at most this many seconds after its start.
constexpr double MaxRunSeconds = 1000000.0;
constexpr int MaxCoefficients = 16;

enum RecordType : quint16 {
    RunName = 1,
    Time = 2,
    SelectSensor = 3,
    SamplePeriod = 4,
    Points = 5,
    Coefficients6 = 6,
    Coefficients7 = 7,
    Coefficients8 = 8,
    Ignored9 = 9,
    RawSamples = 0x8001,
};

// The file ids of the log store: datasheet files and log files, both counted from 0.
quint16 DatasheetFileId(int index);
quint16 LogFileId(int index);

// Receives what a log file holds, in file order. Times are seconds since 2000-01-01 00:00
// local time (start and end of the run) or seconds since the run's start (points).
class Sink {
public:
    virtual ~Sink() = default;
    virtual void RunNamed(const QString& name) = 0;
    virtual void RunStarted(double startSeconds, double endSeconds) = 0;
    virtual void SensorSelected(int sensorId) = 0;
    // One (time, value) point of a measurement of the selected sensor.
    virtual void Point(int measurementId, double time, double value) = 0;
    virtual void CoefficientsRead(int measurementId, const double* values, int count) = 0;
    // Raw sample bytes of the selected sensor, sampled at the period of the last period record.
    virtual void RawSamples(const quint8* bytes, int count, double period) = 0;
};

struct DecodeResult {
    QString runName;
    bool started = false;
    // A record's length or fields ran past what was left; the line was logged.
    bool overrun = false;
};

// Decodes a whole log file. A record whose length runs past the end is cut to the bytes left;
// one whose own fields do not fit ends the decoding. Logs the reason in the debug log.
DecodeResult Decode(const QByteArray& file, Sink& sink);

} // namespace TrovixLog
