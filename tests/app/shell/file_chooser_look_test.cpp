// The file choosers as the program's style sheet draws them: the column header of the file list
// is readable (dark text on a light band), not black on black, and so is the list of names the
// file name's completer offers while a name is typed.
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/wait.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

class FileChooserLook : public ShellFixture {
protected:
    ~FileChooserLook() override { core.Shutdown(); }
    // Light pixels outnumber dark ones along the rectangle's middle row.
    static bool LightBand(const QImage& image, const QRect& band)
    {
        int dark = 0;
        int light = 0;
        for (int x = band.left() + 2; x < band.right() - 2; ++x) {
            const QColor pixel = image.pixelColor(x, band.center().y());
            (pixel.alpha() < 128 || pixel.lightness() < 80 ? dark : light) += 1;
        }
        return light > dark;
    }
    SpectrometerAppCore core;
};

TEST_F(FileChooserLook, TheFileListsHeaderIsReadable)
{
    prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
    ASSERT_EQ(core.Start(), 0);
    QFileDialog chooser(core.GetMainWindow(), QStringLiteral("Save"), folder.Path());
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setViewMode(QFileDialog::Detail);
    chooser.resize(700, 450);
    chooser.show();
    QCoreApplication::processEvents();
    QTreeView* list = chooser.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    QHeaderView* header = list->header();
    const QImage image = chooser.grab().toImage();
    const QRect band(header->mapTo(&chooser, QPoint(0, 0)), header->size());
    EXPECT_TRUE(LightBand(image, band));
}

// The completer's list is a window of its own, outside the dialog; typed into the program's
// chooser, the names it offers stand on a light list, not on a black bar.
TEST_F(FileChooserLook, TheNamesOfferedWhileTypingAreReadable)
{
    prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
    ASSERT_EQ(core.Start(), 0);
    for (const char* name : {"other.lmx", "otherwise.lmx"}) {
        QFile file(folder.FilePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        const std::unique_ptr<QFileDialog> chooser =
            NewFileChooser(core.GetMainWindow(), QStringLiteral("Choose"), folder.Path(),
                           QStringLiteral("Lumetra Files (*.lmx)"), save);
        chooser->resize(700, 450);
        chooser->show();
        chooser->activateWindow();
        auto* edit = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->completer(), nullptr);
        QAbstractItemView* offered = edit->completer()->popup();
        // The names are offered to a user typing there: the chooser has the keyboard, and the
        // folder's files are listed (the list is read on a thread of its own; names typed before
        // it is read have nothing to be offered from, on a busy machine too).
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return chooser->isActiveWindow(); }));
        auto* list = chooser->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] { return list->model()->rowCount(list->rootIndex()) >= 2; }));
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
        for (const QChar c : QStringLiteral("ot")) {
            QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            return offered->isVisible() && offered->model()->rowCount() >= 2;
        }));
        const QImage image = offered->grab().toImage();
        EXPECT_TRUE(LightBand(image, QRect(QPoint(0, 0), offered->size())));
        chooser->reject();
    }
}

} // namespace
