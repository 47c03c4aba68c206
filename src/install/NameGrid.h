#pragma once

#include "ui/EmiStringGrid.h"

#include <QStringList>

#include <functional>

// The wizard's naming grid: a titled string grid whose editors write every
// keystroke into the cell at once (the model then reports the change), and
// which asks before an editor opens on a cell. Coordinates are grid
// coordinates (column, row), row 0 being the titles.
class TNameGrid : public ui::TEmiStringGrid {
public:
    explicit TNameGrid(QWidget* parent = nullptr);

    // Asked when an editor is about to open; false refuses it, and
    // OnEditRefused runs afterwards from the event loop (so that it may show
    // a message box).
    std::function<bool(int col, int row)> MayOpenEditor;
    std::function<void(int col, int row)> OnEditRefused;

    // Grid coordinates of a model index of this view.
    int GridCol(const QModelIndex& index) const;
    int GridRow(const QModelIndex& index) const;
    // Moves the cursor to a grid cell.
    void SetCurrentCell(int col, int row);

    // What each row's title names before the fixed column's text, e.g.
    // "adr 3 · k1" (index = grid row; row 0, the titles, takes none). Only
    // the row titles show it; the cells stay as they are.
    void SetRowLabels(const QStringList& labels);
    // The row title as shown, e.g. "adr 3 · k1 — 03.01.2027 12:00:00".
    QString RowTitleShown(int row) const;

private:
    class RowLabels;
    RowLabels* m_rowLabels = nullptr;
};
