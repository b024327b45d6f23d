// What a page or tab shows of its runs and tools, read as a user compares the window before a
// document is saved and after it is opened again: the axes with their titles and ranges, each
// run's curve (its colour, the colour of its legend chip, the values it draws and its
// analysis-wavelength marker), the coordinates tools on the graph, and the page tools'
// analysis wavelength and smoothing.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

class SpectrometerPageTools;
class SpectrometerView;
class ZLinearAxis;

namespace ShellTest {

struct AxisLook {
    QString caption;
    QFont font;
    double minimum = 0;
    double maximum = 0;
    bool operator==(const AxisLook& o) const;
};

struct CurveLook {
    int run = 0;
    QColor curve;
    QColor chip;
    bool shown = false;
    // The points the curve draws, and those its data set holds.
    int points = 0;
    int stored = 0;
    double lowest = 0;
    double highest = 0;
    // The marker's label, empty while it is hidden.
    QString marker;
    // The renderer's curve fits: whether each shows, and the parameters it found.
    QString fits;
    bool operator==(const CurveLook& o) const;
};

struct PageLook {
    std::vector<AxisLook> axes;
    std::vector<CurveLook> curves;
    // Every renderer of the graph, in or out of the legend (the Concentration page draws its
    // standards and their fit outside it): its run, colour, whether it shows, its points and fits.
    QStringList renderers;
    int coordinatesTools = 0;
    // Of those, the ones shown (a tool whose run the graph no longer draws hides itself).
    int coordinatesToolsShown = 0;
    QString wavelength;
    int smoothing = -1;
    bool smoothingLocked = false;
    bool smoothingEditable = false;
    bool operator==(const PageLook& o) const;
    // Every curve draws every point its data set holds.
    bool IsDrawn() const;
};

void PrintTo(const AxisLook& look, std::ostream* os);
void PrintTo(const CurveLook& look, std::ostream* os);
void PrintTo(const PageLook& look, std::ostream* os);

AxisLook LookOfAxis(ZLinearAxis* axis);
// The view's main graph and legend; the tools may be null (the page has none).
PageLook LookOfPage(SpectrometerView* view, SpectrometerPageTools* tools);

} // namespace ShellTest
