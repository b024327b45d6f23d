// Ids of the objects users see with a number in their names (runs, light sources, solutions,
// settings sets): a number inside a namespace, handed out and remembered by the process-wide
// name factory, which the document saves so that numbering continues where it stopped.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

class QDomElement;

class ZNumberedObjectID {
public:
    // {0, "None"}: no object.
    ZNumberedObjectID() = default;
    explicit ZNumberedObjectID(std::int32_t number) : m_number(number) {}
    // Exactly this pair; nothing is registered with the name factory.
    ZNumberedObjectID(const QString& name, std::int32_t number) : m_number(number), m_name(name) {}

    static const ZNumberedObjectID& Null();

    std::int32_t Number() const { return m_number; }
    QString Name() const { return m_name; }

    bool operator==(const ZNumberedObjectID& other) const
    {
        return m_number == other.m_number && m_name == other.m_name;
    }
    bool operator!=(const ZNumberedObjectID& other) const { return !(*this == other); }

    // The name factory. A namespace's lists come into being, empty, when first changed (a number
    // created or released); looking a namespace up creates nothing.

    // Hands out the next number of the namespace and records it as created.
    static ZNumberedObjectID Create(const QString& name);
    // Hands out the next number that held() does not claim, recording each passed over as
    // created (a damaged document's numbering may have lost numbers still in use); a parked
    // number, released to come back, is handed out as always. Each pass records one more
    // number, so the numbers held() claims bound the passes.
    static ZNumberedObjectID CreatePassingOver(const QString& name,
                                               const std::function<bool(std::int32_t)>& held);
    // One above the highest number in use in the namespace (1 when none); reserves nothing.
    static std::int32_t NextNumber(const QString& name);
    static std::int32_t NextNumberFor(const ZNumberedObjectID& id) { return NextNumber(id.m_name); }
    // The highest number in use; 0 when none.
    static std::int32_t HighestNumber(const QString& name);

    // Takes the number out of use; with keepRestorable it can come back through Restore.
    void Release(bool keepRestorable) const;
    // Puts a restorable released number back among the created ones, in order.
    void Restore() const;
    bool IsReleased() const { return IsReleasedNumber(m_name, m_number); }
    static bool IsReleasedNumber(const QString& name, std::int32_t number);
    // Drops the number from the created list without releasing it.
    static void ForgetNumber(const QString& name, std::int32_t number);
    static bool HasNamespace(const QString& name);
    // The numbers created and not released count as the existing objects of the namespace.
    static QList<std::int32_t> CreatedNumbers(const QString& name);
    static QList<std::int32_t> ReleasedNumbers(const QString& name);
    static void ClearNumbering();

    // One "namespace" element per namespace holding one "nameID" per created number; released
    // numbers are not saved.
    static void SaveNumbering(QDomElement& element);
    static void LoadNumbering(const QDomElement& element);

private:
    std::int32_t m_number = 0;
    QString m_name = QStringLiteral("None");
};
