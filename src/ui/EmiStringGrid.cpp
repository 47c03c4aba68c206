/*
 * Shows a titled grid in a table view: the model holds the cell data, the headers take the fixed
 * row and column, and the look of each cell is resolved here. Setters pass their changes to the
 * model, whose LayoutReset signal brings the column widths and the frozen column up to date. The
 * frozen column is a second view on the same model and selection, laid over the grid and kept in
 * step by placeFrozenColumn. Columns in the public setters count the fixed ones, while header
 * sections start after them.
 */
#include "ui/EmiStringGrid.h"

#include "ui/EmiCellDelegate.h"
#include "ui/EmiStringGridModel.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>

#include <algorithm>

namespace ui {

// Wrapped text is allowed only with these three alignments; the setters of the defaults and
// ResolveCellLook keep to that.
bool IsTopAlignment(TCellAlignment a) {
    return a == TCellAlignment::caTopLeft || a == TCellAlignment::caTopCenter ||
           a == TCellAlignment::caTopRight;
}

// Relies on the enumerators running from left to right, three to a row, and from top to bottom: 5
// gives 5 % 3 = 2, right, and 5 / 3 = 1, vertically centred. Reordering them would break this and
// SetDefaultMultiLineCells.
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
    // Qt has no accessor for the button where the two headers meet, so it is looked up among the
    // direct children; corner_ stays null when none is found.
    corner_ = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (corner_ != nullptr)
        corner_->installEventFilter(this);
    // The corner shows cell (0, 0), which neither header paints, so a changed title has to repaint
    // it separately.
    connect(model_, &QAbstractItemModel::headerDataChanged, this, [this] {
        if (corner_ != nullptr)
            corner_->update();
    });
}

// Takes over the corner's painting only when there are both a fixed row and a fixed column.
// Returning true keeps the button from painting over the title; its other events go on to the base
// class.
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

// Runs once from the constructor and then after each LayoutReset. Section numbers leave out the
// fixed columns: with one of them, grid column 3 is section 2.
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
    // The default goes first because Qt applies it to the existing sections too, which would undo
    // widths set before it.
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

// The titles are remembered even when there is no row to take them; Loaded can write them later.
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

// Writes both remembered lists. The column titles come last, so the first of them, not the first
// row title, ends up in cell (0, 0).
void TEmiStringGrid::Loaded() {
    if (ColCount() >= 1)
        model_->SetColTexts(0, rowTitles_);
    if (RowCount() >= 1)
        model_->SetRowTexts(0, colTitles_);
}

// Together with SetDefaultMultiLineCells this keeps wrapping and alignment in agreement: an
// alignment that is not at the top turns wrapping off here, while turning wrapping on there moves
// the alignment to the top.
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
    // The remainder keeps the horizontal place and drops the vertical one: 8, bottom right,
    // becomes 2, top right.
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

// The second view shares the model, the selection model and the delegate, so both show the same
// cells, selection and look. Switching off deletes that view but leaves the per-pixel horizontal
// scrolling on.
void TEmiStringGrid::SetFrozenFirstColumn(bool frozen) {
    if (frozen == (frozen_ != nullptr))
        return;
    if (!frozen) {
        delete frozen_;
        frozen_ = nullptr;
        return;
    }
    frozen_ = new QTableView(this);
    frozen_->setObjectName(QStringLiteral("FrozenColumn"));
    frozen_->setModel(model_);
    frozen_->setSelectionModel(selectionModel());
    frozen_->setItemDelegate(itemDelegate());
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozen_->setSelectionBehavior(selectionBehavior());
    frozen_->setShowGrid(showGrid());
    frozen_->setWordWrap(false);
    frozen_->setFrameShape(QFrame::NoFrame);
    frozen_->verticalHeader()->hide();
    frozen_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Both views need the same row height and, below, the same vertical scroll mode, or their rows
    // would drift apart.
    frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->horizontalHeader()->setDefaultAlignment(horizontalHeader()->defaultAlignment());
    frozen_->horizontalHeader()->setHighlightSections(false);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollMode(verticalScrollMode());
    // A duplicate for the eye, never focused: the grid itself is what the
    // keyboard and assistive tools work on.
    frozen_->setAccessibleName(Cells(0, 0));
    // moveCursor subtracts pixels from the scroll bar's value; when scrolling per item, that value
    // would count columns.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Both are children of the grid, and the viewport must lie below or it would cover the frozen
    // column.
    viewport()->stackUnder(frozen_);
    // Each scroll bar drives the other; this ends by itself because a slider emits valueChanged
    // only when its value really changes.
    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section == 0)
            placeFrozenColumn();
    });
    connect(model_, &TEmiStringGridModel::LayoutReset, this, &TEmiStringGrid::placeFrozenColumn);
    // A click on the frozen column works on the grid.
    connect(frozen_, &QAbstractItemView::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
    placeFrozenColumn();
    frozen_->show();
}

