#pragma once

class QTabWidget;
class QWidget;

// Keyboard focus rules shared by the windows: a page reached by its tab's
// mnemonic (Alt+letter) takes the focus into its first control, and a window
// that opens shows where its focus is at once (Qt draws the focus frame only
// after the first focus change by keyboard otherwise).
namespace ui {

// The first control of `page` in the tab order that can take the focus by
// Tab, is visible and enabled; tab bars only when nothing else is there
// (the page's own controls come first). Null when there is none.
QWidget* FirstFocusable(QWidget* page);

// After the mnemonic of one of the tabs switches pages (or names the page
// already shown), the focus moves into that page (FirstFocusable), or to the
// tab bar when the page has nothing that takes it.
void FocusPageOnMnemonic(QTabWidget* tabs);

// Gives `target` the focus as a keyboard move would, so that its focus frame
// shows without a first Tab.
void ShowFocusOn(QWidget* target);

} // namespace ui
