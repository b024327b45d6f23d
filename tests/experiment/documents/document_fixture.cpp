/*
 * Builds the environment a document test runs in and records what happens inside it. Constructing
 * the fixture points the global settings name, locations and naming at a temporary folder, and
 * destruction undoes the registrations. Documents, manager and workspace share one DocumentScript:
 * it supplies file names and failure switches, and collects counters and an ordered call log that
 * tests can compare. The static helpers list, read and write files and generate repeatable sample
 * data.
 */
#include "tests/experiment/documents/document_fixture.h"

#include "foundation/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <new>

namespace DocumentTests {

bool TestDocument::SaveDocumentDom(QDomDocument& dom)
{
    // Counted before the simulated failure, so an attempt that throws still shows up in the
    // counter.
    ++m_script->saves;
    if (m_script->saveRunsOutOfMemory)
        throw std::bad_alloc();
    dom.appendChild(dom.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = dom.createElement(QStringLiteral("SpectrometerExperiment"));
    dom.appendChild(root);
    QDomElement header = dom.createElement(QStringLiteral("Header"));
    WriteHeader(header);
    root.appendChild(header);
    QDomElement repository = dom.createElement(QStringLiteral("DataRepository"));
    root.appendChild(repository);
    // Each name yields one Values element, in list order and with duplicates kept; the named files
    // themselves are not created here.
    for (const QString& name : qAsConst(m_script->fileNames)) {
        QDomElement file = dom.createElement(QStringLiteral("Values"));
        file.setAttribute(QStringLiteral("FileName"), name);
        repository.appendChild(file);
    }
    WriteMainXml(dom);
    return true;
}

bool TestDocument::LoadDocumentDom(QDomDocument& dom)
{
    ++m_script->loads;
    if (m_script->loadRunsOutOfMemory)
        throw std::bad_alloc();
    // A main.xml that cannot be opened or parsed gives false before any header is read.
    QFile file(GetAbsoluteFilePath(QStringLiteral("main.xml")));
    if (!file.open(QIODevice::ReadOnly) || !dom.setContent(&file))
        return false;
    QDomElement header = dom.documentElement().firstChildElement(QStringLiteral("Header"));
    ReadHeader(header);
    return true;
}

void TestDocument::WriteHeader(QDomElement& header)
{
    header.setAttribute(QStringLiteral("Document"), Name());
}

void TestDocument::ReadHeader(QDomElement&) {}

TestManager::TestManager(bool storeMode, DocumentScript* script)
    : ZAppDocumentManager(false, storeMode, nullptr), m_script(script)
{
    SetExtension(QStringLiteral(".lmx"));
    ZDocumentResetHooks hooks;
    // Both pointers are captured by value: the string literals live for the whole program, but the
    // script must outlive every hook that uses it.
    const auto record = [script](const char* call) {
        return [script, call] { script->calls.push_back(call); };
    };
    hooks.resetNamespaces = record("namespaces");
    hooks.resetExperimentControl = record("experiment control");
    hooks.clearRepository = record("repository");
    hooks.clearCalculations = record("calculations");
    hooks.resetHardware = record("hardware");
    hooks.setDetectionSuspended = [script](bool suspended) {
        script->calls.push_back(suspended ? "suspend detection" : "resume detection");
    };
    SetResetHooks(hooks);
}

void TestWorkspace::BeginProgress(ProgressCounter*) {}

void TestWorkspace::StepProgress(ProgressCounter*)
{
    // Steps are incremented first, so the count starts at 1 and a cancelAtStep of 0 does not
    // match. With 3, the third call throws. Beginning a new progress display does not reset the
    // count.
    if (++steps == cancelAtStep)
        throw ProgressCancelException();
}

void TestWorkspace::EndProgress(ProgressCounter*) {}

void TestWorkspace::BeginProgress(bool opening, const QString&, const QString&)
{
    Record(opening ? "begin progress opening" : "begin progress saving");
}

void TestWorkspace::EndProgress()
{
    Record("end progress");
}

// The previous application name is saved in the initializer list, before the body replaces it, so
// the destructor can put it back.
DocumentTest::DocumentTest()
    : m_settings(m_temp.FilePath(QStringLiteral("settings"))),
      m_applicationName(GetSettingsApplicationName())
{
    SetSettingsApplicationName(QStringLiteral("Lumetra"));
    DocumentLocations locations;
    locations.dataLocation = m_temp.FilePath(QStringLiteral("data"));
    locations.tempLocation = m_temp.FilePath(QStringLiteral("tmp"));
    locations.documentsLocation = m_temp.FilePath(QStringLiteral("documents"));
    SetDocumentLocations(locations);
    QDir().mkpath(locations.tempLocation);
    QDir().mkpath(locations.documentsLocation);
    SetDocumentNaming(ZDocumentNaming());
}

DocumentTest::~DocumentTest()
{
    SetWorkspace(nullptr);
    SetDocumentWorkspace(nullptr);
    SetDocumentLocations(DocumentLocations());
    SetSettingsApplicationName(m_applicationName);
}

void DocumentTest::UseWorkspace(TestWorkspace& workspace)
{
    SetWorkspace(&workspace);
    SetDocumentWorkspace(&workspace);
}

QStringList DocumentTest::Tree(const QString& path)
{
    QStringList entries;
    const QDir base(path);
    // Hidden and system entries are included so that leftovers show up too. Links to folders are
    // not followed, and they are listed without the trailing slash.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries.append(base.relativeFilePath(info.filePath()) +
                       (info.isDir() && !info.isSymLink() ? QStringLiteral("/") : QString()));
    }
    // Directory iteration has no guaranteed order; sorting makes the result comparable with a
    // fixed list.
    entries.sort();
    return entries;
}

QByteArray DocumentTest::ReadFile(const QString& path)
{
    // An unreadable file and an empty one both return an empty array.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool DocumentTest::WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write also counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray DocumentTest::NoisyValues(int records, int seed)
{
    QByteArray bytes(records * 12, '\0');
    // Unsigned arithmetic wraps modulo 2^32, so the same seed gives the same series on each run.
    quint32 state = static_cast<quint32>(seed) * 2654435761u + 7u;
    for (int i = 0; i < records; ++i) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 lie in [0, 1), so noise lies in [-0.5, 0.5) and adds
        // at most 1.5 either way below.
        const double noise = (state >> 8) / double(1u << 24) - 0.5;
        // A bell curve repeating every 2048 records: i = 900 and i = 2948 both reach the peak of
        // 1000, while at i = 0 the exponent is -16.2 and practically only noise remains.
        const double value =
            1000.0 * std::exp(-((i % 2048) - 900.0) * ((i % 2048) - 900.0) / 5e4) + noise * 3.0;
        const quint32 header = 1;
        // Copied bytewise because the 8-byte value starts at offset 4 of a 12-byte record and so
        // is not always aligned for a double.
        std::memcpy(bytes.data() + i * 12, &header, 4);
        std::memcpy(bytes.data() + i * 12 + 4, &value, 8);
    }
    return bytes;
}

} // namespace DocumentTests
