// The caches of a bundle input: the reference storages through which an aligned bundle maps its
// common point index to the input's own, their write cache, the read window over the chain,
// the read mode and the frozen state.
#include "data/bundles/data_input.h"

#include "data/bundles/data_set_adapter.h"
#include "data/repository/data_results.h"
#include "data/repository/reference_cache.h"
#include "data/repository/repository_services.h"
#include "data/repository/thread_point_windows.h"
#include "data/repository/unit_conversion.h"

#include <QDebug>

#include <algorithm>
#include <utility>

namespace {

// References name the index of the input's chain in their number.
constexpr quint32 kReferenceBit = 0x200;
// Entries that are values of their own.
constexpr quint32 kOwnValueBit = 0x100;

} // namespace

ZReferenceCache* ZDataInput::ReferenceStorage() const
{
    return m_separateReference ? m_separateReference.get() : m_activeStorage.get();
}

std::unique_ptr<ZReferenceCache> ZDataInput::NewReferenceStorage(quint32 reserve) const
{
    auto storage = std::make_unique<ZReferenceCache>(m_upstream);
    storage->Reserve(reserve);
    return storage;
}

bool ZDataInput::HasActiveStorage() const
{
    ZDataSetReadLocker lock(m_lock);
    return m_activeStorage != nullptr;
}

bool ZDataInput::HasReferenceStorage() const
{
    ZDataSetReadLocker lock(m_lock);
    return ReferenceStorage() != nullptr;
}

bool ZDataInput::IsBurst() const
{
    ZDataSetReadLocker lock(m_lock);
    return m_burst;
}

int ZDataInput::GetWriteCacheCount() const
{
    return int(m_writeCache.size());
}

qint32 ZDataInput::GetLastIndex() const
{
    ZDataSetReadLocker lock(m_lock);
    return m_lastIndex;
}

void ZDataInput::SetLastIndex(qint32 index)
{
    ZDataSetWriteLocker lock(m_lock);
    m_lastIndex = index;
}

// Reference storages -----------------------------------------------------------------------------

void ZDataInput::EnsureReferenceStorage(bool burst)
{
    ZDataSetWriteLocker lock(m_lock);
    const quint32 upstreamCount = m_upstream ? m_upstream->GetCount() : 0;
    if (!m_activeStorage) {
        double period = 0.0;
        if (!m_frozen && m_dataSet && m_dataSet->HasUniformIndependentInterval())
            period = m_dataSet->GetUniformIndependentInterval();
        const IRepositoryServices* services = GetRepositoryServices();
        const quint32 estimate = services ? services->EstimateInitialCapacity(period) : 0;
        m_activeStorage = NewReferenceStorage(std::max(upstreamCount, estimate));
    }
    if (burst != m_burst) {
        if (burst)
            m_separateReference = NewReferenceStorage(upstreamCount);
        else
            m_separateReference.reset();
        m_burst = burst;
    }
    ClearCaches();
}

void ZDataInput::SwapReferenceStorage()
{
    ZDataSetWriteLocker lock(m_lock);
    if (!m_activeStorage || !m_separateReference)
        return;
    FlushWriteCacheLocked();
    std::swap(m_activeStorage, m_separateReference);
    ClearCaches();
}

void ZDataInput::DropSecondaryReferenceStorage()
{
    ZDataSetWriteLocker lock(m_lock);
    m_separateReference.reset();
    m_burst = false;
}

void ZDataInput::DropReferenceStorage()
{
    ZDataSetWriteLocker lock(m_lock);
    ClearCaches();
    DropStoragesLocked();
}

void ZDataInput::DropStoragesLocked()
{
    m_separateReference.reset();
    m_activeStorage.reset();
    m_burst = false;
}

void ZDataInput::FlushReference()
{
    ZDataSetWriteLocker lock(m_lock);
    FlushWriteCacheLocked();
}

// The count includes the references still waiting in the write cache: they follow the stored
// ones, so keeping through an index must drop them as well.
quint32 ZDataInput::TruncateReference(qint32 keepThrough)
{
    ZDataSetWriteLocker lock(m_lock);
    ZReferenceCache* storage = ReferenceStorage();
    if (!storage)
        return ZData::NoError;
    m_interpolationIndex.store(-1);
    const qint64 count = qint64(storage->GetCount()) + qint64(m_writeCache.size());
    qint64 first = 0;
    if (keepThrough != -1) {
        if (count == 0 || keepThrough < -1 || keepThrough >= count - 1)
            return ZData::NoError;
        first = qint64(keepThrough) + 1;
    }
    if (count == 0 || count - 1 < first)
        return ZData::NoError;
    FlushWriteCacheLocked();
    const quint32 code = storage->DeleteRange(quint32(first), quint32(count - 1));
    m_lastIndex = qint32(storage->GetCount()) - 1;
    return code;
}

