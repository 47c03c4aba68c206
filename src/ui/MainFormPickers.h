#pragma once

class QComboBox;
class QWidget;

namespace ui {

// Where the main window gets its port and speed pickers. They are plain
// drop-down lists for now; the pickers that enumerate serial ports
// (TComPortComboBox, TbaudRateCB) replace these two factories and the fill.
QComboBox* CreateComPortPicker(QWidget* parent);
QComboBox* CreateBaudRatePicker(QWidget* parent);
// Fills both pickers with their choices (run once when the window is made).
void FillPickers(QComboBox& port, QComboBox& speed);

} // namespace ui
