#pragma once

#include "ui/EmiGridData.h"

#include <QAbstractTableModel>
#include <QColor>

namespace ui {

// Table model over TEmiGridData. A fixed first row becomes the view's column
// header and a fixed first column its row header, so they stay in place while
// the cells scroll; grid coordinates (as callers and the colour callback see
// them) therefore differ from view coordinates by the fixed row and column.
class TEmiStringGridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // Role under which data() returns a cell's tag.
    static constexpr int kTagRole = Qt::UserRole + 1;
    // The tint of a row title whose row follows a pause in the readings.
    static constexpr QRgb kGapTint = 0xFFFFD27F;

    explicit TEmiStringGridModel(QObject* parent = nullptr);

    const TEmiGridData& Data() const { return data_; }
    // Replaces every cell, count and width at once.
    void SetData(TEmiGridData data);
    TEmiGridData TakeData();

    void SetColCount(int count);
    void SetRowCount(int count);
    void SetFixedRows(int count);
    void SetFixedCols(int count);
    void SetCell(int col, int row, const QString& text);
    void SetTag(int col, int row, int tag);
    void SetRowTexts(int row, const QStringList& texts);
    void SetColTexts(int col, const QStringList& texts);
    void SetEditable(bool editable) { editable_ = editable; }

    // Number of grid rows / columns shown in the headers (0 or 1).
    int HeaderRows() const;
    int HeaderCols() const;
    QModelIndex IndexOf(int col, int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The counts, fixed rows or columns or all data changed; views re-apply
    // column widths.
    void LayoutReset();

private:
    template <typename F> void reset(F&& change);
    void cellChanged(int col, int row);

    TEmiGridData data_;
    bool editable_ = false;
};

} // namespace ui
