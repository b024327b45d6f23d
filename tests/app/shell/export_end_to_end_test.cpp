// The file and share commands end to end through the main window with the simulated
// spectrometer: a spectrum recorded on "Analyze Light" is saved, kept or dropped by New, opened
// again and exported, and pandas reads the export back as the data set holds it.
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_manager.h"
#include "app/pages/spectrometer_page.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document_manager.h"
#include "app/shell/toolbars/main_tools.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "experiment/export/data_export.h"
#include "foundation/data_value.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/wait.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>

using namespace ShellTest;

namespace {

// The program's own subsystems, with the USB bus the environment names.
class SimulatedDeviceSubsystems : public ProgramSubsystems {
public:
    SimulatedDeviceSubsystems() : m_previousHost(Platform::UsbHost()) {}
    ~SimulatedDeviceSubsystems() override { Platform::SetUsbHost(m_previousHost); }

private:
    std::shared_ptr<Platform::IUsbHost> m_previousHost;
};

struct Spectrum {
    QVector<double> wavelengths;
    QVector<double> intensities;
};

class ExportEndToEndTest : public ShellFixture {
protected:
    ExportEndToEndTest() : m_previousDevices(qgetenv("LUMETRA_SIMULATED_DEVICES"))
    {
        qputenv("LUMETRA_SIMULATED_DEVICES", "spectrometer");
        SetShellSubsystems(&program);
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
    }
    ~ExportEndToEndTest() override
    {
        core.Shutdown();
        SetShellSubsystems(&subsystems);
        qputenv("LUMETRA_SIMULATED_DEVICES", m_previousDevices);
    }

    MainWindow& Window() { return *core.GetMainWindow(); }
    SpectrometerController& Controller() { return *core.GetController(); }
    QString File(const QString& name) const { return folder.FilePath(name); }

    ZDataSet* RunSet(ZData::ZRunNumber run) const
    {
        auto* spectrum = dynamic_cast<ZSensorMeasurement*>(ZDataRepository::ToDataMeasurement(
            ZDataRepository::Instance()->FindSensorMeasurement(m_spectrumId)));
        return spectrum ? spectrum->FindDataSet(1, int(run)) : nullptr;
    }
    Spectrum SpectrumOf(ZData::ZRunNumber run) const
    {
        Spectrum spectrum;
        const ZDataSet* set = RunSet(run);
        if (!set)
            return spectrum;
        quint32 count = set->GetCount();
        QVector<ZDataValue> values;
        set->GetValues(0, count, values);
        count = set->GetCount();
        QVector<ZDataValue> independent;
        set->GetIndependentValues(0, count, independent);
        for (const ZDataValue& value : values)
            spectrum.intensities.append(double(value.number));
        for (const ZDataValue& value : independent)
            spectrum.wavelengths.append(double(value.number));
        return spectrum;
    }
    SpectrometerRunLegend* LightLegend() const
    {
        auto* page = qobject_cast<SpectrometerPage*>(
            core.GetMainWindow()->PageManager()->widget(SpectrometerTypes::AnalyzeLightPage));
        return page && page->View() ? page->View()->RunLegend() : nullptr;
    }

    // Starts the program and records one spectrum on "Analyze Light".
    void StartAndRecord(ZData::ZRunNumber& run);

    SimulatedDeviceSubsystems program;
    ScriptedFileChoosers choosers;
    SpectrometerAppCore core;

private:
    QByteArray m_previousDevices;
    QUuid m_spectrumId;
};

void ExportEndToEndTest::StartAndRecord(ZData::ZRunNumber& run)
{
    ASSERT_EQ(core.Start(), 0);
    Window().MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Controller().RecordAction()->isEnabled(); }));
    m_spectrumId = Controller().IntensitySpectrumID();
    Controller().RecordAction()->toggle();
    ASSERT_TRUE(Controller().IsRecording());
    run = Controller().RecordingRunNumber();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        const ZDataSet* set = RunSet(run);
        return set && set->GetCurrentSegmentCount() >= 3 && LightLegend() &&
               !LightLegend()->Items().isEmpty();
    }));
    Controller().RecordAction()->toggle();
    ASSERT_FALSE(Controller().IsRecording());
    ASSERT_TRUE(Controller().IsExperimentModified());
}

// Reads the first two columns of a CSV file with pandas.
QVector<QPair<double, double>> ReadTwoColumns(const QString& path, QString& error)
{
    const char* script = R"(
import sys, pandas
frame = pandas.read_csv(sys.argv[1], sep=",", header=0)
print(frame.columns[0])
print(frame.columns[1])
for w, i in zip(frame.iloc[:, 0], frame.iloc[:, 1]):
    if pandas.isna(w) and pandas.isna(i):
        continue
    print("%.6f %.6f" % (w, i))
)";
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script), path});
    QVector<QPair<double, double>> rows;
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        error = QString::fromUtf8(python.readAll());
        return rows;
    }
    const QStringList lines = QString::fromUtf8(python.readAll()).split('\n', Qt::SkipEmptyParts);
    error = lines.mid(0, 2).join(QLatin1Char('|'));
    for (const QString& line : lines.mid(2)) {
        const QStringList fields = line.split(' ');
        rows.append({fields.value(0).toDouble(), fields.value(1).toDouble()});
    }
    return rows;
}

