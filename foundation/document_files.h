// Which part of the open experiment holds each file of its working folder. A document names its
// files by path, and a damaged or hand-edited one may give one file to two parts; a part that
// writes its file (a value storage, a calibration) would then write over what the other keeps,
// and one that removes it would take it from the other. Every part takes its file here before
// it reads or writes it: a file that a part of another kind holds is never shared, and the part
// that comes second starts from a copy of its own or with none.
//
// Which part that is does not depend on the order in which the parts load: before any part of a
// document loads, the files its description gives to calibrations, videos and journal pictures
// are claimed for their kind, and while the claims last a part of another kind is refused such
// a file even when it comes first. A file two kinds claim is the calibration's, then the
// video's, then the journal's. Value sets claim none: one that names another part's file reads
// a copy of its own.
#pragma once

#include <QString>

enum class DocumentFileKind { Values, Calibration, Video, JournalPicture };

namespace DocumentFiles {

// Takes the file for a part that may write it: false, and nothing taken, when any part holds
// it already.
bool TakeUnused(const QString& absolutePath, DocumentFileKind kind);
// Takes the file for a part that only reads it: parts of one kind may share it (two entries of
// the journal showing one picture); false, and nothing taken, when a part of another kind holds
// it.
bool TakeShared(const QString& absolutePath, DocumentFileKind kind);
// Counts one more user whoever holds the file: for a file the part made itself, or one it keeps
// untouched for the next save.
void Share(const QString& absolutePath, DocumentFileKind kind);
// One user fewer; true when no part holds the file any more, and so the one letting go may
// remove it.
bool Release(const QString& absolutePath);
// Held by a part, or claimed by a kind while a document loads.
bool IsTaken(const QString& absolutePath);

// Claims the file for parts of its kind while the document's claims last (see Claims).
void Claim(const QString& absolutePath, DocumentFileKind kind);

// The claims of one document's load: none before, none after.
class Claims {
public:
    Claims();
    ~Claims();
    Claims(const Claims&) = delete;
    Claims& operator=(const Claims&) = delete;
};

} // namespace DocumentFiles
