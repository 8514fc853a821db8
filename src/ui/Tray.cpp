#include "ui/Tray.h"

#include "ui/Recording.h"
#include "ui/RunController.h"
#include "ui/UIFunc.h"
#include "ui/WindowSettings.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QSystemTrayIcon>

namespace reprisa {

Tray::Tray(UIFunc& window) : window_(window) {}

void Tray::setup() {
    QAction* close_to_tray = window_.ui.actionCloseToTray;
    close_to_tray->setChecked(window_.settings().config()->value("Config/CloseToTray", false).toBool());
    connect(close_to_tray, &QAction::toggled, this,
            [this](bool on) { window_.settings().config()->setValue("Config/CloseToTray", on); });
    tray_ = new QSystemTrayIcon(this);
    menu_ = new QMenu(&window_);
    const auto add = [this](const char* text, auto slot) {
        QAction* action = menu_->addAction(QCoreApplication::translate("UIView", text));
        action->setProperty("source", text);
        connect(action, &QAction::triggered, this, slot);
    };
    add("Launch/Pause", [this] { window_.run().launch_or_pause(); });
    add("Record/Pause", [this] { window_.recording().record_or_pause(); });
    add("Stop", [this] { window_.terminate(); });
    stop_ = menu_->actions().constLast();
    add("Show window", [this] { show_window(); });
    add("Quit", [this] {
        quitting_ = true;
        window_.close();
    });
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            show_window();
        }
    });
    update();
    // Where no tray runs the icon stays hidden; the window is all there is.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_->show();
    }
}

void Tray::show_window() {
    window_.showNormal();
    window_.raise();
    window_.activateWindow();
}

void Tray::retranslate() {
    if (menu_ == nullptr) {
        return;
    }
    for (QAction* action : menu_->actions()) {
        action->setText(QCoreApplication::translate("UIView", action->property("source").toByteArray()));
    }
}

bool Tray::takes_window() const {
    return window_.ui.actionCloseToTray->isChecked() && tray_ != nullptr && tray_->isVisible();
}

QIcon Tray::icon_for(State of) const {
    // The window's icon with a badge whose shape says the state even where its
    // colour cannot be told apart: a dot recording, a triangle playing, two
    // bars paused, and two bars in a ring for a paused recording. The badge
    // sits on a dark disc, so that it stands out from the icon's own red.
    QPixmap pixmap = window_.windowIcon().pixmap(32, 32);
    if (of != RECORDING && of != RUNNING && of != PAUSE_RUNNING && of != PAUSE_RECORDING) {
        return QIcon(pixmap);
    }
    const QColor red(235, 50, 50);
    const QColor green(60, 200, 80);
    const QColor amber(245, 180, 30);
    const QPointF centre(22.5, 22.5);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(30, 30, 30));
    painter.drawEllipse(centre, 9, 9);
    painter.setPen(Qt::NoPen);
    const auto bars = [&](QColor colour, qreal height) {
        painter.setBrush(colour);
        painter.drawRect(QRectF(centre.x() - 3.5, centre.y() - height / 2, 2.5, height));
        painter.drawRect(QRectF(centre.x() + 1, centre.y() - height / 2, 2.5, height));
    };
    switch (of) {
    case RECORDING:
        painter.setBrush(red);
        painter.drawEllipse(centre, 5.5, 5.5);
        break;
    case RUNNING: {
        const QPointF triangle[] = {centre + QPointF(-3.5, -5.5), centre + QPointF(5.5, 0),
                                    centre + QPointF(-3.5, 5.5)};
        painter.setBrush(green);
        painter.drawPolygon(triangle, 3);
        break;
    }
    case PAUSE_RUNNING:
        bars(amber, 10);
        break;
    case PAUSE_RECORDING:
        painter.setPen(QPen(red, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 6.5, 6.5);
        painter.setPen(Qt::NoPen);
        bars(red, 6);
        break;
    default:
        break;
    }
    return QIcon(pixmap);
}

void Tray::update() {
    if (tray_ == nullptr) {
        return;
    }
    const State state = window_.state();
    const State shown = state == SETTING_HOT_KEYS ? IDLE : state;
    if (shown != shown_) {
        shown_ = shown;
        tray_->setIcon(icon_for(shown));
    }
    tray_->setToolTip(tooltip());
    if (stop_ != nullptr) {
        stop_->setEnabled(shown != IDLE);
    }
}

QString Tray::tooltip() const {
    const QString script = window_.ui.choice_script->currentText();
    return QCoreApplication::translate("UIView", "Reprisa - %1\n%2")
        .arg(script.isEmpty() ? QCoreApplication::translate("UIView", "no script") : script, window_.ui.tnumrd->text());
}

} // namespace reprisa
