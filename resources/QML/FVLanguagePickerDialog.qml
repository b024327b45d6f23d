// The language picker: the available languages in a combo box, the current one preselected, and
// a note that the program must be restarted. OK hands the chosen entry to the picker's data
// object as the dialog closes.
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Layouts 1.1
import "."

ZAppOverLay {
    ZAppDialog {
        id: frame
        // OK answers Return.
        defaultButton: okButton
        color: "#0066b0"
        clip: true
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: FVPushButtonStyle {
            borderRadius: 32
            imageWidth: 18
            imageHeight: 18
        }
        readonly property bool mirrored: Qt.application.layoutDirection === Qt.RightToLeft
        property string noteText: ""
        property string okButtonText: ""
        property string cancelButtonText: ""
        property bool changeLanguage: false

        onVisibleChanged: {
            if (!visible)
                return
            languageModel.clear()
            var count = FVLanguagePickerData.GetNumberOfLanguages()
            for (var i = 0; i < count; ++i)
                languageModel.append({ "text": FVLanguagePickerData.GetLanguageString(i) })
            languageBox.currentIndex = FVLanguagePickerData.GetCurrentLanguageIndex()
            desiredWidth = 380
            // The note is measured at the width it gets inside the open frame: before the frame
            // has grown, the note itself still lies on one line.
            noteMeasure.width = desiredWidth - 2 * column.anchors.margins
            var height = noteMeasure.height + 25 + okButton.height + languageBox.height + 10 + 10
                    + 4 * column.spacing + 35
            desiredHeight = Math.ceil(height / 2) * 2
            startOpenAnimation()
        }

        onClose: languageBox.focus = false

        onDone: {
            if (changeLanguage)
                FVLanguagePickerData.ChooseLanguage(languageBox.currentIndex)
        }

        ListModel {
            id: languageModel
        }

        Text {
            id: noteMeasure
            visible: false
            text: frame.noteText
            font.pointSize: frame.bodyFontSize
            wrapMode: Text.WordWrap
            maximumLineCount: 3
        }

        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 35
            color: "#4385ba"

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 10

                ComboBox {
                    id: languageBox
                    objectName: "languageBox"
                    model: languageModel
                    textRole: "text"
                    Layout.fillWidth: true
                    style: FVComboBoxStyle {
                        fontSize: frame.bodyFontSize
                    }
                }
                Text {
                    id: note
                    objectName: "noteText"
                    text: frame.noteText
                    color: "white"
                    font.pointSize: frame.bodyFontSize
                    wrapMode: Text.WordWrap
                    maximumLineCount: 3
                    clip: true
                    Layout.fillWidth: true
                }
                RowLayout {
                    LayoutMirroring.enabled: frame.mirrored
                    LayoutMirroring.childrenInherit: true
                    Item { Layout.preferredWidth: 25 }
                    Item { Layout.fillWidth: true }
                    Button {
                        id: okButton
                        objectName: "okButton"
                        text: frame.okButtonText
                        Layout.maximumWidth: Math.max(okButton.implicitWidth,
                                                      cancelButton.implicitWidth)
                        style: FVPushButtonStyle {
                            borderColor: "white"
                            padding.left: 15
                            padding.right: 15
                            fontSize: frame.bodyFontSize
                        }
                        onClicked: {
                            languageBox.focus = false
                            frame.changeLanguage = true
                            frame.close(1)
                        }
                    }
                    Button {
                        id: cancelButton
                        objectName: "cancelButton"
                        text: frame.cancelButtonText
                        Layout.maximumWidth: Math.max(okButton.implicitWidth,
                                                      cancelButton.implicitWidth)
                        style: FVPushButtonStyle {
                            borderColor: "white"
                            padding.left: 15
                            padding.right: 15
                            fontSize: frame.bodyFontSize
                        }
                        onClicked: {
                            languageBox.focus = false
                            frame.close(-1)
                        }
                    }
                }
            }
        }
    }
}
