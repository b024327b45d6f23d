// A QML dialog on a display where no OpenGL context can be made: the offscreen platform with
// nothing else set, in a process of its own. The dialog opens and answers, drawn by Qt Quick's
// software renderer, instead of Qt Quick ending the program.
#include "app/shell/dialogs/qml_message_dialogs.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/widgets/qml_dialog_driver.h"
#include "widgets/app_dialog.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <memory>

using namespace ShellTest;

namespace {

const char kChildMark[] = "LUMETRA_DIALOG_WITHOUT_OPENGL";

class DialogsWithoutOpenGl : public ShellFixture {};

TEST_F(DialogsWithoutOpenGl, AWarningOpensAndAnswersWithTheSoftwareRenderer)
{
    if (qEnvironmentVariableIsSet(kChildMark)) {
        // The child: the platform's own choice of renderer, then a warning answered by OK.
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QUICK_BACKEND"));
        QMainWindow window;
        window.setGeometry(0, 0, 1024, 700);
        window.show();
        QQmlEngine engine;
        QmlDialogs::SpectrometerWarningBox dialog(QStringLiteral("Low light"), &engine, &window,
                                                  false);
        ASSERT_TRUE(dialog.IsInitialized());
        std::unique_ptr<QObject> driver(TestSupport::WhenDialogOpen([](ZAppDialog* shown) {
            QQuickItem* ok = TestSupport::FindItem(shown, QStringLiteral("okButton"));
            ASSERT_NE(ok, nullptr);
            TestSupport::ClickItem(shown, ok);
        }));
        EXPECT_EQ(dialog.exec(), 1);
        driver.release();
        EXPECT_TRUE(ZAppDialog::ChooseSceneGraphBackend());
        EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LUMETRA_TEST_DEFAULT_QUICK_BACKEND"), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(kChildMark), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DialogsWithoutOpenGl.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
