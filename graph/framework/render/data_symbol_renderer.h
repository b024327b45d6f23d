// The drawing of a data-point symbol: a 64 x 64 SVG figure of the symbol's shape in its colour,
// written once to a cache file in the temporary folder and loaded from there by every later
// renderer of the same symbol, in this run or a later one. The drawing is made when it is first
// asked for, so records that never paint a symbol touch no file.
#pragma once

#include "foundation/data_symbol.h"

#include <QString>

#include <memory>

class QSvgRenderer;

class ZDataSymbolRenderer {
public:
    // The default symbol.
    ZDataSymbolRenderer();
    explicit ZDataSymbolRenderer(const ZDataSymbol& symbol);
    // A copy uses the file of the renderer copied, without drawing.
    ZDataSymbolRenderer(const ZDataSymbolRenderer& other);
    ZDataSymbolRenderer& operator=(const ZDataSymbolRenderer& other);
    ~ZDataSymbolRenderer();

    // The drawing of the symbol as it is now: drawn again first when its shape or colour
    // changed since the last drawing.
    QSvgRenderer* Renderer();
    // Empty until the first drawing.
    const QString& FilePath() const { return m_filePath; }
    // "DataSymbol" + shape, size, red, green, blue + ".svg".
    static QString CacheFileName(const ZDataSymbol& symbol);

    // Owners read its size and set its colour before painting.
    ZDataSymbol symbol;

private:
    void Build();
    void LoadFile();

    QString m_filePath;
    std::unique_ptr<QSvgRenderer> m_renderer;
    // What the current drawing shows.
    qint32 m_drawnShape = 0;
    QRgb m_drawnColor = 0;
};
