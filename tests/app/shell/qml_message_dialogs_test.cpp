// The QML message dialogs, offscreen through their QML: the answer of each button, Escape and
// the close button, the texts and sizes they are given, the check box of the "Do not warn me
// again" warning, and string ids in place of every visible text under the "StringID" switch.
#include "app/core/message_boxes.h"
#include "app/core/prompt_service.h"
#include "app/shell/dialogs/qml_message_dialogs.h"
#include "app/shell/spectrometer_app_core.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/widgets/qml_dialog_driver.h"
#include "widgets/app_dialog.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace ShellTest;
using namespace TestSupport;

namespace {

class QmlMessageDialogsTest : public ShellFixture {
protected:
    QmlMessageDialogsTest()
    {
        languages.Select(QStringLiteral("enu"));
        window.setGeometry(0, 0, 1024, 700);
        window.show();
    }
    ~QmlMessageDialogsTest() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs the dialog with `act` done on it once it is open; the dialog's answer.
    int Run(ZAppDialog& dialog, const std::function<void(ZAppDialog*)>& act)
    {
        std::unique_ptr<QObject> driver(WhenDialogOpen(act));
        const int result = dialog.exec();
        driver.release();
        return result;
    }

    static std::function<void(ZAppDialog*)> Click(const char* name)
    {
        return [name](ZAppDialog* dialog) {
            QQuickItem* item = FindItem(dialog, QString::fromLatin1(name));
            ASSERT_NE(item, nullptr) << name;
            ClickItem(dialog, item);
        };
    }

    static QVariant FrameProperty(ZAppDialog& dialog, const char* name)
    {
        return FindItem(&dialog, QStringLiteral("zAppDialog"))->property(name);
    }

