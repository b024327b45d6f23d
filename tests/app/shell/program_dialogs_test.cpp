// The application's QML dialogs inside the started program: the prompt service shows them over
// the main window, the record button's calibration request takes both spectra from the
// simulated spectrometer, the information menu's dialogs store what they answer, and without a
// spectrometer "Sensor Not Found" comes up a second after start and goes once one is attached.
// Every dialog and window of the program shows whole in a small window, and the connection
// warning waits for a window the user is answering.
#include "app/core/message_boxes.h"
#include "app/core/prompt_service.h"
#include "app/core/spectrometer_types.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/shell/dialogs/connection_dialogs.h"
#include "app/shell/dialogs/desktop_services.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/toolbars/main_tools.h"
#include "firmware/firmware_record_services.h"
#include "firmware/varnic_firmware_manager.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/services/hardware_services.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/hardware/fake_scanners.h"
#include "tests/support/wait.h"
#include "tests/support/widgets/qml_dialog_driver.h"
#include "widgets/app_dialog.h"
#include "widgets/snapshot_manager.h"
#include "widgets/tool_button.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

using namespace ShellTest;
using namespace TestSupport;

namespace {

class ProgramDialogsTest : public ShellFixture {
protected:
    // The program's own prompts, QML over the main window, in place of the fixture's script.
    ProgramDialogsTest() { SetPromptService(nullptr); }
    ~ProgramDialogsTest() override
    {
        if (core.IsStarted())
            core.Shutdown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    MainWindow& Window() { return *core.GetMainWindow(); }
    SpectrometerController& Controller() { return *core.GetController(); }

    // Runs `act` on the dialog `show` brings up, once it is open.
    template <typename Show>
    auto WithDialog(const std::function<void(ZAppDialog*)>& act, Show show,
                    const std::function<bool(ZAppDialog*)>& ready = {})
    {
        std::unique_ptr<QObject> driver(WhenDialogOpen(act, ready));
        auto result = show();
        driver.release();
        return result;
    }

    static QString Text(ZAppDialog* dialog, const char* name)
    {
        QQuickItem* item = FindItem(dialog, QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }

    static std::function<void(ZAppDialog*)> Click(const char* name)
    {
        return [name](ZAppDialog* dialog) {
            QQuickItem* item = FindItem(dialog, QString::fromLatin1(name));
            ASSERT_NE(item, nullptr) << name;
            ClickItem(dialog, item);
        };
    }

    SpectrometerAppCore core;
};

TEST_F(ProgramDialogsTest, ThePromptServiceShowsItsQmlDialogsOverTheMainWindow)
{
    subsystems.PlugSpectrometer();
    ASSERT_EQ(core.Start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Controller().IsConnected(); }));
    const struct {
        const char* what;
        std::function<int()> show;
        const char* button;
        int result;
    } cases[] = {
        {"warning",
         [&] { return SpectrometerWarningBox(QStringLiteral("Low light"), &Window(), true).exec(); },
         "cancelButton", -1},
        {"question",
         [&] {
             return SpectrometerYesNoPromptBox(QStringLiteral("Q"), QStringLiteral("Go on?"),
                                               &Window())
                 .exec();
         },
         "okButton", 1},
        {"unsaved changes", [&] { return SpectrometerSaveWarningBox(&Window()).exec(); },
         "discardButton", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* over = nullptr;
        const int result = WithDialog(
            [&](ZAppDialog* shown) {
                over = shown->ParentWidget();
                Click(c.button)(shown);
            },
            c.show);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(over, &Window());
    }
}

// Record on the absorbance tab of an uncalibrated spectrometer: the calibration request takes
// the dark spectrum, then the reference, closes by itself and the recording starts.
TEST_F(ProgramDialogsTest, TheCalibrationRequestTakesBothSpectraAndTheRecordingStarts)
{
    subsystems.PlugSpectrometer();
    ASSERT_EQ(core.Start(), 0);
    Window().MainTools()->PageButton(SpectrometerTypes::AnalyzeSolutionPage)->click();
    ASSERT_TRUE(WaitUntil([&] { return Controller().RecordAction()->isEnabled(); }));
    ASSERT_EQ(Controller().CurrentTab(), SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_FALSE(Controller().IsCalibratedForRecording());

    QString message;
    bool referenceEnabledAtFirst = true;
    bool referenceEnabledAfterDark = false;
    bool closeEnabledAfterDark = false;
    WithDialog(
        [&](ZAppDialog* shown) {
            message = Text(shown, "messageText");
            QQuickItem* reference = FindItem(shown, QStringLiteral("lightButton"));
            referenceEnabledAtFirst = reference->isEnabled();
            ClickItem(shown, FindItem(shown, QStringLiteral("darkButton")));
            referenceEnabledAfterDark = reference->isEnabled();
            closeEnabledAfterDark = FindItem(shown, QStringLiteral("closeButton"))->isEnabled();
            ClickItem(shown, reference);
        },
        [&] {
            Controller().RecordAction()->setChecked(true);
            return 0;
        });
    EXPECT_EQ(message, StringText(STR_ERROR_CALIBRATE_BEFORE_RECORDING_SOLUTION_MESSAGE));
    EXPECT_FALSE(referenceEnabledAtFirst);
    EXPECT_TRUE(referenceEnabledAfterDark);
    EXPECT_TRUE(closeEnabledAfterDark);
    EXPECT_TRUE(Controller().IsCalibrated(false));
    EXPECT_TRUE(Controller().IsCalibrated(true));
    EXPECT_TRUE(Controller().IsRecording());
    EXPECT_EQ(ShownDialog(), nullptr);
    Controller().RecordAction()->setChecked(false);
    EXPECT_FALSE(Controller().IsRecording());
}

TEST_F(ProgramDialogsTest, TheInformationMenuStoresWhatItsDialogsAnswer)
{
    subsystems.PlugSpectrometer();
    ASSERT_EQ(core.Start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Controller().IsConnected(); }));
    SpectrometerMainTools& tools = *Window().MainTools();

