// The text field of the tool panels: reports Enter and Escape as signals, can restore its text
// on Escape, lets its owner claim keys and the undo/redo shortcuts, routes the window's
// clipboard actions to itself while it has the focus, and shows its own context menu through the
// workspace.
#pragma once

#include <QLineEdit>
#include <QVector>

#include <memory>

class QMenu;
class QSignalMapper;

class ZLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit ZLineEdit(QWidget* parent = nullptr);
    ZLineEdit(const QString& text, QWidget* parent = nullptr);
    ~ZLineEdit() override;

    void SetReportUndoRedo(bool report) { m_reportUndoRedo = report; }
    void SetRestoreOnEscape(bool restore) { m_restoreOnEscape = restore; }
    void AddSpecialKey(int key);
    void SetSpecialKeys(const QVector<int>& keys) { m_specialKeys = keys; }

    QMenu* ContextMenu() const { return m_contextMenu.get(); }
    QSignalMapper* CharacterMapper() const { return m_characterMapper.get(); }

signals:
    void EnterPressed();
    void EscapePressed();
    void specialKeyPressed(Qt::Key key);
    void invokedUndoRedo(bool undoInvoked);
    void AboutToShowContextMenu(QMenu* contextMenu);
    void copyAvailable(bool available);

public slots:
    // Inserts the UTF-16 character of the value's low 16 bits at the cursor.
    void SlotInsertUnicodeChar(int hexValue);
    void SlotSelectionChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SetUp();

    bool m_reportUndoRedo = false;
    bool m_restoreOnEscape = true;
    QString m_rememberedText;
    QVector<int> m_specialKeys;
    std::unique_ptr<QMenu> m_contextMenu;
    std::unique_ptr<QSignalMapper> m_characterMapper;
};
