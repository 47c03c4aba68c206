/*
 * Finds the first control of a page that Tab can reach and moves the focus there when a tab's
 * mnemonic is used. An event filter on the tab bar lets the bar switch the page first, then asks
 * FirstFocusable() about the page now current. ShowFocusOn() separately makes a focus frame
 * visible.
 */
#include "ui/KeyboardFocus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTabBar>
#include <QTabWidget>

namespace ui {
namespace {

bool TakesTabFocus(const QWidget* w) {
    // isVisible() is false for controls on a page not shown, so the page has to be switched before
    // the search.
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled() &&
           w->focusProxy() == nullptr;
}

// Lets the tab bar switch the page for a mnemonic, then moves the focus
// into the page the mnemonic names.
class TTabMnemonicFocus final : public QObject {
public:
    explicit TTabMnemonicFocus(QTabWidget* tabs) : QObject(tabs), tabs_(tabs) {
        tabs->tabBar()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Shortcut || inside_)
            return false;
        inside_ = true;
        // The resent event passes this filter again; inside_ lets it through to the tab bar.
        QCoreApplication::sendEvent(watched, event);
        inside_ = false;
        QWidget* target = FirstFocusable(tabs_->currentWidget());
        if (target == nullptr)
            target = tabs_->tabBar();
        target->setFocus(Qt::ShortcutFocusReason);
        return true;
    }

private:
    QTabWidget* tabs_;
    bool inside_ = false;
};

} // namespace

QWidget* FirstFocusable(QWidget* page) {
    if (page == nullptr)
        return nullptr;
    QWidget* bar = nullptr;
    // The focus chain is a ring through the whole window, so the walk ends on returning to the
    // page.
    for (QWidget* w = page->nextInFocusChain(); w != page && w != nullptr;
         w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w) || !TakesTabFocus(w))
            continue;
        if (qobject_cast<QTabBar*>(w) == nullptr)
            return w;
        if (bar == nullptr)
            bar = w;
    }
    return bar;
}

void FocusPageOnMnemonic(QTabWidget* tabs) {
    new TTabMnemonicFocus(tabs); // owned by the tab widget
}

void ShowFocusOn(QWidget* target) {
    if (target == nullptr)
        return;
    target->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    target->setFocus(Qt::TabFocusReason);
}

} // namespace ui
