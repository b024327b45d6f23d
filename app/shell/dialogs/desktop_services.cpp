// Qt's file dialogs and desktop services behind the replaceable services.
#include "app/shell/dialogs/desktop_services.h"

#include "app/core/replaceable_service.h"
#include "foundation/settings.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPrintDialog>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The extension a chooser's filter names first (".lmx" in "Lumetra Files (*.lmx)"): what a save
// adds to a name typed without it. Empty when the filter names none.
QString FilterExtension(const QString& filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*(\\.[A-Za-z0-9]+)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Qt asks before replacing a file only for the name as typed; the program then adds its
// extension and would replace "other.lmx" for a typed "other" without a word. This chooser
// adds the extension first, so the question is asked of the file that will be written. When
// opening, a name typed without its extension is the file the list shows with it, unless a file
// of the name as typed is there.
class ExtendingFileDialog : public QFileDialog {
public:
    ExtendingFileDialog(QWidget* parent, const QString& title, const QString& folder,
                        const QString& filter)
        : QFileDialog(parent, title, folder, filter), m_extension(FilterExtension(filter))
    {
    }

    void accept() override
    {
        auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!m_extension.isEmpty() && name) {
            const QString typed = selectedFiles().value(0);
            const QString extended = WithTypeExtension(typed, m_extension);
            // A folder typed is one to go into, as the dialog does with it. The name field is
            // what the dialog reads the file from (selecting a file leaves a field being typed
            // into as it is).
            if (!typed.isEmpty() && !QFileInfo(typed).isDir() && extended != typed &&
                (acceptMode() == AcceptSave ||
                 (!QFileInfo::exists(typed) && QFileInfo::exists(extended))))
                name->setText(WithTypeExtension(name->text(), m_extension));
        }
        QFileDialog::accept();
    }

private:
    const QString m_extension;
};

class QtFileChooserService : public IFileChooserService {
public:
    QString GetOpenFileName(QWidget* parent, const QString& title, const QString& folder,
                            const QString& filter) override
    {
        const std::unique_ptr<QFileDialog> chooser =
            NewFileChooser(parent, title, folder, filter, false);
        return chooser->exec() == QDialog::Accepted ? chooser->selectedFiles().value(0)
                                                    : QString();
    }
    QString GetSaveFileName(QWidget* parent, const QString& title, const QString& folder,
                            const QString& filter, QString* selectedFilter) override
    {
        const std::unique_ptr<QFileDialog> chooser =
            NewFileChooser(parent, title, folder, filter, true);
        if (chooser->exec() != QDialog::Accepted)
            return QString();
        if (selectedFilter)
            *selectedFilter = chooser->selectedNameFilter();
        return chooser->selectedFiles().value(0);
    }
};

class DesktopUrlOpener : public IUrlOpenerService {
public:
    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

class QtPrintDialogService : public IPrintDialogService {
public:
    bool Exec(QPrinter& printer, QWidget* parent) override
    {
        return NewPrintDialog(printer, parent)->exec() == QDialog::Accepted;
    }
};

using PrintDialogServices = ReplaceableService<IPrintDialogService, QtPrintDialogService>;
using FileChooserServices = ReplaceableService<IFileChooserService, QtFileChooserService>;
using UrlOpenerServices = ReplaceableService<IUrlOpenerService, DesktopUrlOpener>;

} // namespace

IFileChooserService& FileChoosers()
{
    return FileChooserServices::Get();
}

QString WithExtension(const QString& name, const QString& extension)
{
    return extension.isEmpty() || name.endsWith(extension, Qt::CaseInsensitive) ? name
                                                                                : name + extension;
}

QString WithTypeExtension(const QString& name, const QString& extension)
{
    if (QFileInfo(name).suffix().isEmpty() || extension.isEmpty())
        return WithExtension(name, extension);
    // A type the system does not know (the experiment's own ".lmx") has no other extensions:
    // its own is always added.
    const QMimeDatabase types;
    const QMimeType wanted =
        types.mimeTypeForFile(QStringLiteral("name") + extension, QMimeDatabase::MatchExtension);
    if (wanted.isDefault())
        return WithExtension(name, extension);
    const QMimeType typed = types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return typed == wanted ? name : WithExtension(name, extension);
}

std::unique_ptr<QFileDialog> NewFileChooser(QWidget* parent, const QString& title,
                                            const QString& folder, const QString& filter,
                                            bool save)
{
    auto chooser = std::make_unique<ExtendingFileDialog>(parent, title, folder, filter);
    // Qt's own dialog, the one the style sheet draws and that adds the extension; the window
    // is modal to its parent.
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    chooser->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The completer's list is a window of its own, outside the dialog: the style sheet finds it
    // by this name.
    if (auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        if (QCompleter* completer = name->completer())
            completer->popup()->setObjectName(QStringLiteral("FileChooserCompleter"));
    }
    return chooser;
}

std::unique_ptr<QPrintDialog> NewPrintDialog(QPrinter& printer, QWidget* parent)
{
    auto dialog = std::make_unique<QPrintDialog>(&printer, parent);
    // A picture is one page: no ranges, copies or page set-up to choose. Printing to a PDF file
    // stays offered, as on a computer without a printer it is the only way to print at all.
    dialog->setOptions(QAbstractPrintDialog::PrintToFile);
    dialog->setPrintRange(QAbstractPrintDialog::CurrentPage);
    return dialog;
}

QString ChooserStartFolder(const QString& settingKey)
{
    const QString folder = ZSettings().value(settingKey).toString();
    if (!folder.isEmpty() && QDir(folder).exists())
        return folder;
    QString documents = QStandardPaths::locate(QStandardPaths::DocumentsLocation, QString(),
                                               QStandardPaths::LocateDirectory);
    // An account without a Documents folder starts in its home folder, not at the root.
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir::toNativeSeparators(QDir(documents).absolutePath()) + QDir::separator();
}

void SetFileChooserService(IFileChooserService* service)
{
    FileChooserServices::Install(service);
}

IUrlOpenerService& UrlOpener()
{
    return UrlOpenerServices::Get();
}

void SetUrlOpenerService(IUrlOpenerService* service)
{
    UrlOpenerServices::Install(service);
}

IPrintDialogService& PrintDialogs()
{
    return PrintDialogServices::Get();
}

void SetPrintDialogService(IPrintDialogService* service)
{
    PrintDialogServices::Install(service);
}
