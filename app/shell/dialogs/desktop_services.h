// The file choosers and the web browser the application asks the desktop for. Each is a
// replaceable service like the prompt service: by default Qt's file dialogs and the system's
// browser; tests install scripted ones.
#pragma once

#include <QString>

#include <memory>

class QFileDialog;
class QPrintDialog;
class QPrinter;
class QUrl;
class QWidget;

class IFileChooserService {
public:
    virtual ~IFileChooserService() = default;
    // The chosen file; empty when the user chose none.
    virtual QString GetOpenFileName(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& filter) = 0;
    // The chosen file; empty when none. selectedFilter, when given, receives the filter the user
    // had selected (empty when the dialog reports none).
    virtual QString GetSaveFileName(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& filter, QString* selectedFilter) = 0;
};

class IUrlOpenerService {
public:
    virtual ~IUrlOpenerService() = default;
    virtual bool OpenUrl(const QUrl& url) = 0;
};

// The print dialog: by default Qt's (NewPrintDialog).
class IPrintDialogService {
public:
    virtual ~IPrintDialogService() = default;
    // True when the user accepted; the printer then holds the user's settings.
    virtual bool Exec(QPrinter& printer, QWidget* parent) = 0;
};

IFileChooserService& FileChoosers();
// The name with the extension, unless it already ends with it (in any case).
QString WithExtension(const QString& name, const QString& extension);
// The same, but a name whose own extension is another of the same type of file (".htm" where
// ".html" is asked for) is kept as typed.
QString WithTypeExtension(const QString& name, const QString& extension);
// The program's file chooser as Qt's dialogs offer it: a save chooser gives a typed name its
// filter's extension before it asks whether to replace a file of that name, and the completer
// of the file name is drawn by the style sheet's rule for it. The default service runs it.
std::unique_ptr<QFileDialog> NewFileChooser(QWidget* parent, const QString& title,
                                            const QString& folder, const QString& filter,
                                            bool save);
// The program's print dialog on the printer: the current page as the range, and among the
// printers the PDF file writer Qt offers, as every system the program runs on has one. The
// default service runs it.
std::unique_ptr<QPrintDialog> NewPrintDialog(QPrinter& printer, QWidget* parent);
// Where a file chooser starts: the folder the setting remembers while it exists, else the user's
// Documents folder, else the home folder (never the program's working folder).
QString ChooserStartFolder(const QString& settingKey);
// Null goes back to Qt's dialogs; the caller keeps ownership.
void SetFileChooserService(IFileChooserService* service);
IUrlOpenerService& UrlOpener();
// Null goes back to the system's browser; the caller keeps ownership.
void SetUrlOpenerService(IUrlOpenerService* service);
IPrintDialogService& PrintDialogs();
// Null goes back to Qt's print dialog; the caller keeps ownership.
void SetPrintDialogService(IPrintDialogService* service);
