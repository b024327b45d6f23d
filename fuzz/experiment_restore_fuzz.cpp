// The experiment description, main.xml, as an opened document hands it to the program: judged
// as an open judges it, then, once accepted, every section restored into the running program
// (name factory, hardware, experiment control with its settings sets, conditions and sensor
// settings, repository, calculations, snapshots, and the main window's workspace), as an open
// does after resetting the experiment. What was restored is saved again, and that description
// must be one the program accepts; and what reached the connected spectrometer, on the open and
// as every page is shown, is what its tools could have set.
//
// Input: the bytes of main.xml.
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document.h"
#include "app/shell/spectrometer_document_manager.h"
#include "experiment/documents/app_document.h"
#include "experiment/documents/file_exception.h"
#include "foundation/settings.h"
#include "fuzz/fuzz_program.h"
#include "fuzz/fuzz_support.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QString>

#include <memory>

namespace {

SpectrometerDocument& CurrentDocument()
{
    auto* document = dynamic_cast<SpectrometerDocument*>(
        FuzzSupport::FuzzProgram().GetDocumentManager()->CurrentDocument());
    FUZZ_CHECK(document);
    return *document;
}

bool WriteMainXml(const QByteArray& bytes)
{
    QFile file(QDir(GetExperimentStagingPath()).filePath(QStringLiteral("main.xml")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SpectrometerAppCore& program = FuzzSupport::FuzzProgram();

    const QByteArray description(reinterpret_cast<const char*>(data), int(size));
    // The open's own judgement of a file's description, before the experiment is touched.
    try {
        SpectrometerDocument::CheckDescription(description);
    } catch (const FileException& error) {
        FUZZ_CHECK(error.Code() == FileException::kInvalidDescription ||
                   error.Code() == FileException::kDescriptionTooDeep);
        return 0;
    }

    // Every input starts from a reset experiment, as an open's restore does, and leaves one:
    // the reset that clears what an input restored runs within that input, so a fault met in
    // clearing it is found, and replays, with the input that made it.
    SpectrometerDocumentManager* manager = program.GetDocumentManager();
    static const bool started = (manager->ResetExperiment(), true);
    Q_UNUSED(started);
    FUZZ_CHECK(WriteMainXml(description));
    QDomDocument dom;
    // An accepted description restores without a file error: what could fail was judged.
    try {
        CurrentDocument().LoadDocumentDom(dom);
    } catch (const FileException&) {
        FuzzSupport::Fail("an accepted description failed while it was restored", __FILE__,
                          __LINE__);
    }
    // The load finds the spectrometer again after restoring, as an open with the instrument
    // plugged in does.
    FuzzSupport::ConnectSpectrometer();
    FuzzSupport::CheckDeviceSettings();
    FuzzSupport::ShowEveryPage();
    FuzzSupport::CheckDeviceSettings();
    // The newer-file question may have replaced the document; whichever is current saves.
    QDomDocument saved;
    FUZZ_CHECK(CurrentDocument().SaveDocumentDom(saved));
    QFile written(QDir(GetExperimentStagingPath()).filePath(QStringLiteral("main.xml")));
    FUZZ_CHECK(written.open(QIODevice::ReadOnly));
    try {
        SpectrometerDocument::CheckDescription(written.readAll());
    } catch (const FileException&) {
        FuzzSupport::Fail("the program refuses the description it wrote", __FILE__, __LINE__);
    }
    manager->ResetExperiment();
    return 0;
}
