// What every fuzz target shares: the process set-up (a Qt application, the log silenced), a
// scratch folder for the files an input stands for, and the check that stops a run when a
// target finds a broken promise rather than a crash.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QDomDocument;
class QDomElement;

namespace FuzzSupport {

// Once per process: a QCoreApplication, a message handler that drops the log (damaged input
// makes the program log a line or more per input) unless LUMETRA_FUZZ_LOG is set, and then the
// target's own set-up when it has one.
void InitialiseOnce(void (*setUp)() = nullptr);

// A finding: says what broke and aborts, so libFuzzer keeps the input and a replay fails.
[[noreturn]] void Fail(const char* what, const char* file, int line);

// A folder of the process's own, removed at exit; those of target processes that died are
// removed by InitialiseOnce.
QString ScratchPath();
// Writes bytes to a file below the scratch folder, creating folders on the way.
bool WriteScratchFile(const QString& relative, const QByteArray& bytes);
// Removes everything below a folder of the scratch folder, which is made when it is missing.
void ResetScratchFolder(const QString& relative);
// Removes everything a folder holds but the folder itself and the sub-folders named in `kept`,
// which are emptied in turn (a link in their place goes like any other entry): a target that
// lays out the same folders for every input keeps them rather than making them again, as file
// systems are slow to make and remove folders by the thousand.
// False when anything could not be removed.
bool EmptyFolderKeeping(const QString& path, const QStringList& kept = QStringList());
// The deepest nesting of a description the program opens (ContainerLimits).
constexpr int kDescriptionDepth = 256;
// Reads an input's XML into `dom` as the program reads a document's description: within the
// description's size and the given nesting, by the reader that judged it
// (foundation/bounded_xml.h). False, with `dom` empty, for a text the program would refuse.
bool ReadInputXml(const QByteArray& bytes, QDomDocument& dom, int depthLimit = kDescriptionDepth);

// A document save packs every value file that a saved element names and refuses one that is
// missing: each "FileName" below the element must name a file of the working folder.
void CheckNamedFilesExist(const QDomElement& element, const QString& workingFolder);

} // namespace FuzzSupport

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            FuzzSupport::Fail(#condition, __FILE__, __LINE__);                                     \
    } while (false)
