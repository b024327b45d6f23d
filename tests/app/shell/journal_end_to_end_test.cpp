// The journal end to end through the main window with the simulated spectrometer: a recorded
// spectrum is photographed with the snapshot button, shown in the journal, exported as a page
// that a browser renders with the picture whole, saved with the experiment and found again in a
// fresh window.
#include "app/core/page_interfaces.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/page_manager.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/toolbars/main_tools.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/wait.h"
#include "tests/support/widgets/qml_dialog_driver.h"
#include "widgets/app_dialog.h"
#include "widgets/snapshot_manager.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

using namespace ShellTest;

namespace {

class SimulatedSpectrometerSubsystems : public ProgramSubsystems {
public:
    SimulatedSpectrometerSubsystems() : m_previousHost(Platform::UsbHost()) {}
    ~SimulatedSpectrometerSubsystems() override { Platform::SetUsbHost(m_previousHost); }

private:
    std::shared_ptr<Platform::IUsbHost> m_previousHost;
};

// The same colour as a browser shows it: a browser may round a channel differently.
bool Alike(QRgb shown, QRgb own)
{
    return std::abs(qRed(shown) - qRed(own)) <= 2 && std::abs(qGreen(shown) - qGreen(own)) <= 2 &&
           std::abs(qBlue(shown) - qBlue(own)) <= 2;
}

class JournalEndToEndTest : public ShellFixture {
protected:
    JournalEndToEndTest() : m_previousDevices(qgetenv("LUMETRA_SIMULATED_DEVICES"))
    {
        qputenv("LUMETRA_SIMULATED_DEVICES", "spectrometer");
        SetShellSubsystems(&program);
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
        ZSnapshotManager::Instance()->Clear();
    }
    ~JournalEndToEndTest() override
    {
        core.reset();
        ZSnapshotManager::Instance()->Clear();
        SetShellSubsystems(&subsystems);
        qputenv("LUMETRA_SIMULATED_DEVICES", m_previousDevices);
    }

    MainWindow& Window() { return *core->GetMainWindow(); }
    SpectrometerController& Controller() { return *core->GetController(); }
    QString File(const QString& name) const { return folder.FilePath(name); }

