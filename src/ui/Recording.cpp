#include "ui/Recording.h"

#include "Event/ScriptEvent.h"
#include "Recorder/RecordScript.h"
#include "Recorder/Recorder.h"
#include "Util/AtomicFile.h"
#include "Util/Log.h"
#include "script/FractionText.h"
#include "ui/RunController.h"
#include "ui/UIFunc.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointF>

#include <optional>

namespace reprisa {
namespace {

// A recorded mouse position in screen pixels: fractions (numbers or fraction
// texts) of the primary screen, or pixels where several monitors are recorded.
std::optional<QPointF> recorded_pixels(const Json& action) {
    if (!action.is_array() || action.size() != 2) {
        return std::nullopt;
    }
    double xy[2];
    for (int i = 0; i < 2; ++i) {
        const Json& value = action[static_cast<std::size_t>(i)];
        const int side = i == 0 ? ScreenWidth : ScreenHeight;
        if (value.is_number()) {
            xy[i] = flag_multiplemonitor ? value.get<double>() : value.get<double>() * side;
        } else if (const auto fraction =
                       value.is_string() ? parse_fraction_text(value.get<std::string>()) : std::optional<double>()) {
            xy[i] = *fraction * side;
        } else {
            return std::nullopt;
        }
    }
    return QPointF(xy[0], xy[1]);
}

bool is_left_click_part(std::optional<ActionType> type) {
    return type == ActionType::mouse_left_down || type == ActionType::mouse_left_up;
}

// A record entry's action type, as an event made of it would have it.
std::optional<ActionType> entry_action(const Json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const std::optional<EventKind> kind = event_kind_of(entry.value("event_type", Json()));
    return kind ? action_type_of(*kind, entry.value("action_type", Json())) : std::nullopt;
}

} // namespace

Recording::Recording(UIFunc& window) : window_(window) {
    view_timer_.setSingleShot(true);
    view_timer_.setInterval(record_view_interval_ms);
    connect(&view_timer_, &QTimer::timeout, this, &Recording::flush_view);
}

void Recording::start_or_finish() {
    flush_view();
    if (window_.state() == IDLE) {
        spdlog::info("Record start");
        window_.ui.textlog->clear();
        // Asked of the English text too: a translated status line says neither word.
        const QString status = window_.ui.tnumrd->text() + "\n" + window_.status_source();
        if (status.contains("running") || status.contains("recorded")) {
            window_.ui.textlog->append(QCoreApplication::translate(
                "UIView", "Recording not started: the status line still reports a run or a recording."));
            return;
        }
        window_.ui.btrecord->setText(QCoreApplication::translate("UIView", "Finish"));
        window_.set_status("0 actions recorded");
        if (const std::string notice = window_.record_front().position_notice(); !notice.empty()) {
            spdlog::info("{}", notice);
            window_.ui.textlog->append(QString::fromStdString(notice));
        }
        record_ = Json::array();
        record_windows_.clear();
        drop_floor_ = 0;
        skip_start_click_ = false;
        answer_pending_ = false;
        window_.update_state(RECORDING);
        return;
    }
    if (window_.state() != RECORDING && window_.state() != PAUSE_RECORDING) {
        return;
    }
    spdlog::info("Record stop");
    const QString selected_before = window_.ui.choice_script->currentText();
    const QString path = window_.new_script_path();
    const std::string document =
        recorder::record_document(window_relative_ ? recorder::group_by_window(record_, record_windows_) : record_);
    try {
        write_new_file(path, document);
    } catch (const std::exception& error) {
        // The recording stays in the buffer and the window keeps recording, so
        // finishing again once the cause is fixed saves the same events. The
        // list shows only files that exist: the name goes again. A copy goes to
        // a temporary file meanwhile, should the window end first.
        log_current_exception("Saving the recording");
        window_.forget_script(QFileInfo(path).fileName(), selected_before);
        drop_floor_ = record_.size();
        window_.ui.textlog->append(QString::fromStdString(error.what()));
        try {
            const QString kept = recorder::save_fallback(document);
            spdlog::error("The recording was saved to the temporary file {} instead", kept.toStdString());
            window_.ui.textlog->append(QString("The recording was saved to the temporary file %1 instead").arg(kept));
        } catch (const std::exception& kept_error) {
            spdlog::error("{}", kept_error.what());
            window_.ui.textlog->append(QString::fromStdString(kept_error.what()));
        }
        window_.set_status("recording not saved, see the log view");
        return;
    }
    window_.ui.btrecord->setText(QCoreApplication::translate("UIView", "Record"));
    window_.set_status("finished");
    record_ = Json::array();
    record_windows_.clear();
    actioncount_ = 0;
    drop_floor_ = 0;
    window_.ui.choice_script->setCurrentIndex(scripts.indexOf(QFileInfo(path).fileName()));
    window_.set_pause_label("Pause Record");
    window_.update_state(IDLE);
}

bool Recording::answer_part(const ScriptEvent& event) {
    if (event.kind == EventKind::mouse) {
        if (event.act == ActionType::mouse_move) {
            return false; // the user's, and the answer's click may still follow
        }
        const auto pixels = recorded_pixels(event.action);
        if (is_left_click_part(event.act) && pixels && QRectF(answer_area_).contains(*pixels)) {
            if (event.act == ActionType::mouse_left_up) {
                answer_area_ = QRect(); // the click is over; a key's release may still come
            }
            return true;
        }
    } else if (event.act == ActionType::key_down && !answer_key_dropped_ && event.key.name) {
        // The press of a key that answers the box (Escape, or Enter or Space
        // on its Cancel button) may also come late; its release then follows.
        static const QStringList answering{"esc", "escape", "enter", "return", "space"};
        if (answering.contains(QString::fromStdString(*event.key.name).toLower())) {
            answer_key_dropped_ = true;
            return true;
        }
    } else if (event.act == ActionType::key_up && event.action.is_array() && event.action.size() >= 2) {
        // A release whose press the recording does not hold: the key that answered.
        const Json& name = event.action[1];
        for (auto entry = record_.rbegin(); entry != record_.rend(); ++entry) {
            const std::optional<ActionType> type = entry_action(*entry);
            if ((type == ActionType::key_down || type == ActionType::key_up) && (*entry)["action"].is_array() &&
                (*entry)["action"].size() >= 2 && (*entry)["action"][1] == name) {
                if (type == ActionType::key_down) {
                    answer_pending_ = false;
                    return false;
                }
                break;
            }
        }
        return true;
    }
    answer_pending_ = false;
    return false;
}

bool Recording::on_record_button(const Json& action) const {
    const auto pixels = recorded_pixels(action);
    if (!pixels) {
        return false;
    }
    const QRect button(window_.ui.btrecord->mapToGlobal(QPoint(0, 0)), window_.ui.btrecord->size());
    return QRectF(button).adjusted(-1, -1, 1, 1).contains(*pixels);
}

void Recording::on_record_clicked() {
    if (window_.state() == RUNNING || window_.state() == PAUSE_RUNNING) {
        window_.run().stop_run();
        return;
    }
    if (window_.state() == RECORDING || window_.state() == PAUSE_RECORDING) {
        // Drops the click on this button itself: its press and release, where
        // they have already arrived. Those still on their way from the listener
        // come after the window is idle and are not recorded; earlier input is
        // never dropped in their place.
        for (int i = 0; i < 2 && record_.size() > drop_floor_; ++i) {
            const Json& last = record_.back();
            if (!is_left_click_part(entry_action(last)) || !on_record_button(last["action"])) {
                break;
            }
            record_.erase(record_.end() - 1);
            if (record_windows_.size() > record_.size()) {
                record_windows_.pop_back();
            }
        }
    }
    start_or_finish();
    // The press and release of the click that started the recording, or of a
    // Finish whose file could not be written, may still be on their way from the
    // listener; they are not part of the recording.
    skip_start_click_ = window_.state() == RECORDING;
}

void Recording::pause_or_resume() {
    flush_view();
    if (window_.state() == PAUSE_RECORDING) {
        spdlog::info("Record resume");
        window_.set_pause_label("Pause");
        window_.update_state(RECORDING);
    } else if (window_.state() == RECORDING) {
        spdlog::info("Record pause");
        window_.set_pause_label("Continue");
        window_.set_status("record paused");
        window_.update_state(PAUSE_RECORDING);
    }
}

void Recording::record_step(ScriptEvent& event) {
    if (window_.state() != RECORDING) {
        return;
    }
    if (answer_pending_ && answer_part(event)) {
        return;
    }
    if (skip_start_click_) {
        if (is_left_click_part(event.act) && on_record_button(event.action)) {
            skip_start_click_ = event.act != ActionType::mouse_left_up;
            return;
        }
        skip_start_click_ = false;
    }
    record_.push_back(recorder::to_record_entry(event, flag_multiplemonitor));
    if (window_relative_) {
        std::optional<WindowInfo> window;
        catch_all("window_of_entry", [&] {
            window =
                recorder::window_of_entry(*window_.run().playback().desktop, record_.back(), ScreenWidth, ScreenHeight);
        });
        record_windows_.push_back(std::move(window));
    }
    actioncount_ += 1;
    const std::string text = event.to_string();
    spdlog::debug("Recorded {}", text);
    // The status line and the log view follow once per frame rather than once
    // per event: at a thousand inputs a second, redrawing them for each one
    // would stall the window.
    pending_log_lines_.push_back(QString::fromStdString(text));
    if (!view_timer_.isActive()) {
        view_timer_.start();
    }
}

void Recording::flush_view() {
    view_timer_.stop();
    if (pending_log_lines_.isEmpty()) {
        return;
    }
    window_.set_status(QString::number(actioncount_) + " actions recorded");
    window_.ui.textlog->append(pending_log_lines_.join('\n'));
    pending_log_lines_.clear();
    window_.trim_log_view();
}

bool Recording::ask_before_losing() {
    if (window_.state() != RECORDING && window_.state() != PAUSE_RECORDING) {
        return true;
    }
    flush_view();
    QMessageBox box(QMessageBox::Question, window_.windowTitle(),
                    QCoreApplication::translate("UIView", "A recording is in progress. Save it before closing?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, &window_);
    box.setDefaultButton(QMessageBox::Save);
    // The clicks that answer the question are no part of the recording.
    const State before = window_.state();
    window_.update_state(PAUSE_RECORDING);
    const int answer = box.exec();
    // The listener's report of the answer may come after the box has gone:
    // its click on the box and the release of its key are dropped then too.
    answer_area_ = box.frameGeometry();
    answer_pending_ = before == RECORDING;
    answer_key_dropped_ = false;
    window_.update_state(before);
    switch (answer) {
    case QMessageBox::Save:
        start_or_finish();
        // A save that failed keeps the window open with the recording.
        return window_.state() == IDLE;
    case QMessageBox::Discard:
        spdlog::info("Recording discarded");
        return true;
    default:
        return false;
    }
}

void Recording::record_or_pause() {
    if (window_.state() == IDLE) {
        start_or_finish();
    } else if (window_.state() == RECORDING || window_.state() == PAUSE_RECORDING) {
        pause_or_resume();
    }
}

} // namespace reprisa
