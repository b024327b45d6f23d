// The saved form of a data set: its identity and flags as attributes, its plot symbol, one
// element per segment, and the transaction list that calculated sets keep.
#include "data/repository/data_set.h"

#include "data/repository/storage_attributes.h"
#include "data/repository/storage_cache_base.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_symbol.h"
#include "foundation/xml_helpers.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

#include <limits>

namespace {

// Turns a data set into XML and back. Save writes the attributes and symbol first, then one
// element per segment in list order, then a statistics subtree that is carried along unread. Load
// first reads the attributes, then rebuilds the segment list under the write lock and leaves the
// set with at least one segment, whatever the document holds. The group number and symbol can also
// travel alone through their own pair of methods, and the transaction list has a separate pair
// that Save and Load do not call. Elements that cannot be used are skipped or refused, and no
// error is returned to the caller.
const QString kName = QStringLiteral("Name");
const QString kIndependentType = QStringLiteral("DataSetIndVarType");
const QString kId = QStringLiteral("DataSetID");
const QString kGroupNumber = QStringLiteral("DataGroupNumber");
const QString kGroup = QStringLiteral("DataGroup");
const QString kReadOnly = QStringLiteral("DataSetReadOnly");
const QString kZeroOffset = QStringLiteral("ZeroOffsetValue");
const QString kDeleted = QStringLiteral("DataHasBeenDeleted");
const QString kSymbol = QStringLiteral("DataSymbol");
const QString kSegment = QStringLiteral("DataSegmentElement");
const QString kStatistics = QStringLiteral("Statistics");
// The check in Load uses a strict comparison, so a set of exactly 2147483647 points still loads.
constexpr qint64 kMostLoadedPoints = std::numeric_limits<qint32>::max();

const QString kTransactionRecordTag = QStringLiteral("TransactionRecord");
const QString kRecordType = QStringLiteral("TransactionRecordType");
const QString kRecordId = QStringLiteral("TransactionRecordID");
const QString kDeletion = QStringLiteral("DeletionTransaction");
const QString kRestoreIndex = QStringLiteral("RestoreIndex");
const QString kRestoreCount = QStringLiteral("RestoreCount");
const QString kIndependentStorage = QStringLiteral("IndependentStorageElement");
const QString kDependentStorage = QStringLiteral("DependentStorageElement");
const QString kExclusion = QStringLiteral("ExclusionTransaction");
const QString kExclusionRecord = QStringLiteral("ExclusionRecoveryRecord");
const QString kAction = QStringLiteral("RecoveryAction");
const QString kBegin = QStringLiteral("RecoveryBeginIndex");
const QString kEnd = QStringLiteral("RecoveryEndIndex");
const QString kOffset = QStringLiteral("OffsetTransaction");
const QString kDependentOffset = QStringLiteral("CurrentDependentDataOffset");
const QString kIndependentOffset = QStringLiteral("CurrentIndependentDataOffset");

// The value files a segment's storages were loaded from, as the document names them.
QStringList ValueFilesOf(const ZDataSegment& segment)
{
    // The result holds zero, one or two names, the dependent storage's first. A null storage, or
    // one that is not file based, fails the cast and adds nothing. Load relies on a size of two
    // meaning that both sides named a file.
    QStringList names;
    for (IDataStorage* storage : {segment.GetDependentStorage(), segment.GetIndependentStorage()}) {
        const auto* cache = dynamic_cast<const ZStorageCacheBase*>(storage);
        if (cache && !cache->GetLoadedFileName().isEmpty())
            names.append(cache->GetLoadedFileName());
    }
    return names;
}

// A refused segment leaves alone the files that kept storages map; a copy that one of its
// storages made for itself goes with it.
void KeepFilesOf(ZDataSegment& segment)
{
    for (IDataStorage* storage : {segment.GetDependentStorage(), segment.GetIndependentStorage()}) {
        auto* cache = dynamic_cast<ZStorageCacheBase*>(storage);
        // Equal names mean the storage still works on the file the document named, so it gives up
        // ownership. A storage with a different file name keeps ownership of that file.
        if (cache && cache->GetFileName() == cache->GetLoadedFileName())
            cache->SetOwnsFile(false);
    }
}

// A set without a symbol saves an empty symbol element: it reads back as no symbol, not as a
// default one that the next save would write.
// Group numbers are written unsigned (-2 as 4294967294); either form reads back.
qint32 ReadGroupNumber(const QDomElement& element)
{
    // Parsing goes through 64 bits because 4294967294 does not fit an int and toInt would give 0.
    // The cast to quint32 brings "-2" and "4294967294" to the same bits, and the cast to qint32
    // makes both -2. A missing or unreadable attribute gives 0.
    return qint32(quint32(element.attribute(kGroupNumber).trimmed().toLongLong()));
}

// A "DataSymbol" child that names neither shape nor colour is what a set without a symbol
// writes: reading it as a default symbol would save the set differently the next time.
bool HoldsSymbol(const QDomElement& symbol)
{
    return !symbol.isNull() &&
           (symbol.hasAttribute(QStringLiteral("Shape")) ||
            symbol.hasAttribute(QStringLiteral("RGBColor")) ||
            !symbol.firstChildElement(QStringLiteral("Color")).isNull());
}

} // namespace

