// The nodes of summary definitions and answers, their texts and their dump.
#include "data/repository/data_summary.h"

#include "data/repository/data_interfaces.h"
#include "data/repository/data_set.h"
#include "data/repository/video_links.h"
#include "hardware/kestrom/i_sensor.h"

namespace {

// Builds trees of typed nodes and reads them back as text. A definition node owns its children as
// raw pointers that enter through Adopt, so deleting or clearing a node frees the whole subtree. A
// summary node overrides AddEntry to create children of its own class, which lets GetSummaryEntry
// cast them back. Its getters check the node's type before handing out a pointer, and GetText and
// Dump read through those getters.
bool IsItemType(qint32 type)
{
    return type >= ZDataSummaryDefinition::kFirstItemType &&
           type <= ZDataSummaryDefinition::kLastItemType;
}

bool IsGroupType(qint32 type)
{
    return type >= 13 && type <= 23;
}

} // namespace

// The root type 1 fails the check too, so passing 1 gives 0; a root comes from the default
// constructor.
ZDataSummaryDefinition::ZDataSummaryDefinition(qint32 type) : m_type(IsItemType(type) ? type : 0) {}

ZDataSummaryDefinition::~ZDataSummaryDefinition()
{
    qDeleteAll(m_children);
}

// Keeps the node and its type, so it can be filled again; pointers to its former descendants
// dangle afterwards.
void ZDataSummaryDefinition::Clear()
{
    for (ZDataSummaryDefinition* child : m_children) {
        child->Clear();
        delete child;
    }
    m_children.clear();
}

ZDataSummaryDefinition* ZDataSummaryDefinition::AddEntry(qint32 type)
{
    if (!IsItemType(type))
        return nullptr;
    return Adopt(std::make_unique<ZDataSummaryDefinition>(type));
}

ZDataSummaryDefinition* ZDataSummaryDefinition::Adopt(std::unique_ptr<ZDataSummaryDefinition> child)
{
    // Append comes before release, so the child still has an owner if the list cannot grow.
    m_children.append(child.get());
    return child.release();
}

ZDataSummaryDefinition* ZDataSummaryDefinition::GetEntry(int index) const
{
    return index >= 0 && index < m_children.size() ? m_children.at(index) : nullptr;
}

// Answers ---------------------------------------------------------------------------------------

ZDataSummary::~ZDataSummary() = default;

ZDataSummaryDefinition* ZDataSummary::AddEntry(qint32 type)
{
    if (!IsItemType(type))
        return nullptr;
    return Adopt(std::make_unique<ZDataSummary>(type));
}

ZDataSummary* ZDataSummary::GetSummaryEntry(int index) const
{
    return dynamic_cast<ZDataSummary*>(GetEntry(index));
}

Kestrom::ISensor* ZDataSummary::GetSensor() const
{
    // The setters don't check the type: a sensor set on a type 6 node is kept but reads as null
    // here.
    return GetType() >= 2 && GetType() <= 5 ? m_sensor : nullptr;
}

ZData::IVideo* ZDataSummary::GetVideo() const
{
    return GetType() == 6 ? m_video : nullptr;
}

ZData::IDataSource* ZDataSummary::GetObject() const
{
    return GetType() == 11 ? m_source : nullptr;
}

ZDataSet* ZDataSummary::GetDataSet() const
{
    return GetType() == 12 ? m_dataSet : nullptr;
}

ZDataSummary::Group* ZDataSummary::GetGroup() const
{
    return IsGroupType(GetType()) ? m_group.get() : nullptr;
}

QString ZDataSummary::GetText(const ZDataSummary& node)
{
    switch (node.GetType()) {
    case 2:
        return node.GetSensor() ? node.GetSensor()->GetName() : QString();
    case 6:
        return node.GetVideo() ? node.GetVideo()->GetName() : QString();
    case 11:
        return node.GetObject() ? node.GetObject()->GetLongName() : QString();
    case 12:
        return node.GetDataSet() ? node.GetDataSet()->GetName() : QString();
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
        return node.GetGroup() ? node.GetGroup()->name : QString();
    default:
        // Video sensors do not exist here: type 5 has no name to show.
        return QString();
    }
}

// The starting node's own text is left out. A root holding a group "A" with a sensor "B" gives
// "A", then " B" on the next line; a child without text still gets its line.
QString ZDataSummary::Dump(const ZDataSummary& node, int depth)
{
    QString text;
    for (int i = 0; i < node.GetCount(); ++i) {
        const ZDataSummary* child = node.GetSummaryEntry(i);
        if (!child)
            continue;
        text += QString(depth, QLatin1Char(' ')) + GetText(*child) + QLatin1Char('\n');
        text += Dump(*child, depth + 1);
    }
    return text;
}
