// The started program as a keyboard user meets it, keys typed by QTest: Alt and a letter open the
// experiment, share and info menus, whose entries each have a letter of their own; a modified
// experiment is quit through the menu and the save question; the help's error box closes on
// Return; and Tab walks the tool bars and page tools, leaving a yellow mark on what it reaches.
#include "app/core/spectrometer_types.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/display_tools.h"
#include "app/shell/dialogs/desktop_services.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/toolbars/main_tools.h"
#include "foundation/string_ids.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/wait.h"
#include "tests/support/widgets/qml_dialog_driver.h"
#include "widgets/app_dialog.h"
#include "widgets/tool_button.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>

using namespace ShellTest;
using namespace TestSupport;

namespace {

class NoBrowser : public IUrlOpenerService {
public:
    NoBrowser() { SetUrlOpenerService(this); }
    ~NoBrowser() override { SetUrlOpenerService(nullptr); }
    bool OpenUrl(const QUrl&) override { return false; }
};

// The letters a menu's entries are marked with, in order; a blank for an entry without one.
QString MnemonicLetters(const QMenu* menu)
{
    QString letters;
    for (const QAction* action : menu->actions()) {
        const QString text = action->text();
        QChar letter = QLatin1Char(' ');
        for (int i = 0; i + 1 < text.size(); ++i) {
            if (text.at(i) != QLatin1Char('&'))
                continue;
            if (text.at(i + 1) != QLatin1Char('&')) {
                letter = text.at(i + 1).toLower();
                break;
            }
            ++i;
        }
        letters += letter;
    }
    return letters;
}

// The text as a menu shows it: marks gone, doubled ampersands single.
QString Shown(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// Whether the widget, as it paints itself now, shows the focus mark's yellow on its edge.
bool ShowsYellowEdge(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    const QRgb mark = qRgb(0xFF, 0xF1, 0x00);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool edge = x < 3 || y < 3 || x >= image.width() - 3 || y >= image.height() - 3;
            if (edge && image.pixel(x, y) == mark)
                return true;
        }
    }
    return false;
}

class KeyboardTest : public ShellFixture {
protected:
    // The program's own QML prompts, answered by keys.
    KeyboardTest()
    {
        SetPromptService(nullptr);
        subsystems.PlugSpectrometer();
        EXPECT_EQ(core.Start(), 0);
        EXPECT_TRUE(WaitUntil([&] { return Controller().IsConnected(); }));
        Window().activateWindow();
        EXPECT_TRUE(WaitUntil([&] { return Window().isActiveWindow(); }));
    }
    ~KeyboardTest() override
    {
        if (core.IsStarted())
            core.Shutdown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    MainWindow& Window() { return *core.GetMainWindow(); }
    SpectrometerController& Controller() { return *core.GetController(); }
    SpectrometerMainTools& Tools() { return *Window().MainTools(); }

    // Types a key where the keyboard focus of the main window is.
    void Type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &Window(), Qt::Key(key), modifiers);
    }

    // Runs `inMenu` on the menu that opens while `open` runs; the menu, or null when none
    // opened within the test's patience. A menu `inMenu` leaves open is closed.
    QMenu* WithMenu(const std::function<void()>& open, const std::function<void(QMenu*)>& inMenu)
    {
        QPointer<QMenu> opened;
        QObject guard;
        QDeadlineTimer deadline(30000);
        auto* poll = new QTimer(&guard);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, &guard, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu && !deadline.hasExpired())
                return;
            poll->stop();
            if (!menu)
                return;
            opened = menu;
            // Whatever the menu does on showing has been done by now.
            QCoreApplication::processEvents();
            inMenu(menu);
            if (opened && opened->isVisible())
                opened->close();
        });
        poll->start();
        open();
        return opened;
    }

    // Runs `open` with `step` done on the dialog it brings up, once that is open; a dialog that
    // never comes leaves no step waiting behind the test.
    static void WithDialog(const std::function<void(ZAppDialog*)>& step,
                           const std::function<void()>& open)
    {
        bool stepped = false;
        std::unique_ptr<QObject> driver(WhenDialogOpen([&stepped, step](ZAppDialog* shown) {
            stepped = true;
            step(shown);
        }));
        open();
        if (stepped)
            driver.release();
    }

    // Runs the command inside the application's event loop, as the program does, and tells
    // whether it ended the loop (a quit); otherwise the loop ends with 7 right after it.
    static bool Quits(const std::function<void()>& command)
    {
        QObject guard;
        QTimer::singleShot(0, &guard, [&] {
            command();
            QTimer::singleShot(0, &guard, [] { QCoreApplication::exit(7); });
        });
        return QCoreApplication::exec() == 0;
    }

    ScriptedFileChoosers choosers;
    SpectrometerAppCore core;
};

