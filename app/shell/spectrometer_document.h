// The application's experiment document: what main.xml holds, in which order the subsystems
// save and load themselves, what the "Header" records, and how a file written by another
// version of the program is received.
#pragma once

#include "experiment/documents/app_document.h"
#include "foundation/document_read_notes.h"

#include <QList>
#include <QString>

class QDomDocument;
class QDomElement;

class SpectrometerDocument : public ZAppDocument {
    Q_OBJECT

public:
    explicit SpectrometerDocument(const QString& name, QObject* parent = nullptr);

    // Builds main.xml's description and writes it into the working folder; a failure to
    // write throws FileException, so that no older main.xml is packed in its place.
    bool SaveDocumentDom(QDomDocument& dom) override;
    // Reads main.xml of the working folder and restores every subsystem from it. False when
    // the file does not open or the user refuses it; a description that does not parse or
    // describes no experiment throws FileException before anything is restored.
    bool LoadDocumentDom(QDomDocument& dom) override;
    void WriteHeader(QDomElement& header) override;
    void ReadHeader(QDomElement& header) override;

    bool LanguageChanged() const { return m_languageChanged; }
    QString AppVersion() const { return m_appVersion; }

    // The experiment and its "Header" in a parsed description; throws FileException
    // (kInvalidDescription) when either is missing.
    static QDomElement CheckedHeader(const QDomDocument& dom);
    // Parses a description and checks it as CheckedHeader does.
    static void CheckDescription(const QByteArray& mainXml);
    // True when the file must not be opened: it is newer and the user said No. Shows the
    // smoothing notice for files written before 2.4.0.0.
    static bool CheckFileVersion(const QDomElement& header);
    // Dotted versions compared part by part over the shorter of the two; a part that is no
    // number counts as 0.
    static bool IsVersionNewer(const QString& a, const QString& b);
    static int SplitVersion(const QString& text, QList<int>& parts);

private:
    // Hands the window the one warning an open gives about values it could not take as
    // written; nothing when there were none.
    static void TellWhatWasNotRead(const DocumentReadNotes::Notes& notes);

    bool m_languageChanged = false;
    QString m_appVersion;
};
