// The document manager: new, save, open, the resets between experiments and the clean-up at exit.
#include "experiment/documents/app_document_manager.h"

#include "experiment/documents/app_document.h"
#include "experiment/documents/app_document_model.h"
#include "experiment/documents/document_container.h"
#include "experiment/documents/file_exception.h"
#include "foundation/progress.h"
#include "foundation/settings.h"
#include "platform/allocation_failure.h"
#include "platform/leftovers.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimerEvent>

#include <cerrno>
#include <new>

namespace {

const QString kOpeningKey = QStringLiteral("isOpeningDocument");
constexpr int kStoreSaveIntervalMs = 300000;
const QString kOpeningFolderPrefix = QStringLiteral(".opening_");
// Working folders tried for this run, its own name first, when other copies hold them.
constexpr int kWorkingFolderCopies = 16;

// Runs a step of an open or a save, a failed allocation in it becoming the file error that says
// so: the callers end the progress, put the experiment right and tell the user as they do for
// every failure of a document file. The reserve gives that clean-up some room.
template <typename Work>
void WithAllocationAsFileError(Work&& work)
{
    try {
        work();
    } catch (const std::bad_alloc&) {
        Platform::LetGoOfAllocationReserve();
        qWarning("Not enough memory to open or save the experiment document");
        throw FileException(ENOMEM);
    }
}

void CallHook(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

} // namespace

ZAppDocumentManager::ZAppDocumentManager(bool makeThumbnails, bool storeMode, QObject* mainWindow,
                                         QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow), m_makeThumbnails(makeThumbnails),
      m_storeMode(storeMode), m_claim(std::make_unique<Platform::FolderClaim>())
{
    m_model = new ZAppDocumentModel(this);
    connect(m_model, &ZAppDocumentModel::CurrentDocumentDeleted, this,
            &ZAppDocumentManager::CurrentDocumentDeleted);
    connect(m_model, &ZAppDocumentModel::DocumentSelectionChanged, this,
            &ZAppDocumentManager::DocumentSelectionChanged);
    connect(m_model, &ZAppDocumentModel::DocumentCreated, this,
            &ZAppDocumentManager::DocumentCreated);
    if (m_storeMode)
        m_saveTimer = startTimer(kStoreSaveIntervalMs, Qt::CoarseTimer);
}

ZAppDocumentManager::~ZAppDocumentManager()
{
    if (m_storeMode)
        return;
    // Only this run's own working folder, found by its document's name in the document root;
    // never whatever the process-wide working-folder path happens to name.
    const ZAppDocument* document = CurrentDocument();
    const QString folder = document ? WorkingFolderPath(document->Name()) : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
        return;
    EmptyFolder(folder);
    QDir().rmdir(folder);
    QDir().rmdir(DocumentRoot().absolutePath());
}

ZAppDocument* ZAppDocumentManager::CurrentDocument() const
{
    return m_model ? m_model->CurrentDocument() : nullptr;
}

void ZAppDocumentManager::Initialize()
{
    MigrateTempStore();
    RemoveLeftoverFolders();
    if (!m_storeMode) {
        NewDocument();
        m_started = true;
        return;
    }
    m_model->AppendDocument(CreateDocumentObject(GetDocumentNaming().createEntryLabel));
    const QStringList folders =
        DocumentRoot().entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (folders.isEmpty()) {
        NewDocument();
    } else {
        for (const QString& folder : folders)
            m_model->AppendDocument(CreateDocumentObject(folder));
        m_model->sort();
        ZSettings settings;
        const bool wasOpening = settings.value(kOpeningKey, false).toBool();
        settings.setValue(kOpeningKey, false);
        const QString current = m_model->CurrentDocumentName();
        if (!IsPlainDocumentName(current) || !DocumentRoot().exists(current) || wasOpening)
            NewDocument();
        else
            OpenDocument(current);
    }
    m_started = true;
}

void ZAppDocumentManager::ResetExperiment()
{
    if (!m_started || !m_model)
        return;
    IDocumentWorkspace* workspace = GetDocumentWorkspace();
    if (workspace)
        workspace->BeginExperimentReset();
    CallHook(m_hooks.resetNamespaces);
    CallHook(m_hooks.resetExperimentControl);
    CallHook(m_hooks.clearRepository);
    CallHook(m_hooks.clearCalculations);
    CallHook(m_hooks.resetHardware);
    if (workspace)
        workspace->EndExperimentReset();
}

void ZAppDocumentManager::NewDocument()
{
    if (!m_storeMode) {
        ResetExperiment();
        if (m_model->rowCount() > 0) {
            EmptyOwnWorkingFolder();
            m_opening = false;
        } else {
            CreateUntitledDocument();
        }
    } else {
        if (m_started) {
            SaveDocument();
            ResetExperiment();
        }
        CreateUntitledDocument();
    }
    if (IDocumentWorkspace* workspace = GetDocumentWorkspace())
        workspace->PrepareNewExperiment();
    if (m_storeMode) {
        // The new, empty experiment gets its main.xml at once.
        if (ZAppDocument* last = m_model->DocumentAt(m_model->rowCount() - 1)) {
            QDomDocument dom;
            last->SaveDocumentDom(dom);
        }
    }
}

QString ZAppDocumentManager::GenerateDocumentName() const
{
    if (!m_storeMode)
        return GetSettingsApplicationName() + QLatin1Char('_') +
               QString::number(QCoreApplication::applicationPid());
    const ZDocumentNaming& naming = GetDocumentNaming();
    const QString base = QFileInfo(naming.untitledName).completeBaseName();
    const QDir root = DocumentRoot();
    int number = 1;
    while (root.exists(naming.numberedNamePattern.arg(base, QString::number(number))))
        ++number;
    return naming.numberedNamePattern.arg(base, QString::number(number));
}

void ZAppDocumentManager::CreateUntitledDocument()
{
    const QString name = GenerateDocumentName();
    CreateNamedDocument(m_storeMode ? name : ClaimWorkingFolder(name));
}

QString ZAppDocumentManager::ClaimWorkingFolder(const QString& name)
{
    // Each sandbox numbers its own processes: a copy of the program running in another one
    // may have this run's id, and the folder of that name is its experiment.
    for (int copy = 1; copy <= kWorkingFolderCopies; ++copy) {
        const QString candidate =
            copy == 1 ? name : name + QLatin1Char('_') + QString::number(copy);
        const QString folder = WorkingFolderPath(candidate);
        if (folder.isEmpty())
            return name;
        QDir().mkpath(folder);
        switch (m_claim->Take(folder)) {
        case Platform::FolderClaim::Taken:
            return candidate;
        case Platform::FolderClaim::HeldByAnother:
            continue;
        case Platform::FolderClaim::NotClaimable:
            qWarning("The working folder %s cannot be claimed: a copy of the program with this "
                     "process id elsewhere would share it",
                     qPrintable(folder));
            return candidate;
        }
    }
    qWarning("No working folder of %s could be claimed", qPrintable(name));
    return name;
}

void ZAppDocumentManager::CreateNamedDocument(const QString& name)
{
    const QString folder = WorkingFolderPath(name);
    if (folder.isEmpty()) {
        qWarning("No document created: \"%s\" cannot name a working folder", qPrintable(name));
        return;
    }
    QDir().mkpath(folder);
    SetExperimentStagingPath(QDir(folder));
    CreateExperimentFolders();
    MakeThumbnail();
    ZAppDocument* document = CreateDocumentObject(name);
    m_model->AppendDocument(document);
    m_model->SetCurrentDocumentName(name);
    if (document)
        emit DocumentCreated(ZAppDocumentModel::ImageSource(document), document->Name(),
                             document->Created());
    m_model->sort();
}

bool ZAppDocumentManager::SaveDocument(const QString& fileSavePath)
{
    ZAppDocument* document = CurrentDocument();
    if (!document)
        return false;
    BeginProgress(false);
    try {
        WithAllocationAsFileError([&] {
            MakeThumbnail();
            QDomDocument dom;
            document->SaveDocumentDom(dom);
            if (!m_storeMode)
                SaveToContainer(document, dom, fileSavePath);
        });
    } catch (const ProgressCancelException&) {
        EndProgress();
        throw;
    } catch (const FileException&) {
        EndProgress();
        throw;
    }
    EndProgress();
    return true;
}

bool ZAppDocumentManager::SaveDocument()
{
    ZAppDocument* document = CurrentDocument();
    if (!document)
        return false;
    MakeThumbnail();
    QDomDocument dom;
    document->SaveDocumentDom(dom);
    return true;
}

bool ZAppDocumentManager::OpenDocument(const QString& documentToOpen)
{
    SetOpening(true);
    if (m_storeMode) {
        if (documentToOpen == m_model->CurrentDocumentName() && m_started) {
            SetOpening(false);
            return true;
        }
        // A stored document is a folder of the document root, never a path elsewhere.
        if (!IsPlainDocumentName(documentToOpen)) {
            SetOpening(false);
            return false;
        }
        try {
            if (m_started)
                SaveDocument();
        } catch (...) {
            SetOpening(false);
            throw;
        }
        m_model->SetCurrentDocumentName(documentToOpen);
        SetExperimentStagingPath(QDir(WorkingFolderPath(documentToOpen)));
    }
    ZAppDocument* document = CurrentDocument();
    if (!document) {
        SetOpening(false);
        return false;
    }
    if (m_storeMode) {
        ResetExperiment();
        SetDetectionSuspended(true);
        BeginProgress(true);
        LoadOpenedDocument(document);
        SetDetectionSuspended(false);
        SetOpening(false);
        return true;
    }
    // The file is checked and unpacked whole before the experiment is touched: a file that
    // fails on the way costs nothing of the current experiment.
    BeginProgress(true);
    const QString unpacked = UnpackForOpening(documentToOpen);
    ResetExperiment();
    SetDetectionSuspended(true);
    InstallUnpacked(unpacked, document);
    LoadOpenedDocument(document);
    SetDetectionSuspended(false);
    SetOpening(false);
    return true;
}

bool ZAppDocumentManager::OpenDocument(const QUrl& documentToOpen)
{
    if (!documentToOpen.isLocalFile())
        return false;
    const QString path = documentToOpen.toLocalFile();
    SetOpening(true);
    BeginProgress(true);
    const QString unpacked = UnpackForOpening(path);
    if (m_storeMode) {
        try {
            if (m_started)
                SaveDocument();
        } catch (...) {
            RemoveOpeningFolder();
            SetOpening(false);
            EndProgress();
            throw;
        }
        const QString name = StoredNameFor(path);
        CreateNamedDocument(name);
        m_model->SetCurrentDocumentName(name);
    }
    ZAppDocument* document = CurrentDocument();
    if (!document) {
        RemoveOpeningFolder();
        SetOpening(false);
        EndProgress();
        return false;
    }
    ResetExperiment();
    InstallUnpacked(unpacked, document);
    LoadOpenedDocument(document);
    SetOpening(false);
    return true;
}

QString ZAppDocumentManager::OpeningFolderPath()
{
    // Hidden, so that the store never lists it as a document; one per program run.
    return DocumentRoot().absolutePath() + QLatin1Char('/') + kOpeningFolderPrefix +
           QString::number(QCoreApplication::applicationPid());
}

void ZAppDocumentManager::RemoveLeftoverFolders() const
{
    // A run that was killed or crashed took no working folder away, nor a document it was
    // unpacking; each is named after the run's process. In store mode every other folder of
    // the root is a stored document, whatever its name.
    const QString root = DocumentRoot().absolutePath();
    QStringList removed = Platform::RemoveLeftovers(
        root,
        QRegularExpression(QRegularExpression::escape(kOpeningFolderPrefix) +
                           QStringLiteral("([0-9]+)")),
        Platform::LeftoverKind::Folders);
    if (!m_storeMode)
        removed += Platform::RemoveLeftovers(
            root,
            QRegularExpression(QRegularExpression::escape(GetSettingsApplicationName()) +
                               QStringLiteral("_([0-9]+)(?:_[0-9]+)?")),
            Platform::LeftoverKind::Folders);
    for (const QString& name : qAsConst(removed))
        qInfo("Removed %s, left in the document root by a run that has ended", qPrintable(name));
}

void ZAppDocumentManager::RemoveOpeningFolder()
{
    const QString folder = OpeningFolderPath();
    const QFileInfo info(folder);
    if (!info.exists() || info.isSymLink()) {
        QFile::remove(folder);
        return;
    }
    EmptyFolder(folder);
    QDir().rmdir(folder);
}

QString ZAppDocumentManager::UnpackForOpening(const QString& path)
{
    try {
        const QString folder = OpeningFolderPath();
        // A file that is no document of ours is refused before anything is unpacked.
        WithAllocationAsFileError([&] {
            ExtractJudgedContainer(
                path, m_extension, folder,
                [this](const QByteArray& description) { CheckDescription(description); },
                [this, &folder] {
                    RemoveOpeningFolder();
                    errno = 0;
                    if (!QDir().mkpath(folder))
                        throw FileException(errno != 0 ? errno : EIO, folder);
                });
        });
        return folder;
    } catch (const ProgressCancelException&) {
        qInfo("Open experiment cancelled!");
        RemoveOpeningFolder();
        SetOpening(false);
        EndProgress();
        throw;
    } catch (const FileException& error) {
        LogFileException(error);
        RemoveOpeningFolder();
        SetOpening(false);
        EndProgress();
        throw;
    }
}

void ZAppDocumentManager::ReplaceWorkingFolder(const QString& unpacked, const QString& working)
{
    // Both folders lie in the document root, so the entries move without being copied.
    const auto move = [&]() {
        if (working.isEmpty() || QFileInfo(working).isSymLink())
            throw FileException(ENOENT, QStringLiteral("No working folder of the document root"));
        QDir().mkpath(working);
        EmptyFolder(working);
        const QDir from(unpacked);
        const QStringList names =
            from.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            errno = 0;
            if (!QDir().rename(from.filePath(name), working + QLatin1Char('/') + name))
                throw FileException(errno != 0 ? errno : EIO,
                                    QStringLiteral("Cannot move ") + name);
        }
    };
    try {
        move();
    } catch (...) {
        RemoveOpeningFolder();
        throw;
    }
    RemoveOpeningFolder();
    SetExperimentStagingPath(QDir(working));
    CreateExperimentFolders();
}

