// Build step that makes the program's built-in images from SVG drawings: the project's own in
// resources/Images and the icon theme's. It copies or recolours SVG files, renders icons as .ico
// files holding several sizes and pictures as .png, and renders the state variants of one drawing
// (disabled, active) by fading or tinting it. Every line of the list names one output file.
//
//   image_builder <list> <drawings folder> <icon theme folder> <output folder>
//
// A list line: output name, source ("drawn:<file>" or "theme:<path under the theme folder>"),
// then options: colour=#rrggbb (the theme's text colour), opacity=<0..1>, tint=#rrggbb,
// size=<n> (a square .png), height=<n> (a .png as wide as the drawing's proportions),
// sizes=<n,n,...> (the sizes held by an .ico). "#" starts a comment line.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextStream>
#include <QtEndian>

#include <cstdio>
#include <optional>

namespace {

const QList<int> kDefaultIconSizes = {16, 24, 32, 36, 48, 72};

struct ImageEntry {
    int line = 0;
    QString output;
    QString source;
    QString colour;
    std::optional<double> opacity;
    QString tint;
    int size = 0;
    int height = 0;
    QList<int> iconSizes = kDefaultIconSizes;
};

struct Failure {
    QString text;
};

[[noreturn]] void Fail(const ImageEntry& entry, const QString& text)
{
    throw Failure{QStringLiteral("line %1 (%2): %3").arg(entry.line).arg(entry.output, text)};
}

int PositiveNumber(const ImageEntry& entry, const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0 || value > 256)
        Fail(entry, QStringLiteral("\"%1\" is no size from 1 to 256").arg(text));
    return value;
}

QString ColourValue(const ImageEntry& entry, const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!pattern.match(text).hasMatch())
        Fail(entry, QStringLiteral("\"%1\" is no colour #rrggbb").arg(text));
    return text;
}

void ApplyOption(ImageEntry& entry, const QString& option)
{
    const int equals = option.indexOf(QLatin1Char('='));
    if (equals <= 0)
        Fail(entry, QStringLiteral("option \"%1\" is not key=value").arg(option));
    const QString key = option.left(equals);
    const QString value = option.mid(equals + 1);
    if (key == QLatin1String("colour")) {
        entry.colour = ColourValue(entry, value);
    } else if (key == QLatin1String("tint")) {
        entry.tint = ColourValue(entry, value);
    } else if (key == QLatin1String("opacity")) {
        bool ok = false;
        const double opacity = value.toDouble(&ok);
        if (!ok || opacity <= 0.0 || opacity > 1.0)
            Fail(entry, QStringLiteral("opacity \"%1\" is not above 0 and at most 1").arg(value));
        entry.opacity = opacity;
    } else if (key == QLatin1String("size")) {
        entry.size = PositiveNumber(entry, value);
    } else if (key == QLatin1String("height")) {
        entry.height = PositiveNumber(entry, value);
    } else if (key == QLatin1String("sizes")) {
        entry.iconSizes.clear();
        for (const QString& part : value.split(QLatin1Char(',')))
            entry.iconSizes.append(PositiveNumber(entry, part));
    } else {
        Fail(entry, QStringLiteral("unknown option \"%1\"").arg(key));
    }
}

QList<ImageEntry> ReadList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Failure{QStringLiteral("cannot read %1").arg(path)};
    QList<ImageEntry> entries;
    QTextStream stream(&file);
    int lineNumber = 0;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList tokens = line.split(QRegularExpression(QStringLiteral("\\s+")));
        ImageEntry entry;
        entry.line = lineNumber;
        entry.output = tokens.value(0);
        if (tokens.size() < 2)
            Fail(entry, QStringLiteral("no source"));
        if (entry.output.contains(QLatin1Char('/')))
            Fail(entry, QStringLiteral("an output is a file name, not a path"));
        for (const ImageEntry& earlier : entries) {
            if (earlier.output == entry.output)
                Fail(entry, QStringLiteral("named again (first on line %1)").arg(earlier.line));
        }
        entry.source = tokens[1];
        for (int i = 2; i < tokens.size(); ++i)
            ApplyOption(entry, tokens[i]);
        entries.append(entry);
    }
    return entries;
}

QByteArray ReadSource(const ImageEntry& entry, const QDir& drawings, const QDir& theme)
{
    QString path;
    if (entry.source.startsWith(QLatin1String("drawn:")))
        path = drawings.filePath(entry.source.mid(6));
    else if (entry.source.startsWith(QLatin1String("theme:")))
        path = theme.filePath(entry.source.mid(6));
    else
        Fail(entry, QStringLiteral("source \"%1\" is neither drawn: nor theme:").arg(entry.source));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(entry, QStringLiteral("cannot read %1").arg(path));
    return file.readAll();
}

