/*
 * Writes the shown table to a text file and paints the table or the chart on a printer. Both
 * prints ask for the printer first, then force the orientation and the footer margin, and only
 * then begin painting. For a table, PrintGrid sets the font, the gaps and the column widths, and
 * the row and header methods draw at the shared Y and move it down, so they depend on PrintGrid
 * having run its setup. The chart is the live one from the window: it gets a heading and a legend
 * for the print and loses them afterwards.
 */
#include "reports/PrintRep.h"

#include "charting/ReportChart.h"
#include "platform/Log.h"
#include "reports/RaportUI.h"
#include "reports/TableTextExport.h"
#include "ui/DialogService.h"
#include "ui/EmiStringGrid.h"
#include "ui/EmiStringGridModel.h"
#include "ui/MainForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <optional>

namespace {

QString SpanText(TDateTime from, TDateTime to) {
    return QStringLiteral("Od: %1  Do: %2")
        .arg(QString::fromStdString(FormatDateTime(from)),
             QString::fromStdString(FormatDateTime(to)));
}

// Halves go away from zero: 2.5 gives 3.
int Rounded(double value) {
    return static_cast<int>(std::lround(value));
}

// Room kept below the printable area for the page's footer line.
constexpr double kFooterMarginMm = 12.0;
const QString kExportFolderKey = QStringLiteral("Reports/exportFolder");

// Mode 0 is a group, whose name is quoted; another mode is a single channel.
QString TableTitle(int mode, const QString& name) {
    return mode == 0 ? QStringLiteral("Tabela raportowa grupy: \"%1\"").arg(name)
                     : QStringLiteral("Tabela raportowa kanału: %1").arg(name);
}

QString ChartTitle(int mode, const QString& name) {
    return mode == 0 ? QStringLiteral("Wykres raportowy grupy: \"%1\"").arg(name)
                     : QStringLiteral("Wykres raportowy kanału: %1").arg(name);
}

// The footer below the printable area needs a bottom margin to stand in.
void KeepFooterMargin(QPrinter& printer) {
    QMarginsF margins = printer.pageLayout().margins(QPageLayout::Millimeter);
    // Only raises the margin: 5 mm becomes 12 mm, while 20 mm chosen in the dialog stays.
    if (margins.bottom() < kFooterMarginMm) {
        margins.setBottom(kFooterMarginMm);
        printer.setPageMargins(margins, QPageLayout::Millimeter);
    }
}

// The grid's columns as wide as they are on the screen now, widths the user
// dragged included (the time column is the view's row header).
ui::TEmiGridData WithShownColumnWidths(ui::TEmiGridData grid, const ui::TEmiStringGrid& view) {
    // The view counts its sections without the header columns: with one header column, grid column
    // 3 is section 2 of the horizontal header.
    const int headerCols = view.GridModel().HeaderCols();
    for (int c = 0; c < grid.ColCount(); ++c)
        grid.SetColWidth(c, c < headerCols ? view.verticalHeader()->width()
                                           : view.horizontalHeader()->sectionSize(c - headerCols));
    return grid;
}

} // namespace

TPrintRep::TPrintRep(TRaportUI* page, TMainDBParamsV4* config) : Page(page), Config(config) {}

// Must agree with the page break in PrintGrid, or the footer's total is wrong. With firstRowY 500,
// rowStep 120, lineHeight 200 and pageHeight 1000, two rows still leave room (500 + 240 + 200 =
// 940) and three do not (1060), so a page takes 3 rows and 7 rows need 3 pages.
int TPrintRep::TablePageCount(int dataRows, int firstRowY, int rowStep, int lineHeight,
                              int pageHeight) {
    if (dataRows <= 1 || rowStep <= 0)
        return 1;
    // A page ends after the row that leaves no room for another line.
    int perPage = 1;
    while (pageHeight >= firstRowY + perPage * rowStep + lineHeight)
        ++perPage;
    // Division rounded up, so a partly filled last page counts.
    return (dataRows + perPage - 1) / perPage;
}

