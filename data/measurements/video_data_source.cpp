// Video data sources: file sets per run, the recorder driven through the run, and the file sets
// kept across save and load.
#include "data/measurements/video_data_source.h"

#include "data/repository/file_set.h"
#include "foundation/data_source_types.h"
#include "foundation/document_files.h"
#include "hardware/kestrom/i_video.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>

namespace {

// Stands for the latest file set wherever an id is asked for.
const QUuid kCurrentFileSetMarker{0x7ccc2ef6, 0x49bc, 0x4761, 0x84, 0x70, 0xaa,
                                  0x7c,       0x8a,   0xef,   0x7a, 0x14};
// TakenByFilter compares against this id to separate one special file set from the others.
const QUuid kMasterDataSetId{0xdda94ba9, 0x0a86, 0x441f, 0xbf, 0x48, 0xb4,
                             0xdb,       0x4d,   0xbf,   0x23, 0xe8};
const QString kFileSetElement = QStringLiteral("FileSet");
constexpr qint32 kRunGroup = 1;

// Bit 0x1 takes ids other than the master id and bit 0x8 takes the master id. The 13 used by Save
// and DeleteAllFileSets is 0x1 + 0x4 + 0x8, so it takes both; 0x4 has no effect here, and a filter
// of 0 takes nothing.
bool TakenByFilter(const QUuid& id, qint32 filter)
{
    const bool master = id == kMasterDataSetId;
    return ((filter & 0x1) && !master) || ((filter & 0x8) && master);
}

} // namespace

ZVideoDataSource::ZVideoDataSource(const QUuid& euid) : ZDataSourceWithFace(euid)
{
    // The units stay 0 until AttachHardwareSource copies them from the hardware.
    SetBaseUnitField(0);
    SetDisplayUnitField(0);
}

ZVideoDataSource::~ZVideoDataSource()
{
    // The file sets go first, so their deletion events are raised while this source still exists
    // and before its own deletion is announced.
    DeleteAllFileSets();
    ZData::ZDataSourceDeletedEventArgs args;
    args.source = this;
    args.undoable = false;
    RaiseDataSourceDeleted(args);
}

qint32 ZVideoDataSource::GetSourceType() const
{
    return DataSourceType::VideoData;
}

bool ZVideoDataSource::AttachHardwareSource(Kestrom::IVideoMeasurement* measurement)
{
    // A source is attached once: a second call returns false and leaves the first one, its units
    // and names in place.
    if (!measurement || m_hardwareSource)
        return false;
    m_hardwareSource = measurement;
    SetBaseUnitField(measurement->GetUnit());
    SetDisplayUnitField(measurement->GetUnit());
    SetGenericTypeField(measurement->GetMeasurementType());
    // The hardware name fills the first two names; the short and symbol names are passed back in
    // unchanged.
    AssignNames(measurement->GetName(), measurement->GetName(), GetShortName(), GetSymbolName());
    return true;
}

Kestrom::IVideoRecorder* ZVideoDataSource::GetRecorder() const
{
    return m_hardwareSource ? m_hardwareSource->GetRecorder() : nullptr;
}

void ZVideoDataSource::SetCurrentFileSet(const QUuid& runId)
{
    // An unknown run id leaves the current file set as it was instead of clearing it.
    const auto found = m_fileSets.find(runId);
    if (found != m_fileSets.end())
        m_currentFileSet = found->second.get();
}

void ZVideoDataSource::SetMeasurementName(const QString& name)
{
    // Read before the change, because the event carries both the old and the new name.
    const QString old = GetMeasurementName();
    if (name == old)
        return;
    ZDataSource::SetMeasurementName(name);
    if (MeasurementNameChanged.Count() == 0)
        return;
    ZData::ZNameChangedEventArgs args;
    args.oldName = old;
    args.newName = name;
    args.nameKind = 4;
    MeasurementNameChanged.Raise(static_cast<ZData::IDataSource*>(this), args);
}

// Finding file sets -----------------------------------------------------------------------------

void ZVideoDataSource::GetLatestFileSetId(QUuid& id) const
{
    // The map sorts by run number, so its last entry is the highest run: with runs 3, 7 and 5 the
    // id of run 7 is returned. Without file sets the id stays null.
    id = QUuid();
    std::map<qint32, QUuid> byRun;
    for (const auto& entry : m_fileSets)
        byRun[entry.second->GetDataGroupNumber()] = entry.first;
    if (!byRun.empty())
        id = byRun.rbegin()->second;
}

