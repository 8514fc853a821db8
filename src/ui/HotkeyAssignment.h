#pragma once

#include <QString>
#include <QStringList>

class QPushButton;

namespace reprisa {

class ScriptEvent;
class UIFunc;

// The three global hotkeys: the modifiers held, the matching of every input
// against the hotkey buttons' texts and the command each one gives, and the
// assignment of a new key by clicking a hotkey button and pressing it. Lives
// in and is used on the GUI thread, as a member of the window.
class HotkeyAssignment {
public:
    explicit HotkeyAssignment(UIFunc& window);

    // The front of every accepted input; true swallows the event.
    bool front(const ScriptEvent& event);
    // Assigns or dispatches a key or hotkey mouse-button name; true when the
    // combination is one of the three hotkeys.
    bool check_hotkeys(const QString& name);
    // A hotkey button's click: waits for the key to assign, or cancels.
    void on_hotkey_clicked(QPushButton* button);
    // Ends an assignment and gives the button back the key it had.
    void end_setting();
    // Keeps the three hotkeys from the focused application where the system
    // allows; again whenever one changes.
    void keep_hotkeys();

    // A hotkey as stored: the old key while its button waits for a new one.
    QString hotkey_text(const QPushButton* button) const;
    // The label beside a hotkey button, as the window shows it.
    QString role_name(const QPushButton* button) const;
    // The modifier names held down, in the order pressed, at most three.
    const QStringList& held_modifiers() const { return keys_pool_; }
    // The button waiting for a key while one is being assigned.
    QPushButton* waiting_button() const { return hotkey_set_btn_; }

private:
    static QString prompt();

    UIFunc& window_;
    QStringList keys_pool_;
    // The button whose hotkey is being assigned, and what it showed before.
    QPushButton* hotkey_set_btn_ = nullptr;
    QString hotkey_old_text_;
    QStringList kept_hotkeys_;
    // Keys whose press completed a hotkey and whose release is still to come.
    QStringList swallowed_keys_;
};

} // namespace reprisa