    QQmlEngine engine;
    QMainWindow window;
};

const auto kEscape = [](ZAppDialog* dialog) { PressEscape(dialog); };

TEST_F(QmlMessageDialogsTest, EachButtonAnswersItsResult)
{
    using Factory = std::function<std::unique_ptr<ZAppDialog>(QQmlEngine*, QWidget*)>;
    const Factory warning = [](QQmlEngine* e, QWidget* w) {
        return std::make_unique<QmlDialogs::SpectrometerWarningBox>(QStringLiteral("Low light"), e,
                                                                    w, true);
    };
    const Factory okOnly = [](QQmlEngine* e, QWidget* w) {
        return std::make_unique<QmlDialogs::SpectrometerWarningBox>(QStringLiteral("Low light"), e,
                                                                    w, false);
    };
    const Factory question = [](QQmlEngine* e, QWidget* w) {
        return std::make_unique<QmlDialogs::SpectrometerYesNoPromptBox>(
            QStringLiteral("Question"), QStringLiteral("Go on?"), e, w);
    };
    const Factory page = [](QQmlEngine* e, QWidget* w) {
        return std::make_unique<QmlDialogs::SpectrometerPageWarningBox>(
            QStringLiteral("No solution"), e, w);
    };
    const Factory save = [](QQmlEngine* e, QWidget* w) {
        return std::make_unique<QmlDialogs::SpectrometerSaveWarningBox>(e, w);
    };
    const struct {
        const char* what;
        Factory make;
        std::function<void(ZAppDialog*)> act;
        int result;
    } cases[] = {
        {"warning OK", warning, Click("okButton"), 1},
        {"warning Cancel", warning, Click("cancelButton"), -1},
        {"warning close button", warning, Click("closeButton"), -1},
        {"warning without Cancel, Escape", okOnly, kEscape, -1},
        {"question Yes", question, Click("okButton"), 1},
        {"question No", question, Click("cancelButton"), -1},
        {"page button", page, Click("okButton"), 1},
        {"page Escape", page, kEscape, -1},
        {"save Save", save, Click("saveButton"), 1},
        {"save Discard", save, Click("discardButton"), 0},
        {"save Cancel", save, Click("cancelButton"), -1},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ZAppDialog> dialog = c.make(&engine, &window);
        ASSERT_TRUE(dialog->IsInitialized()) << c.what;
        EXPECT_EQ(Run(*dialog, c.act), c.result) << c.what;
    }
}

// A keyboard user answers every dialog of the family: the default button has the focus, with its
// mark, when the dialog opens and Return presses it; Escape answers -1; Tab and Shift+Tab move
// the focus, and its mark, to the other buttons, and Return or Space presses the focused one.
TEST_F(QmlMessageDialogsTest, TheKeyboardAnswersEveryDialog)
{
    using Factory = std::function<std::unique_ptr<ZAppDialog>(QQmlEngine*, QWidget*)>;
    SpectrometerWarningBoxCheckBoxData checkBox;
    const Factory warning = [](QQmlEngine* e, QWidget* w) {
        return std::make_unique<QmlDialogs::SpectrometerWarningBox>(QStringLiteral("Low light"), e,
                                                                    w, true);
    };
    const Factory okOnly = [](QQmlEngine* e, QWidget* w) {
        return std::make_unique<QmlDialogs::SpectrometerWarningBox>(
            QStringLiteral("The help could not be opened"), e, w, false);
    };
    const Factory question = [](QQmlEngine* e, QWidget* w) {
        return std::make_unique<QmlDialogs::SpectrometerYesNoPromptBox>(
            QStringLiteral("Question"), QStringLiteral("Go on?"), e, w);
    };
    const Factory page = [](QQmlEngine* e, QWidget* w) {
        return std::make_unique<QmlDialogs::SpectrometerPageWarningBox>(
            QStringLiteral("No solution"), e, w);
    };
    const Factory save = [](QQmlEngine* e, QWidget* w) {
        return std::make_unique<QmlDialogs::SpectrometerSaveWarningBox>(e, w);
    };
    const Factory dnsa = [&checkBox](QQmlEngine* e, QWidget* w) {
        return std::make_unique<QmlDialogs::SpectrometerWarningBoxDNSA>(
            &checkBox, QStringLiteral("Old document"), e, w);
    };
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key tab{Qt::Key_Tab, Qt::NoModifier};
    const Key backTab{Qt::Key_Backtab, Qt::ShiftModifier};
    const Key enter{Qt::Key_Return, Qt::NoModifier};
    const Key keypadEnter{Qt::Key_Enter, Qt::KeypadModifier};
    const Key space{Qt::Key_Space, Qt::NoModifier};
    const Key escape{Qt::Key_Escape, Qt::NoModifier};
    const struct {
        const char* what;
        Factory make;
        const char* opensOn; // the default button
        std::vector<Key> moves;
        const char* movesTo; // the focused button after the moves
        Key answer;
        int result;
    } cases[] = {
        {"warning: Return is OK", warning, "okButton", {}, "okButton", enter, 1},
        {"warning: Escape is Cancel", warning, "okButton", {}, "okButton", escape, -1},
        {"warning: Tab to Cancel", warning, "okButton", {tab}, "cancelButton", enter, -1},
        {"error box: Return closes it", okOnly, "okButton", {}, "okButton", enter, 1},
        {"error box: keypad Enter", okOnly, "okButton", {}, "okButton", keypadEnter, 1},
        {"error box: Tab to the close button", okOnly, "okButton", {tab}, "closeButton", enter,
         -1},
        {"question: Return is Yes", question, "okButton", {}, "okButton", enter, 1},
        {"question: Tab to No, Space", question, "okButton", {tab}, "cancelButton", space, -1},
        {"page warning: Return goes to the page", page, "okButton", {}, "okButton", enter, 1},
        {"page warning: Escape", page, "okButton", {}, "okButton", escape, -1},
        {"save: Return saves", save, "saveButton", {}, "saveButton", enter, 1},
        {"save: Escape cancels", save, "saveButton", {}, "saveButton", escape, -1},
        {"save: Shift+Tab to Discard", save, "saveButton", {backTab}, "discardButton", enter, 0},
        {"save: Shift+Tab twice to Cancel, Space", save, "saveButton", {backTab, backTab},
         "cancelButton", space, -1},
        {"save: Tab round to Save again", save, "saveButton", {tab, tab, tab, tab}, "saveButton",
         enter, 1},
        {"do not warn again: Return is OK", dnsa, "okButton", {}, "okButton", enter, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ZAppDialog> dialog = c.make(&engine, &window);
        ASSERT_TRUE(dialog->IsInitialized());
        QString openedOn;
        bool openMark = false;
        QString movedTo;
        bool movedMark = false;
        bool otherMarks = true;
        const int result = Run(*dialog, [&](ZAppDialog* shown) {
            openedOn = FocusedItemName(shown);
            openMark = ShowsFocusMark(shown, QString::fromLatin1(c.opensOn));
            for (const Key& key : c.moves)
                PressKey(shown, key.key, key.modifiers);
            movedTo = FocusedItemName(shown);
            movedMark = ShowsFocusMark(shown, QString::fromLatin1(c.movesTo));
            otherMarks = false;
            for (const char* name : {"okButton", "cancelButton", "saveButton", "discardButton"})
                if (QLatin1String(name) != QLatin1String(c.movesTo))
                    otherMarks = otherMarks || ShowsFocusMark(shown, QString::fromLatin1(name));
            ClosingWatch watch(shown);
            PressKey(shown, c.answer.key, c.answer.modifiers);
            // A key the dialog ignores ends it here, so that the test goes on.
            if (!watch.HasClosed())
                emit shown->ForceClose(-1000);
        });
        EXPECT_EQ(openedOn, QString::fromLatin1(c.opensOn));
        EXPECT_TRUE(openMark);
        EXPECT_EQ(movedTo, QString::fromLatin1(c.movesTo));
        EXPECT_TRUE(movedMark);
        EXPECT_FALSE(otherMarks);
        EXPECT_EQ(result, c.result);
    }
}

// A key held down, or pressed again while the dialog shrinks closed, leaves the first answer.
TEST_F(QmlMessageDialogsTest, TheFirstAnswerStands)
{
    QmlDialogs::SpectrometerSaveWarningBox save(&engine, &window);
    const int result = Run(save, [](ZAppDialog* shown) {
        PressKey(shown, Qt::Key_Return);
        PressKey(shown, Qt::Key_Escape);
        PressKey(shown, Qt::Key_Backtab, Qt::ShiftModifier);
        PressKey(shown, Qt::Key_Return);
    });
    EXPECT_EQ(result, 1);
}

TEST_F(QmlMessageDialogsTest, TextsAndSizesOfTheFamily)
{
    QmlDialogs::SpectrometerWarningBox okOnly(QStringLiteral("Low light"), &engine, &window, false);
    EXPECT_EQ(FrameProperty(okOnly, "title").toString(),
              StringText(STR_FILE_SAVE_WARNING_DIALOG_TITLE));
    EXPECT_EQ(FrameProperty(okOnly, "okText").toString(), StringText(STR_OK));
    EXPECT_FALSE(FrameProperty(okOnly, "cancelButtonVisible").toBool());
    EXPECT_EQ(FrameProperty(okOnly, "messageTextWidth").toInt(), 300);
    EXPECT_EQ(FrameProperty(okOnly, "maxLineCount").toInt(), 4);

    const struct {
        int length;
        int width;
        int lines;
    } lengths[] = {{200, 300, 4}, {201, 500, 6}};
    for (const auto& c : lengths) {
        QmlDialogs::SpectrometerYesNoPromptBox question(
            QStringLiteral("Q"), QString(c.length, QLatin1Char('x')), &engine, &window);
        EXPECT_EQ(FrameProperty(question, "messageTextWidth").toInt(), c.width) << c.length;
        EXPECT_EQ(FrameProperty(question, "maxLineCount").toInt(), c.lines) << c.length;
        EXPECT_EQ(FrameProperty(question, "okText").toString(), StringText(STR_YES));
        EXPECT_EQ(FrameProperty(question, "cancelText").toString(), StringText(STR_NO));
    }

    QmlDialogs::SpectrometerSaveWarningBox save(&engine, &window);
    EXPECT_EQ(FrameProperty(save, "message").toString(),
              StringText(STR_FILE_SAVE_WARNING_DIALOG_TEXT));
    EXPECT_EQ(FrameProperty(save, "discardText").toString(),
              StringText(STR_DISCARD_CHANGES_BUTTON));
}

TEST_F(QmlMessageDialogsTest, TheCheckBoxAnswerReachesItsDataObject)
{
    SpectrometerWarningBoxCheckBoxData data;
    QmlDialogs::SpectrometerWarningBoxDNSA dialog(&data, QStringLiteral("Old document"), &engine,
                                                  &window);
    EXPECT_EQ(FrameProperty(dialog, "dnsaText").toString(),
              StringText(STR_PROMPT_DO_NOT_WARN_AGAIN_LABEL));
    const int result = Run(dialog, [](ZAppDialog* shown) {
        EXPECT_FALSE(FindItem(shown, QStringLiteral("cancelButton"))->isVisible());
        ClickItem(shown, FindItem(shown, QStringLiteral("dnsaCheckBox")));
        ClickItem(shown, FindItem(shown, QStringLiteral("okButton")));
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(data.IsChecked());
}

TEST_F(QmlMessageDialogsTest, RightToLeftCheckBoxTextStartsWithFiveSpaces)
{
    languages.Select(QStringLiteral("arx"));
    SpectrometerWarningBoxCheckBoxData data;
    QmlDialogs::SpectrometerWarningBoxDNSA dialog(&data, QStringLiteral("m"), &engine, &window);
    EXPECT_EQ(FrameProperty(dialog, "dnsaText").toString(),
              QStringLiteral("     ") + StringText(STR_PROMPT_DO_NOT_WARN_AGAIN_LABEL));
}

// Every text a user sees comes from the string table: with the switch on, each names its id.
TEST_F(QmlMessageDialogsTest, EveryVisibleTextIsAStringIdUnderTheSwitch)
{
    ZResourceManager::SetStringIdMode(true);
    languages.Select(QStringLiteral("enu"));
    SpectrometerWarningBoxCheckBoxData data;
    std::vector<std::unique_ptr<ZAppDialog>> dialogs;
    dialogs.push_back(std::make_unique<QmlDialogs::SpectrometerWarningBox>(
        ZResourceManager::GetString(STR_ERROR_NO_INITIAL_SPECTROMETER), &engine, &window, true));
    dialogs.push_back(std::make_unique<QmlDialogs::SpectrometerWarningBoxDNSA>(
        &data, ZResourceManager::GetString(STR_ERROR_NO_INITIAL_SPECTROMETER), &engine, &window));
    dialogs.push_back(std::make_unique<QmlDialogs::SpectrometerYesNoPromptBox>(
        ZResourceManager::GetString(STR_FILE_SAVE_WARNING_DIALOG_TITLE),
        ZResourceManager::GetString(STR_ERROR_NO_INITIAL_SPECTROMETER), &engine, &window));
    dialogs.push_back(std::make_unique<QmlDialogs::SpectrometerPageWarningBox>(
        ZResourceManager::GetString(STR_ERROR_NO_INITIAL_SPECTROMETER), &engine, &window));
    dialogs.push_back(std::make_unique<QmlDialogs::SpectrometerSaveWarningBox>(&engine, &window));
    ZResourceManager::SetStringIdMode(false);
    languages.Select(QStringLiteral("enu"));
    const QRegularExpression id(QStringLiteral("\\(STR_[A-Z0-9_]+\\)$"));
    for (const auto& dialog : dialogs) {
        QStringList texts;
        Run(*dialog, [&texts, &id](ZAppDialog* shown) {
            for (QQuickItem* item : shown->rootObject()->findChildren<QQuickItem*>()) {
                const QVariant text = item->property("text");
                if (!item->isVisible() || !text.isValid() || text.toString().isEmpty())
                    continue;
                texts.append(text.toString());
                EXPECT_TRUE(id.match(text.toString()).hasMatch()) << text.toString().toStdString();
            }
            PressEscape(shown);
        });
        EXPECT_GE(texts.size(), 3);
    }
}

// A message that carries a name the user typed (a run deleted from the legend) shows that name
// as typed: markup in it is text, not formatting, so "<br>" breaks no line.
TEST_F(QmlMessageDialogsTest, AMessageShowsMarkupInANameAsText)
{
    const QString message = QStringLiteral("A<br>B <b>1</b> & co?");
    std::vector<std::unique_ptr<ZAppDialog>> dialogs;
    dialogs.push_back(
        std::make_unique<QmlDialogs::SpectrometerWarningBox>(message, &engine, &window, true));
    dialogs.push_back(std::make_unique<QmlDialogs::SpectrometerYesNoPromptBox>(
        StringText(STR_FILE_SAVE_WARNING_DIALOG_TITLE), message, &engine, &window));
    for (const auto& dialog : dialogs) {
        QString shownText;
        int lines = 0;
        Run(*dialog, [&](ZAppDialog* shown) {
            QQuickItem* label = FindItem(shown, QStringLiteral("messageText"));
            ASSERT_NE(label, nullptr);
            shownText = label->property("text").toString();
            lines = label->property("lineCount").toInt();
            PressEscape(shown);
        });
        EXPECT_EQ(shownText, message);
        // Short enough for one line of the 300-pixel text; a rendered "<br>" would make two.
        EXPECT_EQ(lines, 1) << message.toStdString();
    }
}

// Without a controller no calibration succeeds: the reference stays disabled, the close button
// stays disabled after the attempt, and Escape still ends the dialog.
TEST_F(QmlMessageDialogsTest, AFailedCalibrationLeavesTheCloseButtonDisabled)
{
    SpectrometerCalibrationDialogData data;
    QmlDialogs::SpectrometerCalibrationWarningBox dialog(&data, &engine, &window);
    ASSERT_TRUE(dialog.IsInitialized());
    EXPECT_EQ(FrameProperty(dialog, "calDarkText").toString(),
              StringText(STR_DISPLAY_TOOLBAR_CALIBRATE_DARK_BUTTON_TOOLTIP));
    bool referenceEnabled = true;
    bool closeEnabled = true;
    const int result = Run(dialog, [&](ZAppDialog* shown) {
        referenceEnabled = FindItem(shown, QStringLiteral("lightButton"))->isEnabled();
        ClickItem(shown, FindItem(shown, QStringLiteral("darkButton")));
        closeEnabled = FindItem(shown, QStringLiteral("closeButton"))->isEnabled();
        EXPECT_EQ(FindItem(shown, QStringLiteral("darkCheckMark"))->opacity(), 0);
        PressEscape(shown);
    });
    EXPECT_FALSE(referenceEnabled);
    EXPECT_FALSE(closeEnabled);
    EXPECT_EQ(result, -1);
}

// The calibration request opens on Calibrate Dark, the first step, and Return takes it (here,
// without a controller, to no avail: the close button stays disabled); Escape still ends it.
TEST_F(QmlMessageDialogsTest, ReturnTakesTheNextCalibration)
{
    SpectrometerCalibrationDialogData data;
    QmlDialogs::SpectrometerCalibrationWarningBox dialog(&data, &engine, &window);
    QString focused;
    bool closeEnabled = true;
    const int result = Run(dialog, [&](ZAppDialog* shown) {
        focused = FocusedItemName(shown);
        PressKey(shown, Qt::Key_Return);
        closeEnabled = FindItem(shown, QStringLiteral("closeButton"))->isEnabled();
        PressKey(shown, Qt::Key_Escape);
    });
    EXPECT_EQ(focused, QStringLiteral("darkButton"));
    EXPECT_FALSE(closeEnabled);
    EXPECT_EQ(result, -1);
}

} // namespace
