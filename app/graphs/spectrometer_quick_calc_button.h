// The small round button on the dependent axis that cycles the axis' quick calculation through
// none, ln x and 1/x, and re-sends the current choice when the axis' measurement changes.
#pragma once

#include <QGraphicsWidget>
#include <QPixmap>

class IDataSelector;
class ZDataToken;
class ZLinearAxis;

class SpectrometerQuickCalcButtonWidget : public QGraphicsWidget {
    Q_OBJECT

public:
    // A child of the axis; its choices go to the receiver's SlotChooseQuickCalc(int).
    SpectrometerQuickCalcButtonWidget(ZLinearAxis* axis, QObject* receiver);

    // The quick-calc adapter's codes: 0 none, 7 ln x, 4 1/x.
    int QuickCalcType() const { return m_type; }
    // Written by the axis when it restores a saved choice; nothing is sent.
    void SetQuickCalcType(int type) { m_type = type; }
    bool IsPressed() const { return m_pressed; }
    bool IsHovered() const { return m_hovered; }
    int IconSize() const { return m_iconSize; }

    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void SignalChooseQuickCalc(int qcType);

public slots:
    void SlotNoQCSelected();
    void SlotInverseQCSelected();
    void SlotNaturalLogQCSelected();
    void OnDataSelectorChanged(IDataSelector* selector, ZDataToken& token);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    bool m_pressed = false;
    bool m_hovered = false;
    int m_type = 0;
    int m_iconSize = 28;
    QPixmap m_icon;
};
