// Data-point symbols drawn to SVG through QSvgGenerator and shown through QSvgRenderer. The cache
// lives in a folder only the user can open; a file is read only when it names the symbol it was
// drawn for, and written through QSaveFile, which replaces a planted link instead of following
// it.
#include "graph/framework/render/data_symbol_renderer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPolygon>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSvgGenerator>
#include <QSvgRenderer>

namespace {

// Width and height of the drawing and of its view box. The corner coordinates in DrawSymbolFigure
// are written out for 64 units and do not scale with this constant.
constexpr int SymbolExtent = 64;
// Symbol files are small; anything larger is not one of them.
constexpr qint64 LargestSymbolFile = 64 * 1024;

// Shared by all renderers in the process and read at each Build. Empty selects the default folder
// in CacheFolder.
QString g_cacheFolder;

// Lets the figures be written as nested braces, which become QPoint values here.
QPolygon SymbolPolygon(std::initializer_list<QPoint> corners)
{
    return QPolygon(QVector<QPoint>(corners));
}

// Coordinates grow to the right and downwards, so case 0 points up and case 5 down. A changed
// figure does not reach symbols already cached, because the mark in their files records shape,
// size and colour but not the outline.
void DrawSymbolFigure(QPainter& painter, qint32 shape)
{
    switch (shape) {
    case 0:
        painter.drawPolygon(SymbolPolygon({{32, 1}, {33, 1}, {63, 54}, {1, 54}}), Qt::OddEvenFill);
        break;
    case 1:
        painter.drawRect(QRect(1, 1, 63, 63));
        break;
    case 2:
        painter.drawEllipse(QRect(0, 0, 64, 64));
        break;
    case 3:
        painter.drawPolygon(
            SymbolPolygon(
                {{32, 1}, {33, 1}, {63, 32}, {63, 33}, {33, 63}, {32, 63}, {1, 33}, {1, 32}}),
            Qt::OddEvenFill);
        break;
    // Two triangles meeting in the middle, open at top and bottom; case 6 is the same idea turned,
    // open at left and right.
    case 4:
        painter.drawPolygon(
            SymbolPolygon(
                {{1, 1}, {1, 63}, {32, 33}, {33, 33}, {63, 63}, {63, 1}, {33, 32}, {32, 32}}),
            Qt::OddEvenFill);
        break;
    case 5:
        painter.drawPolygon(SymbolPolygon({{1, 10}, {63, 10}, {33, 63}, {32, 63}}),
                            Qt::OddEvenFill);
        break;
    case 6:
        painter.drawPolygon(
            SymbolPolygon(
                {{1, 1}, {63, 1}, {33, 32}, {33, 33}, {63, 63}, {1, 63}, {32, 33}, {32, 32}}),
            Qt::OddEvenFill);
        break;
    case 7:
        painter.drawPolygon(SymbolPolygon({{10, 1}, {64, 32}, {64, 33}, {10, 63}}),
                            Qt::OddEvenFill);
        break;
    case 8:
        painter.drawPolygon(SymbolPolygon({{54, 1}, {1, 32}, {1, 33}, {54, 63}}), Qt::OddEvenFill);
        break;
    // An unknown shape paints nothing, yet the result is still an SVG document, so it is cached
    // and shown like the others.
    default:
        break;
    }
}

// The note in every file that says which symbol it shows.
QByteArray SymbolMark(qint32 shape, qint32 size, QRgb colour)
{
    // ReadOwnSymbolFile compares this text byte for byte. Rewording it makes existing cache files
    // count as foreign, and Build does not overwrite those.
    return QStringLiteral("<!-- DataSymbol shape %1 size %2 colour %3 %4 %5 -->\n")
        .arg(shape)
        .arg(size)
        .arg(qRed(colour))
        .arg(qGreen(colour))
        .arg(qBlue(colour))
        .toLatin1();
}

// The result is never empty, since the mark is inserted even if painting could not begin. Build
// and Renderer rely on this when they take an empty drawing to mean "not drawn yet".
QByteArray DrawSymbol(qint32 shape, QRgb colour, const QByteArray& mark)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(SymbolExtent, SymbolExtent));
    generator.setViewBox(QRect(0, 0, SymbolExtent, SymbolExtent));
    generator.setTitle(QStringLiteral("Data Symbol"));
    generator.setDescription(QStringLiteral("An SVG drawing created to be a data symbol."));
    QPainter painter;
    if (painter.begin(&generator)) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        painter.setPen(Qt::NoPen);
        // Only red, green and blue are taken over, so the symbol is opaque whatever alpha the
        // colour carries.
        painter.setBrush(
            QBrush(QColor(qRed(colour), qGreen(colour), qBlue(colour)), Qt::SolidPattern));
        DrawSymbolFigure(painter, shape);
        // QSvgGenerator writes the document when painting ends, so this must come before the
        // buffer is read.
        painter.end();
    }
    QByteArray svg = buffer.data();
    // After the XML declaration, where a comment may stand.
    const int declarationEnd = svg.startsWith("<?xml") ? svg.indexOf("?>") : -1;
    // The mark goes to the start of the line after the declaration, because XML allows nothing in
    // front of the declaration.
    const int at = declarationEnd < 0 ? 0 : svg.indexOf('\n', declarationEnd) + 1;
    svg.insert(at > 0 ? at : 0, mark);
    return svg;
}