    // "Do not warn me again" was ticked; the About dialog's icon takes it back.
    ZSettings().setValue(QStringLiteral("ShowSmoothingWarning"), false);
    WithDialog(Click("closeButton"), [&] {
        tools.AboutAction()->trigger();
        return 0;
    });
    EXPECT_FALSE(ZSettings().value(QStringLiteral("ShowSmoothingWarning")).toBool());
    WithDialog(Click("iconButton"), [&] {
        tools.AboutAction()->trigger();
        return 0;
    });
    EXPECT_TRUE(ZSettings().value(QStringLiteral("ShowSmoothingWarning")).toBool());

    // Cancel stores nothing; OK without a change stores the current language again.
    ZSettings().setValue(QStringLiteral("Language"), QStringLiteral("kor"));
    WithDialog(Click("cancelButton"), [&] {
        tools.LanguageAction()->trigger();
        return 0;
    });
    EXPECT_EQ(ZSettings().value(QStringLiteral("Language")).toString(), QStringLiteral("kor"));
    WithDialog(Click("okButton"), [&] {
        tools.LanguageAction()->trigger();
        return 0;
    });
    EXPECT_EQ(ZSettings().value(QStringLiteral("Language")).toString(), QStringLiteral("enu"));

    // The spectrometer on USB: its model, its kind's name, no Disconnect.
    QStringList lines;
    bool disconnectVisible = true;
    WithDialog(
        [&](ZAppDialog* shown) {
            lines << Text(shown, "hardwareNameText") << Text(shown, "deviceTypeText")
                  << Text(shown, "connectionText");
            disconnectVisible = FindItem(shown, QStringLiteral("disconnectButton"))->isVisible();
            PressEscape(shown);
        },
        [&] {
            tools.SlotShowAboutHardwareDialog();
            return 0;
        });
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Name: ")));
    EXPECT_GT(lines[0].size(), QStringLiteral("Name: ").size());
    EXPECT_GT(lines[1].size(), QStringLiteral("Device Type: ").size());
    EXPECT_EQ(lines[2], QStringLiteral("Connection Type: USB"));
    EXPECT_FALSE(disconnectVisible);
    EXPECT_TRUE(Controller().IsConnected());
}

// Started without a spectrometer: the warning comes up about a second after start and closes by
// itself when a spectrometer is attached.
TEST_F(ProgramDialogsTest, SensorNotFoundComesUpAfterStartAndGoesWhenASpectrometerArrives)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_EQ(core.Start(), 0);
    qint64 shownAfter = -1;
    QString title;
    bool chooseVisible = false;
    std::unique_ptr<QObject> driver(WhenDialogOpen([&](ZAppDialog* shown) {
        shownAfter = sinceStart.elapsed();
        title = Text(shown, "title");
        chooseVisible = FindItem(shown, QStringLiteral("chooseButton"))->isVisible();
        subsystems.PlugSpectrometer();
        VarnicHardware::GetInstance()->IdleProcess();
    }));
    ASSERT_TRUE(WaitUntil([&] { return shownAfter >= 0; }));
    driver.release();
    EXPECT_GE(shownAfter, MainWindow::ConnectionCheckMs);
    EXPECT_EQ(title, StringText(STR_DEVICE_ERROR_DIALOG_TITLE_NOT_FOUND));
    EXPECT_TRUE(chooseVisible);
    ASSERT_TRUE(WaitUntil([&] { return ShownDialog() == nullptr; }));
    EXPECT_TRUE(Controller().IsConnected());
}

