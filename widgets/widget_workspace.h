// What the widgets ask of the main window: filling a line edit's context menu and covering the
// window with its busy overlay while a progress dialog runs. The main window registers itself
// while it lives; without it the widgets skip these calls.
#pragma once

class QMenu;
class QSignalMapper;
class QWidget;

class IWidgetWorkspace {
public:
    virtual ~IWidgetWorkspace();

    // The edit's own menu and the mapper through which character entries insert characters.
    virtual void PrepareEditContextMenu(QWidget* edit, QMenu* menu,
                                        QSignalMapper* characterMapper) = 0;
    virtual void ShowBusyOverlay() = 0;
    virtual void HideBusyOverlay() = 0;
};

// Null before the main window is built and after it is gone.
IWidgetWorkspace* GetWidgetWorkspace();
void SetWidgetWorkspace(IWidgetWorkspace* workspace);