QUuid ZVideoDataSource::Resolve(const QUuid& id) const
{
    // Ids other than the marker pass through unchecked, so a result may name no file set. The
    // marker itself becomes null when there are no file sets.
    if (id != kCurrentFileSetMarker)
        return id;
    QUuid latest;
    GetLatestFileSetId(latest);
    return latest;
}

ZFileSet* ZVideoDataSource::FindFileSet(const QUuid& id) const
{
    const QUuid resolved = Resolve(id);
    // A null id, including the marker resolved with no file sets present, finds nothing.
    if (resolved.isNull())
        return nullptr;
    const auto found = m_fileSets.find(resolved);
    return found == m_fileSets.end() ? nullptr : found->second.get();
}

ZData::IDataInfo* ZVideoDataSource::FindFileSetInfo(const QUuid& id) const
{
    return FindFileSet(id);
}

bool ZVideoDataSource::GetFileSetFileName(const QUuid& id, QString& fileName) const
{
    const ZFileSet* fileSet = FindFileSet(id);
    // On failure the caller's string is left untouched.
    if (!fileSet)
        return false;
    fileName = fileSet->GetFileName();
    return true;
}

ZFileSet* ZVideoDataSource::FindFileSetByGroupAndRun(qint32 dataGroup, qint32 runNumber) const
{
    for (const auto& entry : m_fileSets) {
        // Group and run need not be unique among the ids; the first match in id order is returned.
        if (entry.second->GetDataGroupKind() == dataGroup &&
            entry.second->GetDataGroupNumber() == runNumber)
            return entry.second.get();
    }
    return nullptr;
}

void ZVideoDataSource::GetFileSetIds(QList<QUuid>& ids, qint32 filter) const
{
    ids.clear();
    // Walking in id order, a later id of the same group and run replaces an earlier one.
    std::map<std::pair<qint32, quint32>, QUuid> byGroup;
    for (const auto& entry : m_fileSets) {
        if (!TakenByFilter(entry.first, filter))
            continue;
        byGroup[{entry.second->GetDataGroupKind(), quint32(entry.second->GetDataGroupNumber())}] =
            entry.first;
    }
    // The ids come out by group, then by run: group 1 run 2, group 1 run 10, group 2 run 1. The
    // run is compared unsigned, so a negative one sorts after the others of its group.
    for (const auto& entry : byGroup)
        ids.append(entry.second);
}

void ZVideoDataSource::GetFileSetsByRun(QList<ZFileSet*>& fileSets) const
{
    fileSets.clear();
    // The group plays no part here, unlike in GetFileSetIds: two file sets of different groups
    // with the same run number give one entry, the later id's. The pointers stay owned by this
    // source.
    std::map<qint32, ZFileSet*> byRun;
    for (const auto& entry : m_fileSets)
        byRun[entry.second->GetDataGroupNumber()] = entry.second.get();
    for (const auto& entry : byRun)
        fileSets.append(entry.second);
}

// Adding and deleting
// ------------------------------------------------------------------------------

void ZVideoDataSource::RaiseFileSetAdded(const ZFileSet& fileSet)
{
    if (FileSetAdded.Count() == 0)
        return;
    ZData::ZDataSetAddedEventArgs args;
    args.dataSetId = fileSet.GetDataSetID();
    args.dataGroupKind = fileSet.GetDataGroupKind();
    args.runNumber = fileSet.GetDataGroupNumber();
    FileSetAdded.Raise(this, args);
}

void ZVideoDataSource::RaiseFileSetDeleted(const ZFileSet& fileSet, bool keep)
{
    if (FileSetDeleted.Count() == 0)
        return;
    // The flag tells listeners whether the file set is held for UndeleteFileSet or goes for good.
    ZData::ZDataSetDeletedEventArgs args;
    args.dataSetId = fileSet.GetDataSetID();
    args.keep = keep;
    FileSetDeleted.Raise(this, args);
}

// Takes ownership, and the file set lives until this method returns. The raw pointers to it are
// cleared before the event, so listeners can still use the set while this source no longer refers
// to it.
void ZVideoDataSource::Destroy(std::unique_ptr<ZFileSet> fileSet)
{
    if (!fileSet)
        return;
    if (m_currentFileSet == fileSet.get())
        m_currentFileSet = nullptr;
    if (m_recordingFileSet == fileSet.get())
        m_recordingFileSet = nullptr;
    RaiseFileSetDeleted(*fileSet, false);
}