// ---- every dialog whole in a small window ----

QRectF SceneRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

std::string ItemName(QQuickItem* item)
{
    if (!item->objectName().isEmpty())
        return item->objectName().toStdString();
    const QString text = item->property("text").toString();
    return text.isEmpty() ? std::string(item->metaObject()->className())
                          : "\"" + text.toStdString() + "\"";
}

void Add(std::string& misfits, const std::string& what)
{
    if (!what.empty())
        misfits += (misfits.empty() ? "" : "; ") + what;
}

// What cuts the item from the user's sight: the window's edge or an item above it that clips
// what it holds; empty when it shows whole.
std::string Cut(ZAppDialog* dialog, QQuickItem* item)
{
    const QRectF shown = SceneRect(item);
    if (!QRectF(0, 0, dialog->width(), dialog->height())
             .adjusted(-0.5, -0.5, 0.5, 0.5)
             .contains(shown))
        return ItemName(item) + " runs past the window's edge";
    for (QQuickItem* above = item->parentItem(); above; above = above->parentItem())
        if (above->clip() && !SceneRect(above).adjusted(-0.5, -0.5, 0.5, 0.5).contains(shown))
            return ItemName(item) + " is cut by " + ItemName(above);
    return std::string();
}

bool IsPushButton(QQuickItem* item)
{
    const QMetaObject* meta = item->metaObject();
    return meta->indexOfProperty("isDefault") >= 0 && meta->indexOfSignal("clicked()") >= 0;
}

// The text item that draws the button's label; null for a button of an icon alone.
QQuickItem* Label(QQuickItem* button)
{
    const QString text = button->property("text").toString();
    if (text.isEmpty())
        return nullptr;
    QList<QQuickItem*> pending = button->childItems();
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (QByteArray(item->metaObject()->className()).startsWith("QQuickText") &&
            item->property("text").toString() == text)
            return item;
        pending += item->childItems();
    }
    return nullptr;
}

