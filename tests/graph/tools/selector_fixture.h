// What the data selector tests share: a scene shown in a recording view (menus are recorded,
// never run), the graph's fake repository with a two-input bundle, a measurement "Force" in
// newtons bound to input 1 on request, the start-up texts and naming patterns, and events that
// go through the scene.
#pragma once

#include "foundation/label_utils.h"
#include "graph/tools/data_selector_item.h"
#include "graph/tools/text_item_widget.h"
#include "tests/graph/tools/named_source.h"
#include "tests/support/graph/fake_graph_services.h"
#include "tests/support/qt_print.h"
#include "tests/support/widgets/recording_view.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>

namespace SelectorTest {

class SelectorFixture : public ::testing::Test {
protected:
    SelectorFixture()
        : m_singleLine(GetSingleLineNameAndUnitPattern()),
          m_multiLine(GetMultiLineNameAndUnitPattern()), m_unitPart(GetUnitPartPattern())
    {
        SetSingleLineNameAndUnitPattern(QStringLiteral("%1 (%2)"));
        SetMultiLineNameAndUnitPattern(QStringLiteral("%1\n(%2)"));
        SetUnitPartPattern(QStringLiteral("(%1)"));
        ZDataSelectorGraphicsItem::NoDataText = QStringLiteral("!Choose!");
        ZDataSelectorGraphicsItem::DefaultCaptionText = QStringLiteral("!Choose!");
        ZDataSelectorGraphicsItem::EditPromptText = QStringLiteral("!Choose!");
        scene.setSceneRect(0, 0, 400, 200);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.resize(400, 200);
        services.AddMeasurement(&force);
        force.choices = {{0x0400, QStringLiteral("N")}, {0x0401, QStringLiteral("kN")}};
    }
    ~SelectorFixture() override
    {
        selector.reset();
        ZDataSelectorGraphicsItem::NoDataText.clear();
        ZDataSelectorGraphicsItem::DefaultCaptionText.clear();
        ZDataSelectorGraphicsItem::EditPromptText.clear();
        SetSingleLineNameAndUnitPattern(m_singleLine);
        SetMultiLineNameAndUnitPattern(m_multiLine);
        SetUnitPartPattern(m_unitPart);
    }

    // A selector in the scene at (20, 40), 200 x 24.
    ZDataSelectorGraphicsItem* MakeSelector(int queryFlags = 0)
    {
        selector = std::make_unique<ZDataSelectorGraphicsItem>(nullptr, queryFlags);
        scene.addItem(selector.get());
        selector->setPos(20, 40);
        selector->resize(200, 24);
        return selector.get();
    }

    // Input 1 of the bundle reads the source (null: an input without source).
    void BindInput(ZData::IDataSource* source, qint32 unit = 0x0400)
    {
        bundle.inputs[1].source = source;
        bundle.inputs[1].token = source ? source->GetDataToken() : ZDataToken();
        bundle.inputs[1].unit = unit;
    }

    // Records the item's requests and renames as texts: "change Force", "run Run 2",
    // "unit 1025", "add Force", "remove Force", "replace Pull for Force reversal",
    // "replace added Pull for Force", "convention 3", "name Pull", "unit name kN",
    // "set name Run 9".
    void RecordRequests()
    {
        using Selector = ZDataSelectorGraphicsItem;
        Selector* item = selector.get();
        QObject::connect(
            item, &Selector::UserRequestMeasurementChange, item,
            [this](IDataSelector*, ZDataToken& t) { requests << "change " + Name(t); });
        QObject::connect(item, &Selector::UserRequestRunChange, item,
                         [this](IDataSelector*, ZDataToken& t) {
                             QString set;
                             services.GetDataSetName(set, t);
                             requests << "run " + set;
                         });
        QObject::connect(
            item, &Selector::UserRequestUnitChange, item,
            [this](IDataSelector*, int unit) { requests << QString("unit %1").arg(unit); });
        QObject::connect(item, &Selector::UserRequestAddMeasurement, item,
                         [this](IDataSelector*, ZDataToken& t) { requests << "add " + Name(t); });
        QObject::connect(
            item, &Selector::UserRequestRemoveMeasurement, item,
            [this](IDataSelector*, ZDataToken& t) { requests << "remove " + Name(t); });
        QObject::connect(item, &Selector::ReplaceMeasurement, item,
                         [this](IDataSelector*, ZDataToken& t, ZDataToken& old, bool reversal) {
                             requests << "replace " + Name(t) + " for " + Name(old) +
                                             (reversal ? " reversal" : "");
                         });
        QObject::connect(item, &Selector::ReplaceAddedMeasurement, item,
                         [this](IDataSelector*, ZDataToken& t, ZDataToken& old, bool) {
                             requests << "replace added " + Name(t) + " for " + Name(old);
                         });
        QObject::connect(
            item, &Selector::NamingConventionChanged, item,
            [this](IDataSelector*, int c) { requests << QString("convention %1").arg(c); });
        QObject::connect(item, &Selector::DataMeasurementNameChanged, item,
                         [this](Selector*, QString& name, int) { requests << "name " + name; });
        QObject::connect(item, &Selector::DataMeasurementUnitNameChanged, item,
                         [this](Selector*, QString& unit) { requests << "unit name " + unit; });
        QObject::connect(item, &Selector::DataSetNameChanged, item,
                         [this](Selector*, QString& name) { requests << "set name " + name; });
    }
    // The long name of the token's source; "?" for an unknown one.
    QString Name(const ZDataToken& token) const
    {
        const ZData::IDataSource* source = services.FindLiveDataSource(token.EUID());
        return source ? source->GetLongName() : QStringLiteral("?");
    }

    void Hover(const QPointF& at)
    {
        QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverMove);
        event.setPos(at);
        event.setScenePos(selector->mapToScene(at));
        scene.sendEvent(selector.get(), &event);
    }
    void Leave()
    {
        QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverLeave);
        scene.sendEvent(selector.get(), &event);
    }
    void Press(const QPointF& at)
    {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
        event.setPos(at);
        event.setScenePos(selector->mapToScene(at));
        event.setButton(Qt::LeftButton);
        event.setButtons(Qt::LeftButton);
        scene.sendEvent(selector.get(), &event);
    }
    // Hovers over the point and presses there.
    void Click(const QPointF& at)
    {
        Hover(at);
        Press(at);
    }
    void Key(int key, const QString& text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        scene.sendEvent(selector->TextItem(), &event);
    }
    void Type(const QString& text)
    {
        for (const QChar c : text)
            Key(0, QString(c));
    }

    // Where a character boundary of the single-line caption lies, in item coordinates.
    double CaptionAdvance(const QString& prefix) const
    {
        const double margin = selector->TextItem()->document()->documentMargin();
        return margin + QFontMetricsF(selector->font()).horizontalAdvance(prefix);
    }
    // A point in the middle of the caption's height, x from the caption's start.
    QPointF AtCaption(double x) const { return QPointF(x, 12); }

    QGraphicsScene scene;
    TestSupport::RecordingView view{&scene};
    TestSupport::FakeGraphServices services;
    TestSupport::FakeGraphBundle bundle;
    NamedMeasurement force{QStringLiteral("Force")};
    std::unique_ptr<ZDataSelectorGraphicsItem> selector;
    QStringList requests;

private:
    QString m_singleLine;
    QString m_multiLine;
    QString m_unitPart;
};

} // namespace SelectorTest