bool ZVideoDataSource::AddFileSet(std::unique_ptr<ZFileSet> fileSet)
{
    if (!fileSet)
        return false;
    if (m_fileSets.count(fileSet->GetDataSetID()) > 0) {
        // A set that is not kept never owned the file it names (a document's second set of one
        // id, or of none, may name another set's video, or a video no kept set names): it goes
        // without it.
        fileSet->ForgetFile();
        return false;
    }
    // The reference is taken before the move, which empties the unique pointer but leaves the
    // object at its address. The map key is read through it for the same reason.
    ZFileSet& added = *fileSet;
    m_fileSets[added.GetDataSetID()] = std::move(fileSet);
    RaiseFileSetAdded(added);
    return true;
}

void ZVideoDataSource::CreateFileSet(const QUuid& id, qint32 runNumber)
{
    // An id already in use makes no file set: AddFileSet drops the new one and the existing one
    // stays.
    AddFileSet(std::make_unique<ZFileSet>(id, runNumber, kRunGroup, false, this));
}

// A file set in use is either moved to the deleted list (keep) or destroyed. An id that is no
// longer in use, without keep, destroys the most recently deleted file set of that id, which ends
// the chance to undelete it.
void ZVideoDataSource::DeleteFileSet(const QUuid& id, bool keep)
{
    const QUuid resolved = Resolve(id);
    const auto found = m_fileSets.find(resolved);
    if (found != m_fileSets.end()) {
        // Taken out of the map before any event, so a listener looking up the id no longer finds
        // it.
        std::unique_ptr<ZFileSet> taken = std::move(found->second);
        m_fileSets.erase(found);
        // Needed for the keep branch, which does not pass through Destroy: a kept file set must
        // not remain the current or the recording one.
        if (m_recordingFileSet == taken.get())
            m_recordingFileSet = nullptr;
        if (m_currentFileSet == taken.get())
            m_currentFileSet = nullptr;
        if (keep) {
            ZFileSet& kept = *taken;
            m_deletedFileSets.push_back(std::move(taken));
            RaiseFileSetDeleted(kept, true);
        } else {
            Destroy(std::move(taken));
        }
        return;
    }
    if (keep)
        return;
    // Searched from the back, so of several deleted file sets with one id the latest deletion is
    // taken.
    const auto deleted = std::find_if(
        m_deletedFileSets.rbegin(), m_deletedFileSets.rend(),
        [&](const std::unique_ptr<ZFileSet>& f) { return f->GetDataSetID() == resolved; });
    if (deleted == m_deletedFileSets.rend())
        return;
    std::unique_ptr<ZFileSet> taken = std::move(*deleted);
    // A reverse iterator's base lies one element further on, hence the step. For the last of three
    // entries, base() is the end, while std::next(deleted).base() is index 2, the entry itself.
    m_deletedFileSets.erase(std::next(deleted).base());
    Destroy(std::move(taken));
}

void ZVideoDataSource::UndeleteFileSet(const QUuid& id)
{
    // The id is compared as given: the marker for the latest file set is not resolved here. The
    // newest deletion is found first.
    const auto deleted =
        std::find_if(m_deletedFileSets.rbegin(), m_deletedFileSets.rend(),
                     [&](const std::unique_ptr<ZFileSet>& f) { return f->GetDataSetID() == id; });
    if (deleted == m_deletedFileSets.rend())
        return;
    std::unique_ptr<ZFileSet> taken = std::move(*deleted);
    m_deletedFileSets.erase(std::next(deleted).base());
    ZFileSet& restored = *taken;
    // A file set that has taken the id meanwhile keeps it. In that case the unique pointer still
    // holds the restored object, so the reference is valid for the event below either way.
    if (m_fileSets.count(id) == 0)
        m_fileSets[id] = std::move(taken);
    if (FileSetUndeleted.Count() > 0) {
        ZData::ZDataSetUndeletedEventArgs args;
        args.dataSetId = restored.GetDataSetID();
        FileSetUndeleted.Raise(this, args);
    }
    // A file set whose place was taken goes as the unique pointer ends; the file it shares with
    // the restored one stays.
}

