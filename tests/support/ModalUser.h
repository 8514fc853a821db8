#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace reprisa::test {

// Answers the modal boxes the dialog opens, as a user would: types into the
// input box, picks a file in the picker, and notes every message box.
class ModalUser {
public:
    ModalUser() {
        QObject::connect(&timer, &QTimer::timeout, [this] { answer(); });
        timer.start(5);
    }

    QString typed; // the input box's answer
    bool cancel_input = false;
    QString pick;         // the picker's answer; empty cancels
    QStringList messages; // "title: text" of each message box
    // Any other modal window (a dialog of our own), once per tick it is up.
    std::function<void(QWidget*)> other;

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << box->windowTitle() + ": " + box->text();
            box->accept();
        } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            if (cancel_input) {
                input->reject();
            } else {
                input->setTextValue(typed);
                input->accept();
            }
        } else if (auto* picker = qobject_cast<QFileDialog*>(modal)) {
            if (pick.isEmpty()) {
                picker->reject();
            } else {
                picker->selectFile(pick);
                static_cast<QDialog*>(picker)->accept(); // QFileDialog hides accept()
            }
        } else if (modal != nullptr && other) {
            other(modal);
        }
    }

    QTimer timer;
};

} // namespace reprisa::test
