// Capturing and applying windows of measurement data sets as text.
#include "data/measurements/measurement_data_transport.h"

#include "data/measurements/data_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_segment.h"
#include "data/repository/data_set.h"
#include "data/repository/data_storage.h"
#include "foundation/data_value.h"

namespace {

// Carries windows of data sets between the repository and text in both directions. A captured
// window looks its set up by identifier, works out which rows to take and keeps their text. A
// window made from text does nothing until it is applied, when it looks its set up the same way
// and writes the text back. The list class gathers windows of both sorts and owns them. No pointer
// to a measurement or set is held between calls, so a window whose measurement is not found
// captures or applies nothing.
ZDataMeasurement* FindTransportMeasurement(const QUuid& id)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository ? repository->FindDataMeasurement(id) : nullptr;
}

// A buffer holding just the terminator, allocated with new[] to match the delete[] of its owner.
std::unique_ptr<char[]> EmptyText()
{
    std::unique_ptr<char[]> text(new char[1]);
    text[0] = '\0';
    return text;
}

// Only the first segment is consulted. A set without segments, or whose first segment has no
// independent storage, counts as not evenly spaced.
bool HasIntervalIndependent(const ZDataSet& set)
{
    const ZDataSegment* first = set.GetSegmentCount() > 0 ? set.GetSegment(0) : nullptr;
    const IDataStorage* independent = first ? first->GetIndependentStorage() : nullptr;
    return independent && independent->GetStorageType() == kIntervalStorage;
}

} // namespace

ZMeasurementDataTransport::ZMeasurementDataTransport(const QUuid& measurementId,
                                                     const QUuid& dataSetId, qint32 start,
                                                     qint32 requestedCount, qint32 length,
                                                     qint32 kind)
    : m_kind(kind), m_measurementId(measurementId), m_dataSetId(dataSetId), m_start(start),
      m_requestedCount(requestedCount), m_length(length)
{
}

// A null text leaves m_sourceData empty, which makes Apply return without touching the set. The
// text must be null-terminated, as its length is taken from the terminator.
ZMeasurementDataTransport::ZMeasurementDataTransport(const QUuid& measurementId,
                                                     const QUuid& dataSetId, qint32 start,
                                                     qint32 requestedCount, qint32 length,
                                                     qint32 kind, const char* text,
                                                     double independentStart)
    : ZMeasurementDataTransport(measurementId, dataSetId, start, requestedCount, length, kind)
{
    m_independentStart = independentStart;
    // Copied: the caller's buffer need not outlive the transport.
    if (text)
        m_sourceData = QByteArray(text);
}

std::unique_ptr<ZMeasurementDataTransport>
ZMeasurementDataTransport::Capture(const QUuid& measurementId, const QUuid& dataSetId, qint32 start,
                                   qint32 requestedCount, qint32 initialLength, qint32 kind)
{
    // Plain new, because std::make_unique cannot reach the private constructor. The length passed
    // in is at first only a limit; CaptureWindow replaces it with the number of rows captured.
    std::unique_ptr<ZMeasurementDataTransport> transport(new ZMeasurementDataTransport(
        measurementId, dataSetId, start, requestedCount, initialLength, kind));
    transport->CaptureWindow();
    return transport;
}

// Evenly spaced x values need not travel row by row, so such a set sends only its dependent column
// and the first x goes separately as the independent start.
qint32 ZMeasurementDataTransport::KindOf(const ZDataSet& set)
{
    return HasIntervalIndependent(set) ? kDependentOnly : kBothColumns;
}

ZDataSet* ZMeasurementDataTransport::FindSet() const
{
    ZDataMeasurement* measurement = FindTransportMeasurement(m_measurementId);
    return measurement ? measurement->GetDataSet(m_dataSetId) : nullptr;
}

ZData::IDataSource* ZMeasurementDataTransport::GetMeasurement() const
{
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository ? repository->FindMeasurement(m_measurementId) : nullptr;
}

// Never null: a window made from text has no m_data and yields an empty string. The pointer
// belongs to the transport.
const char* ZMeasurementDataTransport::GetData() const
{
    return m_data ? m_data.get() : "";
}

