// The information and settings dialogs of the main tool bar: About, About Spectrometer and the
// language picker with its data object.
#pragma once

#include "widgets/app_dialog.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The languages the picker offers and the one chosen.
class SpectrometerLanguagePickerData : public QObject {
    Q_OBJECT

public:
    // Fills the names from the available languages and starts at the current one.
    explicit SpectrometerLanguagePickerData(QObject* parent = nullptr);

    Q_INVOKABLE int GetCurrentLanguageIndex() const { return m_chosenIndex; }
    Q_INVOKABLE int GetNumberOfLanguages() const { return m_languageNames.size(); }
    // "Invalid Index" outside the list.
    Q_INVOKABLE QString GetLanguageString(int index) const;
    Q_INVOKABLE void ChooseLanguage(int index) { m_chosenIndex = index; }

    int ChosenIndex() const { return m_chosenIndex; }

private:
    QStringList m_languageNames;
    int m_chosenIndex = -1;
};

namespace QmlDialogs {

// The program's name and version: 2 when its icon is clicked, -1 when closed.
class SpectrometerAboutDialog : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerAboutDialog(QQmlEngine* engine, QWidget* parent);
};

// The connected spectrometer's name, type, connection and firmware: -2 from Disconnect (shown
// only with showDisconnect), -1 when closed.
class SpectrometerAboutHWDialog : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerAboutHWDialog(QQmlEngine* engine, QWidget* parent, bool showDisconnect);
};

// 1 when confirmed, then the data object holds the chosen index; -1 otherwise.
class SpectrometerLanguagePicker : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerLanguagePicker(QQmlEngine* engine, QWidget* parent);
    // No binding may reach the data object once it is gone.
    ~SpectrometerLanguagePicker() override;

    SpectrometerLanguagePickerData* Data() const { return m_data; }

private:
    SpectrometerLanguagePickerData* m_data;
};

} // namespace QmlDialogs
