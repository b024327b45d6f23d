#include "app/pages/page_state.h"

#include "app/core/page_interfaces.h"
#include "foundation/xml_helpers.h"

#include <QDomElement>

namespace PageState {

bool ReadRun(const QDomElement& element, const QString& name, ZData::ZRunNumber& run)
{
    if (!element.hasAttribute(name))
        return false;
    run = ZData::ZRunNumber(element.attribute(name).toUInt());
    return true;
}

void SaveToolsShown(ISpectrometerPage& page, QDomElement& element)
{
    XmlWriteBool(element, QStringLiteral("PageToolsShown"), page.IsPageToolsExpanded());
}

void LoadToolsShown(ISpectrometerPage& page, const QDomElement& element)
{
    bool expanded = false;
    if (XmlReadBool(element, QStringLiteral("PageToolsShown"), expanded))
        page.SetPageToolsExpanded(expanded);
}

void SaveSelectedRunOrTools(ISpectrometerPage& page, QDomElement& element, int toolFlags)
{
    ZData::ZRunNumber run = 0;
    if (page.GetSelectedRun(run))
        element.setAttribute(QStringLiteral("SelectedRunNumber"), run);
    else
        page.SavePageTools(element, toolFlags);
}

ZData::ZRunNumber LoadSelectedRunOrTools(ISpectrometerPage& page, const QDomElement& element,
                                         int toolFlags)
{
    ZData::ZRunNumber selected = 0;
    if (ReadRun(element, QStringLiteral("SelectedRunNumber"), selected)) {
        page.SetSelectedRun(selected);
        return selected;
    }
    page.LoadPageTools(element, toolFlags);
    return 0;
}

void SaveDisplays(ISpectrometerPage& page, QDomElement& element)
{
    if (ISpectrometerPageDisplayContainer* container = page.GetDisplayContainer()) {
        container->SavePageDisplays(element);
        container->SaveLegend(element);
    }
}

bool LoadDisplays(ISpectrometerPage& page, const QDomElement& element,
                  ZData::ZRunNumber smoothedRun)
{
    ISpectrometerPageDisplayContainer* container = page.GetDisplayContainer();
    if (!container)
        return false;
    container->LoadPageDisplays(element);
    container->LoadLegend(element);
    if (smoothedRun != 0)
        page.ApplyRunSmoothing(page.GetPageType(), page.GetTabType(), smoothedRun);
    return true;
}

void SaveAnalysis(ISpectrometerPage& page, QDomElement& element)
{
    ZData::ZRunNumber run = 0;
    if (page.GetSolutionRun(run))
        element.setAttribute(QStringLiteral("SolutionRunNumber"), run);
    if (ISpectrometerPageDisplayContainer* container = page.GetDisplayContainer()) {
        XmlWriteBool(element, QStringLiteral("LiveScanShown"),
                     container->DisplaySwitch(3, SpectrometerTypes::LiveScan));
        element.setAttribute(QStringLiteral("LiveScanPos"), container->InsetPositionText());
    }
}

void LoadAnalysis(ISpectrometerPage& page, const QDomElement& element)
{
    ZData::ZRunNumber solution = 0;
    if (ReadRun(element, QStringLiteral("SolutionRunNumber"), solution))
        page.SetSelectedRun(solution);
    if (ISpectrometerPageDisplayContainer* container = page.GetDisplayContainer()) {
        bool shown = false;
        if (XmlReadBool(element, QStringLiteral("LiveScanShown"), shown))
            container->SetDisplaySwitch(3, SpectrometerTypes::LiveScan, shown);
        const QString position = element.attribute(QStringLiteral("LiveScanPos"));
        if (element.hasAttribute(QStringLiteral("LiveScanPos")) &&
            position.split(QLatin1Char(',')).size() == 2)
            container->SetInsetPositionText(position);
    }
    if (solution != 0)
        page.ApplyRunSmoothing(page.GetPageType(), page.GetTabType(), solution);
}

} // namespace PageState
