// The journal's picture of a scene: an entry being typed into shows its text, not its caret, and
// goes on being typed into afterwards; both a plain text item and the program's line editor (the
// coordinates box's entry line, a table cell's editor), which paints its own caret.
#include "app/shell/toolbars/scene_picture.h"
#include "graph/tools/text_item_widget.h"
#include "tests/support/wait.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class ScenePicture : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        m_scene.setSceneRect(0, 0, 240, 80);
        if (GetParam()) {
            auto* line = new ZTextItemWidget(nullptr, false);
            line->SetEditable(true);
            line->setPlainText(QStringLiteral("656.3 "));
            m_entry = line;
        } else {
            m_entry = new QGraphicsTextItem(QStringLiteral("656.3 "));
            m_entry->setTextInteractionFlags(Qt::TextEditorInteraction);
        }
        m_entry->setDefaultTextColor(Qt::black);
        QFont font = m_entry->font();
        font.setPixelSize(30);
        m_entry->setFont(font);
        m_scene.addItem(m_entry);
        if (auto* line = dynamic_cast<ZTextItemWidget*>(m_entry))
            line->setGeometry(QRectF(10, 10, 200, 50));
        else
            m_entry->setPos(10, 10);
        // A scene takes focus only while it is active, as in its shown window.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&m_scene, &activate);
        m_entry->setFocus();
        QTextCursor end(m_entry->document());
        end.movePosition(QTextCursor::End);
        m_entry->setTextCursor(end);
    }

    // Dark pixels in the column of the caret, after the text's trailing blank.
    int DarkPixelsAtTheCaret(const QImage& picture) const
    {
        const QTextBlock block = m_entry->document()->lastBlock();
        const QTextLine line = block.layout()->lineAt(0);
        const double margin = m_entry->document()->documentMargin();
        const int x = int(std::lround(m_entry->pos().x() + margin +
                                      line.cursorToX(block.length() - 1)));
        const int top = int(m_entry->pos().y() + margin + line.y());
        int dark = 0;
        for (int column = x - 1; column <= x + 1; ++column)
            for (int row = top; row < top + int(line.height()); ++row)
                dark += qGray(picture.pixel(column, row)) < 128;
        return dark;
    }

    QImage Picture(bool withoutCaret)
    {
        QImage picture(240, 80, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        if (withoutCaret)
            RenderSceneWithoutCaret(m_scene, painter);
        else
            m_scene.render(&painter);
        return picture;
    }

    QGraphicsScene m_scene;
    QGraphicsTextItem* m_entry = nullptr;
};

TEST_P(ScenePicture, AnEntryBeingTypedIntoShowsItsTextWithoutItsCaret)
{
    ASSERT_TRUE(m_entry->hasFocus());
    // The scene's own painting shows the caret where the test looks for it, once it blinks on.
    const auto caretShown = [&] { return DarkPixelsAtTheCaret(Picture(false)) > 10; };
    ASSERT_TRUE(TestSupport::WaitUntil(caretShown, 5000));

    const QImage picture = Picture(true);
    EXPECT_EQ(DarkPixelsAtTheCaret(picture), 0);
    // The text is there.
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            dark += qGray(picture.pixel(x, y)) < 128;
    EXPECT_GT(dark, 100);

    // The entry keeps the focus and the typing goes on where it was.
    EXPECT_TRUE(m_entry->hasFocus());
    EXPECT_EQ(m_entry->textInteractionFlags(), Qt::TextEditorInteraction);
    EXPECT_TRUE(TestSupport::WaitUntil(caretShown, 5000));
}

INSTANTIATE_TEST_SUITE_P(Entries, ScenePicture, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "LineEditor" : "TextItem");
                         });

} // namespace
