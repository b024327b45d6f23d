// The documents the manager knows, as a list model for the document picker: thumbnails with
// names and dates, led by an entry that stands for creating a document. Also the manager's
// registry, in which the current document is found by name.
#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class ZAppDocument;
class ZAppDocumentManager;

class ZAppDocumentModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        SelectableRole,
        SelectedRole,
        DateRole,
        ImageRole,
        CurrentRole,
        RowRole,
    };

    // Reads the current document's name from the setting "CurrentDocument".
    explicit ZAppDocumentModel(ZAppDocumentManager* manager);
    ~ZAppDocumentModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Removes the rows with their documents and working folders.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Newest first below the leading row; both arguments are ignored.
    void sort(int column = 0, Qt::SortOrder order = Qt::AscendingOrder) override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes ownership of the document and adds it as the last row.
    void AppendDocument(ZAppDocument* document);
    ZAppDocument* DocumentAt(int row) const;
    ZAppDocument* CurrentDocument() const;
    QString CurrentDocumentName() const { return m_currentName; }
    // Also kept in the setting "CurrentDocument".
    void SetCurrentDocumentName(const QString& name);
    bool RenameDocument(int row, const QString& oldName, const QString& newName);
    void CopySelectedDocuments();
    int SelectedCount() const { return m_selection.size(); }
    QList<ZAppDocument*> SelectedDocuments() const;
    // The file URL of a document's thumbnail in its working folder.
    static QString ImageSource(const ZAppDocument* document);

signals:
    void CurrentDocumentDeleted();
    void DocumentSelectionChanged(int count);
    void DocumentCreated(const QString& imageSource, const QString& name,
                         const QDateTime& creationDate);

private:
    QList<ZAppDocument*> m_documents;
    QHash<QString, ZAppDocument*> m_byName;
    QSet<ZAppDocument*> m_selection;
    ZAppDocumentManager* m_manager;
    QString m_currentName;
};

// Copies a folder's files and folders into another; files already there are kept, links are
// not followed, failures are ignored.
void CopyFolder(const QString& source, const QString& target);
