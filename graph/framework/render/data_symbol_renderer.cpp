// Data-point symbols drawn to SVG files through QSvgGenerator and shown through QSvgRenderer.
#include "graph/framework/render/data_symbol_renderer.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPolygon>
#include <QSvgGenerator>
#include <QSvgRenderer>

namespace {

constexpr int SymbolExtent = 64;

QPolygon SymbolPolygon(std::initializer_list<QPoint> corners)
{
    return QPolygon(QVector<QPoint>(corners));
}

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
    default:
        break;
    }
}

} // namespace

ZDataSymbolRenderer::ZDataSymbolRenderer() = default;

ZDataSymbolRenderer::ZDataSymbolRenderer(const ZDataSymbol& s) : symbol(s) {}

ZDataSymbolRenderer::ZDataSymbolRenderer(const ZDataSymbolRenderer& other)
    : symbol(other.symbol), m_filePath(other.m_filePath), m_drawnShape(other.m_drawnShape),
      m_drawnColor(other.m_drawnColor)
{
}

ZDataSymbolRenderer& ZDataSymbolRenderer::operator=(const ZDataSymbolRenderer& other)
{
    if (this == &other)
        return *this;
    m_renderer.reset();
    symbol = other.symbol;
    m_filePath = other.m_filePath;
    m_drawnShape = other.m_drawnShape;
    m_drawnColor = other.m_drawnColor;
    return *this;
}

ZDataSymbolRenderer::~ZDataSymbolRenderer() = default;

QString ZDataSymbolRenderer::CacheFileName(const ZDataSymbol& s)
{
    return QStringLiteral("DataSymbol%1%2%3%4%5.svg")
        .arg(s.Shape())
        .arg(s.Size())
        .arg(qRed(s.Color()))
        .arg(qGreen(s.Color()))
        .arg(qBlue(s.Color()));
}

QSvgRenderer* ZDataSymbolRenderer::Renderer()
{
    const bool changed = symbol.Shape() != m_drawnShape || symbol.Color() != m_drawnColor;
    if (m_filePath.isEmpty() || changed)
        Build();
    else if (!m_renderer)
        LoadFile();
    return m_renderer.get();
}

void ZDataSymbolRenderer::LoadFile()
{
    if (!m_renderer)
        m_renderer = std::make_unique<QSvgRenderer>();
    m_renderer->load(m_filePath);
}

void ZDataSymbolRenderer::Build()
{
    m_drawnShape = symbol.Shape();
    m_drawnColor = symbol.Color();
    m_filePath = QDir::tempPath() + QDir::separator() + CacheFileName(symbol);
    if (QFileInfo::exists(m_filePath)) {
        LoadFile();
        return;
    }

    QSvgGenerator generator;
    generator.setFileName(m_filePath);
    generator.setSize(QSize(SymbolExtent, SymbolExtent));
    generator.setViewBox(QRect(0, 0, SymbolExtent, SymbolExtent));
    generator.setTitle(QStringLiteral("Data Symbol"));
    generator.setDescription(QStringLiteral("An SVG drawing created to be a data symbol."));
    QPainter painter;
    if (painter.begin(&generator)) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            QBrush(QColor(qRed(m_drawnColor), qGreen(m_drawnColor), qBlue(m_drawnColor)),
                   Qt::SolidPattern));
        DrawSymbolFigure(painter, m_drawnShape);
        painter.end();
    }
    LoadFile();
}
