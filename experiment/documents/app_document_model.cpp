// The document list model and the store operations on its rows.
#include "experiment/documents/app_document_model.h"

#include "experiment/documents/app_document.h"
#include "experiment/documents/app_document_manager.h"
#include "experiment/documents/document_services.h"
#include "experiment/documents/file_exception.h"
#include "foundation/settings.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

// The constructor reads this key and SetCurrentDocumentName writes it, so the current document's
// name carries over from one run to the next.
const QString kCurrentDocumentKey = QStringLiteral("CurrentDocument");

// Removes a document's working folder with everything in it.
void RemoveWorkingFolder(const QString& name)
{
    const QString folder = WorkingFolderPath(name);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    // rmdir removes only an empty directory, so the contents have to go first. If something could
    // not be deleted, the folder stays and nothing reports it.
    EmptyFolder(folder);
    QDir().rmdir(folder);
}

} // namespace

ZAppDocumentModel::ZAppDocumentModel(ZAppDocumentManager* manager)
    : QAbstractListModel(manager), m_manager(manager)
{
    // Only the name is known at this point. CurrentDocument() returns null until a document with
    // this name has been added to the registry.
    m_currentName = ZSettings().value(kCurrentDocumentKey, QString()).toString();
}

ZAppDocumentModel::~ZAppDocumentModel()
{
    // The row list owns the documents; m_byName and m_selection hold the same pointers without
    // owning them, so deleting through the list frees each document once.
    qDeleteAll(m_documents);
}

int ZAppDocumentModel::rowCount(const QModelIndex&) const
{
    return m_documents.size();
}

QVariant ZAppDocumentModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // An invalid index has row -1, which DocumentAt turns into null, so it ends in an empty
    // QVariant like a row past the end.
    ZAppDocument* document = DocumentAt(row);
    if (!document)
        return QVariant();
    switch (role) {
    case NameRole:
        return document->Name();
    case SelectableRole:
        return row != 0;
    case SelectedRole:
        return document->IsSelected();
    case DateRole:
        return row == 0 ? QDateTime() : document->Created();
    case ImageRole:
        // Row 0 is the entry for creating a document: it shows a fixed picture and has no date,
        // whatever its document object holds.
        return row == 0 ? GetDocumentNaming().createEntryImage : ImageSource(document);
    case CurrentRole:
        // Rows other than the current one yield an invalid QVariant, not false, so callers must
        // treat "no value" as "not current".
        return document->Name() == m_currentName ? QVariant(true) : QVariant();
    case RowRole:
        return row;
    default:
        return QVariant();
    }
}

bool ZAppDocumentModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    ZAppDocument* document = DocumentAt(index.row());
    if (!document)
        return false;
    switch (role) {
    // Selection is kept twice, in m_selection and as a flag in the document. Both must change
    // together: SelectedDocuments() reads the set, while CopySelectedDocuments() reads the flag.
    case SelectedRole: {
        if (!value.canConvert<bool>())
            return false;
        const bool selected = value.toBool();
        if (selected)
            m_selection.insert(document);
        else
            m_selection.remove(document);
        document->SetSelected(selected);
        emit dataChanged(index, index, {SelectedRole});
        emit DocumentSelectionChanged(m_selection.size());
        return true;
    }
    // Nothing is stored for these roles and the value is ignored; the call only makes views ask
    // for the role again.
    case ImageRole:
    case RowRole:
        emit dataChanged(index, index, {role});
        return true;
    default:
        return false;
    }
}

bool ZAppDocumentModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // Index of the last row to go: row 2 with count 3 gives 4. The whole range must exist,
    // otherwise nothing is removed.
    const int last = row + count - 1;
    if (row < 0 || row >= rowCount() || last < 0 || last >= rowCount())
        return false;
    beginRemoveRows(parent, row, last);
    // Going from the last row to the first keeps the indexes still to be visited valid after each
    // removeAt.
    for (int n = last; n >= row; --n) {
        ZAppDocument* document = m_documents.at(n);
        const QString name = document ? document->Name() : QString();
        // Emitted while the document is still registered and its folder still on disk, so a
        // directly connected slot can still reach both.
        if (document && name == m_currentName)
            emit CurrentDocumentDeleted();
        m_documents.removeAt(n);
        m_selection.remove(document);
        // The name may meanwhile lead to another document, as a later insert under the same name
        // replaces the entry; that entry has to stay.
        if (document && m_byName.value(name) == document)
            m_byName.remove(name);
        if (document)
            RemoveWorkingFolder(name);
        delete document;
    }
    endRemoveRows();
    return true;
}

Qt::ItemFlags ZAppDocumentModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    if (index.isValid())
        result |= Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
    return result;
}

void ZAppDocumentModel::sort(int, Qt::SortOrder)
{
    // Row 0 never moves, so with two rows or fewer there is nothing to order.
    if (m_documents.size() <= 2)
        return;
    emit layoutAboutToBeChanged();
    // The comparison has its operands swapped to put later creation dates first; being stable, the
    // sort leaves documents with equal dates in their present order.
    std::stable_sort(
        m_documents.begin() + 1, m_documents.end(),
        [](const ZAppDocument* a, const ZAppDocument* b) { return b->Created() < a->Created(); });
    emit layoutChanged();
}

QHash<int, QByteArray> ZAppDocumentModel::roleNames() const
{
    return {
        {NameRole, "name"},
        {SelectableRole, "isItemSelectable"},
        {SelectedRole, "isItemSelected"},
        {DateRole, "documentDate"},
        {ImageRole, "imageSource"},
        {CurrentRole, "isCurrentDocument"},
    };
}

