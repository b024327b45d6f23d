// Stand-in for the journal of snapshots until the widget layer has its own: always empty, so a
// document saves an empty "SnapshotManager" element and loading one changes nothing.
#pragma once

class QDomElement;

class ZSnapshotManager {
public:
    static ZSnapshotManager* Instance();

    void Save(QDomElement& element) const;
    void Load(const QDomElement& element);
    void Clear() {}
    int Count() const { return 0; }

private:
    ZSnapshotManager() = default;
};
