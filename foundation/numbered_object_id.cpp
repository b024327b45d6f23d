// The process-wide name factory: created and released numbers per namespace.
#include "foundation/numbered_object_id.h"

#include <QDebug>
#include <QDomElement>
#include <QMap>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

struct Numbering {
    // Created numbers stay ascending while they come from Create and Restore; a loaded document
    // may hold them in any order.
    QMap<QString, QList<std::int32_t>> created;
    // Released numbers that can be restored, in the order of release.
    QMap<QString, QList<std::int32_t>> released;
};

Numbering& State()
{
    static Numbering numbering;
    return numbering;
}

QList<std::int32_t>& CreatedList(const QString& name)
{
    return State().created[name];
}

QList<std::int32_t>& ReleasedList(const QString& name)
{
    return State().released[name];
}

// The lists for reading: looking a namespace up leaves it as it was, so that a document opened
// and saved again holds the namespaces it held, and not one more for each that a page asked
// about.
const QList<std::int32_t>& Lookup(const QMap<QString, QList<std::int32_t>>& lists,
                                  const QString& name)
{
    static const QList<std::int32_t> none;
    const auto found = lists.constFind(name);
    return found == lists.cend() ? none : *found;
}

const QList<std::int32_t>& CreatedNumbersOf(const QString& name)
{
    return Lookup(State().created, name);
}

const QList<std::int32_t>& ReleasedNumbersOf(const QString& name)
{
    return Lookup(State().released, name);
}

// One sort and one pass: a damaged document may hold many numbers.
std::int32_t SmallestFreeNumber(const QList<std::int32_t>& used)
{
    std::vector<std::int32_t> sorted(used.begin(), used.end());
    std::sort(sorted.begin(), sorted.end());
    std::int32_t number = 1;
    for (const std::int32_t taken : sorted) {
        if (taken > number)
            break;
        if (taken == number)
            ++number;
    }
    return number;
}

} // namespace

const ZNumberedObjectID& ZNumberedObjectID::Null()
{
    static const ZNumberedObjectID null;
    return null;
}

ZNumberedObjectID ZNumberedObjectID::Create(const QString& name)
{
    const std::int32_t number = NextNumber(name);
    CreatedList(name).append(number);
    ReleasedList(name).removeOne(number);
    return ZNumberedObjectID(name, number);
}

std::int32_t ZNumberedObjectID::NextNumber(const QString& name)
{
    // Numbers loaded from a document need not be ascending, so the next one follows the highest,
    // not the last: a number in use is never handed out twice.
    const QList<std::int32_t>& created = CreatedNumbersOf(name);
    const std::int32_t highest = HighestNumber(name);
    if (highest == std::numeric_limits<std::int32_t>::max())
        return SmallestFreeNumber(created); // a damaged document used up the range
    return std::max(highest, 0) + 1;
}

ZNumberedObjectID
ZNumberedObjectID::CreatePassingOver(const QString& name,
                                     const std::function<bool(std::int32_t)>& held)
{
    for (;;) {
        const bool parked = IsReleasedNumber(name, NextNumber(name));
        const ZNumberedObjectID id = Create(name);
        if (parked || !held(id.Number()))
            return id;
    }
}

std::int32_t ZNumberedObjectID::HighestNumber(const QString& name)
{
    const QList<std::int32_t>& created = CreatedNumbersOf(name);
    if (created.isEmpty())
        return 0;
    return *std::max_element(created.begin(), created.end());
}

void ZNumberedObjectID::Release(bool keepRestorable) const
{
    if (keepRestorable && ReleasedNumbersOf(m_name).contains(m_number))
        return;
    if (!CreatedNumbersOf(m_name).contains(m_number)) {
        qDebug().noquote() << "In "
                           << "NameFactory"
                           << ", line " << 250 << ": ZNumberedObjectID was not created by Create()";
        return;
    }
    QList<std::int32_t>& created = CreatedList(m_name);
    QList<std::int32_t>& released = ReleasedList(m_name);
    const int index = created.indexOf(m_number);
    if (keepRestorable)
        released.append(m_number);
    else
        released.removeOne(m_number);
    created.removeAt(index);
}

void ZNumberedObjectID::Restore() const
{
    if (!ReleasedNumbersOf(m_name).contains(m_number))
        return;
    ReleasedList(m_name).removeOne(m_number);
    QList<std::int32_t>& created = CreatedList(m_name);
    const auto greater = std::find_if(created.begin(), created.end(),
                                      [this](std::int32_t n) { return n > m_number; });
    created.insert(greater, m_number);
}

bool ZNumberedObjectID::IsReleasedNumber(const QString& name, std::int32_t number)
{
    return ReleasedNumbersOf(name).contains(number);
}

void ZNumberedObjectID::ForgetNumber(const QString& name, std::int32_t number)
{
    if (CreatedNumbersOf(name).contains(number))
        CreatedList(name).removeOne(number);
}

bool ZNumberedObjectID::HasNamespace(const QString& name)
{
    return State().created.contains(name);
}

QList<std::int32_t> ZNumberedObjectID::CreatedNumbers(const QString& name)
{
    return CreatedNumbersOf(name);
}

QList<std::int32_t> ZNumberedObjectID::ReleasedNumbers(const QString& name)
{
    return ReleasedNumbersOf(name);
}

void ZNumberedObjectID::ClearNumbering()
{
    State().created.clear();
    State().released.clear();
}

void ZNumberedObjectID::SaveNumbering(QDomElement& element)
{
    QDomDocument document = element.ownerDocument();
    const QMap<QString, QList<std::int32_t>>& created = State().created;
    for (auto it = created.cbegin(); it != created.cend(); ++it) {
        QDomElement space = document.createElement(QStringLiteral("namespace"));
        space.setAttribute(QStringLiteral("name"), it.key());
        for (std::int32_t number : it.value()) {
            QDomElement id = document.createElement(QStringLiteral("nameID"));
            id.setAttribute(QStringLiteral("value"),
                            QString::number(static_cast<std::uint32_t>(number)));
            space.appendChild(id);
        }
        element.appendChild(space);
    }
}

void ZNumberedObjectID::LoadNumbering(const QDomElement& element)
{
    ClearNumbering();
    // The first child is read whatever its tag, as documents have always been read.
    for (QDomElement space = element.firstChildElement(); !space.isNull();
         space = space.nextSiblingElement(QStringLiteral("namespace"))) {
        QList<std::int32_t>& created = CreatedList(space.attribute(QStringLiteral("name")));
        for (QDomElement id = space.firstChildElement(); !id.isNull();
             id = id.nextSiblingElement(QStringLiteral("nameID"))) {
            created.append(
                static_cast<std::int32_t>(id.attribute(QStringLiteral("value")).toUInt()));
        }
    }
}
