// The axis of every spectrum graph: a linear axis that carries a quick calculation (none, 1/x,
// ln x, ...) of its measurement and saves it, pads autoscaled ranges by 20 pixels, takes no room
// on graphs that hide their axes, and leaves its range alone while its scaling is locked.
#pragma once

#include "graph/framework/axis/linear_axis.h"

#include <QPointer>

class SpectrometerPlotArea;
class SpectrometerQuickCalcButtonWidget;
class ZDataSelectorGraphicsItem;

class SpectrometerLinearAxis : public ZLinearAxis {
    Q_OBJECT

public:
    // Quick calculations, as the quick-calc adapter numbers them.
    enum QuickCalcType { NoQuickCalc = 0, Reciprocal = 4, NaturalLog = 7 };
    static constexpr double PaddingPixels = 20.0;

    // A child of the plot area, which also owns and lays it out.
    SpectrometerLinearAxis(SpectrometerPlotArea* plotArea, bool horizontal);

    void PadRange(double& minimum, double& maximum) override;
    // Writes "LinearAxisQCType" on the element that holds the axis' own element.
    void Save(QDomElement& parent) const override;
    void Restore(const QDomElement& parent) override;
    double GetExtent() const override;
    ZAxisDataSelector* CreateDataSelector() override;

    int GetQuickCalcType() const { return m_quickCalcType; }
    // The line graph's button on this axis; not owned (it is a child item of the axis).
    void SetQuickCalcButton(SpectrometerQuickCalcButtonWidget* button);
    SpectrometerQuickCalcButtonWidget* GetQuickCalcButton() const;
    SpectrometerPlotArea* GetSpectrometerPlotArea() const { return m_spectrumPlotArea; }
    ZDataSelectorGraphicsItem* GetSelectorItem() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void SignalQuickCalcChosenOnAxis(int qcType);

public slots:
    // One undoable adapter change on the axis' owner per choice; nothing without an owner.
    void SlotChooseQuickCalc(int qcType);
    void SlotRequestConnectedTokens(ZDataSelectorGraphicsItem* selector);

protected:
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    SpectrometerPlotArea* m_spectrumPlotArea;
    int m_quickCalcType = NoQuickCalc;
    QPointer<SpectrometerQuickCalcButtonWidget> m_quickCalcButton;
    // Copied from the plot area, which may be going when the axis is asked.
    bool m_takesRoom;
};
