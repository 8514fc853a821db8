#pragma once

#include "Util/Json.h"

#include <QFile>
#include <QString>

#include <string>

namespace reprisa::recorder {

// A recording's entries in a file as they come, so that a crash or a kill
// loses none of them: after every entry the file is a whole script document
// (a list with a trailing comma, then its end), which the next entry writes
// over. sync() puts it on the disk; the caller does so about once a second,
// so a power loss takes at most that second. Owned by one thread.
class RecordJournal {
public:
    // A new "reprisa-record-XXXXXX.json5" in `folder`. Throws reprisa::Error
    // naming the file and the reason.
    explicit RecordJournal(const QString& folder);
    RecordJournal(const RecordJournal&) = delete;
    RecordJournal& operator=(const RecordJournal&) = delete;
    // Closes the file. One that holds entries stays unless removed: they may
    // be saved nowhere else.
    ~RecordJournal();

    QString path() const { return path_; }

    // Appends one entry of the record buffer. Throws reprisa::Error when the
    // write fails; what was written before stays a whole document.
    void add(const Json& entry);
    // What was added since the last call, onto the disk.
    void sync();
    // The script was saved elsewhere: the journal goes.
    void remove();

private:
    void write_at(qint64 offset, const std::string& text);

    QString path_;
    QFile file_;
    qint64 end_ = 0; // where the document's end begins: the next entry goes there
    bool empty_ = true;
    bool unsynced_ = false;
};

} // namespace reprisa::recorder
