// The pages' way to the application's objects.
#include "app/pages/page_services.h"

#include "app/pages/controller/spectrometer_controller.h"
#include "app/shell/document/spectrometer_document_manager.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "widgets/gui_appearance.h"

namespace {

SpectrometerController*& ControllerOverride()
{
    static SpectrometerController* controller = nullptr;
    return controller;
}

std::function<bool()>& OpeningQuery()
{
    static std::function<bool()> query;
    return query;
}

} // namespace

namespace PageServices {

SpectrometerController* Controller()
{
    if (ControllerOverride())
        return ControllerOverride();
    SpectrometerAppCore* app = SpectrometerAppCore::Instance();
    return app ? app->GetController() : nullptr;
}

ISpectrometerPageOwner* PageOwner()
{
    SpectrometerController* controller = Controller();
    return controller ? controller->GetPageOwner() : nullptr;
}

QWidget* PromptParent()
{
    if (SpectrometerController* controller = Controller(); controller && controller->Workspace())
        return controller->Workspace();
    SpectrometerAppCore* app = SpectrometerAppCore::Instance();
    return app ? app->GetMainWindow() : nullptr;
}

bool IsDocumentOpening()
{
    if (OpeningQuery())
        return OpeningQuery()();
    SpectrometerAppCore* app = SpectrometerAppCore::Instance();
    SpectrometerDocumentManager* manager = app ? app->GetDocumentManager() : nullptr;
    return manager && manager->IsOpening();
}

void SetDocumentOpeningQuery(std::function<bool()> query)
{
    OpeningQuery() = std::move(query);
}

int ScaleFactor()
{
    return GUIAppearanceOrDefault::ScaleFactor();
}

void SetController(SpectrometerController* controller)
{
    ControllerOverride() = controller;
}

bool IsPrinterFriendly()
{
    SpectrometerAppCore* app = SpectrometerAppCore::Instance();
    MainWindow* window = app ? app->GetMainWindow() : nullptr;
    return window && window->IsPrinterFriendly();
}

void MarkExperimentModified()
{
    if (SpectrometerController* controller = Controller())
        controller->SetExperimentModified(true);
}

} // namespace PageServices