// What of a shown QML dialog a user could not see or reach: its panel past the window, its
// title missing or under its close button, a button cut or squeezed, a label on its button's
// rounded border, or a named item cut; empty when the dialog shows whole.
std::string QmlMisfits(ZAppDialog* dialog, const QStringList& wholeItems)
{
    QQuickItem* panel = FindItem(dialog, QStringLiteral("zAppDialog"));
    QQuickItem* title = FindItem(dialog, QStringLiteral("title"));
    QQuickItem* close = FindItem(dialog, QStringLiteral("closeButton"));
    if (!panel || !title || !close)
        return "no panel, title or close button";
    std::string misfits = Cut(dialog, panel);
    if (!title->isVisible() || title->property("text").toString().isEmpty())
        Add(misfits, "no title");
    if (!close->isVisible())
        Add(misfits, "no close button");
    if (SceneRect(title).left() + title->implicitWidth() > SceneRect(close).left())
        Add(misfits, "the title runs under the close button");
    // The buttons' label keeps clear of the border's rounded corners (radius 10).
    constexpr double kLabelRoom = 10.0;
    QList<QQuickItem*> pending = dialog->rootObject()->childItems();
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        pending += item->childItems();
        if (!item->isVisible() || !IsPushButton(item))
            continue;
        Add(misfits, Cut(dialog, item));
        if (item->width() + 0.5 < item->implicitWidth() ||
            item->height() + 0.5 < item->implicitHeight())
            Add(misfits, ItemName(item) + " is squeezed");
        if (QQuickItem* label = Label(item)) {
            const QRectF button = SceneRect(item);
            const QRectF text = label->mapRectToScene(
                QRectF(0, 0, label->implicitWidth(), label->implicitHeight()));
            if (text.left() - button.left() < kLabelRoom ||
                button.right() - text.right() < kLabelRoom)
                Add(misfits, "the label of " + ItemName(item) + " touches its border");
        }
    }
    // The message shows all its lines.
    if (QQuickItem* message = FindItem(dialog, QStringLiteral("messageText"));
        message && message->property("truncated").toBool())
        Add(misfits, "the message is cut: " + message->property("text").toString().toStdString());
    for (const QString& name : wholeItems) {
        QQuickItem* item = FindItem(dialog, name);
        if (!item || !item->isVisible())
            Add(misfits, "no " + name.toStdString());
        else
            Add(misfits, Cut(dialog, item));
    }
    return misfits;
}

// What of a shown widget dialog a user could not see or reach: the dialog past the covered
// window, no title, a button cut or narrower than its text; empty when it shows whole.
std::string WidgetMisfits(QWidget* dialog, QWidget* window)
{
    std::string misfits;
    const QRect over(window->mapToGlobal(QPoint(0, 0)), window->size());
    if (!over.contains(dialog->frameGeometry()))
        Add(misfits, "the dialog (" + std::to_string(dialog->width()) + "x" +
                         std::to_string(dialog->height()) + ") runs past the window");
    // A window of the system's frame has its title there; a frameless one (a progress
    // window) says what it shows in its label, which shows whole.
    if (!(dialog->windowFlags() & Qt::FramelessWindowHint) && dialog->windowTitle().isEmpty())
        Add(misfits, "no title");
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap())
            continue;
        const QRect shown(label->mapTo(dialog, QPoint(0, 0)), label->size());
        if (!dialog->rect().contains(shown) || label->width() < label->minimumSizeHint().width() ||
            label->height() < label->minimumSizeHint().height())
            Add(misfits, "the label \"" + label->text().toStdString() + "\" is cut");
    }
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->width() <= 1)
            continue;
        const QRect shown(button->mapTo(dialog, QPoint(0, 0)), button->size());
        const std::string name = button->text().isEmpty() ? button->objectName().toStdString()
                                                          : button->text().toStdString();
        if (!dialog->rect().contains(shown))
            Add(misfits, name + " runs past the dialog");
        if (!button->text().isEmpty() && button->width() < button->minimumSizeHint().width())
            Add(misfits, name + " is narrower than its text");
    }
    return misfits;
}