// Attributes -------------------------------------------------------------------------------------

void ZDataSet::SaveAttributes(QDomElement& element) const
{
    element.setAttribute(kName, m_name);
    element.setAttribute(kIndependentType, m_independentType);
    element.setAttribute(kId, m_id.toString());
    // ReadGroupNumber undoes this unsigned cast; change the two together.
    element.setAttribute(kGroupNumber, QString::number(quint32(m_groupNumber)));
    element.setAttribute(kGroup, m_groupKind);
    XmlWriteBool(element, kReadOnly, IsReadOnly());
    element.setAttribute(kZeroOffset, StorageDoubleText(m_zeroOffsetValue));
    XmlWriteBool(element, kDeleted, m_dataHasBeenDeleted);
    // The element is appended even when the set has no symbol, because LoadGroupAndSymbol treats
    // an empty element as "no symbol" but a missing one as "leave the symbol alone".
    QDomElement symbol = element.ownerDocument().createElement(kSymbol);
    if (m_symbol)
        m_symbol->Save(symbol);
    element.appendChild(symbol);
}

// Missing text gives an empty name and a null id, and a missing or unreadable group kind or
// independent type becomes 0. The two flags and the zero offset start from their current values
// instead.
void ZDataSet::LoadAttributes(const QDomElement& element)
{
    m_name = element.attribute(kName);
    m_id = QUuid(element.attribute(kId));
    m_groupNumber = ReadGroupNumber(element);
    m_groupKind = element.attribute(kGroup).trimmed().toInt();
    m_independentType = element.attribute(kIndependentType).trimmed().toInt();
    // The stored flag is only reachable through store(), so it passes through a local bool that
    // starts with the current state.
    bool readOnly = IsReadOnly();
    XmlReadBool(element, kReadOnly, readOnly);
    m_readOnly.store(readOnly);
    m_zeroOffsetValue = ReadStorageDouble(element, kZeroOffset, m_zeroOffsetValue);
    XmlReadBool(element, kDeleted, m_dataHasBeenDeleted);
    const QDomElement symbol = element.firstChildElement(kSymbol);
    // An empty or missing symbol element leaves an existing symbol in place here;
    // LoadGroupAndSymbol, in contrast, clears it for an empty element.
    if (HoldsSymbol(symbol)) {
        if (!m_symbol)
            m_symbol = std::make_unique<ZDataSymbol>();
        m_symbol->Load(symbol);
    }
    // This depends on the group kind read above, so it has to stay after that assignment.
    if (m_groupKind != kNoGroup)
        SubscribeToRunParameters();
}

// Writes the same group number and symbol form as SaveAttributes, so LoadGroupAndSymbol can also
// read an element that Save produced.
void ZDataSet::SaveGroupAndSymbol(QDomElement& element) const
{
    element.setAttribute(kGroupNumber, QString::number(quint32(m_groupNumber)));
    QDomElement symbol = element.ownerDocument().createElement(kSymbol);
    if (m_symbol)
        m_symbol->Save(symbol);
    element.appendChild(symbol);
}

