// A page's scene painted as a picture for the journal: what the page shows, without the marks
// of the moment's typing.
#pragma once

class QGraphicsScene;
class QPainter;

// Paints the scene as QGraphicsScene::render does, but an entry being typed into (the
// coordinates box's entry line, a table cell's editor, a note) shows its text without its caret.
void RenderSceneWithoutCaret(QGraphicsScene& scene, QPainter& painter);
