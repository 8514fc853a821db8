#include "startup/RunReport.h"

#include "Util/Json.h"
#include "Util/Error.h"
#include "Util/Log.h"
#include "Util/Utf8.h"
#include "image/PngFile.h"
#include "input/DesktopView.h"
#include "script/Parser.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace reprisa {
namespace {

using Clock = std::chrono::steady_clock;

// A report must not grow without end with a run that fails every pass of
// an endless loop: a pass keeps this many further lines, and a run this many
// screenshots.
constexpr std::size_t kMostDetails = 20;
constexpr std::size_t kMostScreenshots = 200;
// A script keeps this many cases; the passes after them share one.
constexpr std::size_t kMostCases = 1000;

// Text fit for an XML attribute or element: valid UTF-8, the five special
// characters as entities, and no control character that XML 1.0 refuses.
// In an attribute, line breaks and tabs are kept as references, which a
// reader would otherwise turn into spaces.
std::string xml_text(std::string_view raw, bool attribute = true) {
    const std::string text = utf8::make_valid(raw);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\xEF\xBF\xBD"; // U+FFFD
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string seconds_text(double seconds) {
    return fmt::format("{:.3f}", std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
}

// "FILE:LINE:COLUMN" and "scripts[2]" out of "FILE:LINE:COLUMN: scripts[2]: ".
std::pair<std::string, std::string> place_of(const JsonObject& node) {
    const std::string described = describe_place(node);
    const std::string where = node.chain != nullptr ? node.chain->place_of(node) : std::string();
    const std::string suffix = where + ": ";
    if (where.empty() || described.size() < suffix.size() ||
        described.compare(described.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return {described, where};
    }
    std::string place = described.substr(0, described.size() - suffix.size());
    if (place.size() >= 2 && place.ends_with(": ")) {
        place.resize(place.size() - 2);
    }
    return {place, where};
}

// A file name part made of letters, digits, '.', '-' and '_' only.
std::string name_part(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (plain) {
            out += c;
        } else if (c == '[') {
            out += '.';
        } else if (c != ']' && (out.empty() || out.back() != '_')) {
            out += '_';
        }
        if (out.size() >= 80) {
            break;
        }
    }
    return out.empty() ? "script" : out;
}

std::string case_name(const PassResult& pass) {
    if (pass.last_pass > pass.pass) {
        return fmt::format("passes {} to {}", pass.pass, pass.last_pass);
    }
    return fmt::format("pass {}", pass.pass);
}

const char* outcome_name(PassResult::Outcome outcome) {
    switch (outcome) {
    case PassResult::Outcome::passed:
        return "passed";
    case PassResult::Outcome::failed:
        return "failed";
    case PassResult::Outcome::stopped:
        return "stopped";
    case PassResult::Outcome::not_run:
        return "not run";
    }
    return "passed";
}

// The body of a failure: the error line, where it stands, what else went
// wrong in the pass and the pictures taken.
std::string failure_body(const PassResult& pass) {
    std::string body = pass.message;
    if (!pass.place.empty() || !pass.where.empty()) {
        body += "\nplace: " + pass.place + (pass.where.empty() ? "" : " (" + pass.where + ")");
    }
    for (const std::string& detail : pass.details) {
        body += "\n" + detail;
    }
    for (const std::string& shot : pass.screenshots) {
        body += "\nscreenshot: " + shot;
    }
    return body;
}

} // namespace

std::string junit_xml(const RunResults& results) {
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t skipped = 0;
    for (const ScriptResult& script : results.scripts) {
        for (const PassResult& pass : script.passes) {
            ++tests;
            failures += pass.outcome == PassResult::Outcome::failed ? 1 : 0;
            skipped += pass.outcome == PassResult::Outcome::stopped || pass.outcome == PassResult::Outcome::not_run;
        }
    }
    const std::string host = xml_text(QSysInfo::machineHostName().toStdString());
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += fmt::format("<testsuites name=\"reprisa\" tests=\"{}\" failures=\"{}\" errors=\"0\" skipped=\"{}\" "
                       "time=\"{}\" timestamp=\"{}\">\n",
                       tests, failures, skipped, seconds_text(results.seconds), xml_text(results.started_at));
    for (std::size_t i = 0; i < results.scripts.size(); ++i) {
        const ScriptResult& script = results.scripts[i];
        std::size_t script_failures = 0;
        std::size_t script_skipped = 0;
        double seconds = 0;
        for (const PassResult& pass : script.passes) {
            script_failures += pass.outcome == PassResult::Outcome::failed ? 1 : 0;
            script_skipped +=
                pass.outcome == PassResult::Outcome::stopped || pass.outcome == PassResult::Outcome::not_run;
            seconds += pass.seconds;
        }
        const std::string name = xml_text(script.path);
        out += fmt::format("  <testsuite name=\"{}\" id=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"0\" "
                           "skipped=\"{}\" time=\"{}\" timestamp=\"{}\" hostname=\"{}\">\n",
                           name, i, script.passes.size(), script_failures, script_skipped, seconds_text(seconds),
                           xml_text(results.started_at), host);
        for (const PassResult& pass : script.passes) {
            out += fmt::format("    <testcase name=\"{}\" classname=\"{}\" time=\"{}\"", case_name(pass), name,
                               seconds_text(pass.seconds));
            switch (pass.outcome) {
            case PassResult::Outcome::passed:
                if (pass.details.empty()) {
                    out += "/>\n";
                } else {
                    out += ">\n      <system-out>" + xml_text(failure_body(pass), false) +
                           "</system-out>\n    </testcase>\n";
                }
                break;
            case PassResult::Outcome::failed:
                out += ">\n      <failure message=\"" + xml_text(pass.message) + "\" type=\"" +
                       (pass.where.empty() ? "script failed" : "step failed") + "\">" +
                       xml_text(failure_body(pass), false) + "</failure>\n    </testcase>\n";
                break;
            case PassResult::Outcome::stopped:
                out += ">\n      <skipped message=\"stopped before the pass ended\"/>\n    </testcase>\n";
                break;
            case PassResult::Outcome::not_run:
                out += ">\n      <skipped message=\"" + xml_text(pass.message) + "\"/>\n    </testcase>\n";
                break;
            }
        }
        out += "  </testsuite>\n";
    }
    out += "</testsuites>\n";
    return out;
}

std::string results_json(const RunResults& results) {
    Json document = Json::object();
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t skipped = 0;
    Json scripts = Json::array();
    for (const ScriptResult& script : results.scripts) {
        Json passes = Json::array();
        for (const PassResult& pass : script.passes) {
            ++tests;
            failures += pass.outcome == PassResult::Outcome::failed ? 1 : 0;
            skipped += pass.outcome == PassResult::Outcome::stopped || pass.outcome == PassResult::Outcome::not_run;
            Json entry = Json::object();
            entry["pass"] = pass.pass;
            if (pass.last_pass > pass.pass) {
                entry["last_pass"] = pass.last_pass;
                entry["failed_passes"] = pass.failed_passes;
            }
            entry["outcome"] = outcome_name(pass.outcome);
            entry["time"] = std::round(pass.seconds * 1000) / 1000;
            if (!pass.message.empty()) {
                entry["message"] = utf8::make_valid(pass.message);
            }
            if (!pass.place.empty()) {
                entry["place"] = utf8::make_valid(pass.place);
            }
            if (!pass.where.empty()) {
                entry["where"] = pass.where;
            }
            Json details = Json::array();
            for (const std::string& detail : pass.details) {
                details.push_back(utf8::make_valid(detail));
            }
            entry["details"] = details;
            Json shots = Json::array();
            for (const std::string& shot : pass.screenshots) {
                shots.push_back(utf8::make_valid(shot));
            }
            entry["screenshots"] = shots;
            passes.push_back(entry);
        }
        Json entry = Json::object();
        entry["path"] = utf8::make_valid(script.path);
        entry["passes"] = passes;
        scripts.push_back(entry);
    }
    document["tests"] = tests;
    document["failures"] = failures;
    document["skipped"] = skipped;
    document["time"] = std::round(results.seconds * 1000) / 1000;
    document["timestamp"] = results.started_at;
    document["scripts"] = scripts;
    return document.dump(2) + "\n";
}

RunReport::RunReport(const QStringList& scripts, std::int64_t run_times)
    : scripts_(scripts), run_times_(run_times), run_start_(Clock::now()),
      started_at_(QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()) {}

void RunReport::use_desktop(std::shared_ptr<DesktopView> desktop, QString screenshots) {
    desktop_ = std::move(desktop);
    screenshots_ = std::move(screenshots);
}

void RunReport::script_started(const QString& path) {
    script_ = ScriptResult{path.toStdString(), {}};
    unreadable_.clear();
}

void RunReport::script_unreadable(const std::string& message) {
    if (pass_) {
        // A sub-script of this pass.
        add_failure(message, nullptr);
    } else {
        unreadable_ = message;
    }
}

void RunReport::pass_started(std::int64_t pass) {
    pass_ = PassResult{};
    pass_->pass = pass + 1;
    pass_start_ = Clock::now();
}

void RunReport::pass_ended(bool reached_end, bool failed, bool stopped) {
    if (!pass_ || !script_) {
        return;
    }
    pass_->seconds = std::chrono::duration<double>(Clock::now() - pass_start_).count();
    if (pass_->outcome != PassResult::Outcome::failed && failed && !run_failed_) {
        // A failure that said nothing to the report (a key name this system
        // does not know, an object whose type a plugin changed): the log has it.
        pass_->outcome = PassResult::Outcome::failed;
        pass_->message = "a step of the pass failed; the log says which";
    }
    if (pass_->outcome != PassResult::Outcome::failed && (stopped || !reached_end)) {
        pass_->outcome = PassResult::Outcome::stopped;
    }
    run_failed_ = failed;
    if (script_->passes.size() < kMostCases) {
        script_->passes.push_back(std::move(*pass_));
    } else {
        // An endless run must not grow the report without end.
        PassResult& rest = script_->passes.back();
        if (rest.last_pass == 0) {
            rest.last_pass = rest.pass;
            rest.failed_passes = rest.outcome == PassResult::Outcome::failed ? 1 : 0;
        }
        rest.last_pass = pass_->pass;
        rest.seconds += pass_->seconds;
        if (pass_->outcome == PassResult::Outcome::failed) {
            ++rest.failed_passes;
            if (rest.outcome != PassResult::Outcome::failed) {
                rest.outcome = PassResult::Outcome::failed;
                rest.message = "pass " + std::to_string(pass_->pass) + ": " + pass_->message;
                rest.place = pass_->place;
                rest.where = pass_->where;
            }
        } else if (pass_->outcome == PassResult::Outcome::stopped && rest.outcome == PassResult::Outcome::passed) {
            rest.outcome = PassResult::Outcome::stopped;
        }
        for (std::string& shot : pass_->screenshots) {
            rest.screenshots.push_back(std::move(shot));
        }
    }
    pass_.reset();
}

void RunReport::script_ended() {
    if (!script_) {
        return;
    }
    if (script_->passes.empty()) {
        PassResult pass;
        if (!unreadable_.empty()) {
            pass.outcome = PassResult::Outcome::failed;
            pass.message = unreadable_;
            pass.place = script_->path;
            run_failed_ = true;
        } else {
            pass.outcome = PassResult::Outcome::not_run;
            pass.message = run_times_ < 0 ? "no pass: the run count is negative" : "no pass: the run was stopped";
        }
        script_->passes.push_back(std::move(pass));
    }
    done_.push_back(std::move(*script_));
    script_.reset();
}

void RunReport::step_failed(const JsonObject& node, std::exception_ptr failure) {
    auto [place, where] = place_of(node);
    std::string line = describe_place(node) + "run_object failed: " + failure_message(failure);
    if (pass_ && pass_->outcome != PassResult::Outcome::failed) {
        pass_->place = std::move(place);
        pass_->where = std::move(where);
    }
    add_failure(std::move(line), &node);
}

void RunReport::plugin_trouble(const JsonObject* node, const std::string& line) {
    if (!pass_) {
        return;
    }
    std::string shown = line;
    if (node != nullptr) {
        shown = describe_place(*node) + line;
    }
    if (pass_->details.size() < kMostDetails) {
        pass_->details.push_back(std::move(shown));
    }
    take_screenshot(*pass_, node);
}

void RunReport::add_failure(std::string message, const JsonObject* node) {
    if (!pass_) {
        return;
    }
    if (pass_->outcome != PassResult::Outcome::failed) {
        pass_->outcome = PassResult::Outcome::failed;
        pass_->message = std::move(message);
    } else if (pass_->details.size() < kMostDetails) {
        pass_->details.push_back(std::move(message));
    }
    take_screenshot(*pass_, node);
}

void RunReport::take_screenshot(PassResult& pass, const JsonObject* node) {
    if (screenshots_.isEmpty() || screenshot_failed_ || shot_names_.size() >= kMostScreenshots || !script_) {
        return;
    }
    // Named after the script, the pass and the step: demo.json5-pass2-scripts.3.png.
    const std::string where = node != nullptr && node->chain != nullptr ? node->chain->place_of(*node) : "";
    std::string name = name_part(QFileInfo(QString::fromStdString(script_->path)).fileName().toStdString()) + "-pass" +
                       std::to_string(pass.pass) + (where.empty() ? "" : "-" + name_part(where));
    std::string unique = name;
    for (int n = 2; std::find(shot_names_.begin(), shot_names_.end(), unique) != shot_names_.end(); ++n) {
        unique = name + "-" + std::to_string(n);
    }
    shot_names_.push_back(unique);
    const std::string path = QDir(screenshots_).filePath(QString::fromStdString(unique + ".png")).toStdString();
    try {
        if (desktop_ == nullptr || !desktop_->sees_images()) {
            throw Error("this backend takes no pictures of the screen");
        }
        const DesktopView::Size size = desktop_->screen_size();
        write_png(path, desktop_->capture(ScreenRect{0, 0, size.width, size.height}));
        pass.screenshots.push_back(path);
        spdlog::info("Screenshot of the failure: {}", path);
    } catch (const std::exception& error) {
        screenshot_failed_ = true;
        if (!screenshot_said_) {
            screenshot_said_ = true;
            spdlog::error("Cannot take a screenshot into '{}': {}; no further screenshots are taken",
                          screenshots_.toStdString(), error.what());
        }
    }
}

RunResults RunReport::results() const {
    RunResults results;
    results.scripts = done_;
    results.started_at = started_at_;
    results.seconds = std::chrono::duration<double>(Clock::now() - run_start_).count();
    // A script the run ended in the middle of, then those it never reached.
    if (script_) {
        ScriptResult partial = *script_;
        if (pass_) {
            PassResult stopped = *pass_;
            if (stopped.outcome != PassResult::Outcome::failed) {
                stopped.outcome = PassResult::Outcome::stopped;
            }
            partial.passes.push_back(stopped);
        }
        results.scripts.push_back(std::move(partial));
    }
    for (qsizetype i = static_cast<qsizetype>(results.scripts.size()); i < scripts_.size(); ++i) {
        PassResult pass;
        pass.outcome = PassResult::Outcome::not_run;
        pass.message = "not played: the run ended before this script";
        results.scripts.push_back(ScriptResult{scripts_[i].toStdString(), {pass}});
    }
    return results;
}

} // namespace reprisa
