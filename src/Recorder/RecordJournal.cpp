#include "Recorder/RecordJournal.h"

#include "Util/CrashKeep.h"
#include "Util/Error.h"
#include "Util/Json5.h"

#include <QDir>
#include <QTemporaryFile>

namespace reprisa::recorder {
namespace {

constexpr std::string_view kHead = "{\"scripts\": [\n";
constexpr std::string_view kEnd = "]}\n";

} // namespace

RecordJournal::RecordJournal(const QString& folder) {
    // Only to make the name: the file is then opened again, unbuffered, by name.
    QTemporaryFile named(QDir(folder).filePath("reprisa-record-XXXXXX.json5"));
    named.setAutoRemove(false);
    if (!named.open()) {
        throw Error("Cannot create a journal in '" + folder.toStdString() + "': " + named.errorString().toStdString());
    }
    path_ = named.fileName();
    named.close();
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        const std::string reason = file_.errorString().toStdString();
        QFile::remove(path_);
        throw Error("Cannot open the journal '" + path_.toStdString() + "': " + reason);
    }
    write_at(0, std::string(kHead) + std::string(kEnd));
    end_ = static_cast<qint64>(kHead.size());
}

RecordJournal::~RecordJournal() {
    file_.close();
    if (empty_) {
        QFile::remove(path_);
    }
}

void RecordJournal::write_at(qint64 offset, const std::string& text) {
    // One write each: a crash in this process cannot leave half of it.
    if (!file_.seek(offset) || file_.write(text.data(), static_cast<qint64>(text.size())) != qint64(text.size())) {
        throw Error("Cannot write the journal '" + path_.toStdString() + "': " + file_.errorString().toStdString());
    }
    unsynced_ = true;
}

void RecordJournal::add(const Json& entry) {
    const std::string text = json5::write(entry) + ",\n";
    write_at(end_, text + std::string(kEnd));
    end_ += static_cast<qint64>(text.size());
    empty_ = false;
}

void RecordJournal::sync() {
    if (unsynced_ && file_.isOpen()) {
        unsynced_ = false;
        sync_to_disk(file_.handle());
    }
}

void RecordJournal::remove() {
    file_.close();
    QFile::remove(path_);
}

} // namespace reprisa::recorder
