// The journal's list, its picture files and its part of the document.
#include "widgets/snapshot_manager.h"

#include "foundation/document_files.h"
#include "foundation/settings.h"
#include "widgets/snapshot.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>

#include <memory>

namespace {

const QString kNextSnapshotIndex = QStringLiteral("NextSnapshotIndex");
const QString kSnapshotElement = QStringLiteral("Snapshot");

} // namespace

ZSnapshotManager* ZSnapshotManager::Instance()
{
    static ZSnapshotManager* manager = new ZSnapshotManager;
    return manager;
}

ZSnapshotManager::~ZSnapshotManager()
{
    qDeleteAll(m_snapshots);
}

bool ZSnapshotManager::StorePicture(ZSnapshot& record)
{
    if (GetExperimentStagingPath().isEmpty()) {
        qWarning("Snapshot not stored: there is no experiment working folder");
        return false;
    }
    const QDir folder = GetExperimentSubfolder(kExperimentImages);
    QString name;
    do {
        name = QStringLiteral("JournalSnapshot%1.png").arg(m_nextSnapshotIndex++);
    } while (folder.exists(name) || DocumentFiles::IsTaken(folder.absoluteFilePath(name)));
    const QString path = folder.absoluteFilePath(name);
    if (!record.Image().save(path, "PNG")) {
        qWarning("Snapshot not stored: the picture could not be written to %s", qPrintable(path));
        return false;
    }
    return record.SetFileName(path);
}

bool ZSnapshotManager::TakeSnapshot(const QPixmap& picture, const QString& title,
                                    const QDateTime& when, const QString& annotation)
{
    auto record = std::make_unique<ZSnapshot>(picture, title, when);
    record->SetAnnotation(annotation);
    if (!StorePicture(*record))
        return false;
    m_snapshots.append(record.release());
    return true;
}

bool ZSnapshotManager::AddSnapshot(const QPixmap& picture, const QString& title,
                                   const QDateTime& when)
{
    return TakeSnapshot(picture, title, when, QString());
}

bool ZSnapshotManager::AddSnapshot(ZSnapshot* record)
{
    if (!record || !StorePicture(*record))
        return false;
    m_snapshots.append(record);
    return true;
}

bool ZSnapshotManager::InsertSnapshot(ZSnapshot* record, int index)
{
    if (!record)
        return false;
    if (IsIndex(index))
        m_snapshots.insert(index, record);
    else
        m_snapshots.append(record);
    return true;
}

bool ZSnapshotManager::InsertSnapshot(const QPixmap& picture, const QString& title,
                                      const QDateTime& when, int index)
{
    return InsertSnapshot(new ZSnapshot(picture, title, when), index);
}

bool ZSnapshotManager::RemoveSnapshot(int index)
{
    if (!IsIndex(index))
        return false;
    delete m_snapshots.takeAt(index);
    return true;
}

bool ZSnapshotManager::RemoveSnapshot(const ZSnapshot& record)
{
    for (int index = 0; index < m_snapshots.size(); ++index) {
        if (m_snapshots[index]->Equals(record))
            return RemoveSnapshot(index);
    }
    return false;
}

bool ZSnapshotManager::MoveSnapshot(int from, int to)
{
    const bool forward = from < to && from >= 0 && to < m_snapshots.size();
    const bool backward = to < from && to >= 0 && from < m_snapshots.size();
    if (!forward && !backward)
        return false;
    m_snapshots.move(from, to);
    return true;
}

bool ZSnapshotManager::SetSnapshotTitle(int index, const QString& title)
{
    if (!IsIndex(index))
        return false;
    m_snapshots[index]->SetTitle(title);
    return true;
}

bool ZSnapshotManager::SetSnapshotAnnotation(int index, const QString& annotation)
{
    if (!IsIndex(index))
        return false;
    m_snapshots[index]->SetAnnotation(annotation);
    return true;
}

bool ZSnapshotManager::GetSnapshotAnnotation(int index, QString& annotation) const
{
    if (!IsIndex(index))
        return false;
    annotation = m_snapshots[index]->Annotation();
    return true;
}

bool ZSnapshotManager::GetSnapshot(int index, const QSize& size, QPixmap& picture) const
{
    if (!IsIndex(index))
        return false;
    const ZSnapshot& record = *m_snapshots[index];
    picture = size.isEmpty() ? record.Image() : record.ScaledImage(size.width(), size.height());
    return true;
}

void ZSnapshotManager::Clear()
{
    qDeleteAll(m_snapshots);
    m_snapshots.clear();
    m_nextSnapshotIndex = 0;
}

void ZSnapshotManager::Save(QDomElement& element) const
{
    element.setAttribute(kNextSnapshotIndex, QString::number(m_nextSnapshotIndex));
    QDomDocument document = element.ownerDocument();
    for (const ZSnapshot* record : m_snapshots) {
        QDomElement child = document.createElement(kSnapshotElement);
        record->Save(child);
        element.appendChild(child);
    }
}

void ZSnapshotManager::ClaimFiles(const QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(kSnapshotElement); !child.isNull();
         child = child.nextSiblingElement(kSnapshotElement)) {
        const QString path = ZSnapshot::PictureFileOf(child);
        if (!path.isEmpty())
            DocumentFiles::Claim(path, DocumentFileKind::JournalPicture);
    }
}

void ZSnapshotManager::Load(const QDomElement& element)
{
    bool ok = false;
    const quint32 next = element.attribute(kNextSnapshotIndex).toUInt(&ok);
    m_nextSnapshotIndex = ok ? next : 0;
    for (QDomElement child = element.firstChildElement(kSnapshotElement); !child.isNull();
         child = child.nextSiblingElement(kSnapshotElement)) {
        auto record = std::make_unique<ZSnapshot>();
        record->Load(child);
        m_snapshots.append(record.release());
    }
}
