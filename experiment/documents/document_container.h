// The document file: a ZIP archive of main.xml and every file that main.xml names by a
// FileName attribute, taken from and unpacked into the experiment's working folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class QDomDocument;
class QDomElement;
class ZAppDocument;

// Deflate level of every entry. Level 1 packs noisy measurement values nearly as small as the
// default level at many times its speed.
constexpr int kDocumentCompressionLevel = 1;

// One entry of a checked document file.
struct ContainerEntry {
    int index = 0;
    // The entry's path relative to the working folder, cleaned ("/" separators).
    QString path;
    bool isFolder = false;
};

// Appends every non-empty FileName attribute below element, in document order (pre-order); the
// element's own attributes are not examined. A name found twice is listed twice.
void CollectFileNames(const QDomElement& element, QStringList& names);

// Packs the document's working folder into targetPath: "main.xml" first, then every named file
// once, in the order named. Every name is checked, and every named file must exist, before
// anything is written; the archive replaces targetPath only once it is complete, so a failed
// or cancelled save leaves an earlier file there as it was. A null document does nothing.
// Throws FileException or ProgressCancelException.
void SaveToContainer(ZAppDocument* document, const QDomDocument& dom, const QString& targetPath);

// Checks a document file without unpacking it: the extension (any letter case; 222 before the
// file is touched), the ZIP structure, "main.xml" and every entry's name and method. Two
// entries that would unpack to one file, a file where a folder is needed ("data", "images",
// "videos" included) and a name too long for the file system make it no document. Returns
// the entries in archive order. Throws FileException.
QVector<ContainerEntry> CheckContainer(const QString& path, const QString& extension);

// Checks the file as CheckContainer does and returns the bytes of its "main.xml", so that the
// description can be judged before the experiment is touched. Throws FileException.
QByteArray ReadContainerDescription(const QString& path, const QString& extension);

// Checks the file as CheckContainer does, then unpacks every entry into the working folder,
// each read to its end so that its CRC is checked. Throws FileException or
// ProgressCancelException.
void ExtractContainer(const QString& path, const QString& extension);