// The symbol has three outcomes: no element keeps the current symbol, an empty element removes it,
// and a filled element replaces it. The group number is overwritten in all three, with 0 if the
// attribute is missing.
void ZDataSet::LoadGroupAndSymbol(const QDomElement& element)
{
    m_groupNumber = ReadGroupNumber(element);
    const QDomElement symbol = element.firstChildElement(kSymbol);
    if (symbol.isNull())
        return;
    if (!HoldsSymbol(symbol)) {
        m_symbol.reset();
        return;
    }
    // The symbol is set back to defaults before loading, so that settings of the old symbol cannot
    // survive where the element says nothing about them.
    if (!m_symbol)
        m_symbol = std::make_unique<ZDataSymbol>();
    *m_symbol = ZDataSymbol();
    m_symbol->Load(symbol);
}

// The whole set ---------------------------------------------------------------------------------

void ZDataSet::Save(QDomElement& element) const
{
    SaveAttributes(element);
    QDomDocument document = element.ownerDocument();
    // List order is the order of the points: Load numbers the segments by their position among
    // these elements.
    for (const auto& segment : m_segments) {
        QDomElement child = document.createElement(kSegment);
        segment->Save(child);
        element.appendChild(child);
    }
    // A DOM node belongs to one document, so a deep copy is imported into the target document. The
    // kept statistics stay intact for the next save.
    if (m_keptStatistics)
        element.appendChild(document.importNode(m_keptStatistics->documentElement(), true));
}

void ZDataSet::Load(const QDomElement& element)
{
    LoadAttributes(element);
    const QDomElement statistics = element.firstChildElement(kStatistics);
    if (!statistics.isNull()) {
        // The subtree gets a document of its own, so that it does not depend on the one being
        // loaded. Nothing here interprets it; Save writes it back as it came.
        m_keptStatistics = std::make_unique<QDomDocument>();
        m_keptStatistics->appendChild(m_keptStatistics->importNode(statistics, true));
    }
    // Both holders are declared outside the locked block so that the old segments outlive the lock
    // and are destroyed after it is released.
    std::unique_ptr<ZDataSegment> putAside;
    std::vector<std::unique_ptr<ZDataSegment>> dropped;
    bool holdingFiles = false;
    {
        ZDataSetWriteLocker lock(m_lock);
        // The first old segment is set aside, because it is emptied and reused if the document
        // yields no usable segment.
        if (!m_segments.empty()) {
            putAside = std::move(m_segments.front());
            m_segments.erase(m_segments.begin());
        }
        // The move assignment replaces whatever the list of dropped segments held, so it has to
        // come before the pushes into that list. The clear() puts the moved-from vector into a
        // known empty state.
        dropped = std::move(m_segments);
        m_segments.clear();
        // These pointers refer to segments that are on their way out. They stay null until the new
        // list is complete and are then set to its last segment.
        m_current = m_pending = nullptr;
        if (m_detachedPending)
            dropped.push_back(std::move(m_detachedPending));
        qint64 points = 0;
        int position = 0;
        QStringList named;
        for (QDomElement child = element.firstChildElement(kSegment); !child.isNull();
             child = child.nextSiblingElement(kSegment), ++position) {
            // The segment starts without storages and gets its content from Load. Its begin index
            // of 0 is provisional, since the real one depends on the segments before it and is set
            // by the renumbering at the end.
            auto segment = std::make_unique<ZDataSegment>(nullptr, nullptr, nullptr);
            segment->SetBeginIndex(0);
            segment->Load(child);
            // Two storages over one value file would write over each other's records: the
            // segment that names a file again goes, with every one after it.
            const QStringList files = ValueFilesOf(*segment);
            // First the segment is checked against itself: if both its columns name file "a", then
            // "a" is the repeat. Only then are its names compared with those of the segments
            // accepted so far.
            QString again = files.size() == 2 && files[0] == files[1] ? files[0] : QString();
            for (const QString& file : files) {
                if (again.isEmpty() && named.contains(file))
                    again = file;
            }
            if (!again.isEmpty()) {
                qDebug().noquote() << QStringLiteral("ZDataSet::Load: Refused the segments from "
                                                     "number %1 on; the value file %2 is named "
                                                     "twice")
                                          .arg(position + 1)
                                          .arg(again);
                // The repeated file may belong to a segment that stays, so the ownership is given
                // up before this one is queued for destruction.
                KeepFilesOf(*segment);
                dropped.push_back(std::move(segment));
                break;
            }
            // Names are recorded only once the segment has passed the file check, so a refused
            // segment adds none.
            named += files;
            // Points are indexed with signed 32 bits: the segment that would take the set past
            // them goes, with every one after it.
            points += segment->GetCount();
            // The sum is 64 bits wide and cannot wrap. With 2147483000 points loaded, a segment of
            // 1000 makes 2147484000, which is over the limit, so it is refused whole rather than
            // cut short.
            if (points > kMostLoadedPoints) {
                qDebug().noquote() << QStringLiteral("ZDataSet::Load: Refused the segments from "
                                                     "number %1 on; a set holds at most %2 points")
                                          .arg(position + 1)
                                          .arg(kMostLoadedPoints);
                dropped.push_back(std::move(segment));
                break;
            }
            // Only segments that are kept count here; a refused one has already left the loop.
            holdingFiles = holdingFiles || segment->IsHoldingFiles();
            m_segments.push_back(std::move(segment));
        }
        // The set must not end up without a segment, since the code below takes the last one as
        // current and pending.
        if (m_segments.empty()) {
            if (putAside) {
                putAside->Clear();
                m_segments.push_back(std::move(putAside));
            } else {
                auto segment = std::make_unique<ZDataSegment>(
                    ZStorageFactory::CreateValueCache(ZStorageFactory::kTexts, 10, 1e-9),
                    ZStorageFactory::CreateValueCache(ZStorageFactory::kTexts, 10, 1e-9), this);
                m_segments.push_back(std::move(segment));
            }
        }
        // Current and pending both start at the last loaded segment. The renumbering then replaces
        // the begin index of 0 that each loaded segment was given, so index lookups are not valid
        // before it has run. Both steps stay inside the write lock so that no reader sees the list
        // half built.
        m_current = m_pending = LastSegment();
        RenumberSegmentsLocked();
    }
    // Destroyed outside the lock, like every segment the set lets go.
    putAside.reset();
    dropped.clear();
    // Points whose file could not be mapped are kept for the next save but not shown: the
    // user hears of it once for the set.
    if (holdingFiles)
        ReportStorageFailure(ZData::FileSystemError);
}

