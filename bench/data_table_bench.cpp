// A data table over a recorded run of 1,000,000 points in four columns of the real repository,
// 1200 x 700: one screen painted with the scroll bar at the top, the middle and the end, beside a
// QTableView over a QAbstractTableModel that reads the same data sets through the same number
// formatters; and one live point appended at 1,000,000 and at 1,000 rows, with and without a
// word-wrapped column. A screen should cost the same wherever it is, and an append the same at
// both sizes.
#include "bench/bench_support.h"
#include "data/bundles/bundle_classes.h"
#include "data/bundles/data_bundle.h"
#include "data/bundles/data_bundle_nd.h"
#include "data/measurements/measurement_classes.h"
#include "data/measurements/user_entered_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/repository_run_control.h"
#include "foundation/message_queue.h"
#include "foundation/number_formatter.h"
#include "foundation/text_value.h"
#include "tables/data_content_table.h"
#include "tables/data_table.h"
#include "tables/index_table.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int kColumns = 4;
constexpr int kWidth = 1200;
constexpr int kHeight = 700;
constexpr int kBlock = 10000;

// The page's grid, counting what a paint costs: the cells it paints, and the reads of a cell's
// value through the section's text (beside the one read by which the grid paints a cell).
class CountingGrid : public ZDataContentTable {
public:
    using ZDataContentTable::ZDataContentTable;
    QString CellText(int row, int column) const override
    {
        if (m_painting)
            ++textReads;
        return ZDataContentTable::CellText(row, column);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget) override
    {
        m_painting = true;
        ZDataContentTable::paint(painter, option, widget);
        m_painting = false;
    }

    mutable long long textReads = 0;
    long long paintedCells = 0;

protected:
    void PaintCellText(QPainter* painter, int row, int column, const QRectF& inner,
                       const CellDisplayFormat& format) override
    {
        ++paintedCells;
        ZDataContentTable::PaintCellText(painter, row, column, inner, format);
    }

private:
    bool m_painting = false;
};

// The grid and the row numbers as a page's table has them; no header selectors or statistics.
class BenchTable : public ZDataTable {
public:
    BenchTable()
    {
        SetContentSection();
        SetIndexColumn(true);
    }
    CountingGrid* Grid() const { return static_cast<CountingGrid*>(ContentSection()); }

protected:
    ZData::IDataBundle* CreateDataBundle() override
    {
        return ZDataRepository::Instance()->CreateDataBundlenD(nullptr);
    }
    ZTableSection* CreateContentSection() override
    {
        return new CountingGrid(this, dynamic_cast<ZData::IDataBundlenD*>(DataBundle()));
    }
    ZTableSection* CreateIndexColumn() override { return new ZIndexTable(this); }
    ZTableSection* CreateColumnHeader() override { return nullptr; }
    ZTableSection* CreateStatisticsSection() override { return nullptr; }
    ZTableSection* CreateStatisticsHeader() override { return nullptr; }
};

// The repository, started once for the program, with the message queue through which its
// workers (statistics) hand results back to this thread.
struct Repository {
    _ThreadWithMessageQueueQT queue;

    Repository()
    {
        Bench::UseTemporaryWorkingFolder();
        RegisterDataBundleClasses();
        RegisterMeasurementClasses();
        ZDataRepository::Initialize();
    }
};

std::unique_ptr<Repository>& SharedRepository()
{
    static std::unique_ptr<Repository> repository;
    return repository;
}

void StartRepository()
{
    if (!SharedRepository())
        SharedRepository() = std::make_unique<Repository>();
}

// Four typed-in number columns with one recorded run of `points` values each: the table over
// them, the data sets and their tokens.
struct Run {
    explicit Run(int points)
    {
        StartRepository();
        ZDataRepository* repository = ZDataRepository::Instance();
        std::vector<ZUserEnteredDataMeasurement*> columns;
        for (int c = 0; c < kColumns; ++c) {
            ZDataToken token;
            repository->CreateUserEnteredDataMeasurement(token, QStringLiteral("Column %1").arg(c),
                                                         1, 1);
            columns.push_back(dynamic_cast<ZUserEnteredDataMeasurement*>(
                repository->FindDataSource(token.EUID())));
            tokens.push_back(token);
        }
        ZData::IRepositoryRunControl* control = ZDataRepository::RunControl();
        const int number = ++runNumber;
        control->BeginRun(1, number, QStringLiteral("Run %1").arg(number), 1, 0.0, false,
                          std::numeric_limits<double>::max());
        const QUuid runId = repository->GetRunState().runId;
        control->EndRun();
        QVector<ZDataValue> xs(kBlock);
        QVector<ZDataValue> ys(kBlock);
        for (int c = 0; c < kColumns; ++c) {
            ZDataSet* set = columns[size_t(c)] ? columns[size_t(c)]->GetDataSet(runId) : nullptr;
            if (!set)
                qFatal("data_table_bench: no run data set");
            sets.push_back(set);
            tokens[size_t(c)].SetDataSetID(set->GetDataSetID());
            for (int first = 0; first < points; first += kBlock) {
                const int count = std::min(kBlock, points - first);
                xs.resize(count);
                ys.resize(count);
                for (int k = 0; k < count; ++k) {
                    xs[k] = ZDataValue(double(first + k));
                    ys[k] = ZDataValue((first + k) * 0.731 + c * 1000.25);
                }
                set->AppendValues(xs, ys);
            }
        }
        table = new BenchTable;
        scene.addItem(table);
        table->Grid()->AppendColumns(kColumns);
        for (int c = 0; c < kColumns; ++c)
            table->Grid()->Bundle()->SetInputToken(c, tokens[size_t(c)]);
        table->resize(kWidth, kHeight);
        scene.setSceneRect(0, 0, kWidth, kHeight);
        QCoreApplication::sendPostedEvents(nullptr, ZUpdateLayoutEvent::EventType());
        if (table->Grid()->UsedRowCount() != points)
            qFatal("data_table_bench: the table does not show the run");
    }

