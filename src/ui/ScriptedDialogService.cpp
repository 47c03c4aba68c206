/*
 * Plays back scripted answers in place of real dialogs and keeps a log of what was asked. Message
 * boxes, file dialogs and print dialogs draw on separate queues, so their answers need no order
 * between them, but within a queue the oldest entry goes first. Answers must be queued before the
 * dialog is asked for, because a call never waits for one. One mutex guards the queues and the
 * log, so filling, asking and reading may happen on different threads.
 */
#include "ui/ScriptedDialogService.h"

namespace ui {

void ScriptedDialogService::QueueAnswer(MsgButton answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

// A queued nullopt scripts a cancelled dialog; it takes a turn in the queue and counts as pending
// until used.
void ScriptedDialogService::QueueFileName(std::optional<QString> name) {
    std::lock_guard lock(mutex_);
    files_.push_back(std::move(name));
}

void ScriptedDialogService::QueuePrintAccepted(bool accepted) {
    std::lock_guard lock(mutex_);
    prints_.push_back(accepted);
}

// Returns a copy made under the lock, so the caller can walk it while further dialogs are
// recorded.
std::vector<ScriptedDialogService::Shown> ScriptedDialogService::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::size_t ScriptedDialogService::pendingAnswers() const {
    std::lock_guard lock(mutex_);
    return answers_.size() + files_.size() + prints_.size();
}

MsgButton ScriptedDialogService::DefaultAnswer(const MessageRequest& request) {
    if (request.DefaultButton != MsgButton::None)
        return request.DefaultButton;
    struct Order {
        MsgButtonFlag flag;
        MsgButton answer;
    };
    // The order decides when several buttons are offered without a default: Yes, No and Cancel
    // together answer Yes.
    constexpr Order kOrder[] = {
        {MsgButtonFlag::Ok, MsgButton::Ok},         {MsgButtonFlag::Yes, MsgButton::Yes},
        {MsgButtonFlag::No, MsgButton::No},         {MsgButtonFlag::Cancel, MsgButton::Cancel},
        {MsgButtonFlag::Abort, MsgButton::Abort},   {MsgButtonFlag::Retry, MsgButton::Retry},
        {MsgButtonFlag::Ignore, MsgButton::Ignore},
    };
    for (const auto& o : kOrder)
        if (request.Buttons.testFlag(o.flag))
            return o.answer;
    return MsgButton::Ok;
}

MsgButton ScriptedDialogService::MessageBox(QWidget*, const MessageRequest& request) {
    std::lock_guard lock(mutex_);
    Shown entry;
    entry.kind = Kind::Message;
    entry.message = request;
    if (!answers_.empty()) {
        entry.answer = answers_.front();
        answers_.pop_front();
    } else {
        entry.answer = DefaultAnswer(request);
    }
    shown_.push_back(entry);
    return entry.answer;
}

// Save and open dialogs share one queue, so names must be queued in the order the dialogs appear,
// whatever their kind. The request is recorded before the queue is looked at, so a cancelled
// dialog is logged too.
std::optional<QString> ScriptedDialogService::nextFile(Kind kind,
                                                       const FileDialogRequest& request) {
    std::lock_guard lock(mutex_);
    Shown entry;
    entry.kind = kind;
    entry.file = request;
    shown_.push_back(entry);
    if (files_.empty())
        return std::nullopt;
    const bool answered = files_.front().has_value();
    const QString name = answered ? *files_.front() : QString();
    files_.pop_front();
    if (!answered)
        return std::nullopt;
    return name;
}

std::optional<QString> ScriptedDialogService::GetSaveFileName(QWidget*,
                                                              const FileDialogRequest& request) {
    return nextFile(Kind::SaveFile, request);
}

std::optional<QString> ScriptedDialogService::GetOpenFileName(QWidget*,
                                                              const FileDialogRequest& request) {
    return nextFile(Kind::OpenFile, request);
}

bool ScriptedDialogService::ExecPrintDialog(QWidget*, QPrinter&) {
    std::lock_guard lock(mutex_);
    Shown entry;
    entry.kind = Kind::Print;
    shown_.push_back(entry);
    if (prints_.empty())
        return false;
    const bool accepted = prints_.front();
    prints_.pop_front();
    return accepted;
}

} // namespace ui
