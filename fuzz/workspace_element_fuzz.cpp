// The workspace part of a damaged document: the "Workspace" element (the controller with its
// run parameters and settings sets, and the page manager with every page's page tools, displays
// and run legends), loaded into the running main window offscreen, saved, and the saved element
// loaded and saved again. Promises: whatever was loaded saves an element the program loads back,
// and that element saves the same again; and, with the spectrometer then found and the element
// loaded once more with it connected, what reached it, as it was found, on the load and as every
// page is shown, is what its tools could have set.
//
// Input: the XML of a document whose root is the "Workspace" element.
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document_manager.h"
#include "experiment/documents/app_document.h"
#include "foundation/settings.h"
#include "foundation/xml_text.h"
#include "fuzz/fuzz_program.h"
#include "fuzz/fuzz_support.h"

#include <QDir>
#include <QDomDocument>
#include <QString>

#include <cstdio>

namespace {

QByteArray SavedWorkspace(MainWindow& window)
{
    QDomDocument dom;
    QDomElement workspace = dom.createElement(QStringLiteral("Workspace"));
    dom.appendChild(workspace);
    window.Save(workspace);
    return XmlText(dom, 1);
}

// Clears what an input loaded: the reset lets the spectrometer go and rebuilds every page, the
// costliest step of an input. Every input starts from a reset experiment and leaves one, so an
// input has two resets (one inside its round trip), and a fault met in clearing what it loaded
// is found, and replays, with the input that made it.
void ResetExperiment()
{
    FuzzSupport::FuzzProgram().GetDocumentManager()->ResetExperiment();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SpectrometerAppCore& program = FuzzSupport::FuzzProgram();

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // Read as an open reads a description: bounded in size and nesting before any tree.
    QDomDocument input;
    if (!FuzzSupport::ReadInputXml(bytes, input))
        return 0;
    MainWindow* window = program.GetMainWindow();
    FUZZ_CHECK(window);
    static const bool started = (ResetExperiment(), true);
    Q_UNUSED(started);
    window->Load(input.documentElement());
    const QByteArray first = SavedWorkspace(*window);

    QDomDocument reread;
    FUZZ_CHECK(FuzzSupport::ReadInputXml(first, reread));
    ResetExperiment();
    window->Load(reread.documentElement());
    const QByteArray second = SavedWorkspace(*window);
    if (second != first && qEnvironmentVariableIsSet("LUMETRA_FUZZ_SHOW")) {
        std::fprintf(stderr, "%s\n----\n%s\n", first.constData(), second.constData());
    }
    if (second != first)
        FuzzSupport::Fail("a saved workspace loaded back saves differently", __FILE__, __LINE__);

    // The spectrometer found again, as an open with the instrument plugged in finds it: it
    // takes the settings of what is loaded, then the input is loaded once more with it there
    // (what a load hands a connected device goes to it at once). The state under this load is
    // the round trip's, made from this input alone, so a finding replays from the input.
    FuzzSupport::ConnectSpectrometer();
    FuzzSupport::CheckDeviceSettings();
    window->Load(input.documentElement());
    FuzzSupport::CheckDeviceSettings();
    FuzzSupport::ShowEveryPage();
    FuzzSupport::CheckDeviceSettings();
    ResetExperiment();
    return 0;
}
