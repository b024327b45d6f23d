// The file choosers and the web browser the application asks the desktop for. Each is a
// replaceable service like the prompt service: by default Qt's file dialogs and the system's
// browser; tests install scripted ones.
#pragma once

#include <QString>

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

IFileChooserService& FileChoosers();
// Null goes back to Qt's dialogs; the caller keeps ownership.
void SetFileChooserService(IFileChooserService* service);
IUrlOpenerService& UrlOpener();
// Null goes back to the system's browser; the caller keeps ownership.
void SetUrlOpenerService(IUrlOpenerService* service);
