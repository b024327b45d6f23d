// The drawing of a data-point symbol: a 64 x 64 SVG figure of the symbol's shape in its colour,
// written once to a cache file in the user's private symbol folder and loaded from there by every
// later renderer of the same symbol, in this run or a later one. The drawing is made when it is
// first asked for, so records that never paint a symbol touch no file.
#pragma once

#include "foundation/data_symbol.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QSvgRenderer;

class ZDataSymbolRenderer {
public:
    // The default symbol.
    ZDataSymbolRenderer();
    explicit ZDataSymbolRenderer(const ZDataSymbol& symbol);
    // A copy shows the drawing of the renderer copied, without drawing.
    ZDataSymbolRenderer(const ZDataSymbolRenderer& other);
    ZDataSymbolRenderer& operator=(const ZDataSymbolRenderer& other);
    ~ZDataSymbolRenderer();

    // The drawing of the symbol as it is now: drawn again first when its shape or colour
    // changed since the last drawing.
    QSvgRenderer* Renderer();
    // The cache file the drawing came from; empty until the first drawing, and when the drawing
    // could be kept in memory only.
    const QString& FilePath() const { return m_filePath; }
    // "DataSymbol" + shape, size, red, green, blue + ".svg".
    static QString CacheFileName(const ZDataSymbol& symbol);
    // The same numbers apart, for a symbol whose short name another symbol's file holds.
    static QString SpelledOutFileName(const ZDataSymbol& symbol);
    // The folder of the cache files, made private to the user when missing; empty when no folder
    // can be trusted (a link, or open to others).
    static QString CacheFolder();
    // Puts the cache elsewhere; an empty path restores the user's cache folder.
    static void SetCacheFolder(const QString& path);

    // Owners read its size and set its colour before painting.
    ZDataSymbol symbol;

private:
    void Build();
    void Show();

    QString m_filePath;
    // The SVG text of the current drawing.
    QByteArray m_drawing;
    std::unique_ptr<QSvgRenderer> m_renderer;
    // What the current drawing shows.
    qint32 m_drawnShape = 0;
    QRgb m_drawnColor = 0;
};
