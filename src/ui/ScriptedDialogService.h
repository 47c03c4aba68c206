#pragma once

#include "ui/DialogService.h"

#include <deque>
#include <mutex>
#include <vector>

namespace ui {

// Test double of the dialog service: answers come from queues filled by the
// test, and every dialog asked for is recorded in order. With an empty queue a
// message box answers its default button (or its first button), a file dialog
// is cancelled and the print dialog is refused.
class ScriptedDialogService final : public IDialogService {
public:
    enum class Kind { Message, SaveFile, OpenFile, Print };

    struct Shown {
        Kind kind = Kind::Message;
        MessageRequest message; // for Kind::Message
        FileDialogRequest file; // for the file dialogs
        MsgButton answer = MsgButton::None;
    };

    void QueueAnswer(MsgButton answer);
    void QueueFileName(std::optional<QString> name);
    void QueuePrintAccepted(bool accepted);

    std::vector<Shown> shown() const;
    std::size_t pendingAnswers() const;

    MsgButton MessageBox(QWidget* parent, const MessageRequest& request) override;
    std::optional<QString> GetSaveFileName(QWidget* parent,
                                           const FileDialogRequest& request) override;
    std::optional<QString> GetOpenFileName(QWidget* parent,
                                           const FileDialogRequest& request) override;
    bool ExecPrintDialog(QWidget* parent, QPrinter& printer) override;

    // What a box with these buttons answers when nobody scripted it.
    static MsgButton DefaultAnswer(const MessageRequest& request);

private:
    std::optional<QString> nextFile(Kind kind, const FileDialogRequest& request);

    mutable std::mutex mutex_;
    std::deque<MsgButton> answers_;
    std::deque<std::optional<QString>> files_;
    std::deque<bool> prints_;
    std::vector<Shown> shown_;
};

} // namespace ui