// The file's text when it is a plain file of ours showing the symbol; empty otherwise.
QByteArray ReadOwnSymbolFile(const QFileInfo& info, const QByteArray& mark)
{
    // The link test comes on top of isFile() because QFileInfo follows links and would report a
    // link to a plain file as a file.
    if (info.isSymLink() || !info.isFile() || info.size() > LargestSymbolFile)
        return QByteArray();
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // The limit bounds the read even if the file has grown since its size was checked.
    const QByteArray text = file.read(LargestSymbolFile + 1);
    return text.contains(mark) ? text : QByteArray();
}

} // namespace

ZDataSymbolRenderer::ZDataSymbolRenderer() = default;

ZDataSymbolRenderer::ZDataSymbolRenderer(const ZDataSymbol& s) : symbol(s) {}

// Written by hand because a unique_ptr cannot be copied. The copy starts without a QSvgRenderer,
// and its first Renderer() call loads the copied text through Show.
ZDataSymbolRenderer::ZDataSymbolRenderer(const ZDataSymbolRenderer& other)
    : symbol(other.symbol), m_filePath(other.m_filePath), m_drawing(other.m_drawing),
      m_drawnShape(other.m_drawnShape), m_drawnColor(other.m_drawnColor)
{
}

ZDataSymbolRenderer& ZDataSymbolRenderer::operator=(const ZDataSymbolRenderer& other)
{
    if (this == &other)
        return *this;
    // Without this reset Renderer() would find shape and colour unchanged and return the old
    // picture. Pointers obtained earlier from Renderer() become invalid here.
    m_renderer.reset();
    symbol = other.symbol;
    m_filePath = other.m_filePath;
    m_drawing = other.m_drawing;
    m_drawnShape = other.m_drawnShape;
    m_drawnColor = other.m_drawnColor;
    return *this;
}

// Defined here, where QSvgRenderer is a complete type, as the unique_ptr needs that to delete it.
ZDataSymbolRenderer::~ZDataSymbolRenderer() = default;

QString ZDataSymbolRenderer::CacheFileName(const ZDataSymbol& s)
{
    // Numbers run together can collide: shape 1, size 13, colour 1, 2, 3 and shape 1, size 1,
    // colour 31, 2, 3 both give DataSymbol113123.svg. SpelledOutFileName keeps them apart.
    return QStringLiteral("DataSymbol%1%2%3%4%5.svg")
        .arg(s.Shape())
        .arg(s.Size())
        .arg(qRed(s.Color()))
        .arg(qGreen(s.Color()))
        .arg(qBlue(s.Color()));
}