void TEmiStringGrid::placeFrozenColumn() {
    if (frozen_ == nullptr)
        return;
    const int columns = model_->columnCount();
    for (int c = 0; c < columns; ++c)
        frozen_->setColumnHidden(c, c != 0);
    // With a fixed column the vertical header already stays in place, and with a single column
    // there is nothing to slide beneath it.
    frozen_->setVisible(columns > 1 && model_->HeaderCols() == 0);
    if (columns > 0)
        frozen_->setColumnWidth(0, columnWidth(0));
    frozen_->horizontalHeader()->setVisible(horizontalHeader()->isVisible());
    frozen_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    // Starts at the right edge of the vertical header, inside the frame, and spans the horizontal
    // header and the viewport, so that its rows line up with the grid's.
    frozen_->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), columnWidth(0),
                         viewport()->height() + horizontalHeader()->height());
    frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void TEmiStringGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    placeFrozenColumn();
}

void TEmiStringGrid::updateGeometries() {
    QTableView::updateGeometries();
    placeFrozenColumn();
}

QModelIndex TEmiStringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = QTableView::moveCursor(action, modifiers);
    // A cell that would move under the frozen column scrolls into view.
    if (frozen_ != nullptr && frozen_->isVisible() && action == MoveLeft && current.column() > 0) {
        // The rectangle is measured from the viewport's left edge, which the frozen column covers:
        // with a width of 100 and a cell starting at 70, 30 pixels are hidden and the bar goes
        // back by 30.
        const int hidden = columnWidth(0) - visualRect(current).left();
        if (hidden > 0)
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
    }
    return current;
}

void TEmiStringGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // The frozen column is always in view; scrolling to it would only move
    // the other columns.
    if (frozen_ != nullptr && frozen_->isVisible() && index.column() == 0) {
        const QModelIndex sameRow =
            model_->index(index.row(), std::min(1, model_->columnCount() - 1));
        QTableView::scrollTo(sameRow, hint);
        return;
    }
    QTableView::scrollTo(index, hint);
}

// With no current cell, a forward Tab is not at the end and may still enter the cells, while a
// backward one leaves the grid.
bool TEmiStringGrid::atTabEnd(bool next) const {
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return !next;
    if (next)
        return current.row() == model_->rowCount() - 1 &&
               current.column() == model_->columnCount() - 1;
    return current.row() == 0 && current.column() == 0;
}

// While tab navigation is on, QTableView holds Tab back for moving between cells; calling
// QWidget's version goes past that and moves the focus.
bool TEmiStringGrid::focusNextPrevChild(bool next) {
    if (tabKeyNavigation() && atTabEnd(next))
        return QWidget::focusNextPrevChild(next);
    return QTableView::focusNextPrevChild(next);
}

// Ctrl+Tab leaves the grid from any cell, and with Shift it goes backwards. Shift+Tab may arrive
// as Key_Backtab or as Key_Tab with Shift, so both are tested.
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
        // NoHint keeps QTableView from opening the next editor. The focus moves on only
        // afterwards, because closing the editor gives it back to the grid.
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

// Builds the look in layers, later ones overriding earlier: the grid's defaults with the palette's
// colours, the tint after a pause, then OnGetCellColor. A selected cell keeps the highlight
// instead of the tint, so the selection stays visible.
TEmiStringGrid::CellLook TEmiStringGrid::ResolveCellLook(int col, int row, TGridDrawState state,
                                                         const QPalette& palette) {
    CellLook look{defaultAlignment_, defaultMultiLine_, {}};
    const bool selected = state.testFlag(TGridDrawStateFlag::gdSelected);
    look.canvas.Brush = palette.brush(selected ? QPalette::Highlight : QPalette::Base);
    look.canvas.FontColor = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    look.canvas.Font = font();
    // A cell that follows a pause in its channel's readings is tinted, and
    // the time of a row after a pause of every channel.
    if (!selected && model_->Data().FollowsGap(col, row))
        look.canvas.Brush = QBrush(QColor::fromRgba(TEmiStringGridModel::kGapTint));
    // The handler takes the row before the column, unlike the methods here. It gets the look as
    // built so far, so whatever it leaves alone keeps these values.
    if (OnGetCellColor)
        OnGetCellColor(*this, row, col, state, look.alignment, look.multiLine, look.canvas);
    // Tested after the handler, which may have chosen wrapping together with an alignment that is
    // not at the top.
    look.multiLine = look.multiLine && IsTopAlignment(look.alignment);
    return look;
}

} // namespace ui
