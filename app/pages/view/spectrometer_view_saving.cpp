// The page view's part of a document: its displays, the legend, and the Solution page's preset
// wavelength.
#include "app/pages/view/spectrometer_view.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/core/tab_spectrum.h"
#include "app/graphs/extended_data_selector.h"
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/tables/spectrometer_table.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

// Writes the page's displays to XML and restores them. Each display that exists gets one element
// holding its number, 0 to 3, and loading uses that number to find the graph or table, so the
// elements' order doesn't matter and those for displays the page lacks are skipped. The displays
// must be built before loading, which fills them and then sets up tool connections, fit observers
// and a missing concentration token. The legend is saved and loaded by separate calls.
const QString PageDisplayElement = QStringLiteral("PageDisplay");

} // namespace

void SpectrometerView::SavePageDisplays(QDomElement& element)
{
    QDomDocument document = element.ownerDocument();
    for (int display = 0; display < 4; ++display) {
        SpectrometerLineGraph* graph = GraphOf(display);
        SpectrometerTable* table = display == 1   ? m_knownTable
                                   : display == 2 ? m_unknownTable
                                                  : nullptr;
        // A missing display leaves no element, but the numbers of the others don't shift: with
        // only 0 and 2 present, the saved numbers are still 0 and 2.
        if (!graph && !table)
            continue;
        QDomElement saved = document.createElement(PageDisplayElement);
        saved.setAttribute(QStringLiteral("PageDisplayType"), display);
        if (graph)
            graph->Save(saved);
        else
            table->Save(saved);
        element.appendChild(saved);
    }
    // An empty wavelength is not written, and loading without the attribute keeps the value the
    // view already has.
    if (m_profile.keepsPresetWavelength && !m_presetWavelength.isEmpty())
        element.setAttribute(QStringLiteral("PresetWavelength"), m_presetWavelength);
}

void SpectrometerView::LoadPageDisplays(const QDomElement& element)
{
    for (QDomElement saved = element.firstChildElement(PageDisplayElement); !saved.isNull();
         saved = saved.nextSiblingElement(PageDisplayElement)) {
        // toInt gives 0 for a missing or unreadable number, which is also the main graph's
        // display. Checking ok keeps such an element from being loaded into it.
        bool ok = false;
        const int display = saved.attribute(QStringLiteral("PageDisplayType")).toInt(&ok);
        SpectrometerTable* table = !ok            ? nullptr
                                   : display == 1 ? m_knownTable
                                   : display == 2 ? m_unknownTable
                                                  : nullptr;
        if (table) {
            table->Load(saved);
            if (table->Content())
                table->Content()->SelectCell(0, 1, false);
            continue;
        }
        SpectrometerLineGraph* graph = ok ? GraphOf(display) : nullptr;
        if (!graph)
            continue;
        graph->Load(saved);
        if (display != 0)
            continue;
        // The tools are listed after the graph's load, so those it restored are connected too.
        // Only display 0 gets this far.
        for (ZGraphTool* tool : graph->ToolList()) {
            auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool);
            if (!coordinates)
                continue;
            connect(coordinates, &SpecCoordinatesTool::SignalWavelengthChanged, this,
                    &SpectrometerView::SignalCoordinateWavelengthChanged);
            if (coordinates->IsMonitorTool())
                graph->SetMonitorTool(coordinates);
        }
    }
    if (m_profile.watchesCalibrationFits)
        CreateRunFitObservers();
    if (m_profile.offersConcentrationEntry && m_mainGraph) {
        const int entry = TabSpectrum::Of(m_tabType).ConcentrationEntry();
        IExtendedDataSelector* selector = m_mainGraph->GetAxisSelector(true);
        IPageController* controller = PageServices::Controller();
        // Fills the entry only when it is empty after loading, so a token already there is kept. A
        // null EUID means there is no concentration to offer.
        if (selector && controller && selector->IsTokenEmpty(entry)) {
            const ZDataToken known = controller->GetConcentrationToken(0);
            if (!known.EUID().isNull())
                selector->SetToken(entry, known);
        }
    }
    if (m_profile.keepsPresetWavelength && element.hasAttribute(QStringLiteral("PresetWavelength")))
        m_presetWavelength = element.attribute(QStringLiteral("PresetWavelength"));
}

void SpectrometerView::SaveLegend(QDomElement& element)
{
    if (m_legend)
        m_legend->Save(element);
}

void SpectrometerView::LoadLegend(const QDomElement& element)
{
    if (m_legend)
        m_legend->Load(element);
}
