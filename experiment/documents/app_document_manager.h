// Decides which working folder is current and carries out the document commands: a new empty
// experiment, saving it to a document file, opening one, and cleaning the working folder away
// at exit. Single-document mode keeps one working folder per program run; document-store mode
// keeps every experiment in a folder of its own from run to run.
#pragma once

#include "experiment/documents/app_document_model.h"
#include "experiment/documents/document_services.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace Platform {
class FolderClaim;
}
class QDomDocument;
class QTimerEvent;
class FileException;
class ZAppDocument;

class ZAppDocumentManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(ZAppDocumentModel* model READ Model CONSTANT)

public:
    // mainWindow: the window drawn into thumbnails, followed weakly.
    ZAppDocumentManager(bool makeThumbnails, bool storeMode, QObject* mainWindow,
                        QObject* parent = nullptr);
    // Single-document mode: the working folder of this run goes, and the document root too
    // when nothing else is left in it. Store mode keeps everything.
    ~ZAppDocumentManager() override;

    Q_INVOKABLE virtual void NewDocument();
    // Store mode: refreshes main.xml of the current document in its folder.
    Q_INVOKABLE virtual bool SaveDocument();
    // Single-document mode: writes the experiment to the document file. Throws FileException
    // or ProgressCancelException after ending the progress display.
    Q_INVOKABLE virtual bool SaveDocument(const QString& fileSavePath);
    Q_INVOKABLE virtual bool OpenDocument(const QUrl& documentToOpen);
    // A document file in single-document mode, a stored document's name in store mode. A file
    // that fails its check leaves the experiment as it was; one that fails while unpacking ends
    // in a new empty experiment. Either way the exception goes on to the caller.
    Q_INVOKABLE virtual bool OpenDocument(const QString& documentToOpen);
    Q_INVOKABLE virtual void CopySelectedDocumentToMyDocuments() {}
    Q_INVOKABLE virtual void OpenSelectedDocumentIn(QRectF pointOfInterest)
    {
        Q_UNUSED(pointOfInterest);
    }
    Q_INVOKABLE virtual void OpenSelectedDocumentInTindra(QRectF pointOfInterest)
    {
        Q_UNUSED(pointOfInterest);
    }
    Q_INVOKABLE virtual void OpenSelectedDocumentInCSV(QRectF pointOfInterest)
    {
        Q_UNUSED(pointOfInterest);
    }
    Q_INVOKABLE virtual void OpenSelectedDocumentInKeystep() {}
    virtual void CreateUntitledDocument();
    virtual void CreateNamedDocument(const QString& name);
    // The application's document object for a working folder of that name.
    virtual ZAppDocument* CreateDocumentObject(const QString& name) = 0;
    // Judges a document file's description (its main.xml) before the current experiment is
    // reset for it; throws FileException to refuse the file. Accepts everything by default.
    virtual void CheckDescription(const QByteArray& mainXml) const { Q_UNUSED(mainXml); }

    Q_INVOKABLE void DeleteSelectedDocuments();
    Q_INVOKABLE void CopySelectedDocuments();
    Q_INVOKABLE void ClearSelectedDocuments();
    Q_INVOKABLE bool RenameDocument(int index, const QString& oldName, const QString& newName);
    Q_INVOKABLE QStringList GetImportDocumentNames() const;
    // Unpacks a document file of the documents folder into a new stored document, once its
    // description passed the checks an open makes. A file that fails leaves no folder behind
    // and the working folder as it was; the failure is logged.
    Q_INVOKABLE void ImportDomument(const QString& fileName);
    // The selected document's description: the live experiment's when none or the current one
    // is selected; null when more than one is.
    ZAppDocument* GetSelectedDocumentDom(QDomDocument& dom);

    // Removes what runs that ended without cleaning up left in the document root, then starts
    // with the empty experiment (or, in store mode, the current stored document).
    void Initialize();
    void ResetExperiment();
    QString GenerateDocumentName() const;
    QImage RenderThumbnail();

    ZAppDocumentModel* Model() const { return m_model; }
    ZAppDocument* CurrentDocument() const;
    bool IsOpening() const { return m_opening; }
    bool IsStoreMode() const { return m_storeMode; }
    bool IsStarted() const { return m_started; }
    void SetExtension(const QString& extension) { m_extension = extension; }
    QString Extension() const { return m_extension; }
    void SetShowProgress(bool show) { m_showProgress = show; }
    // Replaces the resets of a new or opened experiment (ZDocumentResetHooks::Defaults first).
    void SetResetHooks(const ZDocumentResetHooks& hooks) { m_hooks = hooks; }

signals:
    void CurrentDocumentDeleted();
    void DocumentSelectionChanged(int count);
    void DocumentCreated(const QString& imageSource, const QString& name,
                         const QDateTime& creationDate);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void SetOpening(bool opening);
    void SetDetectionSuspended(bool suspended);
    void BeginProgress(bool opening);
    void EndProgress();
    void MakeThumbnail();
    // Single-document mode: empties this run's working folder and creates its sub-folders.
    void EmptyOwnWorkingFolder();
    // A stored document's name for a document file: its base name, followed by the copy word
    // as often as that name is taken in the document root.
    QString StoredNameFor(const QString& path) const;
    // Where a document file is unpacked before it replaces the experiment.
    static QString OpeningFolderPath();
    static void RemoveOpeningFolder();
    // Checks the file's description and unpacks it into the opening folder, whose path it
    // returns; a failure is logged, leaves no folder and ends the opening, then is thrown on.
    QString UnpackForOpening(const QString& path);
    // Puts what was unpacked in place of the working folder's contents and makes it the
    // working folder again.
    static void ReplaceWorkingFolder(const QString& unpacked, const QString& working);
    // ReplaceWorkingFolder for the document being opened; a failure is logged and cleaned up,
    // then thrown on.
    void InstallUnpacked(const QString& unpacked, ZAppDocument* document);
    // Loads the experiment from the working folder's main.xml; a failure is logged and cleaned
    // up, then thrown on.
    void LoadOpenedDocument(ZAppDocument* document);
    // The clean-up of an open that failed after the experiment was reset.
    void FailedOpen();
    static void LogFileException(const FileException& error);
    // The working folders (single-document mode) and opening folders of runs that have ended.
    void RemoveLeftoverFolders() const;
    // Single-document mode: claims the working folder of that name for this run, or, while
    // other copies of the program hold it, "<name>_2", "<name>_3" ...; the name claimed.
    QString ClaimWorkingFolder(const QString& name);

    QPointer<QObject> m_mainWindow;
    ZAppDocumentModel* m_model = nullptr;
    bool m_opening = false;
    bool m_makeThumbnails;
    bool m_storeMode;
    bool m_showProgress = true;
    bool m_started = false;
    QString m_extension;
    ZDocumentResetHooks m_hooks = ZDocumentResetHooks::Defaults();
    int m_saveTimer = 0;
    // Single-document mode: tells other runs that this run's working folder is in use.
    std::unique_ptr<Platform::FolderClaim> m_claim;
};