    void Paint(QImage& image)
    {
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight));
    }

    static int runNumber;
    QGraphicsScene scene;
    BenchTable* table = nullptr;
    std::vector<ZDataToken> tokens;
    std::vector<ZDataSet*> sets;
};

int Run::runNumber = 0;

// Made on first use and deleted before the application object, the tables before the
// repository they read.
std::unique_ptr<Run>& MillionSlot()
{
    static std::unique_ptr<Run> run;
    return run;
}

std::unique_ptr<Run>& ThousandSlot()
{
    static std::unique_ptr<Run> run;
    return run;
}

Run& MillionRun()
{
    if (!MillionSlot())
        MillionSlot() = std::make_unique<Run>(1000000);
    return *MillionSlot();
}

int Position(QScrollBar& bar, int which)
{
    return which == 0 ? 0 : which == 1 ? bar.maximum() / 2 : bar.maximum();
}

void BM_DataTableScreen(benchmark::State& state)
{
    Run& run = MillionRun();
    QScrollBar* bar = run.table->VerticalScrollBar();
    bar->setValue(Position(*bar, int(state.range(0))));
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    CountingGrid* grid = run.table->Grid();
    grid->textReads = 0;
    grid->paintedCells = 0;
    for (auto _ : state)
        run.Paint(image);
    state.counters["first_row"] = grid->FirstVisibleRow(true);
    // Each painted cell is read once by the grid itself; anything more is a read too many.
    state.counters["reads_per_cell"] =
        grid->paintedCells > 0 ? double(grid->paintedCells + grid->textReads) / grid->paintedCells
                               : 0.0;
}
BENCHMARK(BM_DataTableScreen)->ArgNames({"at"})->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The reference: the same data sets read point by point and formatted with the inputs' own
// number formatters.
class RunModel : public QAbstractTableModel {
public:
    explicit RunModel(Run& run) : m_run(run)
    {
        ZData::IDataBundlenD* bundle = run.table->Grid()->Bundle();
        for (int c = 0; c < kColumns; ++c)
            m_formatters.push_back(bundle->GetInputNumberFormatter(c));
    }
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_run.sets.front()->GetCount());
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : kColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        ZDataValue value;
        m_run.sets[size_t(index.column())]->GetValue(quint32(index.row()), value);
        ZNumberFormatter formatter = m_formatters[size_t(index.column())];
        ZTextValue text;
        text.FromDataValue(value, formatter);
        return text.text;
    }

private:
    Run& m_run;
    std::vector<ZNumberFormatter> m_formatters;
};

struct ViewScreen {
    ViewScreen() : model(MillionRun())
    {
        view.setModel(&model);
        view.resize(kWidth, kHeight);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.horizontalHeader()->setDefaultSectionSize(kWidth / (kColumns + 1));
    }
    RunModel model;
    QTableView view;
};

std::unique_ptr<ViewScreen>& ViewSlot()
{
    static std::unique_ptr<ViewScreen> screen;
    return screen;
}

void BM_QTableViewScreen(benchmark::State& state)
{
    if (!ViewSlot())
        ViewSlot() = std::make_unique<ViewScreen>();
    ViewScreen& screen = *ViewSlot();
    QScrollBar* bar = screen.view.verticalScrollBar();
    bar->setValue(Position(*bar, int(state.range(0))));
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        screen.view.render(&painter);
    }
}
BENCHMARK(BM_QTableViewScreen)->ArgNames({"at"})->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

Run& ThousandRun()
{
    if (!ThousandSlot())
        ThousandSlot() = std::make_unique<Run>(1000);
    return *ThousandSlot();
}

// One point appended to every column and announced; the table extends its rows, refits row
// heights and the scroll bar. With wrap, the last column wraps its texts.
void BM_DataTableLiveAppend(benchmark::State& state)
{
    Run& run = state.range(0) == 0 ? ThousandRun() : MillionRun();
    ZDataContentTable* grid = run.table->Grid();
    ZTableSupport::CellDisplayFormat format = grid->ColumnFormat(kColumns - 1);
    format.wordWrap = state.range(1) != 0;
    grid->SetColumnFormat(kColumns - 1, format);
    grid->UpdateAutoRowHeights();
    auto* bundle = dynamic_cast<ZDataBundlenD*>(grid->Bundle());
    QVector<ZDataValue> xs(1);
    QVector<ZDataValue> ys(1);
    for (auto _ : state) {
        const int next = int(run.sets.front()->GetCount());
        xs[0] = ZDataValue(double(next));
        ys[0] = ZDataValue(next * 0.731);
        for (ZDataSet* set : run.sets)
            set->AppendValues(xs, ys);
        bundle->AnnounceUnreportedValues();
    }
    state.counters["rows"] = grid->UsedRowCount();
    format.wordWrap = false;
    grid->SetColumnFormat(kColumns - 1, format);
    grid->UpdateAutoRowHeights();
}
BENCHMARK(BM_DataTableLiveAppend)
    ->ArgNames({"million", "wrap"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int result = Bench::RunAll(argc, argv);
    ViewSlot().reset();
    MillionSlot().reset();
    ThousandSlot().reset();
    if (SharedRepository()) {
        ZDataRepository::Shutdown();
        SharedRepository().reset();
    }
    return result;
}
