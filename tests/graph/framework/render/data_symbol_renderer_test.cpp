// Data-point symbols: the cache file's name, drawing once per symbol, the figure painted in the
// symbol's colour, and a changed colour drawn afresh.
#include "graph/framework/render/data_symbol_renderer.h"
#include "tests/support/temp_folder.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

namespace {

// The temporary folder of the process points into a test folder while it lives.
class SymbolTempFolder {
public:
    SymbolTempFolder() : m_previous(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", folder.Path().toUtf8());
    }
    ~SymbolTempFolder() { qputenv("TMPDIR", m_previous); }
    TestSupport::TempFolder folder;

private:
    QByteArray m_previous;
};

ZDataSymbol MakeSymbol(qint32 shape, QRgb colour)
{
    ZDataSymbol symbol(shape);
    symbol.Set(shape, 64, colour);
    return symbol;
}

QImage PaintSymbol(QSvgRenderer* renderer)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer->render(&painter, QRectF(0, 0, 64, 64));
    return image;
}

TEST(DataSymbolRenderer, DrawsTheShapeOnceIntoTheNamedCacheFileAndReusesIt)
{
    SymbolTempFolder temp;
    ZDataSymbolRenderer circle(MakeSymbol(2, qRgb(255, 0, 0)));
    EXPECT_TRUE(circle.FilePath().isEmpty());
    const QImage painted = PaintSymbol(circle.Renderer());
    EXPECT_EQ(QFileInfo(circle.FilePath()).fileName(), QStringLiteral("DataSymbol26425500.svg"));
    EXPECT_EQ(QFileInfo(circle.FilePath()).absolutePath(),
              QFileInfo(temp.folder.Path()).absoluteFilePath());
    // The circle's colour at its centre, opaque whatever the symbol's alpha; nothing in the
    // corner outside it.
    EXPECT_EQ(painted.pixelColor(32, 32), QColor(255, 0, 0));
    EXPECT_EQ(painted.pixelColor(1, 1).alpha(), 0);

    // A second renderer of the symbol loads the file as it stands.
    const QByteArray marked = QByteArrayLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 "
        "64\">"
        "<rect x=\"0\" y=\"0\" width=\"64\" height=\"64\" fill=\"#00ff00\"/></svg>");
    ASSERT_TRUE(temp.folder.Write(QStringLiteral("DataSymbol26425500.svg"), marked));
    ZDataSymbolRenderer again(MakeSymbol(2, qRgb(255, 0, 0)));
    EXPECT_EQ(PaintSymbol(again.Renderer()).pixelColor(1, 1), QColor(0, 255, 0));
    EXPECT_EQ(temp.folder.Read(QStringLiteral("DataSymbol26425500.svg")), marked);

    // A copy uses the same file; a colour set before painting is drawn into its own file.
    ZDataSymbolRenderer copy(again);
    EXPECT_EQ(copy.FilePath(), again.FilePath());
    copy.symbol.SetColor(qRgb(0, 0, 255));
    EXPECT_EQ(PaintSymbol(copy.Renderer()).pixelColor(32, 32), QColor(0, 0, 255));
    EXPECT_EQ(QFileInfo(copy.FilePath()).fileName(), QStringLiteral("DataSymbol26400255.svg"));
}

TEST(DataSymbolRenderer, UnknownShapesDrawNothing)
{
    SymbolTempFolder temp;
    for (qint32 shape : {9, -1}) {
        ZDataSymbolRenderer symbol(MakeSymbol(shape, qRgb(255, 0, 0)));
        const QImage painted = PaintSymbol(symbol.Renderer());
        EXPECT_TRUE(QFileInfo::exists(symbol.FilePath())) << shape;
        EXPECT_EQ(painted.pixelColor(32, 32).alpha(), 0) << shape;
    }
}

} // namespace
