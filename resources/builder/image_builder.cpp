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

struct ImageSpec {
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

[[noreturn]] void Fail(const ImageSpec& spec, const QString& text)
{
    throw Failure{QStringLiteral("line %1 (%2): %3").arg(spec.line).arg(spec.output, text)};
}

int PositiveNumber(const ImageSpec& spec, const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0 || value > 256)
        Fail(spec, QStringLiteral("\"%1\" is no size from 1 to 256").arg(text));
    return value;
}

QString ColourValue(const ImageSpec& spec, const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!pattern.match(text).hasMatch())
        Fail(spec, QStringLiteral("\"%1\" is no colour #rrggbb").arg(text));
    return text;
}

void ApplyOption(ImageSpec& spec, const QString& option)
{
    const int equals = option.indexOf(QLatin1Char('='));
    if (equals <= 0)
        Fail(spec, QStringLiteral("option \"%1\" is not key=value").arg(option));
    const QString key = option.left(equals);
    const QString value = option.mid(equals + 1);
    if (key == QLatin1String("colour")) {
        spec.colour = ColourValue(spec, value);
    } else if (key == QLatin1String("tint")) {
        spec.tint = ColourValue(spec, value);
    } else if (key == QLatin1String("opacity")) {
        bool ok = false;
        const double opacity = value.toDouble(&ok);
        if (!ok || opacity <= 0.0 || opacity > 1.0)
            Fail(spec, QStringLiteral("opacity \"%1\" is not above 0 and at most 1").arg(value));
        spec.opacity = opacity;
    } else if (key == QLatin1String("size")) {
        spec.size = PositiveNumber(spec, value);
    } else if (key == QLatin1String("height")) {
        spec.height = PositiveNumber(spec, value);
    } else if (key == QLatin1String("sizes")) {
        spec.iconSizes.clear();
        for (const QString& part : value.split(QLatin1Char(',')))
            spec.iconSizes.append(PositiveNumber(spec, part));
    } else {
        Fail(spec, QStringLiteral("unknown option \"%1\"").arg(key));
    }
}

QList<ImageSpec> ReadList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Failure{QStringLiteral("cannot read %1").arg(path)};
    QList<ImageSpec> specs;
    QTextStream stream(&file);
    int lineNumber = 0;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList tokens = line.split(QRegularExpression(QStringLiteral("\\s+")));
        ImageSpec spec;
        spec.line = lineNumber;
        spec.output = tokens.value(0);
        if (tokens.size() < 2)
            Fail(spec, QStringLiteral("no source"));
        if (spec.output.contains(QLatin1Char('/')))
            Fail(spec, QStringLiteral("an output is a file name, not a path"));
        for (const ImageSpec& earlier : specs) {
            if (earlier.output == spec.output)
                Fail(spec, QStringLiteral("named again (first on line %1)").arg(earlier.line));
        }
        spec.source = tokens[1];
        for (int i = 2; i < tokens.size(); ++i)
            ApplyOption(spec, tokens[i]);
        specs.append(spec);
    }
    return specs;
}

QByteArray ReadSource(const ImageSpec& spec, const QDir& drawings, const QDir& theme)
{
    QString path;
    if (spec.source.startsWith(QLatin1String("drawn:")))
        path = drawings.filePath(spec.source.mid(6));
    else if (spec.source.startsWith(QLatin1String("theme:")))
        path = theme.filePath(spec.source.mid(6));
    else
        Fail(spec, QStringLiteral("source \"%1\" is neither drawn: nor theme:").arg(spec.source));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(spec, QStringLiteral("cannot read %1").arg(path));
    return file.readAll();
}

// Theme icons draw in "currentColor" of the style class "ColorScheme-Text"; changing that one
// colour recolours the icon and keeps its accent colours.
QByteArray Recolour(const ImageSpec& spec, const QByteArray& svg)
{
    if (spec.colour.isEmpty())
        return svg;
    static const QRegularExpression textColour(
        QStringLiteral("(\\.ColorScheme-Text\\s*\\{[^}]*?color\\s*:\\s*)#[0-9A-Fa-f]{3,8}"));
    QString text = QString::fromUtf8(svg);
    if (!textColour.match(text).hasMatch())
        Fail(spec, QStringLiteral("the drawing has no text colour to change"));
    text.replace(textColour, QStringLiteral("\\1") + spec.colour);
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

QImage Render(const ImageSpec& spec, QSvgRenderer& renderer, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (spec.opacity)
        painter.setOpacity(*spec.opacity);
    // Keep the drawing's proportions, centred in the image.
    QSizeF drawn = renderer.viewBoxF().size();
    if (drawn.isEmpty())
        drawn = QSizeF(size);
    drawn.scale(QSizeF(size), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF((size.width() - drawn.width()) / 2.0,
                                             (size.height() - drawn.height()) / 2.0),
                                     drawn));
    if (!spec.tint.isEmpty()) {
        painter.setOpacity(1.0);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), QColor(spec.tint));
    }
    painter.end();
    if (!HasVisiblePixels(image))
        Fail(spec, QStringLiteral("renders as an empty image at %1 x %2")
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

QSize PictureSize(const ImageSpec& spec, const QSvgRenderer& renderer)
{
    if (spec.size > 0)
        return QSize(spec.size, spec.size);
    if (spec.height > 0) {
        const QSizeF drawn = renderer.viewBoxF().size();
        if (drawn.isEmpty())
            Fail(spec, QStringLiteral("height= needs a drawing with a view box"));
        return QSize(qRound(spec.height * drawn.width() / drawn.height()), spec.height);
    }
    Fail(spec, QStringLiteral("a .png needs size= or height="));
}

QByteArray Build(const ImageSpec& spec, const QByteArray& svg)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        Fail(spec, QStringLiteral("the source is no readable SVG drawing"));
    const QString suffix = QFileInfo(spec.output).suffix().toLower();
    if (suffix == QLatin1String("svg")) {
        if (spec.opacity || !spec.tint.isEmpty())
            Fail(spec, QStringLiteral("an .svg output is copied; it takes only colour="));
        Render(spec, renderer, QSize(32, 32)); // only to refuse an empty drawing
        return svg;
    }
    if (suffix == QLatin1String("png"))
        return EncodePng(Render(spec, renderer, PictureSize(spec, renderer)));
    if (suffix == QLatin1String("ico")) {
        QList<QImage> images;
        for (int size : spec.iconSizes)
            images.append(Render(spec, renderer, QSize(size, size)));
        return EncodeIco(images);
    }
    Fail(spec, QStringLiteral("unknown output kind \"%1\"").arg(suffix));
}

void WriteFile(const ImageSpec& spec, const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fail(spec, QStringLiteral("cannot write %1").arg(path));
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
        for (const ImageSpec& spec : ReadList(arguments[1])) {
            const QByteArray svg = Recolour(spec, ReadSource(spec, drawings, theme));
            WriteFile(spec, output.filePath(spec.output), Build(spec, svg));
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "image_builder: %s\n", qPrintable(failure.text));
        return 1;
    }
    return 0;
}
