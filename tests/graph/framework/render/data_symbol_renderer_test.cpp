// Data-point symbols: the cache file's name, drawing once per symbol, the figure painted in the
// symbol's colour, a changed colour drawn afresh, and a cache that trusts nothing it did not
// write (names shared by two symbols, planted links, foreign files, a folder open to others).
#include "graph/framework/render/data_symbol_renderer.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

namespace {

// The symbol cache lives in a test folder while the fixture does.
class DataSymbolRenderer : public ::testing::Test {
protected:
    // The setter only records the path. The last test puts a link at this very path, which works
    // only while nothing has been created there yet.
    void SetUp() override { ZDataSymbolRenderer::SetCacheFolder(CacheFolder()); }
    // The folder setting is static and would outlast the fixture, so it is reset here while temp
    // still exists; otherwise the next test would inherit this test's folder.
    void TearDown() override { ZDataSymbolRenderer::SetCacheFolder(QString()); }

    QString CacheFolder() const { return temp.FilePath(QStringLiteral("symbols")); }
    QString CacheFile(const QString& name) const { return QDir(CacheFolder()).filePath(name); }

    TestSupport::TempFolder temp;
};

// The size is fixed at 64 to match the 64 by 64 canvas of PaintSymbol, so pixel (32, 32) is the
// middle of the drawing. The 64 also turns up in the expected cache file names.
ZDataSymbol MakeSymbol(qint32 shape, QRgb colour)
{
    ZDataSymbol symbol(shape);
    symbol.Set(shape, 64, colour);
    return symbol;
}

// The image is cleared first because a new QImage holds undefined pixels. With a transparent
// ground, alpha 0 in the result means that the drawing left that pixel untouched.
QImage PaintSymbol(QSvgRenderer* renderer)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer->render(&painter, QRectF(0, 0, 64, 64));
    return image;
}

// A file that cannot be opened reads as empty, so a missing file fails a comparison with non-empty
// bytes instead of stopping the test.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates, so old content is replaced as a whole. The file closes on return, which
// flushes the bytes before the caller lets a renderer read them.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A valid drawing that fills the whole canvas with green. If a renderer loaded it in place of
// drawing its own symbol, the centre pixel would come out green.
const QByteArray GreenSquare = QByteArrayLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
    "<rect x=\"0\" y=\"0\" width=\"64\" height=\"64\" fill=\"#00ff00\"/></svg>");

