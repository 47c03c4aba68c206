/*
 * Routes dialog calls to one replaceable service, kept in an atomic pointer. While the pointer is
 * null, Dialogs falls back to the Qt service, which is built on first use.
 */
#include "ui/DialogService.h"

#include "ui/QtDialogService.h"

#include <atomic>

namespace ui {
namespace {

IDialogService& ProductionService() {
    static QtDialogService service;
    return service;
}

std::atomic<IDialogService*> g_current{nullptr};

} // namespace

IDialogService& Dialogs() {
    IDialogService* current = g_current.load();
    return current != nullptr ? *current : ProductionService();
}

// Nested scopes must end in reverse order, since each puts back the pointer it found. The service
// must outlive this object.
ScopedDialogService::ScopedDialogService(IDialogService& service)
    : previous_(g_current.exchange(&service)) {}

ScopedDialogService::~ScopedDialogService() {
    g_current.store(previous_);
}

MsgButton ShowMessage(QWidget* parent, const QString& caption, const QString& text, MsgIcon icon,
                      MsgButtons buttons, MsgButton defaultButton) {
    MessageRequest request;
    request.Caption = caption;
    request.Text = text;
    request.Icon = icon;
    request.Buttons = buttons;
    request.DefaultButton = defaultButton;
    return Dialogs().MessageBox(parent, request);
}

} // namespace ui