void ZVideoDataSource::DeleteAllFileSets()
{
    // Each file set leaves the list before it is destroyed, so listeners to its deletion see a
    // list without it.
    while (!m_deletedFileSets.empty()) {
        std::unique_ptr<ZFileSet> taken = std::move(m_deletedFileSets.back());
        m_deletedFileSets.pop_back();
        Destroy(std::move(taken));
    }
    QList<QUuid> ids;
    // Gives the deletions an order by group and run, but lists one id per group and run.
    GetFileSetIds(ids, 13);
    for (const QUuid& id : ids) {
        const auto found = m_fileSets.find(id);
        std::unique_ptr<ZFileSet> taken = std::move(found->second);
        m_fileSets.erase(found);
        Destroy(std::move(taken));
    }
    // Removes what the list left out: if two ids share group 1 and run 4, the loop above takes the
    // later id and this one the other.
    while (!m_fileSets.empty()) {
        std::unique_ptr<ZFileSet> taken = std::move(m_fileSets.begin()->second);
        m_fileSets.erase(m_fileSets.begin());
        Destroy(std::move(taken));
    }
    // A pending recording was never announced as added, so it goes without a deletion event.
    m_pendingRecording.reset();
    m_recordingFileSet = nullptr;
}

// Recording --------------------------------------------------------------------------------------

void ZVideoDataSource::StartRecording(const QUuid& id, qint32 dataGroup, qint32 runNumber,
                                      qint32 mode)
{
    Kestrom::IVideoRecorder* recorder = GetRecorder();
    // Without a ready recorder the run goes on without video, and no file set is made.
    if (!recorder || !recorder->IsReady())
        return;
    // Continuous and fast monitoring record without preview; pre-start turns on preview and
    // capture ahead of the trigger; other modes show the preview and record nothing.
    switch (mode) {
    case kContinuous:
    case kFastMonitor:
        recorder->SetPreview(false);
        break;
    case kPreStart:
        recorder->SetPreview(true);
        recorder->SetCapture(true);
        break;
    default:
        recorder->SetPreview(true);
        return;
    }
    // Tested after the switch, so preview and capture stay as set even when no file can be
    // written.
    if (!recorder->CanRecordToFile())
        return;
    auto fileSet = std::make_unique<ZFileSet>(id, runNumber, dataGroup, true, this);
    fileSet->AppendFileSuffix(recorder->GetFileSuffix());
    // Remembered as a raw pointer because ownership moves below, to the pending member or to the
    // map.
    ZFileSet* recording = fileSet.get();
    m_pendingRecording.reset();
    // A pre-start recording stays out of the map until StopRecording, so HasRun and the id lists
    // do not show a run that may never be triggered.
    if (mode == kPreStart)
        m_pendingRecording = std::move(fileSet);
    else
        AddFileSet(std::move(fileSet));
    // A file set whose id was already taken was not added: it goes, and nothing records.
    if (mode != kPreStart && FindFileSet(id) != recording)
        return;
    m_recordingFileSet = recording;
    // With an empty path the recorder is left with the output path it already has.
    if (!recording->GetFilePath().isEmpty())
        recorder->SetOutputFilePath(recording->GetFilePath());
}

void ZVideoDataSource::StopRecording(qint32 mode)
{
    Kestrom::IVideoRecorder* recorder = GetRecorder();
    // Other modes leave the recorder alone. A run that ends still in pre-start returns here, so
    // its pending recording does not join the file sets.
    if (!recorder || (mode != kContinuous && mode != kManual))
        return;
    recorder->SetPreview(false);
    recorder->Stop();
    // A recording whose id was taken meanwhile stays pending: FinishRecording deletes it with
    // what it recorded.
    if (m_pendingRecording && m_pendingRecording.get() == m_recordingFileSet &&
        m_fileSets.count(m_pendingRecording->GetDataSetID()) == 0)
        AddFileSet(std::move(m_pendingRecording));
}

void ZVideoDataSource::FinishRecording()
{
    // Runs that recorded nothing end here, and the recorder's capture setting is not touched.
    if (!m_recordingFileSet)
        return;
    Kestrom::IVideoRecorder* recorder = GetRecorder();
    if (recorder)
        recorder->SetCapture(false);
    // The addresses are compared, not just the ids: another file set holding the same id does not
    // count as this recording having joined.
    if (FindFileSet(m_recordingFileSet->GetDataSetID()) == m_recordingFileSet) {
        // The offset is stored only for a recording that has joined the file sets, after
        // StopRecording has stopped the recorder in a normal run end.
        if (recorder)
            m_recordingFileSet->SetSyncOffset(recorder->GetSyncOffset());
    } else {
        // Never joined: it goes with its file.
        m_pendingRecording.reset();
    }
    m_recordingFileSet = nullptr;
}

