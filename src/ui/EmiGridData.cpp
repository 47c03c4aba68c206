/*
 * Keeps a grid's cells as one joined string per row, with an optional block of computed rows below
 * them. Reads go to a stored row or, past the last one, to the block, with the row counted from
 * the block's start. Writes into the block and changes of the counts first turn it into stored
 * rows, and from then on the ordinary code serves them. Coordinates outside the grid read as empty
 * or 0 and are ignored on writing.
 */
#include "ui/EmiGridData.h"

#include <algorithm>

namespace ui {
namespace {

// Finds the [begin, end) range of cell `col` in a joined row, or begin = -1
// when the row string ends before that cell.
std::pair<qsizetype, qsizetype> CellRange(const QString& texts, int col, QChar separator) {
    qsizetype begin = 0;
    for (int c = 0; c < col; ++c) {
        const qsizetype next = texts.indexOf(separator, begin);
        if (next < 0)
            return {-1, -1};
        begin = next + 1;
    }
    // The last cell has no separator behind it and runs to the end of the string; an empty row
    // gives {0, 0} for column 0. With "a" and "b" joined, column 1 is {2, 3}.
    qsizetype end = texts.indexOf(separator, begin);
    if (end < 0)
        end = texts.size();
    return {begin, end};
}

} // namespace

bool TEmiGridData::inside(int col, int row) const {
    return col >= 0 && row >= 0 && col < colCount_ && row < RowCount();
}

// Looks up the first cell to be removed and cuts the string before the separator in front of it.
// With "a", "b" and "c" joined and colCount 2, that cell begins at 4, so 3 characters stay. A row
// too short to reach it gives -1 and keeps its text.
void TEmiGridData::trimRow(Row& r, int colCount) {
    if (colCount == 0) {
        r = Row{};
        return;
    }
    auto [begin, end] = CellRange(r.texts, colCount, kSeparator);
    if (begin > 0)
        r.texts.truncate(begin - 1);
    if (r.tags.size() > static_cast<std::size_t>(colCount))
        r.tags.resize(static_cast<std::size_t>(colCount));
    if (std::all_of(r.tags.begin(), r.tags.end(), [](int t) { return t == 0; }))
        r.tags = {};
}

void TEmiGridData::AppendComputedRows(std::shared_ptr<const IGridRows> rows) {
    // Only one block is held at a time; an earlier one becomes stored text, and the new rows come
    // below it.
    storeComputedRows();
    computed_ = std::move(rows);
}

void TEmiGridData::storeComputedRows() {
    if (!computed_)
        return;
    // The block is detached before the copying, so that RowCount() counts its rows once and
    // SetCell and SetTag find plain stored rows instead of calling back here.
    const std::shared_ptr<const IGridRows> rows = std::move(computed_);
    computed_.reset();
    const int first = storedRows();
    rows_.resize(rows_.size() + static_cast<std::size_t>(rows->RowCount()));
    for (int r = 0; r < rows->RowCount(); ++r)
        for (int c = 0; c < colCount_; ++c) {
            SetCell(c, first + r, rows->Cell(c, r));
            SetTag(c, first + r, rows->Tag(c, r));
        }
}

void TEmiGridData::SetColCount(int count) {
    count = std::max(count, 0);
    // Must come before colCount_ changes, as the copying runs over the old columns.
    if (count != colCount_)
        storeComputedRows();
    if (count < colCount_)
        for (auto& r : rows_)
            trimRow(r, count);
    colCount_ = count;
    if (colWidths_.size() > static_cast<std::size_t>(count))
        colWidths_.resize(static_cast<std::size_t>(count));
}

void TEmiGridData::SetRowCount(int count) {
    if (count == RowCount())
        return;
    storeComputedRows();
    rows_.resize(static_cast<std::size_t>(std::max(count, 0)));
}

int TEmiGridData::ColWidth(int col) const {
    if (col >= 0 && static_cast<std::size_t>(col) < colWidths_.size() && colWidths_[col] >= 0)
        return colWidths_[col];
    return DefaultColWidth;
}

void TEmiGridData::SetColWidth(int col, int width) {
    if (col < 0 || col >= colCount_)
        return;
    // -1 marks a column without a width of its own, for which ColWidth answers DefaultColWidth; a
    // width of 0 counts as set.
    if (colWidths_.size() <= static_cast<std::size_t>(col))
        colWidths_.resize(static_cast<std::size_t>(col) + 1, -1);
    colWidths_[col] = width;
}

QString TEmiGridData::Cell(int col, int row) const {
    if (!inside(col, row))
        return {};
    if (row >= storedRows())
        return computed_->Cell(col, row - storedRows());
    const QString& texts = rows_[row].texts;
    auto [begin, end] = CellRange(texts, col, kSeparator);
    if (begin < 0)
        return {};
    return texts.mid(begin, end - begin);
}

void TEmiGridData::SetCell(int col, int row, const QString& text) {
    if (!inside(col, row))
        return;
    if (row >= storedRows())
        storeComputedRows();
    QString clean = text;
    clean.replace(kSeparator, QLatin1Char(' '));
    QString& texts = rows_[row].texts;
    auto [begin, end] = CellRange(texts, col, kSeparator);
    if (begin < 0) {
        if (clean.isEmpty())
            return;
        // Works out the separators needed to reach the column: with one cell present and col 3, 3
        // - 1 + 1 = 3 go before the text; an empty row and col 2 need 2.
        const qsizetype present = texts.isEmpty() ? 0 : texts.count(kSeparator) + 1;
        // A row whose string is empty still holds cell 0 (empty).
        const qsizetype missing = col - std::max<qsizetype>(present, 1) + 1;
        texts.append(QString(missing, kSeparator));
        texts.append(clean);
        return;
    }
    texts.replace(begin, end - begin, clean);
    // Drop trailing empty cells so that empty rows cost no text at all.
    while (!texts.isEmpty() && texts.back() == kSeparator)
        texts.chop(1);
}

// Only the computed block knows of pauses: stored rows answer false, also those that came from a
// block.
bool TEmiGridData::FollowsGap(int col, int row) const {
    return computed_ && row >= storedRows() && row < RowCount() && col >= 0 && col < colCount_ &&
           computed_->FollowsGap(col, row - storedRows());
}

int TEmiGridData::Tag(int col, int row) const {
    if (!inside(col, row))
        return 0;
    if (row >= storedRows())
        return computed_->Tag(col, row - storedRows());
    const auto& tags = rows_[row].tags;
    return static_cast<std::size_t>(col) < tags.size() ? tags[col] : 0;
}

void TEmiGridData::SetTag(int col, int row, int tag) {
    if (!inside(col, row))
        return;
    if (row >= storedRows())
        storeComputedRows();
    auto& tags = rows_[row].tags;
    if (static_cast<std::size_t>(col) >= tags.size()) {
        if (tag == 0)
            return;
        tags.resize(static_cast<std::size_t>(col) + 1, 0);
    }
    tags[col] = tag;
}

void TEmiGridData::SetRowTexts(int row, const QStringList& texts) {
    if (row < 0 || row >= RowCount())
        return;
    if (row >= storedRows())
        storeComputedRows();
    rows_[row].texts.clear();
    for (int c = 0; c < colCount_ && c < texts.size(); ++c)
        SetCell(c, row, texts[c]);
}

void TEmiGridData::SetColTexts(int col, const QStringList& texts) {
    if (col < 0 || col >= colCount_)
        return;
    storeComputedRows();
    for (int r = 0; r < RowCount(); ++r)
        SetCell(col, r, r < texts.size() ? texts[r] : QString());
}

void TEmiGridData::ClearCells() {
    if (computed_) {
        // The stored rows grow to the full count while the block is still counted; it is then
        // dropped without being asked for a text.
        rows_.resize(static_cast<std::size_t>(RowCount()));
        computed_.reset();
    }
    for (auto& r : rows_)
        r = Row{};
}

std::size_t TEmiGridData::MemoryUsage() const {
    std::size_t bytes = rows_.capacity() * sizeof(Row);
    if (computed_)
        bytes += computed_->MemoryUsage();
    for (const auto& r : rows_)
        bytes += static_cast<std::size_t>(r.texts.capacity()) * sizeof(QChar) +
                 r.tags.capacity() * sizeof(int);
    return bytes;
}

} // namespace ui