TEST_F(ExportEndToEndTest, ARecordedSpectrumIsSavedKeptOrDroppedOpenedAndExported)
{
    ZData::ZRunNumber run = 0;
    StartAndRecord(run);
    ASSERT_FALSE(HasFatalFailure());
    const Spectrum recorded = SpectrumOf(run);
    ASSERT_FALSE(recorded.intensities.isEmpty());
    ASSERT_EQ(recorded.wavelengths.size(), recorded.intensities.size());

    // Through the tool bar's file and share menus, as the user goes.
    SpectrometerMainTools& tools = *Window().MainTools();
    choosers.Queue(File(QStringLiteral("run1")));
    tools.SaveAction()->trigger();
    const QString run1 = File(QStringLiteral("run1.lmx"));
    ASSERT_TRUE(QFileInfo::exists(run1));
    EXPECT_FALSE(Controller().IsExperimentModified());

    // An unsaved change: New asks; Cancel keeps the run, Discard drops it.
    Controller().SetExperimentModified(true);
    prompts.Queue(-1);
    tools.NewAction()->trigger();
    EXPECT_NE(RunSet(run), nullptr);
    EXPECT_EQ(core.GetDocumentManager()->CurrentFilePath(), run1);
    prompts.Queue(0);
    tools.NewAction()->trigger();
    EXPECT_EQ(RunSet(run), nullptr);
    EXPECT_EQ(core.GetDocumentManager()->CurrentFilePath(), QString());
    EXPECT_EQ(prompts.shown.size(), 2);

    choosers.Queue(run1);
    tools.OpenAction()->trigger();
    ASSERT_NE(RunSet(run), nullptr);
    const Spectrum opened = SpectrumOf(run);
    EXPECT_EQ(opened.intensities, recorded.intensities);
    EXPECT_EQ(core.GetDocumentManager()->CurrentFilePath(), run1);
    Window().MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return LightLegend() && LightLegend()->Items().size() == 1; }));

    choosers.Queue(File(QStringLiteral("data.csv")), QStringLiteral("*.csv"));
    tools.ExportDataAction()->trigger();
    ASSERT_EQ(choosers.calls.size(), 3);
    EXPECT_EQ(choosers.calls.last().title, StringText(STR_SHARE_DOCUMENT_EXPORT_DATA_MENU_ITEM));
    EXPECT_EQ(choosers.calls.last().filter, QStringLiteral("*.csv"));
    QString headings;
    const QVector<QPair<double, double>> rows =
        ReadTwoColumns(File(QStringLiteral("data.csv")), headings);
    ASSERT_EQ(rows.size(), recorded.intensities.size()) << headings.toStdString();
    const QString runName = RunSet(run)->GetName();
    EXPECT_TRUE(headings.endsWith(QLatin1Char(' ') + runName)) << headings.toStdString();
    int wrong = 0;
    for (int i = 0; i < rows.size(); ++i) {
        wrong += std::fabs(rows[i].first - recorded.wavelengths[i]) > 0.0005 + 1e-9;
        wrong += std::fabs(rows[i].second - recorded.intensities[i]) > 0.0005 + 1e-9;
    }
    EXPECT_EQ(wrong, 0);

    // The document lines and the run information stand beside the data.
    QFile file(File(QStringLiteral("data.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains(QStringLiteral(",,%1,,,%2,").arg(run1, runName)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(
        QStringLiteral(",,%1,").arg(StringText(STR_PAGE_TOOLBAR_INTEGRATION_TIME_LABEL))))
        << lines[1].toStdString();
    EXPECT_TRUE(
        lines[2].contains(QStringLiteral(",,%1,,%2,")
                              .arg(StringText(STR_MAIN_TOOLBAR_CHOOSE_PAGE1_BUTTON_TITLE),
                                   StringText(STR_PAGE_TOOLBAR_NUM_SCANS_TO_AVERAGE_LABEL))))
        << lines[2].toStdString();
}

// A page that shows no run has nothing to export: Export Data says so before it asks for a file,
// and no file is written, whichever way the export is reached.
TEST_F(ExportEndToEndTest, APageWithoutRunsSaysThereIsNothingToExport)
{
    ASSERT_EQ(core.Start(), 0);
    Window().MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Controller().RecordAction()->isEnabled(); }));

    prompts.Queue(1);
    Window().MainTools()->ExportDataAction()->trigger();
    EXPECT_TRUE(choosers.calls.isEmpty());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].message, StringText(STR_EXPORT_NOTHING_TO_WRITE_MESSAGE));

    const QString path = File(QStringLiteral("nothing.csv"));
    prompts.Queue(1);
    EXPECT_FALSE(Window().ExportExperimentData(path, true));
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[1].message, StringText(STR_EXPORT_NOTHING_TO_WRITE_MESSAGE));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir(folder.Path()).entryList({QStringLiteral("*.csv")}, QDir::Files).isEmpty());
}

