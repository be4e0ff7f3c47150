// The OK and Cancel buttons of the program's small dialogs, in the window's language.
#pragma once

class QDialog;
class QDialogButtonBox;

namespace voltari::app {

class WindowTexts;

// A button box with "btnOk" (the default button, accepts) and "btnCancel" (rejects) of the
// window's texts, owned by `dialog`.
QDialogButtonBox* okCancelButtons(QDialog& dialog, const WindowTexts& texts);

}  // namespace voltari::app
