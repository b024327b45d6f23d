// The graphics view of a page: a view over a scene of its own size that it fits into itself
// keeping the aspect ratio, and the process's scene-to-screen transformer.
#pragma once

#include "widgets/view_scene_transformer.h"

#include <QGraphicsView>
#include <QSizeF>

class ApplicationView : public QGraphicsView, public ZViewSceneTransformer {
    Q_OBJECT

public:
    explicit ApplicationView(QWidget* parent);
    ~ApplicationView() override;

    // The size the scene is built and laid out for: the preferred size when set, else the
    // widget's size with a width under 200 taken as 800 and a height under 100 as 600.
    QSizeF PreferredSceneSize() const;
    void SetPreferredSceneSize(const QSizeF& size) { m_preferredSize = size; }
    // Creates the scene at the preferred size, once.
    void CreateScene();
    void FitSceneIntoView();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QSizeF m_preferredSize{-1, -1};
};