QString ZDataSymbolRenderer::SpelledOutFileName(const ZDataSymbol& s)
{
    return QStringLiteral("DataSymbol_%1_%2_%3_%4_%5.svg")
        .arg(s.Shape())
        .arg(s.Size())
        .arg(qRed(s.Color()))
        .arg(qGreen(s.Color()))
        .arg(qBlue(s.Color()));
}

void ZDataSymbolRenderer::SetCacheFolder(const QString& path)
{
    // Takes effect at the next Build; drawings already made keep their text and path.
    g_cacheFolder = path;
}

QString ZDataSymbolRenderer::CacheFolder()
{
    QString path = g_cacheFolder;
    if (path.isEmpty()) {
        const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (root.isEmpty())
            return QString();
        path = root + QStringLiteral("/LumetraDataSymbols");
    }
    QFileInfo info(path);
    // exists() is false for a link whose target is missing, so the link is tested separately and
    // no folder is created through it.
    if (!info.exists() && !info.isSymLink()) {
        if (!QDir().mkpath(path))
            return QString();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        // QFileInfo caches what it read, so without a refresh the checks below would still see a
        // missing folder.
        info.refresh();
    }
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // An existing folder is checked but not repaired: mode 0700 passes, while 0755 is refused
    // because of its group and other bits, and Build then works in memory.
    if (info.isSymLink() || !info.isDir() || (info.permissions() & others))
        return QString();
    return info.absoluteFilePath();
}

QSvgRenderer* ZDataSymbolRenderer::Renderer()
{
    // Size is left out because the figure is always 64 units wide; only a new shape or colour
    // needs a new drawing.
    const bool changed = symbol.Shape() != m_drawnShape || symbol.Color() != m_drawnColor;
    if (m_drawing.isEmpty() || changed)
        Build();
    else if (!m_renderer)
        Show();
    // The renderer stays owned by this object. A redraw reloads the same QSvgRenderer, so the
    // pointer survives it, but not assignment or destruction.
    return m_renderer.get();
}

void ZDataSymbolRenderer::Show()
{
    if (!m_renderer)
        m_renderer = std::make_unique<QSvgRenderer>();
    m_renderer->load(m_drawing);
}

void ZDataSymbolRenderer::Build()
{
    // Recorded first, so that Renderer() does not see the same change again on its next call.
    m_drawnShape = symbol.Shape();
    m_drawnColor = symbol.Color();
    m_filePath.clear();
    const QByteArray mark = SymbolMark(m_drawnShape, symbol.Size(), m_drawnColor);
    m_drawing.clear();
    const QString folder = CacheFolder();
    if (!folder.isEmpty()) {
        // The short name first; when another symbol's file (or a stranger's) holds it, the
        // spelled-out one.
        for (const QString& name : {CacheFileName(symbol), SpelledOutFileName(symbol)}) {
            const QFileInfo info(folder + QLatin1Char('/') + name);
            if (info.exists() || info.isSymLink()) {
                m_drawing = ReadOwnSymbolFile(info, mark);
                // A foreign file is left untouched and the next name is tried. If both names are
                // taken, the loop ends with an empty drawing and the fallback below draws in
                // memory.
                if (m_drawing.isEmpty())
                    continue;
                m_filePath = info.filePath();
                break;
            }
            m_drawing = DrawSymbol(m_drawnShape, m_drawnColor, mark);
            QSaveFile file(info.filePath());
            // The path is set only after commit() succeeds; until then nothing appears under the
            // final name. If writing fails, the drawing is still used and FilePath() stays empty.
            if (file.open(QIODevice::WriteOnly) && file.write(m_drawing) == m_drawing.size() &&
                file.commit())
                m_filePath = info.filePath();
            break;
        }
    }
    if (m_drawing.isEmpty())
        m_drawing = DrawSymbol(m_drawnShape, m_drawnColor, mark);
    Show();
}
