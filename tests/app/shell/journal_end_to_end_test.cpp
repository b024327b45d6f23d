// The journal end to end through the main window with the simulated spectrometer: a recorded
// spectrum is photographed with the snapshot button, shown in the journal, exported as a page a
// browser renders, saved with the experiment and found again in a fresh window.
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

    // The journal as one page: the snapshot's own pixels, nothing outside the file.
    const QString page = File(QStringLiteral("journal.html"));
    choosers.Queue(page);
    tools.SlotExportSnapshots();
    QFile html(page);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QByteArray bytes = html.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF<html>\n"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    const QRegularExpressionMatch image =
        QRegularExpression(QStringLiteral("<img src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\">"))
            .match(text);
    ASSERT_TRUE(image.hasMatch());
    const QImage decoded =
        QImage::fromData(QByteArray::fromBase64(image.captured(1).toLatin1()), "PNG");
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32),
              picture.toImage().convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(text.contains(annotation + QStringLiteral("</td></tr>")));
    EXPECT_EQ(text.count(QStringLiteral("src=")), 1);
    QProcess lint;
    lint.start(QStringLiteral("xmllint"),
               {QStringLiteral("--html"), QStringLiteral("--noout"), page});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.readAllStandardOutput() + lint.readAllStandardError(), QByteArray());
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        std::cout << "[ SKIPPED  ] chromium is not installed: the page was not rendered\n";
    } else {
        const QString shot = File(QStringLiteral("page.png"));
        QProcess browser;
        browser.start(chromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                                 QStringLiteral("--window-size=1100,900"),
                                 QStringLiteral("--screenshot=") + shot,
                                 QUrl::fromLocalFile(page).toString()});
        ASSERT_TRUE(browser.waitForFinished(120000));
        const QImage rendered(shot);
        ASSERT_FALSE(rendered.isNull());
        // The picture sits inside the table's border and cell padding, near the top left.
        int matching = 0;
        for (int y = 100; y < 700; y += 100)
            for (int x = 100; x < 1000; x += 100)
                for (int dx = 0; dx < 12; ++dx)
                    for (int dy = 0; dy < 12; ++dy) {
                        if (rendered.pixel(x + dx, y + dy) == picture.toImage().pixel(x, y)) {
                            ++matching;
                            dx = dy = 12;
                        }
                    }
        EXPECT_GE(matching, 50);
    }

    // Saved with the experiment, found again in a fresh window.
    const QString saved = File(QStringLiteral("journal.lmx"));
    choosers.Queue(saved);
    tools.SaveAction()->trigger();
    ASSERT_TRUE(QFileInfo::exists(saved));
    const QImage taken = picture.toImage().convertToFormat(QImage::Format_RGB32);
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
