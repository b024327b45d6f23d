// File sets: the recorded video of a run, named and saved as a data set's description, whose
// file is deleted with it, but only ever inside the working folder's "videos" sub-folder.
#include "data/repository/file_set.h"

#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "data/repository/video_source_face.h"
#include "foundation/document_files.h"
#include "foundation/settings.h"
#include "foundation/xml_helpers.h"
#include "hardware/kestrom/i_video.h"

#include <QDebug>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// Ties one video file to a data set's description and saves and loads that description as XML.
// File names from the constructor, Load, AppendFileSuffix and SetFilePath all go through
// TakeFileName, which checks that the file lies directly in the videos sub-folder, gives up the
// old claim and takes a new one. The destructor removes the file when the last claim on it ends.
// For a run (kind 1) the name lives in the run parameters rather than in m_name, and its changes
// are relayed as DataSetNameChanged.
const QString kFileSetName = QStringLiteral("Name");
const QString kFileSetId = QStringLiteral("FileSetID");
const QString kFileSetGroupNumber = QStringLiteral("FileSetDataGroupNumber");
const QString kFileSetFileName = QStringLiteral("FileName");
const QString kFileSetReadOnly = QStringLiteral("FileSetReadOnly");
const QString kFileSetSyncOffset = QStringLiteral("FileSetSyncOffset");
const QString kFileSetSymbol = QStringLiteral("DataSymbol");
// A set of this group kind does not listen to run parameter changes.
constexpr qint32 kNoGroup = 4095;
constexpr qint32 kRunKind = 1;
constexpr double kSuspiciousOffset = 1e12;
constexpr double kOffsetTolerance = 2.220446049250313e-16;

bool IsSuspiciousOffset(double offset)
{
    // Exactly 1e12 gives a difference of 0 and passes, while 1e12 + 1 gives 1 and is suspicious,
    // as are both infinities. NaN makes both comparisons false, so it needs its own test.
    return offset - kSuspiciousOffset > kOffsetTolerance ||
           -kSuspiciousOffset - offset > kOffsetTolerance || std::isnan(offset);
}

// "videos/<name>" when the name, relative to the working folder, stays inside it and names a
// plain file (or none yet) directly inside "videos"; empty otherwise.
QString CheckedVideoFileName(const QString& name)
{
    const QString staging = GetExperimentStagingPath();
    if (staging.isEmpty())
        return QString();
    const QString clean = CheckedRelativePath(name, staging);
    // The slash belongs to the prefix, so a sibling folder whose name merely begins with the same
    // letters does not match. An empty answer from the path check fails here as well.
    const QString prefix = GetExperimentSubfolderName(kExperimentVideos) + QLatin1Char('/');
    if (!clean.startsWith(prefix))
        return QString();
    // With the sub-folder "videos", "videos/a.mp4" leaves "a.mp4" and is accepted;
    // "videos/b/a.mp4" leaves "b/a.mp4" and is refused for its slash.
    const QString bare = clean.mid(prefix.size());
    if (bare.isEmpty() || bare.contains(QLatin1Char('/')))
        return QString();
    const QFileInfo file(QDir(staging).absoluteFilePath(clean));
    if (file.exists() && !file.isFile())
        return QString();
    return clean;
}

