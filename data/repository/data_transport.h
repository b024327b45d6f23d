// Windows of measurement data sets carried as text: what run transports hand between the
// repository and whoever moves a run's values elsewhere, and back into the sets.
#pragma once

#include <QUuid>
#include <QtGlobal>

namespace ZData {

class IDataSource;

// One window of one data set. Its multi transport owns and deletes it.
class IMeasurementDataTransport {
public:
    // 1: only the dependent column travels (the independent one is evenly spaced); 2: both.
    virtual qint32 GetKind() const = 0;
    // The repository's measurement the window belongs to; null when it is gone.
    virtual IDataSource* GetMeasurement() const = 0;
    virtual qint32 GetStart() const = 0;
    virtual qint32 GetLength() const = 0;
    virtual double GetIndependentStart() const = 0;
    // The captured window as NUL-terminated Base64 text; a single NUL when nothing was captured.
    virtual const char* GetData() const = 0;
    // Writes the window given as text back into its data set.
    virtual void Apply() = 0;

protected:
    IMeasurementDataTransport() = default;
    ~IMeasurementDataTransport() = default;
};

class IMultiMeasurementDataTransport {
public:
    virtual ~IMultiMeasurementDataTransport() = default;
    // Whether any window captured at least one point.
    virtual bool HasData() const = 0;
    virtual qint32 GetCount() const = 0;
    // Null outside 0 .. count - 1.
    virtual IMeasurementDataTransport* GetAt(qint32 index) const = 0;
    // Appends a window to apply, when the repository knows the measurement.
    virtual void AddFromText(const QUuid& measurementId, const QUuid& dataSetId, qint32 start,
                             qint32 length, qint32 kind, const char* text,
                             double independentStart) = 0;

protected:
    IMultiMeasurementDataTransport() = default;
};

} // namespace ZData
