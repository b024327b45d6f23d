// One screen of a 1,000,000-row table section painted at the top, the middle and the end, with
// uniform heights and with every seventh row taller, and a jump across the whole table; beside a
// QTableView over a QAbstractTableModel giving the same texts at the same size. A screen should
// cost the same wherever it is.
#include "bench_support.h"

#include "tables/table_section.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

#include <memory>

namespace {

constexpr int kRows = 1000000;
constexpr int kColumns = 5;
constexpr int kWidth = 1200;
constexpr int kHeight = 700;

// Six integer digits on every row, so that a screen holds as many glyphs at the end as at the
// top.
QString CellNumber(int row, int column)
{
    return QString::number(100000.0 + row * 0.125 + column * 1000.5, 'f', 3);
}

// A grid whose texts are computed, as a data grid's are read from its data.
class NumberGrid : public ZTableSection {
public:
    NumberGrid() : ZTableSection(nullptr, false, false) {}
    QString CellText(int row, int column) const override { return CellNumber(row, column); }
};

struct SectionScreen {
    std::unique_ptr<NumberGrid> grid;
    std::unique_ptr<QScrollBar> bar;

    explicit SectionScreen(bool tallerRows) : grid(new NumberGrid), bar(new QScrollBar)
    {
        grid->resize(kWidth, kHeight);
        grid->AppendColumns(kColumns);
        grid->AppendRows(kRows);
        if (tallerRows)
            for (int row = 0; row < kRows; row += 7)
                grid->SetRowHeight(row, 40, true);
        QObject::connect(bar.get(), &QScrollBar::valueChanged, [this](int value) {
            grid->ScrollRows(int(-grid->RowsScrolled()) - value);
        });
        grid->SetScrollBar(bar.get());
    }
};

struct ViewScreen;

// The screens are made on first use and go before the application object: widgets and graphics
// items must not outlive it.
struct Screens {
    std::unique_ptr<SectionScreen> sections[2];
    std::unique_ptr<ViewScreen> views[2];
    ~Screens();
};
Screens* g_screens = nullptr;

SectionScreen& Section(bool tallerRows)
{
    std::unique_ptr<SectionScreen>& screen = g_screens->sections[tallerRows ? 1 : 0];
    if (!screen)
        screen = std::make_unique<SectionScreen>(tallerRows);
    return *screen;
}

int Position(QScrollBar& bar, int which)
{
    return which == 0 ? 0 : which == 1 ? bar.maximum() / 2 : bar.maximum();
}

void BM_TableSectionScreen(benchmark::State& state)
{
    SectionScreen& screen = Section(state.range(1) != 0);
    screen.bar->setValue(Position(*screen.bar, int(state.range(0))));
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        screen.grid->paint(&painter, nullptr, nullptr);
    }
    state.counters["first_row"] = screen.grid->FirstVisibleRow(true);
}
BENCHMARK(BM_TableSectionScreen)
    ->ArgNames({"at", "taller"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Jumping between the first and the last screen, with the visible rows and the scroll bar
// brought up to date each time.
void BM_TableSectionJump(benchmark::State& state)
{
    SectionScreen& screen = Section(state.range(0) != 0);
    bool end = false;
    for (auto _ : state) {
        end = !end;
        screen.bar->setValue(end ? screen.bar->maximum() : 0);
        benchmark::DoNotOptimize(screen.grid->LastVisibleRow(true));
    }
}
BENCHMARK(BM_TableSectionJump)->ArgNames({"taller"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

class NumberModel : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kRows; }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : kColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        return CellNumber(index.row(), index.column());
    }
};

struct ViewScreen {
    NumberModel model;
    QTableView view;

    explicit ViewScreen(bool tallerRows)
    {
        view.setModel(&model);
        view.resize(kWidth, kHeight);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(24);
        if (tallerRows)
            for (int row = 0; row < kRows; row += 7)
                view.verticalHeader()->resizeSection(row, 40);
        view.horizontalHeader()->setDefaultSectionSize(kWidth / kColumns);
    }
};

Screens::~Screens() = default;

ViewScreen& View(bool tallerRows)
{
    std::unique_ptr<ViewScreen>& screen = g_screens->views[tallerRows ? 1 : 0];
    if (!screen)
        screen = std::make_unique<ViewScreen>(tallerRows);
    return *screen;
}

void BM_QTableViewScreen(benchmark::State& state)
{
    ViewScreen& screen = View(state.range(1) != 0);
    QScrollBar* bar = screen.view.verticalScrollBar();
    bar->setValue(Position(*bar, int(state.range(0))));
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        screen.view.render(&painter);
    }
}
BENCHMARK(BM_QTableViewScreen)
    ->ArgNames({"at", "taller"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Screens screens;
    g_screens = &screens;
    const int result = Bench::RunAll(argc, argv);
    g_screens = nullptr;
    return result;
}