quint32 ZDataInput::AppendReference(const ZDataValue& value, qint32 inputIndex)
{
    if ((value.header & kOwnValueBit) || inputIndex == -1)
        return AppendToWriteCache(value);
    const quint32 flags = kReferenceBit | (value.header & ZDataValue::PreviewFlag);
    return AppendToWriteCache(ZDataValue(flags, double(inputIndex)));
}

quint32 ZDataInput::AppendToWriteCache(const ZDataValue& entry)
{
    if (m_writeCache.size() >= size_t(kWriteCacheSize)) {
        // Readers on other threads read the storage the batch goes into.
        ZDataSetWriteLocker lock(m_lock);
        FlushWriteCacheLocked();
    } else if (m_writeCache.capacity() == 0) {
        m_writeCache.reserve(size_t(kWriteCacheSize));
    }
    // Copied member by member: an entry its caller has just built is still two stores in
    // flight, which one wide load across both would have to wait for on every point.
    m_writeCache.emplace_back();
    ZDataValue& slot = m_writeCache.back();
    slot.header = entry.header;
    slot.number = entry.number;
    return ZData::NoError;
}

void ZDataInput::FlushWriteCacheLocked()
{
    ZReferenceCache* storage = ReferenceStorage();
    if (!storage || m_writeCache.empty())
        return;
    const quint32 code = storage->AppendValues(m_writeCache.data(), quint32(m_writeCache.size()));
    if (code != ZData::NoError && !m_writeErrorLogged) {
        qDebug().noquote() << QStringLiteral(
                                  "ZDataInput::_FlushWriteCache failed to write to storage buffer: "
                                  "error = %1(%2)")
                                  .arg(ZData::DataResultName(code))
                                  .arg(code);
        m_writeErrorLogged = true;
    }
    // Kept allocated: the next batch fills the same room.
    m_writeCache.clear();
}

// Positions are those of the storage that reads go through: in burst mode the second storage
// is the burst being written, whose positions are not yet the bundle's.
quint32 ZDataInput::MapIndex(quint32 bundleIndex, bool forward) const
{
    ZDataSetReadLocker lock(m_lock);
    const ZReferenceCache* storage = m_activeStorage.get();
    return storage ? storage->FindReferenceNear(bundleIndex, forward) : bundleIndex;
}

quint32 ZDataInput::ReverseMapIndex(quint32 inputIndex) const
{
    ZDataSetReadLocker lock(m_lock);
    const ZReferenceCache* storage = m_activeStorage.get();
    if (!storage)
        return inputIndex;
    if (storage->GetCount() == 0)
        return ZData::NoIndex;
    return storage->FindPositionOfReference(inputIndex);
}

quint32 ZDataInput::MappedCount() const
{
    {
        ZDataSetReadLocker lock(m_lock);
        if (const ZReferenceCache* storage = ReferenceStorage())
            return storage->GetCount();
    }
    return GetCount();
}

void ZDataInput::ClearCaches()
{
    if (ZReferenceCache* storage = ReferenceStorage())
        storage->Clear();
    m_writeErrorLogged = false;
    m_lastIndex = -1;
    ClearReadCacheLocked();
}

void ZDataInput::ClearCachesLocked()
{
    ZDataSetWriteLocker lock(m_lock);
    ClearCaches();
}

// Read window ----------------------------------------------------------------------------------

void ZDataInput::ClearReadCache()
{
    ZDataSetWriteLocker lock(m_lock);
    ClearReadCacheLocked();
}

void ZDataInput::ClearReadCacheLocked()
{
    m_writeCache.clear();
    ClearWindowLocked();
}

void ZDataInput::WindowChangedLocked() const
{
    // Only a holder of the lock for writing changes the window, so no other thread writes here.
    m_windowGeneration.store(m_windowGeneration.load(std::memory_order_relaxed) + 1,
                             std::memory_order_release);
}