QString ZAppDocumentManager::StoredNameFor(const QString& path) const
{
    QString name = QFileInfo(path).completeBaseName();
    if (!IsPlainDocumentName(name))
        name = GenerateDocumentName();
    const QDir root = DocumentRoot();
    while (root.exists(name))
        name = CopyName(name);
    return name;
}

void ZAppDocumentManager::InstallUnpacked(const QString& unpacked, ZAppDocument* document)
{
    try {
        WithAllocationAsFileError(
            [&] { ReplaceWorkingFolder(unpacked, WorkingFolderPath(document->Name())); });
    } catch (const FileException& error) {
        LogFileException(error);
        FailedOpen();
        throw;
    }
}

void ZAppDocumentManager::LoadOpenedDocument(ZAppDocument* document)
{
    try {
        WithAllocationAsFileError([&] {
            QDomDocument dom;
            document->LoadDocumentDom(dom);
        });
        EndProgress();
    } catch (const ProgressCancelException&) {
        qInfo("Open experiment cancelled!");
        FailedOpen();
        throw;
    } catch (const FileException& error) {
        LogFileException(error);
        FailedOpen();
        throw;
    }
}

void ZAppDocumentManager::FailedOpen()
{
    SetOpening(false);
    EndProgress();
    SetDetectionSuspended(false);
    if (!m_storeMode)
        NewDocument();
}

