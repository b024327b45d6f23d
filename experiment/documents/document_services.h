// What the document code needs of the application around it: the main window's part in new,
// saved and opened experiments, the resets of the other subsystems, and the names and images
// the application chooses. The application fills them in at start-up; each is skipped while
// absent.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// The main window as the document code sees it.
class IDocumentWorkspace {
public:
    virtual ~IDocumentWorkspace() = default;
    // Shows the window-modal progress display; with an empty title it is labelled for opening
    // or saving, with an empty cancel text its button is "Cancel".
    virtual void BeginProgress(bool opening, const QString& title, const QString& cancelText) = 0;
    virtual void EndProgress() = 0;
    // Sets up the empty experiment (controller, pages, window file path).
    virtual void PrepareNewExperiment() = 0;
    virtual void BeginExperimentReset() = 0;
    virtual void EndExperimentReset() = 0;
    // The window drawn at its size with its background and children, for a thumbnail.
    virtual QImage GrabWindow() = 0;
};

// The one process-wide workspace; null until the main window registers itself.
void SetDocumentWorkspace(IDocumentWorkspace* workspace);
IDocumentWorkspace* GetDocumentWorkspace();

// The resets of a new or opened experiment, called in this order by the document manager.
// Empty slots are skipped. The namespace factory's reset and the hardware root's calls are
// filled in by default; the others by the application.
struct ZDocumentResetHooks {
    std::function<void()> resetNamespaces;
    std::function<void()> resetExperimentControl;
    std::function<void()> clearRepository;
    std::function<void()> clearCalculations;
    std::function<void()> resetHardware;
    // Keeps the hardware root from looking for devices while a document is being opened.
    std::function<void(bool suspended)> setDetectionSuspended;

    static ZDocumentResetHooks Defaults();
};

// Names, images and sizes the application gives the document code (English defaults).
struct ZDocumentNaming {
    QString untitledName = QStringLiteral("Untitled");
    QString copyWord = QStringLiteral("Copy");
    QString createEntryLabel;
    QString createEntryImage;
    QString copyPattern = QStringLiteral("%1 - %2");
    QString numberedNamePattern = QStringLiteral("%1 %2");
    QString thumbnailFileName = QStringLiteral("thumbnail.png");
    QSize thumbnailSize = QSize(0, 0);
};
void SetDocumentNaming(const ZDocumentNaming& naming);
const ZDocumentNaming& GetDocumentNaming();

// "<name> - <copy word>" by the copy pattern.
QString CopyName(const QString& name);
