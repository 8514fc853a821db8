// The window's hotkeys, its Launch handler and the file manager button.
// Placeholders until the interactive runner, the hotkeys and the dialog land.
#include "ui/UIFunc.h"

#include "Util/Log.h"

namespace reprisa {

bool UIFunc::hotkey_front(const ScriptEvent&) {
    return false;
}

bool UIFunc::check_hotkeys(const QString&) {
    return false;
}

void UIFunc::OnHotkeyButton(QPushButton* button) {
    hotkey_set_btn = button;
    update_state(SETTING_HOT_KEYS);
}

void UIFunc::OnBtrunButton() {
    spdlog::info("Script start");
    textlog->clear();
    update_state(RUNNING);
    // No interactive runner in this build yet: the run ends at once.
    tnumrd->setText("script not found, please record first!");
    handle_runscript_status(false);
}

void UIFunc::OnBtOpenScriptFilesButton() {}

void UIFunc::stop_runner_for_close() {}

} // namespace reprisa