void ZMeasurementDataTransport::CaptureWindow()
{
    // The limit is saved before m_length is cleared, so every early return below leaves a
    // consistent empty window: length 0 and empty text.
    const qint32 initialLength = m_length;
    m_length = 0;
    m_data = EmptyText();
    // A negative window would be read as a huge unsigned one.
    if (m_start < 0 || m_requestedCount < 0 || initialLength < 0)
        return;
    ZDataSet* set = FindSet();
    if (!set)
        return;

    const bool both = m_kind == kBothColumns;
    const quint32 start = quint32(m_start);
    quint32 n = 0;
    quint32 committed = 0;
    set->GetCounts(n, committed);
    // Keeps n - committed from wrapping around below.
    committed = qMin(committed, n);

    quint32 first = 0;
    quint32 count = 0;
    quint32 provisional = 0;
    // With a requested count the window is the committed rows from start on, plus at most that
    // many rows after them. With n = 100, committed = 90, start = 80 and a request of 5, settled
    // is 10 and extra is 5, so 15 rows are captured. The request does not limit the committed
    // part.
    if (m_requestedCount != 0) {
        const quint32 settled = start < committed ? committed - start : 0;
        const quint32 extra = qMin(n - committed, quint32(m_requestedCount));
        if (settled + extra == 0)
            return;
        if (extra == 0) {
            first = start;
            count = settled;
        } else if (start < committed) {
            first = start;
            count = settled;
            provisional = extra;
        } else {
            // No committed rows remain from start on, so the window is counted back from the end:
            // n = 100 and extra = 4 give first = 96.
            first = n - extra;
            count = extra;
        }
    } else {
        if (start >= n)
            return;
        const quint32 rest = n - start;
        first = start;
        // A limit of 0 takes the whole rest. With a limit of 512, n = 1000 and start = 600 give
        // 400 rows, while start = 100 gives 512.
        count = initialLength == 0 || quint32(initialLength) > rest ? rest : quint32(initialLength);
    }

    char* text = nullptr;
    const quint32 result = set->GetRawBlock(first, count, provisional, both, text);
    // Ownership is taken before the result is checked, so a buffer returned along with an error is
    // freed too.
    std::unique_ptr<char[]> owned(text);
    if (result != 0 || !owned)
        return;
    m_data = std::move(owned);
    m_length = qint32(count + provisional);

    // Dependent-only text carries no x values, so the first x is recorded here, and only when the
    // window begins at the first row. If it cannot be read, the start stays 0.0.
    if (m_kind == kDependentOnly && start == 0 && HasIntervalIndependent(*set)) {
        ZDataValue x;
        if (set->GetIndependentValueFull(0, x) == 0)
            m_independentStart = x.ToDouble();
    }
}

void ZMeasurementDataTransport::Apply()
{
    // Captured windows stop here, since only the constructor taking text fills m_sourceData.
    if (m_start < 0 || m_length <= 0 || m_sourceData.isEmpty())
        return;
    ZDataSet* set = FindSet();
    if (!set)
        return;
    const quint32 result = set->SetRawBlock(quint32(m_start), quint32(m_length),
                                            m_kind == kBothColumns, m_sourceData.constData());
    // A start of 0.0 stands for none given, and the first x is then left as it is.
    if (result != 0 || m_independentStart == 0.0)
        return;
    // The first y is read back after the block is written, so that setting the x of row 0 puts the
    // same y back with it.
    ZDataValue y;
    if (set->GetValueFull(0, y) != 0)
        return;
    set->SetValueAt(0, ZDataValue(m_independentStart), y, true);
}

ZMultiMeasurementDataTransport::ZMultiMeasurementDataTransport(bool noLimit)
    : m_blockSize(noLimit ? 0 : kBlockSize)
{
}

ZMultiMeasurementDataTransport::~ZMultiMeasurementDataTransport() = default;

// The window is kept even when it is empty, but only one with rows turns m_hasData on. The block
// size limits the window only when requestedCount is 0.
void ZMultiMeasurementDataTransport::Add(ZDataMeasurement& measurement, ZDataSet& set, qint32 start,
                                         qint32 requestedCount)
{
    auto transport = ZMeasurementDataTransport::Capture(measurement.GetEUID(), set.GetDataSetID(),
                                                        start, requestedCount, m_blockSize,
                                                        ZMeasurementDataTransport::KindOf(set));
    if (transport->GetLength() != 0)
        m_hasData = 1;
    m_transports.push_back(std::move(transport));
}

ZData::IMeasurementDataTransport* ZMultiMeasurementDataTransport::GetAt(qint32 index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_transports[size_t(index)].get();
}

// Text for a measurement the repository does not know is dropped. The data set is not looked up
// until Apply, and m_hasData is left alone because it reflects captured rows only.
void ZMultiMeasurementDataTransport::AddFromText(const QUuid& measurementId, const QUuid& dataSetId,
                                                 qint32 start, qint32 length, qint32 kind,
                                                 const char* text, double independentStart)
{
    if (!FindTransportMeasurement(measurementId))
        return;
    m_transports.push_back(std::make_unique<ZMeasurementDataTransport>(
        measurementId, dataSetId, start, 0, length, kind, text, independentStart));
}

// Windows are applied in the order they were added; one that cannot be applied does not stop the
// rest.
void ZMultiMeasurementDataTransport::ApplyAll()
{
    for (const auto& transport : m_transports)
        transport->Apply();
}
