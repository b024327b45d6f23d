// Stand-in for the main tool bar across the top of the main window until it is built: the four
// exclusive page buttons ("Analyze Solution", "Concentration", "Time", then "Analyze Light"),
// which switch the page manager's page. The file, status, journal, share and info buttons come
// with the main tool bar proper.
#pragma once

#include "app/pages/spectrometer_types.h"

#include <QFrame>

class QButtonGroup;
class QToolButton;
class SpectrometerPageManager;
class ZToolButton;

class SpectrometerMainTools : public QFrame {
    Q_OBJECT

public:
    explicit SpectrometerMainTools(QWidget* parent);

    // Connects the page buttons to the page manager.
    void Initialize(QWidget* mainWindow, SpectrometerPageManager* pageManager);

    // False disables every page button except the one that is on.
    void SetPageButtonsEnabled(bool enable);

    QButtonGroup* PageGroup() const { return m_pageGroup; }
    ZToolButton* PageButton(int pageType) const;
    // The file button, which recording disables; none until the file menu exists.
    QToolButton* FileButton() const { return nullptr; }
    // The journal's snapshot count shown on the snapshot button.
    int SnapshotCount() const { return m_snapshotCount; }
    void SetSnapshotCount(int count) { m_snapshotCount = count; }

public slots:
    void SlotPageTriggered(int pageType);
    void SlotPageTabChanged() {}
    void SlotSolutionRunSelected(SolutionRunNumber) {}
    void SlotSolutionRunWavelengthDefined(ZData::ZRunNumber) {}
    void SlotSpectrometerConnected() {}
    void SlotSpectrometerDisconnected(bool) {}

private:
    ZToolButton* CreatePageButton(const QString& icon, int title, int tooltip);

    QButtonGroup* m_pageGroup = nullptr;
    ZToolButton* m_pageButtons[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_snapshotCount = 0;
};