QString TPrintRep::FooterText(int page, int pages) {
    return QStringLiteral("Strona %1 z %2").arg(page).arg(pages);
}

void TPrintRep::PrintFooter(QPrinter& printer, QPainter& painter, int page, int pages) {
    if (Aborted(printer))
        return;
    // In the bottom margin, below the printable area, in the painter's own
    // units: the date at the left, the page's number at the right.
    const QRect area = painter.viewport();
    const QPageLayout layout = printer.pageLayout();
    // The painter's units per millimetre, taken from the same printable height in both measures.
    // For 2770 units over 277 mm it is 10, so the box starts 20 units below the area and is 80
    // high, which leaves 2 mm of the 12 mm margin under it.
    const double unitsPerMm = area.height() / layout.paintRect(QPageLayout::Millimeter).height();
    const int top = area.height() + Rounded(2.0 * unitsPerMm);
    const int height = Rounded((kFooterMarginMm - 4.0) * unitsPerMm);
    const QRect box(0, top, area.width(), height);
    painter.save();
    // PrintChart calls this with its painter scaled; the box is in unscaled units, so the scale is
    // dropped here and comes back with restore().
    painter.resetTransform();
    QFont font = painter.font();
    font.setBold(false);
    font.setUnderline(false);
    painter.setFont(font);
    const QString date = QStringLiteral("Data wydruku: %1")
                             .arg(m_printedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, date);
    painter.drawText(box, Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip,
                     FooterText(page, pages));
    painter.restore();
}

bool TPrintRep::Aborted(const QPrinter& printer) const {
    return m_printCancelled || printer.printerState() == QPrinter::Aborted;
}

// --- text file ---------------------------------------------------------------

void TPrintRep::SaveTableToFile() {
    ui::TMainForm* form = Page->Form();
    ui::FileDialogRequest request;
    request.Caption = QStringLiteral("Zapisz raport");
    request.Filter = QStringLiteral("Plik raportu tekstowego (*.txt)");
    request.Directory = ExportFolder();
    request.FileName =
        reports::ExportFileName(Page->ShownTableName, Page->ShownTableFrom, Page->ShownTableTo);
    std::optional<QString> name = ui::Dialogs().GetSaveFileName(form, request);
    if (!name || name->isEmpty())
        return;
    // A name typed without an extension gets one: "raport" becomes "raport.txt", but "raport.csv"
    // is kept.
    if (QFileInfo(*name).suffix().isEmpty())
        *name += QStringLiteral(".txt");

    const QByteArray text = reports::TableText(form->ShowDataGrid->GridData());
    QFile file(*name);
    // A short write or a failed flush counts as a failure too, because a full disk may show only
    // when buffered data goes out.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(text) == text.size() && file.flush();
    if (!written) {
        vlog::Warning(vlog::TCategory::Reports)
            << "report file " << name->toStdString()
            << " not written: " << file.errorString().toStdString() << " (QFileDevice error "
            << file.error() << ")";
        ui::ShowMessage(form, QStringLiteral("Błąd"),
                        QStringLiteral("Nie można zapisać pliku %1: %2")
                            .arg(QDir::toNativeSeparators(*name), file.errorString()),
                        ui::MsgIcon::Error);
        return;
    }
    // Reached only after a successful write, so a failed one leaves the remembered folder as it
    // was.
    m_exportFolder = QFileInfo(*name).absolutePath();
    if (QSettings* memory = form->UserMemory())
        memory->setValue(kExportFolderKey, m_exportFolder);
    form->SetStatusText(0, QStringLiteral("Raport"));
    form->SetStatusText(1, QStringLiteral("Zapisano raport w pliku %1")
                               .arg(QDir::toNativeSeparators(QFileInfo(*name).absoluteFilePath())));
}