TEST_F(ProgramDialogsTest, EveryDialogShowsWholeInASmallWindow)
{
    subsystems.PlugSpectrometer();
    ASSERT_EQ(core.Start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Controller().IsConnected(); }));
    SpectrometerMainTools& tools = *Window().MainTools();
    // The wireless choice lists a spectrometer in range.
    HardwareTest::FakeScanners scanners;
    DeviceDescription inRange;
    inRange.name = QStringLiteral("Spectrometer VS-0001");
    inRange.kind = SpectrometerTypes::VarnicSpectrometerKind;
    scanners.bridge.devices = {inRange};
    ZHardwareServices services = HardwareServices();
    services.scanners = &scanners;
    auto scope = std::make_unique<ZHardwareServicesScope>(services);
    ZSnapshotManager::Instance()->Clear();

    const QString longText =
        QString(QStringLiteral("A long question of several lines. ")).repeated(8);
    SpectrometerWarningBoxCheckBoxData ticked;
    VarnicFirmwareUpgradeRequestEventArgs firmware;
    firmware.kind = MainWindow::SpectrometerProductId;
    FirmwareVersionEntry entry;
    entry.displayName = QStringLiteral("Main");
    entry.deviceVersion = {1, 0, 0, 0};
    entry.requiredVersion = {1, 2, 0, 0};
    firmware.entries = {entry};
    const auto record = [&] {
        Window().MainTools()->PageButton(SpectrometerTypes::AnalyzeSolutionPage)->click();
        ASSERT_TRUE(WaitUntil([&] { return Controller().RecordAction()->isEnabled(); }));
        Controller().RecordAction()->setChecked(true);
    };
    const auto journal = [&](int snapshots) {
        for (int i = 0; i < snapshots; ++i)
            ZSnapshotManager::Instance()->TakeSnapshot(Window().grab(), QString(),
                                                       QDateTime::currentDateTime(), QString());
        tools.JournalButton()->click();
        ZSnapshotManager::Instance()->Clear();
    };
    const QStringList journalBar = {"previousButton", "nextButton",   "saveButton",  "printButton",
                                    "copyButton",     "deleteButton", "exportButton"};
    const struct {
        const char* what;
        std::function<void()> show;
        QStringList whole; // items besides the buttons that must show whole
        int title;         // the title's string, 0: not checked here
    } dialogs[] = {
        {"warning",
         [&] { SpectrometerWarningBox(longText, &Window(), true).exec(); },
         {},
         STR_FILE_SAVE_WARNING_DIALOG_TITLE},
        {"error", [&] { ShowErrorBox(longText, &Window()); }, {}, STR_ERROR_DIALOG_TITLE},
        {"failure and reason",
         [&] {
             SpectrometerWarningBox(StringText(STR_ERROR_CONNECTION_VIA_BLUETOOTH_FAILED) + "\n" +
                                        StringText(STR_BLE_BRIDGE_NOT_RUNNING_MESSAGE),
                                    &Window(), false)
                 .exec();
         },
         {},
         0},
        {"do not warn again",
         [&] { SpectrometerWarningBoxDNSA(&ticked, longText, &Window()).exec(); },
         {},
         0},
        {"long question",
         [&] { SpectrometerYesNoPromptBox(QStringLiteral("Q"), longText, &Window()).exec(); },
         {},
         0},
        {"page warning", [&] { SpectrometerPageWarningBox(longText, &Window()).exec(); }, {}, 0},
        {"save question",
         [&] { SpectrometerSaveWarningBox(&Window()).exec(); },
         {},
         STR_FILE_SAVE_WARNING_DIALOG_TITLE},
        {"firmware question",
         [&] { VarnicFirmwareManager::Instance()->UpgradeRequest.Raise(firmware); },
         {},
         STR_CONFIRM_FIRMWARE_UPGRADE_TITLE},
        {"sensor not found",
         [&] { SpectrometerConnectionWarningBox(true, longText, &Window()).exec(); },
         {"chooseButton"},
         STR_DEVICE_ERROR_DIALOG_TITLE_NOT_FOUND},
        {"connection lost",
         [&] { SpectrometerConnectionWarningBox(false, longText, &Window()).exec(); },
         {},
         STR_DEVICE_ERROR_DIALOG_TITLE_LOST},
        {"wireless choice",
         [&] { SpectrometerChooseWirelessDeviceDialog(&Window()).exec(); },
         {"connectButton"},
         STR_DEVICE_CHOOSER_DIALOG_TITLE},
        {"calibration", record, {"darkButton", "lightButton"}, 0},
        {"about", [&] { tools.AboutAction()->trigger(); }, {"iconButton"}, 0},
        {"about spectrometer", [&] { tools.SlotShowAboutHardwareDialog(); }, {}, 0},
        {"language", [&] { tools.LanguageAction()->trigger(); }, {"okButton", "cancelButton"}, 0},
        {"empty journal", [&] { journal(0); }, {"emptyJournalText"}, STR_SNAPSHOT_DIALOG_TITLE},
        {"journal", [&] { journal(1); }, journalBar + QStringList{"snapshotImage"},
         STR_SNAPSHOT_DIALOG_TITLE},
    };
    QPrinter printer;
    const auto chooser = [&](int title, bool save) {
        return NewFileChooser(&Window(), StringText(title), folder.Path(),
                              StringText(STR_VARNIC_EXPERIMENT_FILES), save)
            .release();
    };
    const auto firmwareStatus = [](int percent) {
        VarnicFirmwareUpgradeStatusEventArgs status;
        status.kind = MainWindow::SpectrometerProductId;
        status.percent = percent;
        status.done = percent == 100;
        status.firmwareName = QStringLiteral("Spectrometer main firmware 1.2");
        VarnicFirmwareManager::Instance()->UpgradeStatus.Raise(status);
    };
    // Each opened without its own event loop; those with no closing of their own are deleted.
    const struct {
        const char* what;
        std::function<QWidget*()> open;
        std::function<void()> close;
    } windows[] = {
        {"open chooser", [&] { return chooser(STR_EXPERIMENT_OPEN_DLG_TITLE, false); }, {}},
        {"save chooser", [&] { return chooser(STR_EXPERIMENT_SAVE_AS_DLG_TITLE, true); }, {}},
        {"print", [&] { return NewPrintDialog(printer, &Window()).release(); }, {}},
        {"saving", [&] { return Window().BeginProgressDialog(false, QString(), QString()); },
         [&] { Window().EndProgress(); }},
        {"firmware update",
         [&] {
             firmwareStatus(10);
             return static_cast<QWidget*>(Window().findChild<QProgressDialog*>());
         },
         [&] { firmwareStatus(100); }},
    };
    for (const QSize& size : {QSize(800, 600), QSize(1024, 768)}) {
        // The window made the size, below its own least size too, as a small screen or a window
        // system without a window manager makes it.
        Window().setMinimumSize(std::min(size.width(), MainWindow::WindowWidth),
                                std::min(size.height(), MainWindow::MinimumHeight));
        Window().resize(size);
        QCoreApplication::processEvents();
        ASSERT_EQ(Window().size(), size);
        for (const auto& d : dialogs) {
            SCOPED_TRACE(testing::Message()
                         << d.what << " at " << size.width() << "x" << size.height());
            std::string misfits = "never shown";
            QString title;
            std::unique_ptr<QObject> driver(WhenDialogOpen(
                [&](ZAppDialog* shown) {
                    misfits = QmlMisfits(shown, d.whole);
                    title = Text(shown, "title");
                    emit shown->ForceClose(-1);
                },
                [](ZAppDialog* shown) {
                    // The journal shows its newest snapshot, or says it has none, once open.
                    QQuickItem* list = FindItem(shown, QStringLiteral("snapshotList"));
                    QQuickItem* empty = FindItem(shown, QStringLiteral("emptyJournalText"));
                    return !list || list->property("currentIndex").toInt() >= 0 ||
                           (empty && empty->isVisible());
                }));
            d.show();
            driver.release();
            EXPECT_EQ(misfits, "");
            if (d.title != 0) {
                EXPECT_EQ(title, StringText(d.title));
            }
        }
        Controller().RecordAction()->setChecked(false);
        for (const auto& w : windows) {
            SCOPED_TRACE(testing::Message()
                         << w.what << " at " << size.width() << "x" << size.height());
            QWidget* dialog = w.open();
            ASSERT_NE(dialog, nullptr);
            dialog->show();
            QCoreApplication::processEvents();
            EXPECT_EQ(WidgetMisfits(dialog, &Window()), "");
            if (w.close) {
                w.close();
            } else {
                dialog->close();
                delete dialog;
            }
        }
    }
    // A window made small while the journal is open: the journal follows it.
    std::string afterResize = "never shown";
    std::unique_ptr<QObject> driver(WhenDialogOpen(
        [&](ZAppDialog* shown) {
            Window().resize(800, 600);
            WaitUntil([&] { return shown->rootObject()->width() == 800; });
            // Laid out again as the next frame is drawn.
            shown->grabWindow();
            afterResize = QmlMisfits(shown, journalBar + QStringList{"snapshotImage"});
            emit shown->ForceClose(-1);
        },
        [](ZAppDialog* shown) {
            return FindItem(shown, QStringLiteral("snapshotList"))->property("currentIndex") == 0;
        }));
    journal(1);
    driver.release();
    EXPECT_EQ(afterResize, "");
    scope.reset();
}