// The chooser's name and selected filter make the file's name and kind; the folder of the last
// export is where the next one starts.
TEST_F(ExportEndToEndTest, TheExportsNameAndKindComeFromTheChoosersNameAndFilter)
{
    ZData::ZRunNumber run = 0;
    StartAndRecord(run);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QDir(folder.Path()).mkdir(QStringLiteral("exports")));
    const QString runName = RunSet(run)->GetName();
    const struct {
        const char* name;
        const char* filter;
        const char* written;
        const char* separator;
    } cases[] = {
        {"exports/data.txt", "*.csv", "exports/data.txt.csv", ","},
        {"exports/data.csv", "*.csv", "exports/data.csv", ","},
        {"exports/UPPER.CSV", "", "exports/UPPER.CSV", ","},
        {"exports/plain", "", "exports/plain.csv", ","},
        {"exports/table.txt", "*.txt", "exports/table.txt.txt", "\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        choosers.Queue(File(QString::fromLatin1(c.name)), QString::fromLatin1(c.filter));
        EXPECT_FALSE(Window().SlotExportExperimentData());
        QFile file(File(QString::fromLatin1(c.written)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString first = QString::fromUtf8(file.readLine());
        EXPECT_TRUE(first.section(QString::fromLatin1(c.separator), 1, 1)
                        .endsWith(QLatin1Char(' ') + runName))
            << first.toStdString();
    }
    EXPECT_EQ(choosers.calls[1].folder, File(QStringLiteral("exports")));
    EXPECT_EQ(ZSettings().value(QStringLiteral("ExportDataFolder")).toString(),
              File(QStringLiteral("exports")));
    EXPECT_EQ(QDir(File(QStringLiteral("exports"))).entryList(QDir::Files).size(), 5);

    // A file that cannot be written: the system's text in the error box, nothing left behind.
    prompts.Queue(1);
    choosers.Queue(File(QStringLiteral("missing/data.csv")), QStringLiteral("*.csv"));
    EXPECT_FALSE(Window().SlotExportExperimentData());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].title, StringText(STR_ERROR_DIALOG_TITLE));
    EXPECT_EQ(prompts.shown[0].message, QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_FALSE(QFileInfo::exists(File(QStringLiteral("missing"))));
}

} // namespace

namespace {

// Columns shown as a reciprocal or a logarithm are written so, under headings that say so.
TEST_F(ExportEndToEndTest, QuickCalculatedColumnsCarryTheirValuesAndHeadings)
{
    ZData::ZRunNumber run = 0;
    StartAndRecord(run);
    ASSERT_FALSE(HasFatalFailure());
    const Spectrum recorded = SpectrumOf(run);
    const ZDataSet* set = RunSet(run);
    ASSERT_NE(set, nullptr);
    const ZData::IDataSource* source =
        ZDataRepository::Instance()->FindDataSource(Controller().IntensitySpectrumID());
    ASSERT_NE(source, nullptr);
    const QString name = source->GetDisplayShortName();
    const QString unit = source->GetUnitName();
    ASSERT_FALSE(unit.isEmpty());

    const struct {
        int flag;
        QString heading;
        double (*function)(double);
    } cases[] = {
        {0x10000, "1/" + name + " (1/" + unit + ")", [](double x) { return 1.0 / x; }},
        {0x20000, "ln(" + name + ")", [](double x) { return std::log(x); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        const QString path = File(QStringLiteral("quick-%1.csv").arg(c.flag));
        ZDataExport exporter;
        ZExportColumnSpec spec{Controller().IntensitySpectrumID(), set->GetDataSetID(),
                               c.flag | 0x10 | 0x4 | 0x1, QString()};
        ASSERT_TRUE(
            exporter.ExportTextFile(path, ZDataExport::Csv, 1, {spec}, {}, ZExportNoteBlock()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        ASSERT_GT(lines.size(), recorded.intensities.size());
        EXPECT_EQ(lines[0], c.heading);
        int compared = 0;
        for (int i = 0; i < recorded.intensities.size(); ++i) {
            const double x = recorded.intensities[i];
            const double expected = c.function(x);
            if (!std::isfinite(expected))
                continue;
            bool ok = false;
            const double written = lines[i + 1].toDouble(&ok);
            ASSERT_TRUE(ok) << lines[i + 1].toStdString();
            EXPECT_NEAR(written, expected, 0.0005 + 1e-9) << i;
            ++compared;
        }
        EXPECT_GT(compared, 0);
    }
}

} // namespace
