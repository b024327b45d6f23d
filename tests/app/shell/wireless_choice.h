// The way a user reaches a wireless spectrometer in the main window: "Sensor Not Found" (or
// "Communication lost") offers "Choose Wireless Interface", the choice lists the spectrometer
// once it is found, and Connect connects it. Driven on the program's own QML dialogs.
#pragma once

#include "app/pages/controller/spectrometer_controller.h"
#include "tests/support/wait.h"
#include "tests/support/widgets/qml_dialog_driver.h"
#include "widgets/app_dialog.h"

#include <QDeadlineTimer>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

namespace ShellTest {

// What the user met on the way from the connection warning to a connected spectrometer.
struct WirelessChoice {
    QString warningTitle;
    QString warningMessage;
    bool chosen = false;
    // The message of a failure reported after Connect; empty when none came.
    QString failure;
};

inline bool ChoiceLists(ZAppDialog* dialog, const QString& name)
{
    for (QObject* row : TestSupport::FindObjects(dialog, QStringLiteral("deviceName")))
        if (row->property("text").toString() == name)
            return true;
    return false;
}

// The warning's "Choose Wireless Interface", then the named spectrometer in the choice, as soon
// as it is listed (within patienceMs), and Connect; a failure reported afterwards is read and
// closed. Returns once the controller is connected or a failure was reported.
inline WirelessChoice ChooseWirelessSpectrometer(SpectrometerController& controller,
                                                 const QString& name, int patienceMs)
{
    using namespace TestSupport;
    WirelessChoice choice;
    std::unique_ptr<QObject> warning(WhenDialogOpen(
        [&](ZAppDialog* shown) {
            choice.warningTitle =
                FindItem(shown, QStringLiteral("title"))->property("text").toString();
            choice.warningMessage =
                FindItem(shown, QStringLiteral("messageText"))->property("text").toString();
            ClickItem(shown, FindItem(shown, QStringLiteral("chooseButton")));
        },
        [](ZAppDialog* shown) {
            return FindItem(shown, QStringLiteral("chooseButton")) != nullptr;
        }));
    QDeadlineTimer listingDeadline(patienceMs);
    bool connectPressed = false;
    std::unique_ptr<QObject> chooser(WhenDialogOpen(
        [&](ZAppDialog* shown) {
            choice.chosen = true;
            QQuickItem* row = nullptr;
            for (QObject* listed : FindObjects(shown, QStringLiteral("deviceName")))
                if (listed->property("text").toString() == name)
                    row = qobject_cast<QQuickItem*>(listed)->parentItem();
            if (!row) {
                ADD_FAILURE() << "the spectrometer was never listed";
                PressEscape(shown);
                return;
            }
            ClickItem(shown, row);
            connectPressed = true;
            ClickItem(shown, FindItem(shown, QStringLiteral("connectButton")));
        },
        [&](ZAppDialog* shown) {
            return ChoiceLists(shown, name) || listingDeadline.hasExpired();
        }));
    std::unique_ptr<QObject> failure(WhenDialogOpen(
        [&](ZAppDialog* shown) {
            choice.failure =
                FindItem(shown, QStringLiteral("messageText"))->property("text").toString();
            PressEscape(shown);
        },
        [&](ZAppDialog* shown) {
            return connectPressed && FindItem(shown, QStringLiteral("chooseButton")) == nullptr &&
                   FindItem(shown, QStringLiteral("deviceList")) == nullptr;
        }));
    const bool answered = WaitUntil(
        [&] { return controller.IsConnected() || !choice.failure.isEmpty(); }, 2 * patienceMs);
    EXPECT_TRUE(answered) << "neither connected nor refused";
    warning.release();
    chooser.release();
    // Still waiting when the connection held: stop it.
    if (choice.failure.isEmpty())
        failure.reset();
    else
        failure.release();
    return choice;
}

} // namespace ShellTest