// Transactions ------------------------------------------------------------------------------------

void ZDataSet::SaveTransactions(QDomNode& node) const
{
    // The lock is held for the whole list, so the records written belong to one state of the set.
    ZDataSetReadLocker lock(m_lock);
    SaveTransactionList(m_transactions, node);
}

// Takes no lock of its own, so a caller passing a list that is shared must hold the lock, as
// SaveTransactions does.
void ZDataSet::SaveTransactionList(const ZDataSetTransactionList& transactions, QDomNode& node)
{
    QDomDocument document = node.ownerDocument();
    for (const auto& t : transactions) {
        QDomElement record = document.createElement(kTransactionRecordTag);
        record.setAttribute(kRecordType, t->type);
        record.setAttribute(kRecordId, t->id.toString());
        // The payload is written only when it matches the type. A record without one keeps just
        // its type and id, and LoadTransactions drops it when reading back.
        if (t->type == ZDataSetTransaction::Deletion && t->deletion) {
            QDomElement deletion = document.createElement(kDeletion);
            deletion.setAttribute(kRestoreIndex, QString::number(t->deletion->restoreIndex));
            deletion.setAttribute(kRestoreCount, QString::number(t->deletion->restoreCount));
            QDomElement independent = document.createElement(kIndependentStorage);
            t->deletion->independentCopy.Save(independent);
            deletion.appendChild(independent);
            QDomElement dependent = document.createElement(kDependentStorage);
            t->deletion->dependentCopy.Save(dependent);
            deletion.appendChild(dependent);
            record.appendChild(deletion);
        } else if (t->type == ZDataSetTransaction::Exclusion && t->exclusion) {
            QDomElement exclusion = document.createElement(kExclusion);
            for (const ZExclusionRecoveryRecord& r : *t->exclusion) {
                QDomElement child = document.createElement(kExclusionRecord);
                child.setAttribute(kAction, r.recoveryAction);
                child.setAttribute(kBegin, QString::number(r.recoveryBeginIndex));
                child.setAttribute(kEnd, QString::number(r.recoveryEndIndex));
                exclusion.appendChild(child);
            }
            record.appendChild(exclusion);
        } else if (t->type == ZDataSetTransaction::Offset && t->offset) {
            QDomElement offset = document.createElement(kOffset);
            // The attribute's name tells which side the offset applies to; there is no separate
            // flag, and LoadTransactions decides by which of the two names it finds.
            offset.setAttribute(t->offset->dependent ? kDependentOffset : kIndependentOffset,
                                StorageDoubleText(t->offset->offset));
            record.appendChild(offset);
        }
        node.appendChild(record);
    }
}

