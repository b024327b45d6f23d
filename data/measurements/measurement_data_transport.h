// Measurement data transports: a window of one measurement's data set captured as Base64 text of
// its value records, or such text written back into the set; and the list of such windows that
// the repository builds for a run.
#pragma once

#include "data/repository/data_transport.h"

#include <QByteArray>
#include <QUuid>
#include <QtGlobal>

#include <memory>
#include <vector>

class ZDataMeasurement;
class ZDataSet;

class ZMeasurementDataTransport : public ZData::IMeasurementDataTransport {
public:
    static constexpr qint32 kDependentOnly = 1;
    static constexpr qint32 kBothColumns = 2;

    // Captures the window at once. initialLength bounds a window without requested count
    // (0: no bound).
    static std::unique_ptr<ZMeasurementDataTransport> Capture(const QUuid& measurementId,
                                                              const QUuid& dataSetId, qint32 start,
                                                              qint32 requestedCount,
                                                              qint32 initialLength, qint32 kind);
    // A window to apply; the text is copied.
    ZMeasurementDataTransport(const QUuid& measurementId, const QUuid& dataSetId, qint32 start,
                              qint32 requestedCount, qint32 length, qint32 kind, const char* text,
                              double independentStart);
    ~ZMeasurementDataTransport() = default;
    ZMeasurementDataTransport(const ZMeasurementDataTransport&) = delete;
    ZMeasurementDataTransport& operator=(const ZMeasurementDataTransport&) = delete;

    qint32 GetKind() const override { return m_kind; }
    ZData::IDataSource* GetMeasurement() const override;
    qint32 GetStart() const override { return m_start; }
    qint32 GetLength() const override { return m_length; }
    double GetIndependentStart() const override { return m_independentStart; }
    const char* GetData() const override;
    void Apply() override;

    QUuid GetMeasurementId() const { return m_measurementId; }
    QUuid GetDataSetId() const { return m_dataSetId; }
    qint32 GetRequestedCount() const { return m_requestedCount; }

    // 1 when the set's independent column is evenly spaced, else 2.
    static qint32 KindOf(const ZDataSet& set);

private:
    ZMeasurementDataTransport(const QUuid& measurementId, const QUuid& dataSetId, qint32 start,
                              qint32 requestedCount, qint32 length, qint32 kind);
    void CaptureWindow();
    ZDataSet* FindSet() const;

    qint32 m_kind;
    QUuid m_measurementId;
    QUuid m_dataSetId;
    qint32 m_start;
    qint32 m_requestedCount;
    qint32 m_length;
    double m_independentStart = 0.0;
    std::unique_ptr<char[]> m_data;
    QByteArray m_sourceData;
};

class ZMultiMeasurementDataTransport : public ZData::IMultiMeasurementDataTransport {
public:
    static constexpr qint32 kBlockSize = 512;

    explicit ZMultiMeasurementDataTransport(bool noLimit);
    ~ZMultiMeasurementDataTransport() override;

    // Captures a window of the measurement's set from start.
    void Add(ZDataMeasurement& measurement, ZDataSet& set, qint32 start, qint32 requestedCount);

    bool HasData() const override { return m_hasData != 0; }
    qint32 GetCount() const override { return qint32(m_transports.size()); }
    ZData::IMeasurementDataTransport* GetAt(qint32 index) const override;
    void AddFromText(const QUuid& measurementId, const QUuid& dataSetId, qint32 start,
                     qint32 length, qint32 kind, const char* text,
                     double independentStart) override;
    qint32 GetBlockSize() const { return m_blockSize; }
    // Every window writes itself back.
    void ApplyAll();

private:
    qint32 m_hasData = 0;
    qint32 m_blockSize;
    std::vector<std::unique_ptr<ZMeasurementDataTransport>> m_transports;
};