void ZAppDocumentManager::LogFileException(const FileException& error)
{
    qWarning("Open experiment file exception! System Error code = %d", error.Code());
}

void ZAppDocumentManager::DeleteSelectedDocuments()
{
    for (int row = m_model->rowCount() - 1; row >= 0; --row) {
        ZAppDocument* document = m_model->DocumentAt(row);
        if (document && document->IsSelected())
            m_model->removeRows(row, 1);
    }
}

void ZAppDocumentManager::CopySelectedDocuments()
{
    if (m_model)
        m_model->CopySelectedDocuments();
}

void ZAppDocumentManager::ClearSelectedDocuments()
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_model->setData(m_model->index(row), false, ZAppDocumentModel::SelectedRole);
}

bool ZAppDocumentManager::RenameDocument(int index, const QString& oldName, const QString& newName)
{
    return m_model && m_model->RenameDocument(index, oldName, newName);
}

QStringList ZAppDocumentManager::GetImportDocumentNames() const
{
    return QDir(DocumentsFolder())
        .entryList({QStringLiteral("*") + m_extension}, QDir::Files, QDir::Unsorted);
}

void ZAppDocumentManager::ImportDomument(const QString& fileName)
{
    if (!m_model)
        return;
    const QDir documents(DocumentsFolder());
    // Only a file directly in the documents folder may be imported.
    if (!IsPlainDocumentName(fileName) || !documents.exists(fileName))
        return;
    const QString path = documents.absoluteFilePath(fileName);
    // Judged as an open judges it, before anything is made for it: a description that the
    // open refuses would be unpacked and stored only to be refused whenever it is opened.
    try {
        CheckDescription(ReadContainerDescription(path, m_extension));
    } catch (const FileException& error) {
        qWarning("Import of %s failed: %s (%s)", qPrintable(fileName), qPrintable(error.Text()),
                 error.what());
        return;
    }
    const QString name = StoredNameFor(path);
    const QString folder = WorkingFolderPath(name);
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QString previous = GetExperimentStagingPath();
    SetExperimentStagingPath(QDir(folder));
    CreateExperimentFolders();
    const auto restore = [&previous] {
        if (!previous.isEmpty())
            SetExperimentStagingPath(QDir(previous));
    };
    try {
        ExtractContainer(path, m_extension);
    } catch (const FileException& error) {
        qWarning("Import of %s failed: %s (%s)", qPrintable(fileName), qPrintable(error.Text()),
                 error.what());
        restore();
        EmptyFolder(folder);
        QDir().rmdir(folder);
        return;
    } catch (const ProgressCancelException&) {
        restore();
        EmptyFolder(folder);
        QDir().rmdir(folder);
        return;
    }
    ZAppDocument* document = CreateDocumentObject(name);
    MakeThumbnail();
    m_model->AppendDocument(document);
    m_model->sort();
    restore();
}