// Theme icons draw in "currentColor" of the style class "ColorScheme-Text"; changing that one
// colour recolours the icon and keeps its accent colours.
QByteArray Recolour(const ImageEntry& entry, const QByteArray& svg)
{
    if (entry.colour.isEmpty())
        return svg;
    static const QRegularExpression textColour(
        QStringLiteral("(\\.ColorScheme-Text\\s*\\{[^}]*?color\\s*:\\s*)#[0-9A-Fa-f]{3,8}"));
    QString text = QString::fromUtf8(svg);
    if (!textColour.match(text).hasMatch())
        Fail(entry, QStringLiteral("the drawing has no text colour to change"));
    text.replace(textColour, QStringLiteral("\\1") + entry.colour);
    return text.toUtf8();
}

bool HasVisiblePixels(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) > 0)
                return true;
        }
    }
    return false;
}

QImage Render(const ImageEntry& entry, QSvgRenderer& renderer, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (entry.opacity)
        painter.setOpacity(*entry.opacity);
    // Keep the drawing's proportions, centred in the image.
    QSizeF drawn = renderer.viewBoxF().size();
    if (drawn.isEmpty())
        drawn = QSizeF(size);
    drawn.scale(QSizeF(size), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF((size.width() - drawn.width()) / 2.0,
                                             (size.height() - drawn.height()) / 2.0),
                                     drawn));
    if (!entry.tint.isEmpty()) {
        painter.setOpacity(1.0);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), QColor(entry.tint));
    }
    painter.end();
    if (!HasVisiblePixels(image))
        Fail(entry, QStringLiteral("renders as an empty image at %1 x %2")
                        .arg(size.width())
                        .arg(size.height()));
    return image;
}

QByteArray EncodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
    return bytes;
}

void AppendLittleEndian16(QByteArray& bytes, quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

void AppendLittleEndian32(QByteArray& bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

// An icon file whose entries are PNG images, one per size.
QByteArray EncodeIco(const QList<QImage>& images)
{
    QList<QByteArray> pngs;
    for (const QImage& image : images)
        pngs.append(EncodePng(image));
    QByteArray bytes;
    AppendLittleEndian16(bytes, 0); // reserved
    AppendLittleEndian16(bytes, 1); // icon
    AppendLittleEndian16(bytes, quint16(images.size()));
    quint32 offset = quint32(6 + 16 * images.size());
    for (int i = 0; i < images.size(); ++i) {
        bytes.append(char(images[i].width() & 0xFF)); // 256 is written as 0
        bytes.append(char(images[i].height() & 0xFF));
        bytes.append(char(0)); // no palette
        bytes.append(char(0));
        AppendLittleEndian16(bytes, 1);  // planes
        AppendLittleEndian16(bytes, 32); // bits per pixel
        AppendLittleEndian32(bytes, quint32(pngs[i].size()));
        AppendLittleEndian32(bytes, offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray& png : pngs)
        bytes.append(png);
    return bytes;
}

QSize PictureSize(const ImageEntry& entry, const QSvgRenderer& renderer)
{
    if (entry.size > 0)
        return QSize(entry.size, entry.size);
    if (entry.height > 0) {
        const QSizeF drawn = renderer.viewBoxF().size();
        if (drawn.isEmpty())
            Fail(entry, QStringLiteral("height= needs a drawing with a view box"));
        return QSize(qRound(entry.height * drawn.width() / drawn.height()), entry.height);
    }
    Fail(entry, QStringLiteral("a .png needs size= or height="));
}

QByteArray Build(const ImageEntry& entry, const QByteArray& svg)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        Fail(entry, QStringLiteral("the source is no readable SVG drawing"));
    const QString suffix = QFileInfo(entry.output).suffix().toLower();
    if (suffix == QLatin1String("svg")) {
        if (entry.opacity || !entry.tint.isEmpty())
            Fail(entry, QStringLiteral("an .svg output is copied; it takes only colour="));
        Render(entry, renderer, QSize(32, 32)); // only to refuse an empty drawing
        return svg;
    }
    if (suffix == QLatin1String("png"))
        return EncodePng(Render(entry, renderer, PictureSize(entry, renderer)));
    if (suffix == QLatin1String("ico")) {
        QList<QImage> images;
        for (int size : entry.iconSizes)
            images.append(Render(entry, renderer, QSize(size, size)));
        return EncodeIco(images);
    }
    Fail(entry, QStringLiteral("unknown output kind \"%1\"").arg(suffix));
}

void WriteFile(const ImageEntry& entry, const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fail(entry, QStringLiteral("cannot write %1").arg(path));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: image_builder <list> <drawings folder> <icon theme folder> "
                             "<output folder>\n");
        return 2;
    }
    try {
        const QDir drawings(arguments[2]);
        const QDir theme(arguments[3]);
        QDir output(arguments[4]);
        if (!output.mkpath(QStringLiteral(".")))
            throw Failure{QStringLiteral("cannot create %1").arg(output.path())};
        for (const ImageEntry& entry : ReadList(arguments[1])) {
            const QByteArray svg = Recolour(entry, ReadSource(entry, drawings, theme));
            WriteFile(entry, output.filePath(entry.output), Build(entry, svg));
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "image_builder: %s\n", qPrintable(failure.text));
        return 1;
    }
    return 0;
}
