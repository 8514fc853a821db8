#pragma once

#include "ui/WindowState.h"

#include <QIcon>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace reprisa {

class UIFunc;

// The tray icon: what the window is doing, its status as the tooltip, and the
// commands; closing or minimising to it when the setting asks. Lives in and is
// used on the GUI thread, as a member of the window.
class Tray : public QObject {
    Q_OBJECT
public:
    explicit Tray(UIFunc& window);

    // Makes the icon and its menu; where no tray runs the icon stays hidden.
    void setup();
    // Follows the window's state and status line.
    void update();
    // The menu's texts in the window's language.
    void retranslate();

    // Whether closing or minimising the window hides it in the tray.
    bool takes_window() const;
    // Set by the menu's Quit: the next close ends the program, tray or not.
    bool quitting() const { return quitting_; }
    void clear_quitting() { quitting_ = false; }

    QSystemTrayIcon* icon() const { return tray_; }
    QMenu* menu() const { return menu_; }
    // The icons of idle, recording, playing and paused.
    QIcon icon_for(State state) const;
    // "Reprisa - " and the selected script, then the whole status line.
    QString tooltip() const;

private:
    void show_window();

    UIFunc& window_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* stop_ = nullptr;
    State shown_ = State(-1);
    bool quitting_ = false;
};

} // namespace reprisa
