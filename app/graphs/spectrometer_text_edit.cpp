// The text notes' editor and its saved form.
#include "app/graphs/spectrometer_text_edit.h"

#include "graph/tools/text_item_widget.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

const QString TextEditElement = QStringLiteral("SpectrometerTextEdit");
const QString TextEditHtmlAttribute = QStringLiteral("HTML");

} // namespace

SpectrometerTextEdit::SpectrometerTextEdit(QGraphicsItem* parent)
    : ZTextEditGraphicsItem(parent, true)
{
}

QString SpectrometerTextEdit::Html() const
{
    // A text shown cut is saved as it came, whole.
    if (!HeldHtml().isNull())
        return HeldHtml();
    ZTextItemWidget* item = TextItem();
    return item ? item->toHtml() : QString();
}

void SpectrometerTextEdit::SaveContent(QDomNode& parent)
{
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(TextEditElement);
    element.setAttribute(TextEditHtmlAttribute, Html());
    parent.appendChild(element);
}

void SpectrometerTextEdit::LoadContent(const QDomNode& parent)
{
    const QDomElement element = parent.firstChildElement(TextEditElement);
    SetHtml(element.attribute(TextEditHtmlAttribute));
}