TEST_F(DataSymbolRenderer, DrawsTheShapeOnceIntoTheNamedCacheFileAndReusesIt)
{
    ZDataSymbolRenderer circle(MakeSymbol(2, qRgb(255, 0, 0)));
    // The path stays empty until Renderer() is first called: drawing and choosing a file wait for
    // that call.
    EXPECT_TRUE(circle.FilePath().isEmpty());
    const QImage painted = PaintSymbol(circle.Renderer());
    // The name runs shape, size, red, green and blue together without separators: 2, 64, 255, 0, 0
    // give "26425500".
    EXPECT_EQ(circle.FilePath(), CacheFile(QStringLiteral("DataSymbol26425500.svg")));
    const QByteArray text = ReadFile(circle.FilePath());
    EXPECT_TRUE(text.contains("<title>Data Symbol</title>"));
    EXPECT_TRUE(text.contains("<desc>An SVG drawing created to be a data symbol.</desc>"));
    // The circle's colour at its centre, opaque whatever the symbol's alpha; nothing in the
    // corner outside it.
    EXPECT_EQ(painted.pixelColor(32, 32), QColor(255, 0, 0));
    // The largest circle that fits the canvas has radius 32, and this pixel lies about 43 from the
    // centre, so it must stay clear.
    EXPECT_EQ(painted.pixelColor(1, 1).alpha(), 0);
    // Only the user may open the folder.
    EXPECT_EQ(QFileInfo(CacheFolder()).permissions() &
                  (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
              QFile::Permissions());

    // A second renderer of the symbol loads the file instead of drawing: a change made to the
    // file shows.
    QByteArray recoloured = text;
    // This relies on the file spelling the colour as lower-case hex. With another spelling nothing
    // would be replaced, and the green expected below would not appear.
    recoloured.replace("#ff0000", "#00ff00");
    ASSERT_TRUE(WriteFile(circle.FilePath(), recoloured));
    ZDataSymbolRenderer again(MakeSymbol(2, qRgb(255, 0, 0)));
    EXPECT_EQ(PaintSymbol(again.Renderer()).pixelColor(32, 32), QColor(0, 255, 0));
    // Loading must not write the file again, or the edit would be lost.
    EXPECT_EQ(ReadFile(circle.FilePath()), recoloured);

    // A copy shows the same drawing; a colour set before painting is drawn into its own file.
    ZDataSymbolRenderer copy(again);
    // The copy has the path before its own Renderer() is called, so it takes it over from the
    // source.
    EXPECT_EQ(copy.FilePath(), again.FilePath());
    EXPECT_EQ(PaintSymbol(copy.Renderer()).pixelColor(32, 32), QColor(0, 255, 0));
    ZDataSymbolRenderer blue(MakeSymbol(2, qRgb(255, 0, 0)));
    // The colour is changed before the first Renderer() call, so both the drawing and the name
    // follow it: 2, 64, 0, 0, 255 give "26400255".
    blue.symbol.SetColor(qRgb(0, 0, 255));
    EXPECT_EQ(PaintSymbol(blue.Renderer()).pixelColor(32, 32), QColor(0, 0, 255));
    EXPECT_EQ(QFileInfo(blue.FilePath()).fileName(), QStringLiteral("DataSymbol26400255.svg"));
}

TEST_F(DataSymbolRenderer, UnknownShapesDrawNothing)
{
    // An unknown shape still yields a usable renderer and a cache file; only the picture is blank,
    // so callers need no special case.
    for (qint32 shape : {9, -1}) {
        ZDataSymbolRenderer symbol(MakeSymbol(shape, qRgb(255, 0, 0)));
        const QImage painted = PaintSymbol(symbol.Renderer());
        EXPECT_TRUE(QFileInfo::exists(symbol.FilePath())) << shape;
        EXPECT_EQ(painted.pixelColor(32, 32).alpha(), 0) << shape;
    }
}

TEST_F(DataSymbolRenderer, TwoSymbolsOfOneNameKeepTheirOwnDrawings)
{
    // Shape 2, size 64 and the colours 12/3/4 and 1/23/4 share "DataSymbol264" "1234".
    ZDataSymbolRenderer first(MakeSymbol(2, qRgb(12, 3, 4)));
    ZDataSymbolRenderer second(MakeSymbol(2, qRgb(1, 23, 4)));
    EXPECT_EQ(ZDataSymbolRenderer::CacheFileName(first.symbol),
              ZDataSymbolRenderer::CacheFileName(second.symbol));
    // The order matters: the first symbol to be drawn takes the short name, and the second finds
    // it occupied by a drawing that is not its own.
    EXPECT_EQ(PaintSymbol(first.Renderer()).pixelColor(32, 32), QColor(12, 3, 4));
    const QByteArray firstFile = ReadFile(first.FilePath());
    EXPECT_EQ(PaintSymbol(second.Renderer()).pixelColor(32, 32), QColor(1, 23, 4));
    // The fallback name puts separators between the numbers, so 1_23_4 can no longer be confused
    // with 12_3_4.
    EXPECT_EQ(QFileInfo(second.FilePath()).fileName(),
              QStringLiteral("DataSymbol_2_64_1_23_4.svg"));
    EXPECT_EQ(ReadFile(first.FilePath()), firstFile);
}

TEST_F(DataSymbolRenderer, PlantedLinksAndForeignFilesAreLeftAlone)
{
    // The folder has to exist before the renderer runs so that files can be planted in it. It is
    // restricted to its owner because a folder open to others is refused, and then no file name
    // would be chosen at all.
    ASSERT_TRUE(QDir().mkpath(CacheFolder()));
    QFile::setPermissions(CacheFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    const QString victim = temp.FilePath(QStringLiteral("victim.txt"));
    ASSERT_TRUE(WriteFile(victim, "keep me"));
    // Nothing is ever created at this path, so the link to it dangles. Writing through that link
    // would bring the file into being, which the end of the test rules out.
    const QString missing = temp.FilePath(QStringLiteral("created-through-link.svg"));
    const struct {
        QRgb colour;
        QString target; // a link to this, or a foreign file when empty
    } cases[] = {{qRgb(255, 0, 0), victim}, {qRgb(0, 255, 0), missing}, {qRgb(0, 0, 255), {}}};
    for (const auto& c : cases) {
        const ZDataSymbol symbol = MakeSymbol(3, c.colour);
        // The planted entry sits exactly where the renderer looks first; for red that is
        // "DataSymbol36425500.svg".
        const QString planted = CacheFile(ZDataSymbolRenderer::CacheFileName(symbol));
        if (c.target.isEmpty())
            ASSERT_TRUE(WriteFile(planted, GreenSquare));
        else
            ASSERT_TRUE(QFile::link(c.target, planted));
        ZDataSymbolRenderer renderer(symbol);
        EXPECT_EQ(PaintSymbol(renderer.Renderer()).pixelColor(32, 32), QColor(c.colour))
            << planted.toStdString();
        // With the short name taken, the drawing goes to the spelled-out name, for red
        // "DataSymbol_3_64_255_0_0.svg".
        EXPECT_EQ(QFileInfo(renderer.FilePath()).fileName(),
                  ZDataSymbolRenderer::SpelledOutFileName(symbol));
    }
    EXPECT_EQ(ReadFile(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(missing));
    // The foreign drawing is neither loaded nor overwritten. Building the symbol again gives the
    // same short name, since the name depends only on shape, size and colour.
    EXPECT_EQ(
        ReadFile(CacheFile(ZDataSymbolRenderer::CacheFileName(MakeSymbol(3, qRgb(0, 0, 255))))),
        GreenSquare);
}

TEST_F(DataSymbolRenderer, AFolderThatIsALinkOrOpenToOthersIsNotUsed)
{
    const QString elsewhere = temp.FilePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, CacheFolder()));
    ZDataSymbolRenderer linked(MakeSymbol(1, qRgb(255, 0, 0)));
    // Refusing the folder costs only the caching: the symbol is still drawn, and the empty path
    // tells that no file stands behind it.
    EXPECT_EQ(PaintSymbol(linked.Renderer()).pixelColor(32, 32), QColor(255, 0, 0));
    EXPECT_TRUE(linked.FilePath().isEmpty());
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files).isEmpty());

    const QString open = temp.FilePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    // The rights are added to the existing ones so that the owner keeps access; the folder is then
    // refused for being open to others, not for being unusable.
    QFile::setPermissions(open, QFile::permissions(open) | QFile::WriteOther | QFile::ReadOther);
    ZDataSymbolRenderer::SetCacheFolder(open);
    // A refused folder is reported as no folder, even though it was set explicitly.
    EXPECT_TRUE(ZDataSymbolRenderer::CacheFolder().isEmpty());
    ZDataSymbolRenderer shared(MakeSymbol(1, qRgb(0, 0, 255)));
    EXPECT_EQ(PaintSymbol(shared.Renderer()).pixelColor(32, 32), QColor(0, 0, 255));
    EXPECT_TRUE(QDir(open).entryList(QDir::Files).isEmpty());
}

} // namespace