TEST_F(KeyboardTest, AltAndALetterOpenEachMenuOnItsFirstEntry)
{
    const struct {
        const char* what;
        int key;
        QToolButton* button;
        QString letters;
    } menus[] = {
        {"experiment", SpectrometerMainTools::FileMenuKey, Tools().FileButton(), "nosaq"},
        {"share", SpectrometerMainTools::ShareMenuKey, Tools().ShareButton(), "e"},
        {"info", SpectrometerMainTools::InfoMenuKey, Tools().InfoButton(), "sah"},
    };
    for (const auto& menu : menus) {
        SCOPED_TRACE(menu.what);
        // The share menu's entry can be chosen only with a run to export.
        QAction* first = nullptr;
        const QMenu* opened = WithMenu([&] { Type(menu.key, Qt::AltModifier); },
                                       [&](QMenu* shown) { first = shown->activeAction(); });
        ASSERT_EQ(opened, menu.button->menu());
        const QAction* firstEnabled = nullptr;
        for (const QAction* action : opened->actions())
            if (!firstEnabled && action->isEnabled())
                firstEnabled = action;
        EXPECT_EQ(first, firstEnabled);
        EXPECT_FALSE(opened->isVisible());
        EXPECT_EQ(MnemonicLetters(opened), menu.letters);
    }
    // The entries show the string table's texts.
    EXPECT_EQ(Shown(Tools().SaveAsAction()->text()), StringText(STR_FILE_MENU_SAVE_AS));
    EXPECT_EQ(Shown(Tools().HelpAction()->text()), StringText(STR_WIZARD_HELP));

    // A disabled button keeps its menu shut to the keyboard too.
    Tools().FileButton()->setEnabled(false);
    EXPECT_EQ(WithMenu([&] { Type(SpectrometerMainTools::FileMenuKey, Qt::AltModifier); },
                       [](QMenu*) {}),
              nullptr);
    Tools().FileButton()->setEnabled(true);
}

// Quit of a modified experiment from the keyboard alone: Alt+F and Q ask the save question,
// Escape keeps the program, and Return saves under the name chosen and quits.
TEST_F(KeyboardTest, AModifiedExperimentIsQuitByKeyboard)
{
    Controller().SetExperimentModified(true);
    const auto quitByKeys = [&](const std::function<void(ZAppDialog*)>& answer,
                                QString* focused) {
        bool quit = false;
        WithDialog(
            [&](ZAppDialog* shown) {
                *focused = FocusedItemName(shown);
                ClosingWatch watch(shown);
                answer(shown);
                if (!watch.HasClosed())
                    emit shown->ForceClose(-1000);
            },
            [&] {
                quit = Quits([&] {
                    WithMenu([&] { Type(SpectrometerMainTools::FileMenuKey, Qt::AltModifier); },
                             [](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Q); });
                });
            });
        return quit;
    };

    QString focused;
    EXPECT_FALSE(quitByKeys([](ZAppDialog* shown) { PressKey(shown, Qt::Key_Escape); }, &focused));
    EXPECT_EQ(focused, QStringLiteral("saveButton"));
    EXPECT_TRUE(Controller().IsExperimentModified());

    const QString saved = QDir(folder.FilePath(QStringLiteral("documents"))).filePath("quit");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(saved).path()));
    choosers.Queue(saved);
    EXPECT_TRUE(quitByKeys([](ZAppDialog* shown) { PressKey(shown, Qt::Key_Return); }, &focused));
    EXPECT_EQ(choosers.calls.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(saved + QStringLiteral(".lmx")));
}

TEST_F(KeyboardTest, ShiftTabAndReturnDiscardAndQuit)
{
    Controller().SetExperimentModified(true);
    bool discardMarked = false;
    bool quit = false;
    WithDialog(
        [&](ZAppDialog* shown) {
            PressKey(shown, Qt::Key_Backtab, Qt::ShiftModifier);
            discardMarked = ShowsFocusMark(shown, QStringLiteral("discardButton"));
            ClosingWatch watch(shown);
            PressKey(shown, Qt::Key_Return);
            if (!watch.HasClosed())
                emit shown->ForceClose(-1000);
        },
        [&] {
            quit = Quits([&] {
                WithMenu([&] { Type(SpectrometerMainTools::FileMenuKey, Qt::AltModifier); },
                         [](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Q); });
            });
        });
    EXPECT_TRUE(discardMarked);
    EXPECT_TRUE(quit);
    EXPECT_TRUE(choosers.calls.isEmpty());
}