ZAppDocument* ZAppDocumentManager::GetSelectedDocumentDom(QDomDocument& dom)
{
    const QList<ZAppDocument*> selected = m_model->SelectedDocuments();
    if (selected.size() > 1)
        return nullptr;
    ZAppDocument* current = CurrentDocument();
    if (selected.isEmpty() || selected.first() == current) {
        if (current)
            current->SaveDocumentDom(dom);
        return current;
    }
    ZAppDocument* document = selected.first();
    const QString path = WorkingFolderPath(document->Name()) + QStringLiteral("/main.xml");
    if (!QFileInfo(path).isFile()) {
        qDebug("Error opening main.xml");
        return nullptr;
    }
    // A stored document may have come from any file: its description is bounded before the
    // parse as an opened one is.
    try {
        ReadDescriptionXml(path, dom);
    } catch (const FileException& error) {
        qWarning("Not reading %s: %s", qPrintable(path), error.what());
        return nullptr;
    }
    return document;
}

QImage ZAppDocumentManager::RenderThumbnail()
{
    IDocumentWorkspace* workspace = GetDocumentWorkspace();
    if (!m_mainWindow || !workspace)
        return QImage();
    const ZDocumentNaming& naming = GetDocumentNaming();
    const QImage scaled = workspace->GrabWindow().scaled(
        naming.thumbnailSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QString staging = GetExperimentStagingPath();
    if (staging.isEmpty())
        return scaled;
    const QString path = staging + QLatin1Char('/') + naming.thumbnailFileName;
    QFile::remove(path);
    scaled.save(path);
    return scaled;
}

void ZAppDocumentManager::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_saveTimer || !m_storeMode || !m_started)
        return QObject::timerEvent(event);
    // Nothing may be thrown into the event loop; the next save tries again.
    try {
        SaveDocument();
    } catch (const FileException& error) {
        qWarning("Saving the document failed: %s (%s)", qPrintable(error.Text()), error.what());
    }
}