// The instrument goes while the user answers another window of the program (the save question,
// a file chooser): the connection warning waits until that window has closed, so that what the
// user types and presses there goes where it was meant to, and comes then.
TEST_F(ProgramDialogsTest, TheLostConnectionWaitsForTheWindowTheUserIsAnswering)
{
    subsystems.PlugSpectrometer();
    ASSERT_EQ(core.Start(), 0);
    auto host = std::dynamic_pointer_cast<Platform::SimulatedUsbHost>(Platform::UsbHost());
    ASSERT_NE(host, nullptr);
    const QString exported = folder.FilePath(QStringLiteral("run.csv"));
    // Waits, as the user looks at the window, until the check the loss started has come round
    // more than once; any QML dialog that opens over the window meanwhile is noted and closed.
    QStringList over;
    const auto loseTheInstrumentAndWait = [&](const QString& id, QWindow* answering) {
        host->Unplug(id);
        EXPECT_TRUE(WaitUntil([&] {
            VarnicHardware::GetInstance()->IdleProcess();
            return !Controller().IsConnected();
        }));
        Window().SlotShowConnectionWarning();
        QTimer guard;
        guard.setInterval(5);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                auto* dialog = qobject_cast<ZAppDialog*>(window);
                if (!dialog || dialog == answering || !dialog->isVisible())
                    continue;
                over << Text(dialog, "title");
                emit dialog->ForceClose(-1);
            }
        });
        guard.start();
        QElapsedTimer looking;
        looking.start();
        WaitUntil([&] { return looking.elapsed() > 3 * MainWindow::ConnectionRecheckMs; }, 60000);
    };
    const struct {
        const char* what;
        std::function<QString(const QString& id)> answer; // what the window answered
        QString expected;
    } cases[] = {
        {"save question",
         [&](const QString& id) {
             return QString::number(WithDialog(
                 [&](ZAppDialog* question) {
                     loseTheInstrumentAndWait(id, question);
                     Click("cancelButton")(question);
                 },
                 [&] { return SpectrometerSaveWarningBox(&Window()).exec(); }));
         },
         QStringLiteral("-1")},
        {"export chooser",
         [&](const QString& id) {
             QTimer typing;
             typing.setInterval(5);
             QObject::connect(&typing, &QTimer::timeout, [&] {
                 auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                 if (!chooser || !chooser->isVisible())
                     return;
                 typing.stop();
                 loseTheInstrumentAndWait(id, nullptr);
                 auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                 ASSERT_NE(name, nullptr);
                 QTest::keyClicks(name, exported);
                 QTest::keyClick(name, Qt::Key_Return);
                 // Keys that went elsewhere leave the chooser open: it is closed, and the
                 // answer tells.
                 if (chooser->isVisible())
                     chooser->reject();
             });
             typing.start();
             return FileChoosers().GetSaveFileName(&Window(), QStringLiteral("Export Data"),
                                                   folder.Path(), QStringLiteral("*.csv"), nullptr);
         },
         exported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (host->Devices().empty())
            subsystems.PlugSpectrometer();
        ASSERT_EQ(host->Devices().size(), 1u);
        const QString id = host->Devices().front().id;
        ASSERT_TRUE(WaitUntil([&] {
            VarnicHardware::GetInstance()->IdleProcess();
            return Controller().IsConnected();
        }));
        over.clear();
        QString warned;
        std::unique_ptr<QObject> warning(WhenDialogOpen(
            [&](ZAppDialog* shown) {
                warned = Text(shown, "messageText");
                PressEscape(shown);
            },
            [](ZAppDialog* shown) { return FindItem(shown, QStringLiteral("chooseButton")); }));
        EXPECT_EQ(c.answer(id), c.expected);
        EXPECT_EQ(over, QStringList()) << "a warning came over the window";
        // Then the warning comes.
        EXPECT_TRUE(WaitUntil([&] { return !warned.isEmpty(); }));
        if (warned.isEmpty())
            warning.reset();
        else
            warning.release();
        EXPECT_EQ(warned, StringText(STR_ERROR_LOST_CONNECTION_TO_SPECTROMETER));
        ASSERT_TRUE(WaitUntil([&] { return ShownDialog() == nullptr; }));
    }
}

} // namespace
