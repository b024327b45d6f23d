// The workspace part of a damaged document: the "Workspace" element (the controller with its
// run parameters and settings sets, and the page manager with every page's page tools, displays
// and run legends), loaded into the running main window offscreen, saved, and the saved element
// loaded and saved again. Promises: whatever was loaded saves an element the program loads back,
// and that element saves the same again; and, loaded once more with the spectrometer connected,
// what reached it, on the load and as every page is shown, is what its tools could have set.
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

// A fresh experiment, then the element loaded as an open loads it. The reset lets the
// spectrometer go; with `connected` it is found again before the load, as it is when a
// document is opened with the instrument plugged in (it then has new measurement ids, so the
// saved elements of two such loads would differ in them).
void LoadWorkspace(const QDomElement& workspace, bool connected)
{
    FuzzSupport::FuzzProgram().GetDocumentManager()->ResetExperiment();
    if (connected)
        FuzzSupport::ConnectSpectrometer();
    FuzzSupport::FuzzProgram().GetMainWindow()->Load(workspace);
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
    LoadWorkspace(input.documentElement(), false);
    const QByteArray first = SavedWorkspace(*window);

    QDomDocument reread;
    FUZZ_CHECK(FuzzSupport::ReadInputXml(first, reread));
    LoadWorkspace(reread.documentElement(), false);
    const QByteArray second = SavedWorkspace(*window);
    if (second != first && qEnvironmentVariableIsSet("LUMETRA_FUZZ_SHOW")) {
        std::fprintf(stderr, "%s\n----\n%s\n", first.constData(), second.constData());
    }
    if (second != first)
        FuzzSupport::Fail("a saved workspace loaded back saves differently", __FILE__, __LINE__);

    LoadWorkspace(input.documentElement(), true);
    FuzzSupport::CheckDeviceSettings();
    FuzzSupport::ShowEveryPage();
    FuzzSupport::CheckDeviceSettings();
    return 0;
}