void ZAppDocumentManager::SetOpening(bool opening)
{
    m_opening = opening;
    ZSettings settings;
    settings.setValue(kOpeningKey, opening);
    // A crash during an open must be noticed at the next start.
    settings.sync();
}

void ZAppDocumentManager::SetDetectionSuspended(bool suspended)
{
    if (m_hooks.setDetectionSuspended)
        m_hooks.setDetectionSuspended(suspended);
}

void ZAppDocumentManager::BeginProgress(bool opening)
{
    IDocumentWorkspace* workspace = GetDocumentWorkspace();
    if (m_showProgress && workspace)
        workspace->BeginProgress(opening, QString(), QString());
}

void ZAppDocumentManager::EndProgress()
{
    if (IDocumentWorkspace* workspace = GetDocumentWorkspace())
        workspace->EndProgress();
}

void ZAppDocumentManager::MakeThumbnail()
{
    if (m_makeThumbnails && m_mainWindow)
        RenderThumbnail();
}

void ZAppDocumentManager::EmptyOwnWorkingFolder()
{
    const ZAppDocument* document = CurrentDocument();
    const QString folder = document ? WorkingFolderPath(document->Name()) : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    EmptyFolder(folder);
    SetExperimentStagingPath(QDir(folder));
    CreateExperimentFolders();
}
