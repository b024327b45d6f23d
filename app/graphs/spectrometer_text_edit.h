// The rich-text box of the spectrum graphs' text notes: the scrollable in-scene editor that
// keeps its text as HTML in the experiment document.
#pragma once

#include "graph/tools/text_edit_graphics_item.h"

class SpectrometerTextEdit : public ZTextEditGraphicsItem {
    Q_OBJECT

public:
    explicit SpectrometerTextEdit(QGraphicsItem* parent);

    // Appends a "SpectrometerTextEdit" element with the text as "HTML".
    void SaveContent(QDomNode& parent) override;
    // Reads the first such element; none, or none with "HTML", gives an empty text.
    void LoadContent(const QDomNode& parent) override;
    QString Html() const;
};
