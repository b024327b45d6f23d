// A graph note's text as a document brings it: the note is made on a data area of 1200 x 700
// pixels, given the saved markup and painted once, for notes at each limit of what Qt is given
// (the longest text on one line and on many, the most elements, lists of the most items) and for
// notes past them (a 3 MB and a 13 MB paragraph, a 9,995-item list, the longest markup of '&'
// without a ';'), which come in as their words. Time per note, beside Qt's own text document
// laying out the most characters as plain text on one line.
#include "bench/bench_support.h"
#include "graph/tools/annotation_tool.h"
#include "graph/tools/rich_text_limits.h"
#include "graph/tools/text_edit_graphics_item.h"
#include "tests/support/graph/quiet_plot_area.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int Width = 1200;
constexpr int Height = 700;

QString Words(int characters)
{
    static const QString words = QStringLiteral("lorem ipsum dolor sit amet ");
    QString text;
    text.reserve(characters);
    while (text.size() + words.size() <= characters)
        text += words;
    return text;
}

QString List(int items)
{
    QString list = QStringLiteral("<ol>");
    for (int i = 0; i < items; ++i)
        list += QStringLiteral("<li>L%1</li>").arg(i);
    return list + QStringLiteral("</ol>");
}

class GraphArea : public TestSupport::QuietPlotArea {
public:
    GraphArea() : QuietPlotArea(nullptr, nullptr, false) {}
};

struct Note {
    const char* name;
    QString html;
};

const std::vector<Note>& Notes()
{
    static const std::vector<Note> notes = [] {
        using RichTextLimits::MostCharacters;
        using RichTextLimits::MostElements;
        using RichTextLimits::MostListItems;
        const QString line = Words(60);
        return std::vector<Note>{
            {"longest text on one line", QStringLiteral("<p>") + Words(MostCharacters) +
                                             QStringLiteral("</p>")},
            {"longest text on many lines",
             (QStringLiteral("<p>") + line + QStringLiteral("</p>"))
                 .repeated(MostCharacters / line.size())},
            {"most elements", QStringLiteral("<p>x</p>").repeated(MostElements)},
            {"lists of the most items",
             List(MostListItems).repeated(MostElements / (MostListItems + 1))},
            {"3 MB paragraph (cut)",
             QStringLiteral("<p>") + Words(3 << 20) + QStringLiteral("</p>")},
            {"13 MB paragraph (cut)",
             QStringLiteral("<p>") + Words(13 << 20) + QStringLiteral("</p>")},
            {"9,995-item list (words)",
             QStringLiteral("<html><body>") + List(9995) + QStringLiteral("</body></html>")},
            {"4 MB of '&' (cut)",
             QStringLiteral("<p>") +
                 QString(RichTextLimits::LargestMarkup - 7, QLatin1Char('&')) +
                 QStringLiteral("</p>")},
        };
    }();
    return notes;
}

// A note made on a graph, given the markup and painted with the graph's area.
void BM_NoteOpenedAndShown(benchmark::State& state)
{
    const Note& note = Notes().at(size_t(state.range(0)));
    state.SetLabel(note.name);
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QGraphicsScene scene;
        auto* graph = new GraphArea;
        scene.addItem(graph);
        graph->setGeometry(0, 0, Width, Height);
        auto* tool = new ZTextAnnotationTool(graph->GetDataArea(), nullptr, graph);
        tool->Editor()->SetHtml(note.html);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, Width, Height), QRectF(0, 0, Width, Height));
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["markup_characters"] = note.html.size();
}
BENCHMARK(BM_NoteOpenedAndShown)
    ->ArgName("note")
    ->DenseRange(0, 7)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// Reference: Qt's text document given the most characters as plain text on one line, laid out.
void BM_QtLaysOutTheMostCharacters(benchmark::State& state)
{
    const QString text = Words(RichTextLimits::MostCharacters);
    for (auto _ : state) {
        QTextDocument document;
        QTextOption option = document.defaultTextOption();
        option.setWrapMode(QTextOption::NoWrap);
        document.setDefaultTextOption(option);
        document.setPlainText(text);
        benchmark::DoNotOptimize(document.size());
    }
}
BENCHMARK(BM_QtLaysOutTheMostCharacters)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return Bench::RunAll(argc, argv);
}