    SimulatedSpectrometerSubsystems program;
    ScriptedFileChoosers choosers;
    std::unique_ptr<SpectrometerAppCore> core = std::make_unique<SpectrometerAppCore>();

private:
    QByteArray m_previousDevices;
};

TEST_F(JournalEndToEndTest, ASnapshotOfARecordedSpectrumIsShownExportedSavedAndOpenedAgain)
{
    ASSERT_EQ(core->Start(), 0);
    SpectrometerMainTools& tools = *Window().MainTools();
    tools.PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Controller().RecordAction()->isEnabled(); }));
    Controller().RecordAction()->toggle();
    ASSERT_TRUE(Controller().IsRecording());
    const ZData::ZRunNumber run = Controller().RecordingRunNumber();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        QString name;
        return Controller().GetRunName(run, 0, SpectrometerTypes::LightSourceRunType, name) &&
               !name.isEmpty();
    }));
    // A spectrum is in the run before it is stopped: a run stopped empty is not kept.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        ZData::IDataMeasurement* measurement =
            ZDataRepository::Instance()->FindMeasurement(Controller().IntensitySpectrumID());
        auto* set = measurement ? dynamic_cast<ZDataSet*>(measurement->FindDataSetInfo(
                                      DataGroup::Run, qint32(run)))
                                : nullptr;
        return set && set->GetCurrentSegmentCount() >= 1;
    }));
    Controller().RecordAction()->toggle();
    ASSERT_FALSE(Controller().IsRecording());
    QString runName;
    ASSERT_TRUE(Controller().GetRunName(run, 0, SpectrometerTypes::LightSourceRunType, runName));

    int listed = -1;
    std::unique_ptr<QObject> driver(TestSupport::WhenDialogOpen(
        [&](ZAppDialog* dialog) {
            listed = TestSupport::FindItem(dialog, QStringLiteral("snapshotList"))
                         ->property("count")
                         .toInt();
            TestSupport::ClickItem(dialog,
                                   TestSupport::FindItem(dialog, QStringLiteral("closeButton")));
        },
        [](ZAppDialog* dialog) {
            QQuickItem* list = TestSupport::FindItem(dialog, QStringLiteral("snapshotList"));
            return list && list->property("currentIndex").toInt() == 0;
        }));
    tools.SnapshotButton()->click();
    driver.release();
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(TestSupport::ShownDialog(), nullptr);

    ZSnapshotManager* journal = ZSnapshotManager::Instance();
    ASSERT_EQ(journal->Count(), 1);
    QPixmap picture;
    ASSERT_TRUE(journal->GetSnapshot(0, QSize(), picture));
    EXPECT_EQ(picture.size(), QSize(1024, 768));
    QString annotation;
    ASSERT_TRUE(journal->GetSnapshotAnnotation(0, annotation));
    ZData::ZRunNumber selected = 0;
    ISpectrometerPage* current = Window().PageManager()->GetCurrentPage();
    ASSERT_NE(current, nullptr);
    if (current->GetSelectedRun(selected)) {
        EXPECT_EQ(selected, run);
        EXPECT_TRUE(annotation.startsWith(runName.toHtmlEscaped() + QStringLiteral("<br>")))
            << annotation.toStdString();
    } else {
        // The page names no selected run, and the annotation then has nothing to say.
        std::cout << "[ SKIPPED  ] the page reports no selected run: the run name in the "
                     "annotation was not checked\n";
        EXPECT_EQ(annotation, QString());
    }
    EXPECT_EQ(tools.SnapshotCountLabel()->text(), QStringLiteral("1"));
    EXPECT_FALSE(tools.SnapshotCountLabel()->isHidden());

    // The journal as a page and its folder of pictures: the snapshot's own pixels, shown whole
    // by a browser.
    const QString page = File(QStringLiteral("journal.html"));
    choosers.Queue(page);
    tools.SlotExportSnapshots();
    QFile html(page);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QByteArray bytes = html.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF<html>\n"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    EXPECT_TRUE(text.contains(QStringLiteral("<img src=\"journal_files/picture-1.png\">")));
    const QImage stored(File(QStringLiteral("journal_files/picture-1.png")), "PNG");
    const QImage taken = picture.toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(stored.convertToFormat(QImage::Format_RGB32), taken);
    EXPECT_TRUE(text.contains(annotation + QStringLiteral("</td></tr>")));
    EXPECT_EQ(text.count(QStringLiteral("src=")), 1);
    QProcess lint;
    lint.start(QStringLiteral("xmllint"),
               {QStringLiteral("--html"), QStringLiteral("--noout"), page});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.readAllStandardOutput() + lint.readAllStandardError(), QByteArray());

    // scripts/install-deps.sh installs the browser: without it the page was not checked.
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    ASSERT_FALSE(chromium.isEmpty()) << "chromium is not installed (scripts/install-deps.sh)";
    const QString shot = File(QStringLiteral("page.png"));
    QProcess browser;
    browser.start(chromium,
                  {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                   QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                   QStringLiteral("--no-first-run"),
                   QStringLiteral("--disable-background-networking"),
                   QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                   QStringLiteral("--hide-scrollbars"),
                   QStringLiteral("--user-data-dir=") + File(QStringLiteral("browser")),
                   QStringLiteral("--window-size=1100,900"), QStringLiteral("--screenshot=") + shot,
                   QUrl::fromLocalFile(page).toString()});
    ASSERT_TRUE(browser.waitForFinished(120000));
    const QImage rendered = QImage(shot).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(rendered.isNull()) << browser.readAllStandardError().toStdString();
    // The picture lies inside the page's margin and the table's borders and padding; where
    // exactly is the browser's to say. Found where a grid of its pixels matches, it must then
    // be there whole.
    const auto gridMatches = [&](int left, int top) {
        if (left + taken.width() > rendered.width() || top + taken.height() > rendered.height())
            return false;
        for (int y = 0; y < taken.height(); y += 16)
            for (int x = 0; x < taken.width(); x += 16)
                if (!Alike(rendered.pixel(left + x, top + y), taken.pixel(x, y)))
                    return false;
        return true;
    };
    QPoint at(-1, -1);
    for (int y = 0; y < 40 && at.x() < 0; ++y)
        for (int x = 0; x < 40 && at.x() < 0; ++x)
            if (gridMatches(x, y))
                at = QPoint(x, y);
    ASSERT_GE(at.x(), 0) << "the picture is nowhere near the page's top left";
    int differing = 0;
    for (int y = 0; y < taken.height(); ++y)
        for (int x = 0; x < taken.width(); ++x)
            differing += !Alike(rendered.pixel(at.x() + x, at.y() + y), taken.pixel(x, y));
    EXPECT_EQ(differing, 0) << "of " << taken.width() * taken.height() << " pixels, at " << at.x()
                            << "," << at.y();

    // Saved with the experiment, found again in a fresh window.
    const QString saved = File(QStringLiteral("journal.lmx"));
    choosers.Queue(saved);
    tools.SaveAction()->trigger();
    ASSERT_TRUE(QFileInfo::exists(saved));
    core.reset();
    journal->Clear();
    core = std::make_unique<SpectrometerAppCore>();
    ASSERT_EQ(core->Start(), 0);
    ASSERT_TRUE(core->OpenDocument(saved));
    ASSERT_EQ(journal->Count(), 1);
    QPixmap reopened;
    ASSERT_TRUE(journal->GetSnapshot(0, QSize(), reopened));
    EXPECT_EQ(reopened.toImage().convertToFormat(QImage::Format_RGB32), taken);
    QString reopenedAnnotation;
    ASSERT_TRUE(journal->GetSnapshotAnnotation(0, reopenedAnnotation));
    EXPECT_EQ(reopenedAnnotation, annotation);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