void ZDataInput::ClearWindowLocked() const
{
    WindowChangedLocked();
    m_windowValues.resize(0);
    m_windowIndependent.resize(0);
    m_firstIndependent.Clear();
    m_lastIndependent.Clear();
    m_windowBase = -1;
}

qint32 ZDataInput::GetReadWindowBase() const
{
    ZDataSetReadLocker lock(m_lock);
    return m_windowBase;
}

bool ZDataInput::ShareReadWindow(qint32& base, QVector<ZDataValue>& values,
                                 QVector<ZDataValue>& independent) const
{
    ZDataSetReadLocker lock(m_lock);
    base = m_windowBase;
    if (base < 0)
        return false;
    values = m_windowValues;
    independent = m_windowIndependent;
    return true;
}

void ZDataInput::ReturnReadWindow(QVector<ZDataValue>& values,
                                  QVector<ZDataValue>& independent) const
{
    ZDataSetReadLocker lock(m_lock);
    values = QVector<ZDataValue>();
    independent = QVector<ZDataValue>();
}

quint32 ZDataInput::LoadReadWindowLocked(quint32 index) const
{
    const quint32 start = index >= kReadWindowLead ? index - kReadWindowLead : index;
    quint32 code = ZData::NoDataConnection;
    WindowChangedLocked();
    if (m_upstream) {
        quint32 count = kReadWindowSize;
        code = m_upstream->GetValues(start, count, m_windowValues);
        if (code == ZData::NoError) {
            code = m_upstream->GetIndependentValues(start, count, m_windowIndependent);
            const int n = std::min(m_windowValues.size(), m_windowIndependent.size());
            m_windowValues.resize(n);
            m_windowIndependent.resize(n);
        }
    }
    if (code != ZData::NoError) {
        ClearWindowLocked();
        return code;
    }
    m_windowBase = qint32(start);
    return ZData::NoError;
}

quint32 ZDataInput::ReadThroughWindow(quint32 index, ZDataValue& value, bool independent) const
{
    const int column = independent ? 1 : 0;
    ZThreadPointWindow* copy = ZThreadPointWindows::Find(this, column);
    if (copy && copy->Read(index, m_lock.GetSerial(),
                           m_windowGeneration.load(std::memory_order_acquire), value))
        return ZData::NoError;
    return ReadThroughSharedWindow(index, value, independent, column);
}

quint32 ZDataInput::ReadThroughSharedWindow(quint32 index, ZDataValue& value, bool independent,
                                            int column) const
{
    ZThreadPointWindow* copy = ZThreadPointWindows::Claim(this, column, m_lock.GetSerial());
    const bool inOrder = copy && copy->StartRead(index);

    value.Clear();
    ZDataSetWriteLocker lock(m_lock);
    const qint64 base = m_windowBase;
    if (base < 0 || qint64(index) < base || qint64(index) >= base + m_windowValues.size()) {
        if (const quint32 code = LoadReadWindowLocked(index))
            return code;
    }
    const qint64 position = qint64(index) - m_windowBase;
    if (position < 0 || position >= m_windowValues.size())
        return ZData::InvalidIndex;
    const QVector<ZDataValue>& window = independent ? m_windowIndependent : m_windowValues;
    value = window[int(position)];
    if (inOrder) {
        const quint32 n = quint32(std::min<qint64>(copy->span, window.size() - position));
        std::copy_n(window.constData() + position, n, copy->Buffer());
        copy->Filled(index, n, m_windowGeneration.load(std::memory_order_relaxed));
    }
    return ZData::NoError;
}

quint32 ZDataInput::GetValueWindowed(quint32 index, ZDataValue& value) const
{
    if (!m_readWindowMode)
        return ZDataAdapter::GetValue(index, value);
    return ReadThroughWindow(index, value, false);
}

quint32 ZDataInput::GetIndependentValue(quint32 index, ZDataValue& value) const
{
    if (!m_readWindowMode)
        return ZDataAdapter::GetIndependentValue(index, value);
    return ReadThroughWindow(index, value, true);
}

