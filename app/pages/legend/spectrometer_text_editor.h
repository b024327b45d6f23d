// The in-place editor of a run's name in the run legend: a single-line text item of a fixed
// size, outlined in the legend's blue, that keeps names to 32 characters.
#pragma once

#include "graph/tools/text_item_widget.h"

#include <QSizeF>

class SpectrometerTextEditor : public ZTextItemWidget {
    Q_OBJECT

public:
    static constexpr int kMaxLength = 32;

    explicit SpectrometerTextEditor(QGraphicsItem* parent);

    // (-1, -1) until set.
    void SetFixedSize(const QSizeF& size) { m_fixedSize = size; }
    QSizeF FixedSize() const { return m_fixedSize; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSizeF m_fixedSize{-1, -1};
};