// Record on the absorbance tab by keyboard: Space on the record button brings the calibration
// request, Return takes the dark spectrum (its progress window comes and goes) and, the focus
// having gone on to the reference, Return again takes it; the request closes and the recording
// runs until Space on the record button again.
TEST_F(KeyboardTest, TheCalibrationRequestIsAnsweredByKeyboard)
{
    ASSERT_EQ(Tools().PageGroup()->checkedId(), int(SpectrometerTypes::AnalyzeSolutionPage));
    ASSERT_TRUE(WaitUntil([&] { return Controller().RecordAction()->isEnabled(); }));
    ZToolButton* record = Window().DisplayTools()->RecordButton();
    record->setFocus(Qt::TabFocusReason);
    QString first;
    QString afterDark;
    bool activeAfterDark = false;
    WithDialog(
        [&](ZAppDialog* shown) {
            first = FocusedItemName(shown);
            PressKey(shown, Qt::Key_Return);
            activeAfterDark = WaitUntil([&] { return shown->isActive(); });
            afterDark = FocusedItemName(shown);
            ClosingWatch watch(shown);
            PressKey(shown, Qt::Key_Return);
            if (!watch.HasClosed())
                emit shown->ForceClose(-1000);
        },
        [&] { Type(Qt::Key_Space); });
    EXPECT_EQ(first, QStringLiteral("darkButton"));
    EXPECT_TRUE(activeAfterDark);
    EXPECT_EQ(afterDark, QStringLiteral("lightButton"));
    EXPECT_TRUE(Controller().IsCalibrated(false));
    EXPECT_TRUE(Controller().IsCalibrated(true));
    EXPECT_TRUE(Controller().IsRecording());
    // The keys are the main window's again, on the record button.
    EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == record; }));
    Type(Qt::Key_Space);
    EXPECT_FALSE(Controller().IsRecording());
}

TEST_F(KeyboardTest, TheHelpErrorBoxClosesOnReturn)
{
    NoBrowser noBrowser;
    QString message;
    int answer = -1000;
    WithDialog(
        [&](ZAppDialog* shown) {
            if (QQuickItem* text = FindItem(shown, QStringLiteral("messageText")))
                message = text->property("text").toString();
            ClosingWatch watch(shown);
            PressKey(shown, Qt::Key_Return);
            answer = watch.Result();
            if (!watch.HasClosed())
                emit shown->ForceClose(-1000);
        },
        [&] { Type(Qt::Key_F1); });
    EXPECT_TRUE(message.startsWith(StringText(STR_HELP_NOT_OPENED_MESSAGE).section('%', 0, 0)))
        << message.toStdString();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(ShownDialog(), nullptr);
}

// Tab from the window's first control walks every button of both tool bars and the page tools
// and comes back round; whatever it reaches shows the yellow mark, and loses it when Tab moves
// on.
TEST_F(KeyboardTest, TabWalksTheBarsAndMarksWhereTheFocusIs)
{
    // The calibration buttons blink for a while after start; their marks are read once they are
    // steady.
    ASSERT_TRUE(WaitUntil([&] {
        const auto animations = Window().DisplayTools()->findChildren<QPropertyAnimation*>();
        return std::none_of(animations.begin(), animations.end(), [](QPropertyAnimation* a) {
            return a->state() == QAbstractAnimation::Running;
        });
    }));
    Tools().FileButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == Tools().FileButton(); }));
    QList<QWidget*> reached;
    QStringList unmarked;
    QStringList stillMarked;
    for (int press = 0; press < 200; ++press) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (press > 0 && focus == Tools().FileButton()))
            break;
        reached.append(focus);
        const QString name =
            QStringLiteral("%1 %2").arg(QLatin1String(focus->metaObject()->className()),
                                        focus->objectName());
        if (!ShowsYellowEdge(focus))
            unmarked << name;
        Type(Qt::Key_Tab);
        if (QApplication::focusWidget() != focus && ShowsYellowEdge(focus))
            stillMarked << name;
    }
    EXPECT_EQ(QApplication::focusWidget(), Tools().FileButton()) << "Tab did not come round";
    // Of the page buttons, one exclusive group, Tab reaches the current page's.
    QAbstractButton* currentPage = Tools().PageGroup()->checkedButton();
    SpectrometerDisplayTools& bottom = *Window().DisplayTools();
    for (QWidget* expected : std::initializer_list<QWidget*>{
             currentPage, Tools().SnapshotButton(), Tools().JournalButton(),
             Tools().ShareButton(), Tools().InfoButton(), bottom.RecordButton(),
             bottom.ScaleButton(), bottom.CoordinatesButton()})
        EXPECT_TRUE(reached.contains(expected)) << expected->objectName().toStdString();
    EXPECT_TRUE(std::any_of(reached.begin(), reached.end(), [&](QWidget* widget) {
        return Window().PageManager()->isAncestorOf(widget) && qobject_cast<QSlider*>(widget);
    })) << "no page tool";
    EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(stillMarked.isEmpty()) << stillMarked.join(QStringLiteral(", ")).toStdString();

    // The arrow keys go on to the other pages, as in any group of exclusive buttons: from
    // "Analyze Solution" to "Concentration", whose warning (no solution analysed yet) Escape
    // answers, staying there.
    ASSERT_EQ(Tools().PageGroup()->checkedId(), int(SpectrometerTypes::AnalyzeSolutionPage));
    currentPage->setFocus(Qt::TabFocusReason);
    int warned = -1000;
    WithDialog(
        [&](ZAppDialog* shown) {
            ClosingWatch watch(shown);
            PressKey(shown, Qt::Key_Escape);
            warned = watch.Result();
            if (!watch.HasClosed())
                emit shown->ForceClose(-1000);
        },
        [&] { Type(Qt::Key_Right); });
    EXPECT_EQ(warned, -1);
    EXPECT_EQ(Tools().PageGroup()->checkedId(), int(SpectrometerTypes::ConcentrationPage));
    EXPECT_EQ(QApplication::focusWidget(), Tools().PageGroup()->checkedButton());
    EXPECT_EQ(Controller().CurrentPage(), int(SpectrometerTypes::ConcentrationPage));
}

