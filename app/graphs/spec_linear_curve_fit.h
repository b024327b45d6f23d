// The fit item of the spectrum graphs: the framework's curve-fit display worded as a straight
// line y = m x + b in the program's own language, with the short status messages users see,
// and a display that the graph can keep hidden.
#pragma once

#include "graph/tools/curve_fit_display_item.h"

#include <QPointer>

class SpectrometerLinearFitAnnotation;

class SpecLinearCurveFit : public ZCurveFitDisplayItem {
public:
    SpecLinearCurveFit(QGraphicsItem* parent, ZData::IDataBundle* inputBundle,
                       ZTwoDimensionDataRender* dataRenderer,
                       ITwoDimensionDataRendererOwner* rendererOwner,
                       ICurveFitDisplayItemOwner* itemOwner, IRenderSetPlotArea* plotArea,
                       ZLinearAxis* yAxis, int type, bool loading);
    ~SpecLinearCurveFit() override;

    // While suppressed, requests to show the fit are ignored; hiding always works.
    void SetDisplaySuppressed(bool suppressed) { m_displaySuppressed = suppressed; }
    bool IsDisplaySuppressed() const { return m_displaySuppressed; }
    // The result box; null for a fit made without plot area or axis.
    SpectrometerLinearFitAnnotation* Annotation() const;

    // Shows or hides the fit line and the result box; the input bundle stays followed.
    void SetCurveFitVisible(bool visible) override;
    void OnCurveFitStatus(int status) override;
    // Where the result box anchors, in axis units: the fit line's point nearest the plot's
    // centre, or the plot's centre while there is no line to point at; a coordinate outside its
    // axis' range comes a tenth of the range inside, so the anchor stays on the plot.
    QPointF GetAnchorPoint() const override;
    // "Not enough selected points." for invalid input, "Lumetra Error" for the failures, else
    // nothing.
    QString GetStatusText() const override;
    QColor GetAnnotationFillColor() const override { return QColor(); }
    void SetAnnotationFillColor(const QColor&) override {}
    QColor GetAnnotationTextColor() const override { return QColor(); }
    void SetAnnotationTextColor(const QColor&) override {}
    bool IsAnnotationBorderShown() const override { return false; }
    void SetAnnotationBorderShown(bool) override {}
    // The fit and then its result box.
    void Save(QDomElement& element) const override;
    // The name comes back in the current language.
    void Restore(const QDomElement& element) override;

    // The floating result box on the plot area's data area for the fit; null without a plot
    // area of the graph framework.
    static SpectrometerLinearFitAnnotation* CreateResultBox(IRenderSetPlotArea* plotArea,
                                                            ICurveFitControls* controls,
                                                            ZLinearAxis* axis);

private:
    void SetLinearResultRows();
    void SetLinearParameterRows();
    // The independent symbol as the slope's factor in the formula: a name gets a product sign.
    static QString ProductTerm(const QString& symbol);

    // The data area holds the box's items and may go first.
    QPointer<SpectrometerLinearFitAnnotation> m_annotation;
    bool m_displaySuppressed = false;
};
