// The journal dialog: the snapshots side by side in a list that shows one at a time, arrows to
// move between them, and a bar of save, print, copy, delete and export buttons.
import QtQuick 2.5
import QtQuick.Controls 1.3
import QtQuick.Layouts 1.1
import "."
import com.Farvole.SnapshotData 1.0

ZAppOverLay {
    id: overlay

    SnapshotData {
        id: snapshotData
    }

    ZAppDialog {
        id: frame
        // The journal is looked at, not answered: Return closes it, as it does the About boxes,
        // and the focus starts where the user sees it.
        defaultButton: closeButtonItem
        color: "#0066b0"
        clip: true
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: FVPushButtonStyle {
            borderRadius: 32
            imageWidth: 18
            imageHeight: 18
        }

        property string saveSnapshotTooltip: ""
        property string printSnapshotTooltip: ""
        property string copySnapshotTooltip: ""
        property string deleteSnapshotTooltip: ""
        property string exportSnapshotTooltip: ""
        property string previousSnapshotTooltip: ""
        property string nextSnapshotTooltip: ""
        property string emptyJournal: ""
        readonly property bool onIos: Qt.platform.os === "ios"
        readonly property bool mirrored: Qt.application.layoutDirection === Qt.RightToLeft

        signal updateSnapshotCount()

        function updateArrows() {
            var count = snapshotModel.count
            previousButton.enabled = count > 1 && list.currentIndex > 0
            nextButton.enabled = count > 1 && list.currentIndex < count - 1
        }

        function showEmptyJournal() {
            var buttons = [previousButton, nextButton, saveButton, printButton, copyButton,
                           shareButton, deleteButton, exportButton]
            for (var i = 0; i < buttons.length; ++i)
                buttons[i].enabled = false
            emptyText.visible = true
            emptySlide.from = -emptyText.height
            emptySlide.start()
        }

        function barHeight() {
            return barRow.implicitHeight + 10 + (Qt.platform.os === "osx" ? 20 : 0)
        }

        onVisibleChanged: {
            if (!visible)
                return
            confirmDeletePrompt.visible = false
            snapshotModel.clear()
            var count = snapshotData.GetSnapshotCount()
            for (var i = 0; i < count; ++i)
                snapshotModel.append({ imageSource: snapshotData.GetSnapshot(i),
                                       imageWidth: 800, imageHeight: 600 })
            desiredWidth = 800 + previousButton.implicitWidth + nextButton.implicitWidth
                    + 2 * imageRow.spacing + 10 + 10
            desiredHeight = 600 + desiredHeight + 35 + 5 + 5 + barHeight()
            startOpenAnimation()
        }

        onOpenAnimationStopped: {
            if (snapshotModel.count === 0) {
                showEmptyJournal()
                return
            }
            list.positionViewAtEnd()
            list.currentIndex = snapshotModel.count - 1
            updateArrows()
        }

        Rectangle {
            id: body
            anchors.fill: parent
            anchors.topMargin: 35
            color: "#bbbbbb"

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.topMargin: 5
                spacing: 5

                RowLayout {
                    id: imageRow
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 4
                    LayoutMirroring.enabled: frame.mirrored
                    LayoutMirroring.childrenInherit: true

                    Button {
                        id: previousButton
                        objectName: "previousButton"
                        iconSource: "/Resources/Images/AppJournalPreviousSnap.ico"
                        tooltip: frame.previousSnapshotTooltip
                        enabled: false
                        style: FVPushButtonStyle {
                            autoRaise: true
                            backgroundColor: "#4385ba"
                        }
                        onClicked: list.decrementCurrentIndex()
                    }

                    ListView {
                        id: list
                        objectName: "snapshotList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        orientation: ListView.Horizontal
                        spacing: 25
                        snapMode: ListView.SnapOneItem
                        highlightRangeMode: ListView.StrictlyEnforceRange
                        highlightMoveDuration: 400
                        clip: true
                        model: ListModel {
                            id: snapshotModel
                        }
                        // A snapshot is shown whole in the room the window leaves the list:
                        // at its own 800x600 where there is room, smaller in a small window.
                        delegate: Item {
                            id: entry
                            width: list.width
                            height: list.height
                            // Asked as the entry comes into view: a picture that cannot be
                            // shown is named in words instead of being read.
                            readonly property string note: snapshotData.GetSnapshotNote(index)

                            Image {
                                objectName: "snapshotImage"
                                anchors.fill: parent
                                visible: entry.note === ""
                                source: entry.note === "" ? imageSource : ""
                                fillMode: Image.PreserveAspectFit
                                // A snapshot file name can be used again by a later journal.
                                cache: false
                                sourceSize.width: imageWidth
                                sourceSize.height: imageHeight
                            }
                            Text {
                                objectName: "snapshotNote"
                                anchors.fill: parent
                                visible: entry.note !== ""
                                text: entry.note
                                color: "#0066b0"
                                font.pointSize: 14
                                wrapMode: Text.WordWrap
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                        onCurrentIndexChanged: frame.updateArrows()
                    }

                    Button {
                        id: nextButton
                        objectName: "nextButton"
                        iconSource: "/Resources/Images/AppJournalNextSnap.ico"
                        tooltip: frame.nextSnapshotTooltip
                        enabled: false
                        style: FVPushButtonStyle {
                            autoRaise: true
                            backgroundColor: "#4385ba"
                        }
                        onClicked: list.incrementCurrentIndex()
                    }
                }

                Rectangle {
                    id: buttonBar
                    objectName: "buttonBar"
                    color: "#0066b0"
                    Layout.fillWidth: true
                    Layout.preferredHeight: frame.barHeight()
                    Layout.maximumHeight: frame.barHeight()

                    RowLayout {
                        id: barRow
                        anchors.fill: parent
                        anchors.leftMargin: 25
                        anchors.rightMargin: 25
                        anchors.topMargin: 5
                        anchors.bottomMargin: 5
                        spacing: 4
                        LayoutMirroring.enabled: frame.mirrored
                        LayoutMirroring.childrenInherit: true

                        Button {
                            id: saveButton
                            objectName: "saveButton"
                            visible: !frame.onIos
                            iconSource: "qrc:/Resources/Images/AppJournalSave.ico"
                            tooltip: frame.saveSnapshotTooltip
                            style: FVPushButtonStyle { autoRaise: true }
                            onClicked: snapshotData.SaveSnapshot(list.currentIndex)
                        }
                        Item { Layout.fillWidth: true }
                        Button {
                            id: printButton
                            objectName: "printButton"
                            visible: !frame.onIos
                            iconSource: "qrc:/Resources/Images/AppJournalPrint.ico"
                            tooltip: frame.printSnapshotTooltip
                            style: FVPushButtonStyle { autoRaise: true }
                            onClicked: snapshotData.PrintSnapshot(list.currentIndex)
                        }
                        Item { Layout.fillWidth: true }
                        Button {
                            id: copyButton
                            objectName: "copyButton"
                            visible: !frame.onIos
                            iconSource: "qrc:/Resources/Images/AppJournalCopy.ico"
                            tooltip: frame.copySnapshotTooltip
                            style: FVPushButtonStyle { autoRaise: true }
                            onClicked: snapshotData.CopySnapshotToClipboard(list.currentIndex)
                        }
                        Item { Layout.fillWidth: true; visible: frame.onIos }
                        Button {
                            id: shareButton
                            objectName: "shareButton"
                            visible: frame.onIos
                            iconSource: "qrc:/Resources/Images/AppShare.ico"
                            style: FVPushButtonStyle { autoRaise: true }
                            onClicked: snapshotData.ShareSnapshot(list.currentIndex,
                                           shareButton.mapToItem(overlay, 0, 0, shareButton.width,
                                                                 shareButton.height))
                        }
                        Item { Layout.fillWidth: true }
                        Button {
                            id: deleteButton
                            objectName: "deleteButton"
                            iconSource: "qrc:/Resources/Images/AppJournalDelete.ico"
                            tooltip: frame.deleteSnapshotTooltip
                            style: FVPushButtonStyle { autoRaise: true }
                            onClicked: {
                                var left = frame.onIos
                                        ? deleteButton.width - confirmDeletePrompt.menuWidth
                                        : deleteButton.width / 2 - confirmDeletePrompt.menuWidth / 2
                                var point = deleteButton.mapToItem(body, left,
                                                                   -confirmDeletePrompt.menuHeight)
                                confirmDeletePrompt.attachPoint = Qt.point(point.x, point.y)
                                confirmDeletePrompt.visible = true
                            }
                        }
                        Item { Layout.fillWidth: true; visible: !frame.onIos }
                        Rectangle {
                            visible: !frame.onIos
                            color: "white"
                            Layout.preferredWidth: 2
                            Layout.fillHeight: true
                        }
                        Item { Layout.fillWidth: true; visible: !frame.onIos }
                        Button {
                            id: exportButton
                            objectName: "exportButton"
                            visible: !frame.onIos
                            iconSource: "qrc:/Resources/Images/AppShare.ico"
                            tooltip: frame.exportSnapshotTooltip
                            style: FVPushButtonStyle { autoRaise: true }
                            onClicked: snapshotData.ExportJournalToHtml()
                        }
                    }
                }
            }

            Text {
                id: emptyText
                objectName: "emptyJournalText"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 5
                visible: false
                text: frame.emptyJournal
                color: "#0066b0"
                font.pointSize: 14
            }

            NumberAnimation {
                id: emptySlide
                target: emptyText
                property: "y"
                to: 5
                duration: 450
            }

            ZAppConfirmationPopupPrompt {
                id: confirmDeletePrompt
                objectName: "confirmDeletePrompt"
                visible: false
                onCanceled: visible = false
                onConfirmed: {
                    var index = list.currentIndex
                    snapshotModel.remove(index)
                    snapshotData.DeleteSnapshot(index)
                    if (snapshotModel.count === 0)
                        frame.showEmptyJournal()
                    else
                        frame.updateArrows()
                    frame.updateSnapshotCount()
                    visible = false
                }
            }
        }
    }
}