// Run control
// --------------------------------------------------------------------------------------

bool ZVideoDataSource::TakesPartInRun() const
{
    // An attached recorder is enough; whether it is ready is asked later, in StartRecording.
    return GetRecorder() != nullptr;
}

void ZVideoDataSource::BeginRun(const QUuid& runId, qint32 kind, qint32 number,
                                qint32 recordingState)
{
    // Kept because EndRun takes no mode of its own and passes this one to StopRecording.
    m_runMode = recordingState;
    StartRecording(runId, kind, number, recordingState);
}

// The trigger turns a pre-start recording into the run's own: from then on the run is recorded
// as the state given (continuous), so ending the run stops the recorder and the recording joins
// the file sets. Without a recording in progress only the state is taken.
void ZVideoDataSource::TriggerRun(double, bool, qint32 recordingState)
{
    m_runMode = recordingState;
}

// Stopping comes first, as it lets a pending recording join before FinishRecording checks for it.
// Begun in kPreStart and triggered to kContinuous, the recording joins and gets its sync offset;
// never triggered, the mode is still kPreStart, so the recording is dropped.
void ZVideoDataSource::EndRun()
{
    StopRecording(m_runMode);
    FinishRecording();
    m_runMode = 0;
}

bool ZVideoDataSource::HasRun(qint32 kind, qint32 number) const
{
    // A pending pre-start recording does not count, since only the map is searched.
    return FindFileSetByGroupAndRun(kind, number) != nullptr;
}

// Saved form
// ----------------------------------------------------------------------------------------

void ZVideoDataSource::Save(QDomElement& element) const
{
    ZDataSource::Save(element);
    QList<QUuid> ids;
    // One file set per group and run is written, in that order. Deleted file sets still held for
    // undelete and a pending recording are not saved.
    GetFileSetIds(ids, 13);
    for (const QUuid& id : ids) {
        QDomElement child = element.ownerDocument().createElement(kFileSetElement);
        // This method is const, so at() is used: operator[] could insert and does not compile
        // here.
        m_fileSets.at(id)->Save(child);
        element.appendChild(child);
    }
}

void ZVideoDataSource::ClaimFiles(const QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(kFileSetElement); !child.isNull();
         child = child.nextSiblingElement(kFileSetElement)) {
        // The path comes from the saved element alone, so files can be claimed without building
        // file sets. Elements that name no file are skipped.
        const QString path = ZFileSet::VideoFileOf(child);
        if (!path.isEmpty())
            DocumentFiles::Claim(path, DocumentFileKind::Video);
    }
}

void ZVideoDataSource::Load(const QDomElement& element)
{
    ZDataSource::Load(element);
    // The file sets replaced here may name the very files the loaded document brought: they
    // let go of their files instead of deleting them.
    for (const auto& entry : m_fileSets)
        entry.second->ForgetFile();
    for (const auto& deleted : m_deletedFileSets)
        deleted->ForgetFile();
    if (m_pendingRecording)
        m_pendingRecording->ForgetFile();
    // Comes after the loops above: the deletion events are still raised, but the files have
    // already been let go.
    DeleteAllFileSets();
    for (QDomElement child = element.firstChildElement(kFileSetElement); !child.isNull();
         child = child.nextSiblingElement(kFileSetElement)) {
        // The null id and run 0 are placeholders that Load replaces. Loading has to come before
        // AddFileSet, which files the set under its id.
        auto fileSet = std::make_unique<ZFileSet>(QUuid(), 0, kRunGroup, false, this);
        fileSet->Load(child);
        // Copied beforehand, because AddFileSet takes the file set and destroys it when refused,
        // and the message still needs both values. Of two elements with one id, the first in the
        // document is kept.
        const QUuid id = fileSet->GetDataSetID();
        const QString fileName = fileSet->GetFileName();
        if (!AddFileSet(std::move(fileSet)))
            qDebug().noquote() << QStringLiteral("ZVideoDataSource::Load: a second file set of "
                                                 "id %1 (file \"%2\") is left out; its file stays.")
                                      .arg(id.toString(), fileName);
    }
}
