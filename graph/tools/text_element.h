// The lightweight text label of the graph tools: one string drawn in its rectangle with an
// alignment and an inner margin. Smart-tool boxes build one per text line.
#pragma once

#include <QColor>
#include <QGraphicsWidget>
#include <QString>
#include <QTextOption>

class ZTextElement : public QGraphicsWidget {
public:
    explicit ZTextElement(QGraphicsItem* parent = nullptr);
    ZTextElement(const QString& text, QGraphicsItem* parent = nullptr);
    ~ZTextElement() override;

    const QString& Text() const { return m_text; }
    // A leading minus before a native digit gets a right-to-left mark, so that the sign stays
    // with its number in languages that write their own digits.
    void SetText(const QString& text);

    bool IsFitFontToRect() const { return m_fitFontToRect; }
    // Fitting the font to the rectangle and the rectangle to the text exclude each other.
    void SetFitFontToRect(bool fit);
    bool IsAutoHeight() const { return m_autoHeight; }
    bool IsAutoWidth() const { return m_autoWidth; }

    // Where s lies when drawn in the element, grown by the margin on every side.
    QRectF TextRect(const QString& s) const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

    bool boxVisible = false;
    bool underline = false;
    double margin = 2.0;
    Qt::Alignment alignment = Qt::AlignCenter;
    QColor colour = Qt::black;

protected:
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;

private:
    bool m_fitFontToRect = false;
    bool m_autoHeight = true;
    bool m_autoWidth = true;
    QString m_text;
    QTextOption m_textOption;
};