QString TPrintRep::ExportFolder() const {
    // Each remembered folder is checked again, since it may have been deleted or unmounted after
    // it was stored.
    if (!m_exportFolder.isEmpty() && QFileInfo(m_exportFolder).isDir())
        return m_exportFolder;
    // The folder written to in an earlier run of the program.
    if (const QSettings* memory = Page->Form()->UserMemory()) {
        const QString remembered = memory->value(kExportFolderKey).toString();
        if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
            return remembered;
    }
    // Not the working directory: that is the program's hidden data directory.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// --- printer ------------------------------------------------------------------

bool TPrintRep::AskPrinter(QPrinter& printer) {
    // Without any printer the dialog still offers printing to a PDF file;
    // start from that choice.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir::home().filePath(QStringLiteral("raport.pdf")));
    }
    // Runs after the PDF fallback, so the hook can override its format and file name.
    if (PrinterSetup)
        PrinterSetup(printer);
    return ui::Dialogs().ExecPrintDialog(Page->Form(), printer);
}

void TPrintRep::PrintTable() {
    ui::TMainForm* form = Page->Form();
    QPrinter printer(QPrinter::HighResolution);
    if (!AskPrinter(printer))
        return;
    const QPageLayout::Orientation orientation = printer.pageLayout().orientation();
    // Set after the dialog, so the table is portrait whatever was chosen there, and before
    // painter.begin, so that the first page has it. The margin is adjusted next because it belongs
    // to the turned page.
    printer.setPageOrientation(QPageLayout::Portrait);
    KeepFooterMargin(printer);
    // Read once, so the footers of all pages carry the same time.
    m_printedAt = Page->Now();
    // A copy, so that a report started while the print handles messages
    // cannot change the rows being printed.
    const ui::TEmiGridData grid =
        WithShownColumnWidths(form->ShowDataGrid->GridData(), *form->ShowDataGrid);
    printer.setDocName(
        Page->ShownTableName
            ? TableTitle(Page->ShownTableMode, QString::fromStdString(*Page->ShownTableName))
            : QStringLiteral("Tabela raportowa"));
    QPainter painter;
    if (painter.begin(&printer)) {
        // The user may stop a long print; the rows left are skipped.
        QProgressDialog progress(QStringLiteral("Drukowanie tabeli..."), QStringLiteral("Anuluj"),
                                 0, std::max(grid.RowCount() - 1, 1), form);
        progress.setWindowTitle(QStringLiteral("Drukowanie"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        // The last row brings the bar to its maximum; with auto reset or auto close on, the dialog
        // would then reset and hide before the last footer is drawn.
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        m_printCancelled = false;
        // Fires while PrintGrid handles events, on this same thread, so the flag needs no lock.
        // The printer is declared before the dialog and so outlives this connection.
        QObject::connect(&progress, &QProgressDialog::canceled, [this, &printer] {
            m_printCancelled = true;
            printer.abort();
        });
        progress.show();
        // Points to a local object, so it must be null again before this block ends; PrintGrid
        // skips the progress steps when it is null.
        m_progress = &progress;
        PrintGrid(printer, painter, grid);
        m_progress = nullptr;
        painter.end();
    } else {
        ui::ShowMessage(form, QStringLiteral("Błąd"),
                        QStringLiteral("Nie można rozpocząć wydruku."), ui::MsgIcon::Error);
    }
    printer.setPageOrientation(orientation);
    form->setEnabled(true);
}

void TPrintRep::PrintGrid(QPrinter& printer, QPainter& painter, const ui::TEmiGridData& grid) {
    const QFont original = painter.font();
    QFont body = original;
    body.setBold(true);
    // Four fifths of the painter's size, 10 points giving 8; setPointSize needs a value above
    // zero, hence the floor of 1.
    body.setPointSize(std::max(1, Rounded(original.pointSizeF() * 0.8)));
    painter.setFont(body);

    DpiX = printer.logicalDpiX();
    GapY = printer.logicalDpiY() / 10;
    GapX = DpiX / 10;

    // Columns scaled from their screen widths so that together they fill the
    // printable width.
    const int columns = std::min<int>(grid.ColCount(), static_cast<int>(ColumnWidths.size()));
    // Columns beyond the size of ColumnWidths are left out of the total, as PrintRow does not
    // print them.
    double total = 0;
    for (int c = 0; c < columns; ++c)
        total += grid.ColWidth(c);
    const double pageWidth = painter.viewport().width();
    // Widths are kept in units of GapX, a tenth of an inch. With screen widths 100 and 200, a page
    // 9000 wide and GapX 120, a screen pixel becomes 30 units, so the columns get 3000 / 120 = 25
    // and 6000 / 120 = 50. An all-zero total gives widths of 0 instead of a division by zero.
    for (int c = 0; c < columns; ++c)
        ColumnWidths[static_cast<std::size_t>(c)] =
            total > 0 && GapX > 0 ? Rounded(grid.ColWidth(c) * (pageWidth / total) / GapX) : 0;

    Y = 0;
    // Measured with the body font already set; the page header and the page break use this value
    // too.
    LineHeight = painter.fontMetrics().height() + GapY;
    PrintPageHeader(printer, painter);
    PrintColumnTitles(printer, painter, grid);
    QCoreApplication::processEvents();

    const int pageHeight = painter.viewport().height();
    // Must come after the header and titles, which have moved Y to the first data row. The step 2
    // * GapY is the one PrintRow adds. Later pages repeat the same calls from the top, so one row
    // count per page holds for them.
    const int pages = TablePageCount(grid.RowCount() - 1, Y, 2 * GapY, LineHeight, pageHeight);
    int page = 1;
    // Row 0 holds the column titles, so data starts at 1.
    for (int row = 1; row < grid.RowCount() && !Aborted(printer); ++row) {
        if (m_progress != nullptr)
            m_progress->setValue(row);
        // Lets the progress dialog repaint and take a click on its button; PrintRow then checks
        // for the abort before drawing each cell.
        QCoreApplication::processEvents();
        PrintRow(printer, painter, grid, row);
        // A new page only when rows are left for it.
        if (pageHeight < Y + LineHeight && row + 1 < grid.RowCount()) {
            // Drawn before newPage, because the painter cannot go back to a finished page.
            PrintFooter(printer, painter, page, pages);
            ++page;
            // PrintPageHeader sets Y only when there is a table name; without this reset an
            // unnamed table would start its next page at the bottom.
            Y = 0;
            // After an abort the two calls below still run but draw nothing, and the loop ends at
            // its next test.
            if (!Aborted(printer))
                printer.newPage();
            PrintPageHeader(printer, painter);
            PrintColumnTitles(printer, painter, grid);
        }
    }
    // The loop draws a footer only when more rows follow, so the last page, or the single page of
    // an empty table, gets its own here.
    PrintFooter(printer, painter, page, pages);
    painter.setFont(original);
}

// Prints the title and the span centred and leaves Y below them. Uses LineHeight and GapY from
// PrintGrid: with 300 and 120, Y goes from 50 to 50 + 2 * 420 = 890. Without a table name it
// prints nothing and leaves Y alone.
void TPrintRep::PrintPageHeader(QPrinter& printer, QPainter& painter) {
    const TRaportUI& shown = *Page;
    if (!shown.ShownTableName)
        return;
    const QString name = QString::fromStdString(*shown.ShownTableName);
    const QString title = TableTitle(shown.ShownTableMode, name);
    const QString span = SpanText(shown.ShownTableFrom, shown.ShownTableTo);

    const QFont saved = painter.font();
    QFont big = saved;
    big.setBold(true);
    big.setPointSize(std::max(1, Rounded(saved.pointSizeF() * 1.5)));
    painter.setFont(big);
    const int pageWidth = painter.viewport().width();
    Y = 50;
    for (const QString& line : {title, span}) {
        if (!Aborted(printer)) {
            const int width = painter.fontMetrics().horizontalAdvance(line);
            const QRect box(pageWidth / 2 - width / 2, Y, width + 1,
                            painter.fontMetrics().height());
            painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, line);
        }
        // Moves on even after an abort, so the layout does not depend on it.
        Y += LineHeight + GapY;
    }
    painter.setFont(saved);
}

void TPrintRep::PrintColumnTitles(QPrinter& printer, QPainter& painter,
                                  const ui::TEmiGridData& grid) {
    QFont font = painter.font();
    font.setBold(true);
    font.setUnderline(true);
    painter.setFont(font);
    PrintRow(printer, painter, grid, 0);
    // The font is left plain on purpose: PrintGrid starts with a bold one, and the data rows are
    // printed in whatever is set here.
    font.setBold(false);
    font.setUnderline(false);
    painter.setFont(font);
}

void TPrintRep::PrintRow(QPrinter& printer, QPainter& painter, const ui::TEmiGridData& grid,
                         int row) {
    int left = 50;
    const int columns = std::min<int>(grid.ColCount(), static_cast<int>(ColumnWidths.size()));
    for (int c = 0; c < columns; ++c) {
        // Turns tenths of an inch back into printer units: 25 at 1200 dpi is 3000.
        const int right = left + Rounded(DpiX * ColumnWidths[static_cast<std::size_t>(c)] * 0.1);
        // Unlike the headings, cells are clipped to their box, so a long text is cut at the
        // column's edge and does not run into the next one.
        if (!Aborted(printer))
            painter.drawText(QRect(left, Y, right - left, LineHeight),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, grid.Cell(c, row));
        left = right;
    }
    // The same step is passed to TablePageCount; change both together.
    Y += 2 * GapY;
}

// --- chart ----------------------------------------------------------------------

void TPrintRep::PrintChart() {
    ui::TMainForm* form = Page->Form();
    // The chart's fonts are sized in points for the screen; drawn at the
    // screen's resolution and scaled to the page, they keep their proportion
    // to the plot (the output stays vector graphics).
    QPrinter printer(QPrinter::ScreenResolution);
    if (!AskPrinter(printer))
        return;
    const QPageLayout::Orientation orientation = printer.pageLayout().orientation();
    printer.setPageOrientation(QPageLayout::Landscape);
    KeepFooterMargin(printer);
    m_printedAt = Page->Now();
    QCoreApplication::processEvents();

    const TRaportUI& shown = *Page;
    // Without a shown chart the painter never begins, so nothing is printed.
    if (shown.ShownChartName) {
        const QString name = QString::fromStdString(*shown.ShownChartName);
        const QString title = ChartTitle(shown.ShownChartMode, name);
        const QString span = SpanText(shown.ShownChartFrom, shown.ShownChartTo);

        charting::TReportChart& chart = *form->ShowDataChart;
        QCPLayoutGrid* layout = chart.plotLayout();
        // Moves the plot down a row, as the heading needs an empty cell.
        layout->insertRow(0);
        auto* heading = new QCPTextElement(&chart, title + QLatin1Char('\n') + span,
                                           QFont(QStringLiteral("Arial"), 11));
        layout->addElement(0, 0, heading); // owned by the layout from here on
        chart.legend->setVisible(true);
        chart.replot();

        printer.setDocName(title);
        QCPPainter painter;
        if (painter.begin(&printer)) {
            painter.setMode(QCPPainter::pmVectorized);
            // Adds to the mode set above; it does not replace it.
            painter.setMode(QCPPainter::pmNoCaching);
            const QRect page = painter.viewport();
            constexpr int kLogicalWidth = 1100;
            // The chart is laid out 1100 units wide and scaled to the page. A page of 2200 by 1501
            // gives a scale of 2 and a logical height of 1500 / 2 = 750.
            const double scale = static_cast<double>(page.width()) / kLogicalWidth;
            painter.scale(scale, scale);
            chart.toPainter(&painter, kLogicalWidth, Rounded((page.height() - 1) / scale));
            PrintFooter(printer, painter, 1, 1);
            painter.end();
        } else {
            ui::ShowMessage(form, QStringLiteral("Błąd"),
                            QStringLiteral("Nie można rozpocząć wydruku."), ui::MsgIcon::Error);
        }

        // remove() deletes the heading but leaves its row empty; simplify() drops that row, which
        // would otherwise stay above the chart on the screen. This also runs when the print could
        // not begin.
        layout->remove(heading);
        layout->simplify();
        chart.legend->setVisible(false);
        chart.replot();
    }
    printer.setPageOrientation(orientation);
    form->setEnabled(true);
}
