#pragma once

#include "ui/DialogService.h"

namespace ui {

// Production dialogs: QMessageBox, QFileDialog and QPrintDialog. Standard
// button texts come from Qt's translation installed at start ("Tak", "Nie").
class QtDialogService final : public IDialogService {
public:
    MsgButton MessageBox(QWidget* parent, const MessageRequest& request) override;
    std::optional<QString> GetSaveFileName(QWidget* parent,
                                           const FileDialogRequest& request) override;
    std::optional<QString> GetOpenFileName(QWidget* parent,
                                           const FileDialogRequest& request) override;
    bool ExecPrintDialog(QWidget* parent, QPrinter& printer) override;
};

} // namespace ui
