// The run picker of the display tool bar.
#include "app/pages/run_item_picker.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_interfaces.h"
#include "app/pages/controller/run_setting_ranges.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "widgets/menu.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString WithoutShortcuts(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

SpectrometerRunItemPickerTool::SpectrometerRunItemPickerTool(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PageToolBarToolFrame"));
    const bool solutions = m_runType == SpectrometerTypes::SolutionRunType;
    BuildContent(
        solutions ? ZResourceManager::GetString(STR_DISPLAY_TOOLBAR_SOLUTION_PICKER_BUTTON_LABEL)
                  : QString(),
        solutions ? ZResourceManager::GetString(STR_DISPLAY_TOOLBAR_SOLUTION_PICKER_BUTTON_TOOLTIP)
                  : QString());
}

SpectrometerRunItemPickerTool::~SpectrometerRunItemPickerTool() = default;

void SpectrometerRunItemPickerTool::BuildContent(const QString& labelText, const QString& tooltip)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(2);
    m_label = new QLabel(labelText, this);
    m_label->setObjectName(QStringLiteral("DisplayToolBarLabel"));
    m_menu = std::make_unique<ZMenu>();
    m_menu->SetFlag(true);
    connect(m_menu.get(), &QMenu::aboutToShow, this,
            &SpectrometerRunItemPickerTool::SlotOnAboutToShowMenu);
    connect(m_menu.get(), &QMenu::triggered, this,
            &SpectrometerRunItemPickerTool::SlotMenuTriggered);
    m_button = new ZToolButton(this);
    m_button->setObjectName(QStringLiteral("ChooseItemToolButton"));
    m_button->setAutoRaise(true);
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_button->setCheckable(false);
    m_button->setText(
        ZResourceManager::GetString(STR_DISPLAY_TOOLBAR_SOLUTION_PICKER_BUTTON_EMPTY_TEXT));
    m_button->setToolTip(tooltip);
    m_button->setMenu(m_menu.get());
    m_button->setEnabled(m_choosingAllowed);
    layout->addWidget(m_label);
    layout->addWidget(m_button);
}

QToolButton* SpectrometerRunItemPickerTool::Button() const
{
    return m_button;
}

void SpectrometerRunItemPickerTool::SetChoosingAllowed(bool allowed)
{
    m_choosingAllowed = allowed;
    if (m_button)
        m_button->setEnabled(allowed);
}

void SpectrometerRunItemPickerTool::ResetText()
{
    if (m_button) {
        m_button->setText(
            ZResourceManager::GetString(STR_DISPLAY_TOOLBAR_SOLUTION_PICKER_BUTTON_EMPTY_TEXT));
        m_button->setEnabled(m_choosingAllowed);
    }
    m_selectedRun = 0;
}

void SpectrometerRunItemPickerTool::SlotOnAboutToShowMenu()
{
    m_menu->clear();
    QList<int> runs;
    QStringList names;
    if (!m_controller || !m_controller->FindRuns(m_measurementType, m_runType, false, runs, names))
        return;
    for (int index = 0; index < runs.size(); ++index) {
        const QString name = WithoutShortcuts(names.value(index));
        double wavelength = 0;
        const bool missing =
            m_choosingAllowed && !m_controller->GetWavelength(runs[index], wavelength);
        QAction* action = m_menu->addAction(
            missing ? ZResourceManager::GetString(STR_FORMAT_UNSPECIFIED_WAVELENGTH_SOLUTION_NAME)
                          .arg(name)
                    : name);
        action->setEnabled(!missing);
        action->setData(runs[index]);
        action->setCheckable(false);
    }
}

void SpectrometerRunItemPickerTool::SlotMenuTriggered(QAction* action)
{
    if (!action)
        return;
    m_button->setText(action->text());
    bool isRun = false;
    const ZData::ZRunNumber run = action->data().toUInt(&isRun);
    if (!isRun)
        return;
    m_selectedRun = run;
    if (m_applyRunSettings && run != 0) {
        ApplyRunAcquisitionSettings();
        ApplyBandwidth(true);
    }
    emit SignalRunItemSelected(run);
    if (m_controller)
        m_controller->SetExperimentModified(true);
}

void SpectrometerRunItemPickerTool::ApplyRunAcquisitionSettings()
{
    if (!m_controller)
        return;
    Kestrom::ISpectrometerSettings* settings = m_controller->SpectrometerSettings();
    double wavelength = -1;
    int integrationTime = -1;
    int scans = -1;
    int smoothing = -1;
    int span = -1;
    if (!settings || !m_controller->GetRunSettings(m_selectedRun, wavelength, integrationTime,
                                                   scans, smoothing, span))
        return;
    settings->SetAnalysisWavelength(wavelength);
    if (scans != -1)
        settings->SetScansToAverage(scans);
    if (smoothing != -1)
        settings->SetBoxcarWidth(smoothing);
    if (span != -1)
        settings->SetSavitzkyGolaySpan(span);
}

void SpectrometerRunItemPickerTool::ApplyRunBandwidth()
{
    ApplyBandwidth(false);
}

void SpectrometerRunItemPickerTool::ApplyBandwidth(bool keepFirst)
{
    ISpectrometerPage* page = CurrentPage();
    if (!page || !page->AnalysesSolutionRun())
        return;
    Kestrom::ISpectrometerSettings* settings =
        m_controller ? m_controller->SpectrometerSettings() : nullptr;
    if (!settings)
        return;
    // A run without a bandwidth of its own is analysed with the first one. A user who picks
    // the run keeps it with the run; a run only shown (a page of an opened document looked at)
    // stores nothing, so the document is saved as it was opened.
    double bandwidth = -1;
    if (!m_controller->GetBandwidth(m_selectedRun, bandwidth)) {
        bandwidth = RunSettingRanges::FirstBandwidthNm;
        if (keepFirst)
            m_controller->SetBandwidth(m_selectedRun, bandwidth);
    }
    settings->SetBandwidth(bandwidth);
}

ISpectrometerPage* SpectrometerRunItemPickerTool::CurrentPage() const
{
    return m_pageOwner ? m_pageOwner->GetCurrentPage() : nullptr;
}
