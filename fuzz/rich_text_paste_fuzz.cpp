// Pastes into a scene text item: the bytes as one clipboard format (or all of them), inserted
// into an item that holds text already, then selected and copied out again, the formula too.
// Promise: the text held before the paste is still there, in front of whatever came in.
//
// Input: one byte choosing the format (0 MathML, 1 MathML Presentation, 2 HTML, 3 plain text,
// 4 all four at once), then the bytes.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "graph/tools/text_item_widget.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QMimeData>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void MakeApplication()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "lumetra_fuzz";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may go first at exit.
    new QApplication(argc, argv);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!QCoreApplication::instance())
        MakeApplication();
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    const int choice = input.Byte() % 5;
    const QByteArray bytes = input.Rest();

    QMimeData source;
    const QString formats[] = {QString::fromLatin1(ZTextItemWidget::MathMLFormat),
                               QString::fromLatin1(ZTextItemWidget::MathMLPresentationFormat)};
    if (choice == 0 || choice == 4)
        source.setData(formats[0], bytes);
    if (choice == 1 || choice == 4)
        source.setData(formats[1], bytes);
    if (choice == 2 || choice == 4)
        source.setHtml(QString::fromUtf8(bytes));
    if (choice == 3 || choice == 4)
        source.setText(QString::fromUtf8(bytes));

    QGraphicsScene scene;
    auto* item = new ZTextItemWidget(nullptr, false);
    scene.addItem(item);
    item->SetEditingEnabled(true);
    const QString held = QStringLiteral("held text ");
    item->setPlainText(held);
    QTextCursor end = item->textCursor();
    end.movePosition(QTextCursor::End);
    item->setTextCursor(end);
    if (item->CanInsertFromMimeData(&source) || choice < 2)
        item->InsertFromMimeData(&source);
    FUZZ_CHECK(item->toPlainText().startsWith(held));

    item->selectAll();
    std::unique_ptr<QMimeData> all(item->CreateMimeDataFromSelection());
    // The formula, when one came in, selected on its own from right to left.
    const int length = item->toPlainText().size();
    if (length > held.size()) {
        QTextCursor cursor = item->textCursor();
        cursor.setPosition(held.size() + 1);
        cursor.setPosition(held.size(), QTextCursor::KeepAnchor);
        item->setTextCursor(cursor);
        std::unique_ptr<QMimeData> formula(item->CreateMimeDataFromSelection());
        ZTextItemWidget again(nullptr, false);
        again.SetEditingEnabled(true);
        again.InsertFromMimeData(formula.get());
    }
    return 0;
}
