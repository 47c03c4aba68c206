#include "ui/EmiStringGrid.h"

#include "ui/EmiCellDelegate.h"
#include "ui/EmiStringGridModel.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionHeader>

#include <algorithm>

namespace ui {

bool IsTopAlignment(TCellAlignment a) {
    return a == TCellAlignment::caTopLeft || a == TCellAlignment::caTopCenter ||
           a == TCellAlignment::caTopRight;
}

Qt::Alignment ToQtAlignment(TCellAlignment a) {
    const int index = static_cast<int>(a);
    static constexpr Qt::AlignmentFlag kHorizontal[] = {Qt::AlignLeft, Qt::AlignHCenter,
                                                        Qt::AlignRight};
    static constexpr Qt::AlignmentFlag kVertical[] = {Qt::AlignTop, Qt::AlignVCenter,
                                                      Qt::AlignBottom};
    return kHorizontal[index % 3] | kVertical[index / 3];
}

TEmiStringGrid::TEmiStringGrid(QWidget* parent)
    : QTableView(parent), model_(new TEmiStringGridModel(this)) {
    setModel(model_);
    setItemDelegate(new TEmiCellDelegate(*this));
    // Fixed row heights: a view over hundreds of thousands of rows must never
    // measure them.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setHighlightSections(false);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    connect(model_, &TEmiStringGridModel::LayoutReset, this, &TEmiStringGrid::applyColumnWidths);
    applyColumnWidths();
    corner_ = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (corner_ != nullptr)
        corner_->installEventFilter(this);
    connect(model_, &QAbstractItemModel::headerDataChanged, this, [this] {
        if (corner_ != nullptr)
            corner_->update();
    });
}

bool TEmiStringGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == corner_ && event->type() == QEvent::Paint && model_->HeaderCols() > 0 &&
        model_->HeaderRows() > 0) {
        paintCorner();
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void TEmiStringGrid::paintCorner() {
    QStyleOptionHeader option;
    option.initFrom(corner_);
    option.state |= QStyle::State_Raised;
    option.rect = corner_->rect();
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.text = Cells(0, 0);
    option.textAlignment = horizontalHeader()->defaultAlignment();
    QPainter painter(corner_);
    painter.setFont(horizontalHeader()->font());
    corner_->style()->drawControl(QStyle::CE_Header, &option, &painter, corner_);
}

TEmiStringGrid::~TEmiStringGrid() = default;

void TEmiStringGrid::applyColumnWidths() {
    const auto& d = model_->Data();
    const int headerCols = model_->HeaderCols();
    horizontalHeader()->setVisible(model_->HeaderRows() > 0);
    verticalHeader()->setVisible(headerCols > 0);
    // The fixed column is as wide as set, or wider when its texts need it
    // (the header measures a sample of its first and last rows, so this
    // stays cheap for long grids).
    if (headerCols > 0)
        verticalHeader()->setFixedWidth(
            std::max(d.ColWidth(0), verticalHeader()->sizeHint().width()));
    horizontalHeader()->setDefaultSectionSize(d.DefaultColWidth);
    for (int c = headerCols; c < d.ColCount(); ++c)
        horizontalHeader()->resizeSection(c - headerCols, d.ColWidth(c));
    if (corner_ != nullptr)
        corner_->update();
}

int TEmiStringGrid::ColCount() const {
    return model_->Data().ColCount();
}
void TEmiStringGrid::SetColCount(int count) {
    model_->SetColCount(count);
}
int TEmiStringGrid::RowCount() const {
    return model_->Data().RowCount();
}
void TEmiStringGrid::SetRowCount(int count) {
    model_->SetRowCount(count);
}
int TEmiStringGrid::FixedRows() const {
    return model_->Data().FixedRows;
}
void TEmiStringGrid::SetFixedRows(int count) {
    model_->SetFixedRows(count);
}
int TEmiStringGrid::FixedCols() const {
    return model_->Data().FixedCols;
}
void TEmiStringGrid::SetFixedCols(int count) {
    model_->SetFixedCols(count);
}
int TEmiStringGrid::DefaultColWidth() const {
    return model_->Data().DefaultColWidth;
}

void TEmiStringGrid::SetDefaultColWidth(int width) {
    TEmiGridData d = model_->TakeData();
    d.DefaultColWidth = width;
    model_->SetData(std::move(d));
}

int TEmiStringGrid::ColWidths(int col) const {
    return model_->Data().ColWidth(col);
}

void TEmiStringGrid::SetColWidths(int col, int width) {
    TEmiGridData d = model_->TakeData();
    d.SetColWidth(col, width);
    model_->SetData(std::move(d));
}

QString TEmiStringGrid::Cells(int col, int row) const {
    return model_->Data().Cell(col, row);
}
void TEmiStringGrid::SetCells(int col, int row, const QString& text) {
    model_->SetCell(col, row, text);
}
int TEmiStringGrid::Objects(int col, int row) const {
    return model_->Data().Tag(col, row);
}
void TEmiStringGrid::SetObjects(int col, int row, int tag) {
    model_->SetTag(col, row, tag);
}

void TEmiStringGrid::SetColTitles(const QStringList& titles) {
    colTitles_ = titles;
    if (RowCount() >= 1)
        model_->SetRowTexts(0, colTitles_);
    viewport()->update();
}

void TEmiStringGrid::SetRowTitles(const QStringList& titles) {
    rowTitles_ = titles;
    if (ColCount() >= 1)
        model_->SetColTexts(0, rowTitles_);
    viewport()->update();
}

void TEmiStringGrid::Loaded() {
    if (ColCount() >= 1)
        model_->SetColTexts(0, rowTitles_);
    if (RowCount() >= 1)
        model_->SetRowTexts(0, colTitles_);
}

void TEmiStringGrid::SetDefaultCellsAlignment(TCellAlignment alignment) {
    if (alignment == defaultAlignment_)
        return;
    defaultAlignment_ = alignment;
    if (!IsTopAlignment(alignment))
        defaultMultiLine_ = false;
    viewport()->update();
}

void TEmiStringGrid::SetDefaultMultiLineCells(bool multiLine) {
    if (multiLine == defaultMultiLine_)
        return;
    defaultMultiLine_ = multiLine;
    if (multiLine)
        defaultAlignment_ = static_cast<TCellAlignment>(static_cast<int>(defaultAlignment_) % 3);
    viewport()->update();
}

void TEmiStringGrid::SetEditing(bool editing) {
    model_->SetEditable(editing);
    setEditTriggers(editing ? QAbstractItemView::AllEditTriggers
                            : QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(editing);
}

bool TEmiStringGrid::atTabEnd(bool next) const {
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return !next;
    if (next)
        return current.row() == model_->rowCount() - 1 &&
               current.column() == model_->columnCount() - 1;
    return current.row() == 0 && current.column() == 0;
}

bool TEmiStringGrid::focusNextPrevChild(bool next) {
    if (tabKeyNavigation() && atTabEnd(next))
        return QWidget::focusNextPrevChild(next);
    return QTableView::focusNextPrevChild(next);
}

void TEmiStringGrid::keyPressEvent(QKeyEvent* event) {
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && event->modifiers().testFlag(Qt::ControlModifier)) {
        const bool back =
            event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
        QWidget::focusNextPrevChild(!back);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TEmiStringGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Tab out of the editor of the last cell (Shift+Tab out of the first)
    // goes on beyond the grid instead of round to its other end.
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    if ((next || hint == QAbstractItemDelegate::EditPreviousItem) && atTabEnd(next)) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        QWidget::focusNextPrevChild(next);
        return;
    }
    QTableView::closeEditor(editor, hint);
}

void TEmiStringGrid::SetGridData(TEmiGridData data) {
    model_->SetData(std::move(data));
}

const TEmiGridData& TEmiStringGrid::GridData() const {
    return model_->Data();
}

TEmiStringGrid::CellLook TEmiStringGrid::ResolveCellLook(int col, int row, TGridDrawState state,
                                                         const QPalette& palette) {
    CellLook look{defaultAlignment_, defaultMultiLine_, {}};
    const bool selected = state.testFlag(TGridDrawStateFlag::gdSelected);
    look.canvas.Brush = palette.brush(selected ? QPalette::Highlight : QPalette::Base);
    look.canvas.FontColor = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    look.canvas.Font = font();
    if (OnGetCellColor)
        OnGetCellColor(*this, row, col, state, look.alignment, look.multiLine, look.canvas);
    look.multiLine = look.multiLine && IsTopAlignment(look.alignment);
    return look;
}

} // namespace ui