void ZAppDocumentModel::AppendDocument(ZAppDocument* document)
{
    if (!document)
        return;
    beginInsertRows(QModelIndex(), m_documents.size(), m_documents.size());
    m_documents.append(document);
    // A second document with the same name takes over the lookup, although the earlier one keeps
    // its row.
    m_byName.insert(document->Name(), document);
    endInsertRows();
}

ZAppDocument* ZAppDocumentModel::DocumentAt(int row) const
{
    return row >= 0 && row < m_documents.size() ? m_documents.at(row) : nullptr;
}

ZAppDocument* ZAppDocumentModel::CurrentDocument() const
{
    return m_byName.value(m_currentName, nullptr);
}

void ZAppDocumentModel::SetCurrentDocumentName(const QString& name)
{
    m_currentName = name;
    ZSettings().setValue(kCurrentDocumentKey, name);
}

bool ZAppDocumentModel::RenameDocument(int row, const QString& oldName, const QString& newName)
{
    // The document is found by its old name, not by row; row only serves to announce the change,
    // and one out of range merely skips the signal.
    ZAppDocument* document = m_byName.value(oldName, nullptr);
    if (!document)
        return false;
    // A name is a folder of its own in the document root, never a path to somewhere else.
    if (!IsPlainDocumentName(oldName) || !IsPlainDocumentName(newName) ||
        m_byName.contains(newName))
        return false;
    QDir root = DocumentRoot();
    // The disk is asked as well as the registry, since a folder may exist that no row knows.
    // Renaming the folder comes before any change in memory, so a failure leaves names, registry
    // and settings as they were.
    if (!QFileInfo(root.filePath(oldName)).isDir() || QFileInfo::exists(root.filePath(newName)) ||
        !root.rename(oldName, newName))
        return false;
    m_byName.remove(oldName);
    m_byName.insert(newName, document);
    if (oldName == m_currentName) {
        SetCurrentDocumentName(newName);
        // The live experiment works in the folder that has just moved; without this its staging
        // path would still point to the old name.
        SetExperimentStagingPath(QDir(WorkingFolderPath(newName)));
    }
    document->SetName(newName);
    if (row >= 0 && row < m_documents.size())
        emit dataChanged(index(row, 0), index(row, 0), {NameRole});
    return true;
}

void ZAppDocumentModel::CopySelectedDocuments()
{
    if (!m_manager)
        return;
    const QDir root = DocumentRoot();
    // The row count is read on every pass: copies made here are visited too (never selected).
    for (int row = 0; row < m_documents.size(); ++row) {
        ZAppDocument* document = m_documents.at(row);
        if (!document || !document->IsSelected())
            continue;
        try {
            // Brings main.xml of the live experiment up to date before it is copied.
            QDomDocument dom;
            document->SaveDocumentDom(dom);
        } catch (const FileException& error) {
            qWarning("Copy of document %s not made: %s", qPrintable(document->Name()),
                     error.what());
            continue;
        }
        // The copy word is added again until no entry in the document root has the name, so
        // copying a document twice gives two separate folders.
        QString name = CopyName(document->Name());
        while (root.exists(name))
            name = CopyName(name);
        const QString target = WorkingFolderPath(name);
        if (target.isEmpty())
            continue;
        // Every skip of a document lies above this line, because a begun insertion must be ended
        // before the loop goes on.
        beginInsertRows(QModelIndex(), m_documents.size(), m_documents.size());
        QDir().mkpath(target);
        const QString source = WorkingFolderPath(document->Name());
        if (!source.isEmpty() && QFileInfo(source).isDir())
            CopyFolder(source, target);
        // The document object is created after the files are copied, so it finds a filled folder.
        ZAppDocument* copy = m_manager->CreateDocumentObject(name);
        m_documents.append(copy);
        m_byName.insert(name, copy);
        endInsertRows();
        emit DocumentCreated(ImageSource(copy), name, copy ? copy->Created() : QDateTime());
    }
    // Sorting waits until the loop is over, as it would otherwise shift rows under the running
    // index.
    sort();
}

QList<ZAppDocument*> ZAppDocumentModel::SelectedDocuments() const
{
    QList<ZAppDocument*> selected;
    // Walking the rows instead of the set gives the result in row order; a QSet has no defined
    // order.
    for (ZAppDocument* document : m_documents) {
        if (m_selection.contains(document))
            selected.append(document);
    }
    return selected;
}

QString ZAppDocumentModel::ImageSource(const ZAppDocument* document)
{
    if (!document)
        return QString();
    // The URL is built from the name alone, without checking that a thumbnail exists there.
    return QUrl::fromLocalFile(DocumentRoot().absolutePath() + QLatin1Char('/') + document->Name() +
                               QLatin1Char('/') + GetDocumentNaming().thumbnailFileName)
        .toString();
}

void CopyFolder(const QString& source, const QString& target)
{
    const QDir from(source);
    const QDir to(target);
    // Hidden entries must be asked for explicitly, and leaving out "." and ".." keeps the
    // recursion from running in circles.
    const QFileInfoList entries = from.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                                         QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                     QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            // If the folder already exists, mkdir fails without harm and the recursion merges into
            // it. The target itself must exist beforehand, since mkdir creates a single level
            // only.
            to.mkdir(entry.fileName());
            CopyFolder(entry.absoluteFilePath(), to.filePath(entry.fileName()));
        } else {
            QFile::copy(entry.absoluteFilePath(), to.filePath(entry.fileName()));
        }
    }
}