// Tab into the graph marks the graph's edges; a click into it does not.
TEST_F(KeyboardTest, TheGraphIsMarkedWhenTabBringsTheFocusIntoIt)
{
    QWidget* view = nullptr;
    Tools().FileButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == Tools().FileButton(); }));
    for (int press = 0; press < 100 && !view; ++press) {
        Type(Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (focus && QLatin1String(focus->metaObject()->className()) == "SpectrometerView")
            view = focus;
    }
    ASSERT_NE(view, nullptr) << "Tab never reached the graph";
    EXPECT_TRUE(ShowsYellowEdge(view));
    Tools().FileButton()->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(ShowsYellowEdge(view));
    view->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(ShowsYellowEdge(view));
}

// Tab goes on through the graph's parts (the plot, the axes) before it leaves the graph: each stop
// is marked around the part that has the keys, so that every press shows where it went.
TEST_F(KeyboardTest, EachPartOfTheGraphTabStopsAtIsMarked)
{
    QGraphicsView* view = nullptr;
    Tools().FileButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == Tools().FileButton(); }));
    for (int press = 0; press < 100 && !view; ++press) {
        Type(Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (focus && QLatin1String(focus->metaObject()->className()) == "SpectrometerView")
            view = static_cast<QGraphicsView*>(focus);
    }
    ASSERT_NE(view, nullptr) << "Tab never reached the graph";
    const QRgb mark = qRgb(0xFF, 0xF1, 0x00);
    QList<QRect> parts;
    QStringList unmarked;
    for (int press = 0; press < 10 && QApplication::focusWidget() == view; ++press) {
        QGraphicsItem* focused = view->scene()->focusItem();
        ASSERT_NE(focused, nullptr);
        const QRect part = view->mapFromScene(focused->sceneBoundingRect())
                               .boundingRect()
                               .intersected(view->viewport()->rect())
                               .adjusted(1, 1, -1, -1);
        parts << part;
        const QImage image = view->viewport()->grab().toImage();
        // The middle of each side of the part, give or take the pen's width.
        const QPoint sides[] = {{part.left(), part.center().y()},
                                {part.right(), part.center().y()},
                                {part.center().x(), part.top()},
                                {part.center().x(), part.bottom()}};
        for (const QPoint& side : sides) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = image.valid(side + QPoint(dx, dy)) &&
                            image.pixel(side + QPoint(dx, dy)) == mark;
            if (!found)
                unmarked << QStringLiteral("stop %1 at %2,%3")
                                .arg(parts.size())
                                .arg(side.x())
                                .arg(side.y());
        }
        Type(Qt::Key_Tab);
    }
    EXPECT_GE(parts.size(), 2);
    for (int i = 1; i < parts.size(); ++i)
        EXPECT_NE(parts[i], parts[i - 1]) << "stop " << i << " marks the same part as the one before";
    EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join(' ').toStdString();
}

} // namespace
