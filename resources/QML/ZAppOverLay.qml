// The dimming layer of a dialog: used as the scene's root, the host sizes it to the view, so it
// covers the whole parent widget; the dialog panel is its child. The host puts a picture of the
// covered window under the layer, which its colour dims.
import QtQuick 2.4

Rectangle {
    id: zAppOverLay
    objectName: "zAppOverLay"
    x: 0
    y: 0
    width: 1
    height: 1
    visible: true
    clip: true
    color: "#BE000000"

    // The host gives the scene's root the keyboard focus when the covered window is activated;
    // the panel is where the keys (Escape) are handled, so the focus goes on to it.
    onActiveFocusChanged: {
        if (!activeFocus)
            return
        for (var i = 0; i < children.length; ++i) {
            if (children[i].objectName === "zAppDialog") {
                // The panel gives it to its default button where it has one.
                if (typeof children[i].takeFocus === "function")
                    children[i].takeFocus()
                else
                    children[i].forceActiveFocus()
                return
            }
        }
    }
}
