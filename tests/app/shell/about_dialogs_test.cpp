// The About, About Spectrometer and language dialogs, offscreen through their QML: their texts,
// the answers of their buttons, the language list with its direction marks and the picker's
// data object, which no binding reaches once the picker is gone.
#include "app/shell/dialogs/about_dialogs.h"
#include "foundation/locale_settings.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/widgets/qml_dialog_driver.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QQmlContext>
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

const QChar kRightToLeftEmbedding(0x202B);
const QChar kLeftToRightEmbedding(0x202A);

class AboutDialogsTest : public ShellFixture {
protected:
    AboutDialogsTest()
    {
        languages.Select(QStringLiteral("enu"));
        window.setGeometry(0, 0, 1024, 700);
        window.show();
    }
    ~AboutDialogsTest() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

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

    static QString Text(ZAppDialog* dialog, const char* name)
    {
        QQuickItem* item = FindItem(dialog, QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }

    QQmlEngine engine;
    QMainWindow window;
};

TEST_F(AboutDialogsTest, AboutNamesTheProgramAndItsVersionAndTheIconAnswersTwo)
{
    const QString previousVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.5.0.4"));
    const struct {
        const char* what;
        std::function<void(ZAppDialog*)> act;
        int result;
    } cases[] = {
        {"icon", Click("iconButton"), 2},
        {"close button", Click("closeButton"), -1},
        {"Escape", [](ZAppDialog* dialog) { PressEscape(dialog); }, -1},
    };
    for (const auto& c : cases) {
        QmlDialogs::SpectrometerAboutDialog about(&engine, &window);
        ASSERT_TRUE(about.IsInitialized());
        QString title;
        QString name;
        QString version;
        const int result = Run(about, [&](ZAppDialog* shown) {
            title = Text(shown, "title");
            name = Text(shown, "applicationName");
            version = Text(shown, "versionText");
            c.act(shown);
        });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(title, QStringLiteral("About Lumetra"));
        EXPECT_EQ(name, QStringLiteral("Lumetra"));
        EXPECT_EQ(version, QStringLiteral("Version: 2.5.0"));
    }
    QCoreApplication::setApplicationVersion(previousVersion);
}

// Without a controller the labels stay empty and there is no version line; Disconnect shows
// only when asked for and answers -2.
TEST_F(AboutDialogsTest, AboutSpectrometerWithoutOneShowsEmptyLabelsAndDisconnectOnlyWhenAsked)
{
    for (bool showDisconnect : {false, true}) {
        SCOPED_TRACE(showDisconnect);
        QmlDialogs::SpectrometerAboutHWDialog about(&engine, &window, showDisconnect);
        QStringList lines;
        bool versionVisible = true;
        bool disconnectVisible = !showDisconnect;
        const int result = Run(about, [&](ZAppDialog* shown) {
            lines << Text(shown, "title") << Text(shown, "hardwareNameText")
                  << Text(shown, "deviceTypeText") << Text(shown, "connectionText");
            versionVisible = FindItem(shown, QStringLiteral("versionText"))->isVisible();
            QQuickItem* disconnect = FindItem(shown, QStringLiteral("disconnectButton"));
            disconnectVisible = disconnect->isVisible();
            if (showDisconnect)
                ClickItem(shown, disconnect);
            else
                PressEscape(shown);
        });
        EXPECT_EQ(result, showDisconnect ? -2 : -1);
        EXPECT_EQ(lines, (QStringList{"About Spectrometer", "Name: ", "Device Type: ",
                                      "Connection Type: "}));
        EXPECT_FALSE(versionVisible);
        EXPECT_EQ(disconnectVisible, showDisconnect);
    }
}

TEST_F(AboutDialogsTest, ThePickerPreselectsTheCurrentLanguageAndHandsOverTheChoice)
{
    const struct {
        const char* what;
        int pick;
        const char* button;
        int result;
        int chosen;
    } cases[] = {
        {"OK unchanged", -1, "okButton", 1, -1},
        {"OK on another", 1, "okButton", 1, 1},
        {"Cancel on another", 1, "cancelButton", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QmlDialogs::SpectrometerLanguagePicker picker(&engine, &window);
        ASSERT_TRUE(picker.IsInitialized());
        const int english = picker.Data()->GetCurrentLanguageIndex();
        ASSERT_EQ(ZLocaleSettings::Instance().GetAbbreviationAt(english), QStringLiteral("enu"));
        int preselected = -2;
        int entries = 0;
        QString note;
        const int result = Run(picker, [&](ZAppDialog* shown) {
            QQuickItem* box = FindItem(shown, QStringLiteral("languageBox"));
            preselected = box->property("currentIndex").toInt();
            entries = box->property("count").toInt();
            note = Text(shown, "noteText");
            if (c.pick >= 0)
                box->setProperty("currentIndex", english == c.pick ? c.pick + 1 : c.pick);
            ClickItem(shown, FindItem(shown, QString::fromLatin1(c.button)));
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(preselected, english);
        EXPECT_EQ(entries, picker.Data()->GetNumberOfLanguages());
        EXPECT_EQ(note, StringText(STR_PICK_LANGUAGE_DIALOG_NOTE_FORMAT).arg("Lumetra"));
        const int expected = c.chosen < 0 ? english : english == c.chosen ? c.chosen + 1 : c.chosen;
        EXPECT_EQ(picker.Data()->ChosenIndex(), expected);
    }
    EXPECT_TRUE(engine.rootContext()->contextProperty(QStringLiteral("FVLanguagePickerData")).isNull()
                || engine.rootContext()->contextProperty(QStringLiteral("FVLanguagePickerData"))
                           .value<QObject*>() == nullptr);
}

// From the keyboard: Return closes both About boxes (never Disconnect, which only a press of its
// own answers) and confirms the language picker, whose list the arrow keys move through once
// Shift+Tab has reached it; the focus is marked where it is.
TEST_F(AboutDialogsTest, TheKeyboardAnswersEachDialog)
{
    const auto answerWith = [this](ZAppDialog& dialog, const std::vector<int>& keys,
                                   QString* focusedFirst, QString* focusedLast) {
        return Run(dialog, [&](ZAppDialog* shown) {
            *focusedFirst = FocusedItemName(shown);
            for (std::size_t i = 0; i + 1 < keys.size(); ++i)
                PressKey(shown, keys[i],
                         keys[i] == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            *focusedLast = FocusedItemName(shown);
            ClosingWatch watch(shown);
            PressKey(shown, keys.back());
            if (!watch.HasClosed())
                emit shown->ForceClose(-1000);
        });
    };
    QString first;
    QString last;

    QmlDialogs::SpectrometerAboutDialog about(&engine, &window);
    EXPECT_EQ(answerWith(about, {Qt::Key_Return}, &first, &last), -1);
    EXPECT_EQ(first, QStringLiteral("closeButton"));

    QmlDialogs::SpectrometerAboutHWDialog hardware(&engine, &window, true);
    EXPECT_EQ(answerWith(hardware, {Qt::Key_Return}, &first, &last), -1);
    EXPECT_EQ(first, QStringLiteral("closeButton"));
    QmlDialogs::SpectrometerAboutHWDialog disconnecting(&engine, &window, true);
    EXPECT_EQ(answerWith(disconnecting, {Qt::Key_Tab, Qt::Key_Space}, &first, &last), -2);
    EXPECT_EQ(last, QStringLiteral("disconnectButton"));

    QmlDialogs::SpectrometerLanguagePicker picker(&engine, &window);
    const int english = picker.Data()->GetCurrentLanguageIndex();
    const int step = english + 1 < picker.Data()->GetNumberOfLanguages() ? Qt::Key_Down : Qt::Key_Up;
    EXPECT_EQ(answerWith(picker, {Qt::Key_Backtab, step, Qt::Key_Return}, &first, &last), 1);
    EXPECT_EQ(first, QStringLiteral("okButton"));
    EXPECT_EQ(last, QStringLiteral("languageBox"));
    EXPECT_EQ(picker.Data()->ChosenIndex(), step == Qt::Key_Down ? english + 1 : english - 1);

    QmlDialogs::SpectrometerLanguagePicker cancelled(&engine, &window);
    EXPECT_EQ(answerWith(cancelled, {Qt::Key_Escape}, &first, &last), -1);
    EXPECT_EQ(cancelled.Data()->ChosenIndex(), english);
}

// In a left-to-right language each name carries its direction; in a right-to-left one none does.
TEST_F(AboutDialogsTest, LanguageNamesAreMarkedWithTheirDirectionOnlyInALeftToRightLanguage)
{
    const struct {
        const char* language;
        bool marked;
    } cases[] = {{"enu", true}, {"arx", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        languages.Select(QString::fromLatin1(c.language));
        SpectrometerLanguagePickerData data;
        ASSERT_EQ(data.GetNumberOfLanguages(), 6);
        int arabic = 0;
        for (int i = 0; i < data.GetNumberOfLanguages(); ++i) {
            const QString name = data.GetLanguageString(i);
            const bool isArabic = name.contains(QString::fromUtf8("العربية"));
            arabic += isArabic ? 1 : 0;
            if (!c.marked)
                EXPECT_FALSE(name.startsWith(kRightToLeftEmbedding) ||
                             name.startsWith(kLeftToRightEmbedding))
                    << i;
            else
                EXPECT_TRUE(name.startsWith(isArabic ? kRightToLeftEmbedding
                                                     : kLeftToRightEmbedding))
                    << i;
        }
        EXPECT_EQ(arabic, 1);
        EXPECT_EQ(ZLocaleSettings::Instance().GetAbbreviationAt(data.GetCurrentLanguageIndex()),
                  QString::fromLatin1(c.language));
        for (int outside : {-1, data.GetNumberOfLanguages()})
            EXPECT_EQ(data.GetLanguageString(outside), QStringLiteral("Invalid Index"));
    }
}

// Every text a user sees comes from the string table: with the switch on, each names its id.
TEST_F(AboutDialogsTest, EveryVisibleTextIsAStringIdUnderTheSwitch)
{
    ZResourceManager::SetStringIdMode(true);
    languages.Select(QStringLiteral("enu"));
    std::vector<std::unique_ptr<ZAppDialog>> dialogs;
    dialogs.push_back(std::make_unique<QmlDialogs::SpectrometerAboutDialog>(&engine, &window));
    dialogs.push_back(
        std::make_unique<QmlDialogs::SpectrometerAboutHWDialog>(&engine, &window, true));
    dialogs.push_back(std::make_unique<QmlDialogs::SpectrometerLanguagePicker>(&engine, &window));
    ZResourceManager::SetStringIdMode(false);
    languages.Select(QStringLiteral("enu"));
    const QRegularExpression id(QStringLiteral("\\(STR_[A-Z0-9_]+\\)$"));
    for (const auto& dialog : dialogs) {
        QStringList texts;
        Run(*dialog, [&texts, &id](ZAppDialog* shown) {
            QQuickItem* languages = FindItem(shown, QStringLiteral("languageBox"));
            for (QQuickItem* item : shown->rootObject()->findChildren<QQuickItem*>()) {
                const QVariant text = item->property("text");
                // The language names are the languages' own.
                if (!item->isVisible() || !text.isValid() || text.toString().isEmpty() ||
                    (languages && (item == languages || languages->isAncestorOf(item))))
                    continue;
                texts.append(text.toString());
                EXPECT_TRUE(id.match(text.toString()).hasMatch()) << text.toString().toStdString();
            }
            PressEscape(shown);
        });
        EXPECT_GE(texts.size(), 3);
    }
}

// The picker opens tall enough for its note, however many lines the note takes, so that OK and
// Cancel lie whole inside it: in English and with the string ids shown, whose note wraps to its
// three lines.
TEST_F(AboutDialogsTest, ThePickersButtonsLieWholeInsideItsFrame)
{
    for (const bool ids : {false, true}) {
        SCOPED_TRACE(ids ? "string ids" : "English");
        ZResourceManager::SetStringIdMode(ids);
        languages.Select(QStringLiteral("enu"));
        QmlDialogs::SpectrometerLanguagePicker picker(&engine, &window);
        ZResourceManager::SetStringIdMode(false);
        languages.Select(QStringLiteral("enu"));
        QStringList outside;
        int noteLines = 0;
        Run(picker, [&](ZAppDialog* shown) {
            QQuickItem* frame = FindItem(shown, QStringLiteral("zAppDialog"));
            QQuickItem* box = FindItem(shown, QStringLiteral("languageBox"));
            ASSERT_NE(frame, nullptr);
            ASSERT_NE(box, nullptr);
            // The column that lays the box, the note and the buttons out, inside its margins.
            QQuickItem* column = box->parentItem();
            const QRectF inside =
                column->mapRectToItem(frame, QRectF(0, 0, column->width(), column->height()))
                    .intersected(QRectF(0, 0, frame->width(), frame->height()));
            for (const char* name : {"okButton", "cancelButton", "noteText", "languageBox"}) {
                QQuickItem* item = FindItem(shown, QString::fromLatin1(name));
                ASSERT_NE(item, nullptr) << name;
                const QRectF at = item->mapRectToItem(frame, QRectF(0, 0, item->width(),
                                                                    item->height()));
                if (!inside.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at))
                    outside << QStringLiteral("%1 %2..%3 in %4..%5")
                                   .arg(QLatin1String(name))
                                   .arg(at.top())
                                   .arg(at.bottom())
                                   .arg(inside.top())
                                   .arg(inside.bottom());
            }
            noteLines = FindItem(shown, QStringLiteral("noteText"))->property("lineCount").toInt();
            PressEscape(shown);
        });
        EXPECT_TRUE(outside.isEmpty()) << outside.join(QStringLiteral("; ")).toStdString();
        EXPECT_GE(noteLines, ids ? 3 : 1);
    }
}

} // namespace