quint32 ZDataInput::FindByIndependent(const ZDataValue& x, quint32& index, ZDataValue& value) const
{
    if (!m_readWindowMode)
        return ZDataAdapter::GetValueAtIndependent(x, index, value);
    index = ZData::NoIndex;
    value.Clear();
    if (!m_upstream)
        return ZData::NoDataConnection;
    ZDataSetWriteLocker lock(m_lock);
    if (m_windowIndependent.isEmpty() || x < m_windowIndependent.first() ||
        x > m_windowIndependent.last()) {
        // A rising x column is searched by halves (an aligned rebuild moves the window about a
        // hundred times per million points); other columns are searched point by point.
        quint32 found = m_upstream->FindIndex(x, true, true);
        if (found == ZData::NoIndex && m_upstream->FindIndex(x, false, true) != ZData::NoIndex)
            return ZData::ValueNotFound;
        if (found == ZData::NoIndex) {
            ZDataValue ignored;
            if (const quint32 code = m_upstream->GetValueAtIndependent(x, found, ignored))
                return code;
        }
        if (const quint32 code = LoadReadWindowLocked(found))
            return code;
    }
    const auto begin = m_windowIndependent.cbegin();
    const auto at =
        std::lower_bound(begin, m_windowIndependent.cend(), x,
                         [](const ZDataValue& a, const ZDataValue& b) { return a < b; });
    if (at == m_windowIndependent.cend() || !(*at == x))
        return ZData::ValueNotFound;
    const int position = int(at - begin);
    value = m_windowValues[position];
    index = quint32(position + m_windowBase);
    return ZData::NoError;
}

quint32 ZDataInput::GetFirstIndependent(ZDataValue& value) const
{
    if (!m_readWindowMode)
        return ZDataAdapter::GetIndependentValue(0, value);
    value.Clear();
    ZDataSetWriteLocker lock(m_lock);
    if (m_firstIndependent.IsEmpty()) {
        if (!m_upstream)
            return ZData::NoDataConnection;
        if (const quint32 code = m_upstream->GetIndependentValue(0, m_firstIndependent))
            return code;
    }
    value = m_firstIndependent;
    return ZData::NoError;
}

quint32 ZDataInput::GetLastIndependent(ZDataValue& value) const
{
    value.Clear();
    if (!m_upstream)
        return ZData::NoDataConnection;
    if (!m_readWindowMode)
        return m_upstream->GetIndependentValue(m_upstream->GetCount() - 1, value);
    ZDataSetWriteLocker lock(m_lock);
    if (m_lastIndependent.IsEmpty()) {
        const quint32 count = m_upstream->GetCount();
        if (const quint32 code = m_upstream->GetIndependentValue(count - 1, m_lastIndependent))
            return code;
    }
    value = m_lastIndependent;
    return ZData::NoError;
}

// Modes ------------------------------------------------------------------------------------------

void ZDataInput::SetReadMode(qint32 mode)
{
    if (!m_upstream)
        return;
    auto* adapter = dynamic_cast<ZDataSetAdapter*>(FindAdapterOfType(DataSetAdapterType, true));
    if (!adapter || adapter->GetAccessMode() == mode)
        return;
    ChainChange chainChange(*this);
    adapter->SetReadAccessMode(mode);
    ClearReadCache();
}

void ZDataInput::SetFrozen(bool frozen)
{
    if (frozen == m_frozen)
        return;
    ChainChange chainChange(*this);
    m_frozen = frozen;
    if (frozen) {
        ZData::IDataInfo* kept = m_dataSet;
        SetSource(m_source, QUuid(), false);
        m_dataSet = kept;
        DetachStatistics();
        return;
    }
    if (!m_dataSet)
        return;
    const QUuid id = m_dataSet->GetDataSetID();
    m_dataSet = nullptr;
    SetSource(m_source, id, false);
}

double ZDataInput::GetSamplePeriod() const
{
    if (m_frozen || !m_dataSet || !m_dataSet->HasUniformIndependentInterval())
        return 0.0;
    return m_dataSet->GetUniformIndependentInterval();
}

bool ZDataInput::IsUniformlySpaced() const
{
    if (m_frozen || !m_dataSet || !m_dataSet->HasUniformDependentInterval())
        return false;
    for (const ZDataAdapter* adapter = m_upstream; adapter; adapter = adapter->GetUpstream()) {
        if (!adapter->PreservesUniformSpacing())
            return false;
    }
    return true;
}

double ZDataInput::GetUniformInterval() const
{
    if (!IsUniformlySpaced())
        return 0.0;
    ZDataValue interval(m_dataSet->GetUniformDependentInterval());
    if (const ZUnitConversion* conversion = GetChainUnitConversion())
        conversion->Convert(interval);
    return interval.ToDouble();
}
