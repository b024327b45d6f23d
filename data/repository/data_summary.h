// The tree of what there is to pick from: callers describe the shape they want as a tree of
// item types, and the repository answers with a tree of the same shape whose nodes carry the
// sensors, sources, data sets and groups it found.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

class ZDataSet;

namespace Kestrom {
class ISensor;
}

namespace ZData {
class IDataSource;
class IVideo;
} // namespace ZData

class ZDataSummaryDefinition {
public:
    static constexpr qint32 kRoot = 1;
    static constexpr qint32 kFirstItemType = 2;
    static constexpr qint32 kLastItemType = 23;

    // A root.
    ZDataSummaryDefinition() : m_type(kRoot) {}
    // A node of that item type; a type outside 2..23 gives 0, a node that produces nothing.
    explicit ZDataSummaryDefinition(qint32 type);
    virtual ~ZDataSummaryDefinition();
    ZDataSummaryDefinition(const ZDataSummaryDefinition&) = delete;
    ZDataSummaryDefinition& operator=(const ZDataSummaryDefinition&) = delete;

    qint32 GetType() const { return m_type; }
    int GetCount() const { return int(m_children.size()); }

    virtual void Clear();
    // The new child; null, nothing added, unless 2 <= type <= 23.
    virtual ZDataSummaryDefinition* AddEntry(qint32 type);
    // Null past the end.
    virtual ZDataSummaryDefinition* GetEntry(int index) const;

protected:
    // Appends a child made by the node's own class.
    ZDataSummaryDefinition* Adopt(std::unique_ptr<ZDataSummaryDefinition> child);

private:
    qint32 m_type;
    QList<ZDataSummaryDefinition*> m_children;
};

// A node of a query's answer.
class ZDataSummary : public ZDataSummaryDefinition {
public:
    // The record of a group node: its heading, and for the hidden-sources group the node under
    // which it was made.
    struct Group {
        QString name;
        ZDataSummary* parent = nullptr;
    };

    ZDataSummary() = default;
    explicit ZDataSummary(qint32 type) : ZDataSummaryDefinition(type) {}
    ~ZDataSummary() override;

    ZDataSummaryDefinition* AddEntry(qint32 type) override;
    // Children that are answers; null for any other child and past the end.
    ZDataSummary* GetSummaryEntry(int index) const;

    // The objects, each when the node's type carries one, else null.
    Kestrom::ISensor* GetSensor() const;
    ZData::IVideo* GetVideo() const;
    ZData::IDataSource* GetObject() const;
    ZDataSet* GetDataSet() const;
    Group* GetGroup() const;

    void SetSensor(Kestrom::ISensor* sensor) { m_sensor = sensor; }
    void SetVideo(ZData::IVideo* video) { m_video = video; }
    void SetObject(ZData::IDataSource* source) { m_source = source; }
    void SetDataSet(ZDataSet* set) { m_dataSet = set; }
    // Owned by the node.
    void SetGroup(std::unique_ptr<Group> group) { m_group = std::move(group); }

    // The node's display text: a sensor's, a video's, a source's long or a data set's name, a
    // group's heading; empty for every other node.
    static QString GetText(const ZDataSummary& node);
    // For each child in order: depth spaces, its text, a line feed, then its own dump one deeper.
    static QString Dump(const ZDataSummary& node, int depth = 0);

private:
    Kestrom::ISensor* m_sensor = nullptr;
    ZData::IVideo* m_video = nullptr;
    ZData::IDataSource* m_source = nullptr;
    ZDataSet* m_dataSet = nullptr;
    std::unique_ptr<Group> m_group;
};