// Adds to the transactions already present and does not replace them, so loading the same node
// twice gives every usable record twice. A record that lacks its payload, or has an unknown type,
// is skipped and the rest still load.
void ZDataSet::LoadTransactions(const QDomNode& node)
{
    ZDataSetTransactionList loaded;
    for (QDomElement record = node.firstChildElement(kTransactionRecordTag); !record.isNull();
         record = record.nextSiblingElement(kTransactionRecordTag)) {
        auto t = std::make_unique<ZDataSetTransaction>();
        t->type = record.attribute(kRecordType, QStringLiteral("0")).trimmed().toInt();
        t->id = QUuid(record.attribute(kRecordId));
        if (t->type == ZDataSetTransaction::Deletion) {
            const QDomElement deletion = record.firstChildElement(kDeletion);
            const QDomElement independent = deletion.firstChildElement(kIndependentStorage);
            const QDomElement dependent = deletion.firstChildElement(kDependentStorage);
            // Looking for a child of a null element gives a null element again, so the three
            // lookups need no checks in between. Both copies are required, as a deletion holds an
            // independent and a dependent side.
            if (deletion.isNull() || independent.isNull() || dependent.isNull())
                continue;
            t->deletion = std::make_unique<ZDeletionTransaction>();
            t->deletion->restoreIndex = ReadStorageCount(deletion, kRestoreIndex, 0xFFFFFFFEu, 0);
            t->deletion->restoreCount = ReadStorageCount(deletion, kRestoreCount, 0xFFFFFFFEu, 1);
            t->deletion->independentCopy.Load(independent);
            t->deletion->dependentCopy.Load(dependent);
        } else if (t->type == ZDataSetTransaction::Exclusion) {
            const QDomElement exclusion = record.firstChildElement(kExclusion);
            if (exclusion.isNull())
                continue;
            t->exclusion = std::make_unique<QVector<ZExclusionRecoveryRecord>>();
            for (QDomElement child = exclusion.firstChildElement(kExclusionRecord); !child.isNull();
                 child = child.nextSiblingElement(kExclusionRecord)) {
                ZExclusionRecoveryRecord r;
                r.recoveryAction = child.attribute(kAction, QStringLiteral("0")).trimmed().toInt();
                // Only the one recovery record is skipped. The transaction itself is kept, even if
                // its list ends up empty.
                if (r.recoveryAction != ZExclusionRecoveryRecord::BecameExcluded &&
                    r.recoveryAction != ZExclusionRecoveryRecord::BecameIncluded)
                    continue;
                r.recoveryBeginIndex = ReadStorageCount(child, kBegin, 0xFFFFFFFEu, 0);
                r.recoveryEndIndex = ReadStorageCount(child, kEnd, 0xFFFFFFFEu, 0);
                t->exclusion->append(r);
            }
        } else if (t->type == ZDataSetTransaction::Offset) {
            const QDomElement offset = record.firstChildElement(kOffset);
            if (offset.isNull())
                continue;
            t->offset = std::make_unique<ZOffsetTransaction>();
            // If both attributes are present, the dependent one wins; if neither is, the record is
            // dropped.
            if (offset.hasAttribute(kDependentOffset)) {
                t->offset->dependent = true;
                t->offset->offset = ReadStorageDouble(offset, kDependentOffset, 0.0);
            } else if (offset.hasAttribute(kIndependentOffset)) {
                t->offset->dependent = false;
                t->offset->offset = ReadStorageDouble(offset, kIndependentOffset, 0.0);
            } else {
                continue;
            }
        } else {
            continue;
        }
        loaded.push_back(std::move(t));
    }
    // Parsing is finished before the lock is taken, so readers are kept out only while the
    // pointers are moved over.
    ZDataSetWriteLocker lock(m_lock);
    for (auto& t : loaded)
        m_transactions.push_back(std::move(t));
}