// The file's name as an element gives it, written with the saving platform's separator.
QString SavedFileName(const QDomElement& element)
{
    // A name saved as "videos\a.mp4" becomes "videos/a.mp4", the form the prefix test in
    // CheckedVideoFileName expects.
    return element.attribute(kFileSetFileName).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Two file sets can name one file (a document that lists a file twice, a duplicate id, a
// restored set whose place was taken); the file goes with the last of them. A file another part
// of the experiment holds is never a video's.
bool ClaimFile(const QString& path)
{
    return !path.isEmpty() && DocumentFiles::TakeShared(path, DocumentFileKind::Video);
}

// True when no part names the file any more.
bool ReleaseFile(const QString& path)
{
    return !path.isEmpty() && DocumentFiles::Release(path);
}

} // namespace

// Replaces control characters and the characters listed below with underscores, one for one, so
// the length stays the same: "Cam 1:A/B" becomes "Cam 1_A_B". Without this a slash in a recorder's
// name would make CheckedVideoFileName refuse the whole name.
QString ZFileSet::SafeFileNamePart(const QString& text)
{
    QString safe = text;
    for (QChar& c : safe) {
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return safe;
}

ZFileSet::ZFileSet(const QUuid& id, qint32 groupNumber, qint32 groupKind, bool readOnly,
                   ZData::IVideoDataSource* videoSource)
    : m_id(id), m_groupNumber(groupNumber), m_groupKind(groupKind), m_readOnly(readOnly),
      m_videoSource(videoSource)
{
    // Stays the file name when there is no video source, no hardware behind it or no recorder.
    // Otherwise the measurement's and this set's ids go into the name, which keeps sets of the
    // same recorder apart.
    QString name = QStringLiteral("TempFname");
    Kestrom::IVideoMeasurement* hardware = videoSource ? videoSource->GetHardwareSource() : nullptr;
    Kestrom::IVideoRecorder* recorder = hardware ? hardware->GetRecorder() : nullptr;
    if (recorder)
        name = SafeFileNamePart(recorder->GetName()) + QStringLiteral("_mID_") +
               hardware->GetId().toString() + QStringLiteral("_rID_") + m_id.toString();
    TakeFileName(GetExperimentSubfolderName(kExperimentVideos) + QLatin1Char('/') + name);
    if (m_groupKind != kNoGroup) {
        if (IRunParameterStore* store = GetRunParameterStore())
            store->ValueChanged.AddDelegate(this, &ZFileSet::OnRunParameterChanged);
    }
}

ZFileSet::~ZFileSet()
{
    // The path was checked when it was taken (the working folder may have changed since); a
    // link that took the file's place meanwhile is not followed, nor removed. A file that another
    // file set still names stays for it.
    const QFileInfo file(m_filePath);
    // ReleaseFile stands first so that the claim is given up whatever the file turns out to be. It
    // answers false for an empty path, so a set without a file removes nothing.
    if (ReleaseFile(m_filePath) && !file.isSymLink() && (!file.exists() || file.isFile()) &&
        !QFile::remove(m_filePath))
        qDebug().noquote()
            << QStringLiteral("Failed deleting file %1 during destruction of ZFilesSet")
                   .arg(m_filePath);
    m_id = QUuid();
}

// Gives up the claim and both forms of the name but leaves the file on disk, even when no other
// set names it.
void ZFileSet::ForgetFile()
{
    ReleaseFile(m_filePath);
    m_filePath.clear();
    m_fileName.clear();
}

// Afterwards the set either holds a claim on the new file or has no file at all: a refused name
// still costs it the old one. The path and the name are set together, after the claim succeeded.
void ZFileSet::TakeFileName(const QString& relative)
{
    const QString checked = CheckedVideoFileName(relative);
    ForgetFile();
    if (checked.isEmpty())
        return;
    const QString path =
        QDir::cleanPath(QDir(GetExperimentStagingPath()).absoluteFilePath(checked));
    if (!ClaimFile(path)) {
        qDebug().noquote() << QStringLiteral("Video file %1 refused: another part of the "
                                             "experiment holds it")
                                  .arg(checked);
        return;
    }
    m_filePath = path;
    // Kept with the platform's own separator, and saved that way; AppendFileSuffix and
    // SavedFileName turn it back into slashes before the name is checked again.
    m_fileName = GetExperimentSubfolderName(kExperimentVideos) + QDir::separator() +
                 checked.section(QLatin1Char('/'), -1);
}

// Resolves the name as Load would, but claims nothing and changes no file set. Empty when the name
// is refused.
QString ZFileSet::VideoFileOf(const QDomElement& element)
{
    const QString checked = CheckedVideoFileName(SavedFileName(element));
    if (checked.isEmpty())
        return QString();
    return QDir::cleanPath(QDir(GetExperimentStagingPath()).absoluteFilePath(checked));
}

// Moves the claim to the longer name without renaming a file on disk. The suffix goes at the very
// end: "videos/a" with "_1.mp4" becomes "videos/a_1.mp4".
void ZFileSet::AppendFileSuffix(const QString& suffix)
{
    if (m_fileName.isEmpty())
        return;
    TakeFileName(QString(m_fileName).replace(QDir::separator(), QLatin1Char('/')) +
                 SafeFileNamePart(suffix));
}

void ZFileSet::SetFilePath(const QString& path)
{
    const QFileInfo file(path);
    const QString videos =
        QDir::cleanPath(GetExperimentSubfolder(kExperimentVideos).absolutePath());
    // The folder must equal the videos folder itself, not merely lie under it. The relative name
    // is then rebuilt from the bare file name and checked like any other.
    const QString checked =
        QDir::cleanPath(file.absolutePath()) == videos && !GetExperimentStagingPath().isEmpty()
            ? CheckedVideoFileName(GetExperimentSubfolderName(kExperimentVideos) +
                                   QLatin1Char('/') + file.fileName())
            : QString();
    // Unlike a name refused in TakeFileName, a path refused here leaves the present file and its
    // claim as they were.
    if (checked.isEmpty()) {
        qDebug().noquote() << QStringLiteral(
            "Error: Attempt to set ZFileSet File Name outside of Experiment Staging Area!");
        return;
    }
    // Setting the path already held does nothing, so the claim is not dropped and taken again.
    if (QDir::cleanPath(file.absoluteFilePath()) != m_filePath)
        TakeFileName(checked);
}

// The run's description ----------------------------------------------------------------------

QVariant ZFileSet::RunParameter(const QUuid& parameterId) const
{
    // Stays an invalid variant when there is no parameter manager, which GetName turns into an
    // empty string.
    QVariant value;
    const ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (parameters)
        parameters->GetValueByRunNumber(value, quint32(m_groupNumber), parameterId);
    return value;
}

QString ZFileSet::GetName() const
{
    if (m_groupKind == kRunKind)
        return RunParameter(RunParameterIds::Name).toString();
    return m_name;
}

// A run's name is written to its run parameters, and only when the run is found and may be
// changed; otherwise the call does nothing. That branch raises no event itself:
// OnRunParameterChanged does so when the store reports the change. Other sets keep the name in
// m_name and raise the event here, unless it is unchanged.
void ZFileSet::SetName(const QString& name)
{
    if (m_groupKind == kRunKind) {
        ZDataParameterManager* parameters = ZDataParameterManager::Instance();
        if (!parameters)
            return;
        const QUuid runId = parameters->GetRunId(quint32(m_groupNumber));
        if (!runId.isNull() && parameters->CanChangeParameters(runId))
            parameters->SetValueByRunNumber(quint32(m_groupNumber), RunParameterIds::Name, name);
        return;
    }
    if (name == m_name)
        return;
    m_name = name;
    ZData::ZDataSetNameChangedEventArgs args;
    args.newName = name;
    DataSetNameChanged.Raise(this, args);
}

QDateTime ZFileSet::GetStartTime() const
{
    return RunParameterDateTime(RunParameter(RunParameterIds::StartTime));
}

QDateTime ZFileSet::GetStopTime() const
{
    return RunParameterDateTime(RunParameter(RunParameterIds::StopTime));
}

ZDataToken ZFileSet::GetDataToken() const
{
    if (!m_videoSource)
        return ZDataToken();
    // The source's token is copied and given this set's id, so MatchesToken accepts the result as
    // long as the source's token carries the source's EUID.
    ZDataToken token = m_videoSource->GetDataToken();
    token.SetDataSetID(m_id);
    return token;
}

bool ZFileSet::MatchesToken(const ZDataToken& token) const
{
    return m_videoSource && token.EUID() == m_videoSource->GetEUID() && token.DataSetID() == m_id;
}

void ZFileSet::SetDataSymbol(const ZDataSymbol& symbol)
{
    if (symbol == m_symbol)
        return;
    // Stored before the event is raised, so a listener that asks the set already sees the new
    // symbol.
    m_symbol = symbol;
    ZData::ZDataSymbolChangedEventArgs args;
    args.newSymbol = symbol;
    DataSymbolChanged.Raise(this, args);
}

void ZFileSet::OnRunParameterChanged(IRunParameterStore*,
                                     ZData::ZDataParameterValueChangedEventArgs& args)
{
    // The store reports changes of every parameter it holds; only a new name for this set's own
    // kind and id is passed on.
    if (args.groupId != m_groupKind || args.runId != m_id ||
        args.parameterId != RunParameterIds::Name)
        return;
    ZData::ZDataSetNameChangedEventArgs changed;
    changed.newName = args.newValue.toString();
    DataSetNameChanged.Raise(this, changed);
}

// Saved form ----------------------------------------------------------------------------------

void ZFileSet::Save(QDomElement& element) const
{
    element.setAttribute(kFileSetName, m_name);
    element.setAttribute(kFileSetId, m_id.toString());
    // Written as unsigned and read back the same way in Load: -1 is saved as 4294967295 and
    // becomes -1 again.
    element.setAttribute(kFileSetGroupNumber, QString::number(quint32(m_groupNumber)));
    element.setAttribute(kFileSetFileName, m_fileName);
    XmlWriteBool(element, kFileSetReadOnly, m_readOnly);
    if (IsSuspiciousOffset(m_syncOffset))
        qDebug().noquote() << QStringLiteral("Suspicious Sync offset in ZFileSet::Save!!!");
    // Zero is left out because Load takes a missing offset as 0. Seventeen significant digits
    // bring a double back exactly.
    if (m_syncOffset != 0.0)
        element.setAttribute(kFileSetSyncOffset, QString::number(m_syncOffset, 'g', 17));
    QDomElement symbol = element.ownerDocument().createElement(kFileSetSymbol);
    m_symbol.Save(symbol);
    element.appendChild(symbol);
}

void ZFileSet::Load(const QDomElement& element)
{
    m_name = element.attribute(kFileSetName);
    m_id = QUuid(element.attribute(kFileSetId));
    m_groupNumber = qint32(element.attribute(kFileSetGroupNumber).toUInt(nullptr, 10));
    // Without the attribute the flag given to the constructor stays; any text other than "TRUE" or
    // "1" clears it.
    if (element.hasAttribute(kFileSetReadOnly)) {
        const QString flag = element.attribute(kFileSetReadOnly);
        m_readOnly = flag == QLatin1String("TRUE") || flag == QLatin1String("1");
    }
    bool readable = false;
    const double offset = element.attribute(kFileSetSyncOffset).toDouble(&readable);
    // A suspicious offset is only logged by Save but replaced by 0 here, as is a missing or
    // unreadable one.
    m_syncOffset = readable && !IsSuspiciousOffset(offset) ? offset : 0.0;
    // Gives up the file name the constructor claimed, even when the saved name is refused and the
    // set ends up without a file.
    TakeFileName(SavedFileName(element));
    const QDomElement symbol = element.firstChildElement(kFileSetSymbol);
    if (!symbol.isNull())
        m_symbol.Load(symbol);
}
