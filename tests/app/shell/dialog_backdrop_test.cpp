// The QML dialogs' dimming layer over the main window: an opaque window that dims a picture of
// the covered window, so that a desktop without a compositor (many X11 desktops, remote sessions)
// shows the window darkened under the dialog, never black.
#include "app/shell/dialogs/qml_message_dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/widgets/qml_dialog_driver.h"
#include "widgets/app_dialog.h"

#include <QCoreApplication>
#include <QImage>
#include <QMainWindow>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

using namespace ShellTest;

namespace {

class DialogBackdrop : public ShellFixture {
protected:
    ~DialogBackdrop() override
    {
        core.Shutdown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SpectrometerAppCore core;
    QQmlEngine engine;
};

TEST_F(DialogBackdrop, TheDialogDimsAPictureOfTheMainWindowNeverBlack)
{
    prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
    ASSERT_EQ(core.Start(), 0);
    QMainWindow* window = core.GetMainWindow();
    ASSERT_NE(window, nullptr);
    window->resize(1024, 768);
    QCoreApplication::processEvents();
    // What the window shows in its top left corner, before any dialog lies over it.
    const QImage before = window->grab().toImage();
    const QColor covered = before.pixelColor(4, before.height() / 2);
    ASSERT_GT(covered.lightness(), 60) << "a light place, which black could not pass for";

    QmlDialogs::SpectrometerWarningBox dialog(QStringLiteral("Low light"), &engine, window,
                                              false);
    ASSERT_TRUE(dialog.IsInitialized());
    // Opaque: a translucent window has no backdrop on a desktop that composes none.
    EXPECT_EQ(dialog.color().alpha(), 255);

    QSizeF pictureSize;
    QColor shown;
    std::unique_ptr<QObject> driver(TestSupport::WhenDialogOpen([&](ZAppDialog* open) {
        if (QQuickItem* picture = TestSupport::FindItem(open, QStringLiteral("zAppBackdrop")))
            pictureSize = picture->size();
        const QImage drawn = open->screen()->grabWindow(open->winId()).toImage();
        shown = drawn.pixelColor(4, drawn.height() / 2);
        TestSupport::PressEscape(open);
    }));
    dialog.exec();
    driver.release();

    // The picture lies over the whole window.
    EXPECT_EQ(pictureSize, QSizeF(window->size()));
    // Where no panel lies, the window's own colour darkened by the layer's dimming
    // (#BE000000: a quarter of each channel is left), opaque.
    EXPECT_EQ(shown.alpha(), 255);
    for (const auto& channel : {std::make_pair(covered.red(), shown.red()),
                                std::make_pair(covered.green(), shown.green()),
                                std::make_pair(covered.blue(), shown.blue())})
        EXPECT_NEAR(channel.second, channel.first * (255 - 0xBE) / 255.0, 4.0);
}

} // namespace
