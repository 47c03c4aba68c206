#include "reports/PrintRep.h"

#include "charting/ReportChart.h"
#include "platform/Log.h"
#include "platform/ReasonText.h"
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
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <optional>

namespace {

QString SpanText(TDateTime from, TDateTime to) {
    return QStringLiteral("Od: %1  Do: %2")
        .arg(QString::fromStdString(FormatDateTime(from)),
             QString::fromStdString(FormatDateTime(to)));
}

int Rounded(double value) {
    return static_cast<int>(std::lround(value));
}

// The grid's columns as wide as they are on the screen now, widths the user
// dragged included (the time column is the view's row header).
ui::TEmiGridData WithShownColumnWidths(ui::TEmiGridData grid, const ui::TEmiStringGrid& view) {
    const int headerCols = view.GridModel().HeaderCols();
    for (int c = 0; c < grid.ColCount(); ++c)
        grid.SetColWidth(c, c < headerCols ? view.verticalHeader()->width()
                                           : view.horizontalHeader()->sectionSize(c - headerCols));
    return grid;
}

} // namespace

TPrintRep::TPrintRep(TRaportUI* page, TMainDBParamsV4* config) : Page(page), Config(config) {}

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
    std::optional<QString> name = ui::Dialogs().GetSaveFileName(form, request);
    if (!name || name->isEmpty())
        return;
    if (QFileInfo(*name).suffix().isEmpty())
        *name += QStringLiteral(".txt");

    const QByteArray text = reports::TableText(form->ShowDataGrid->GridData());
    QFile file(*name);
    errno = 0;
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(text) == text.size() && file.flush();
    const int error = errno;
    if (!written) {
        vlog::Warning(vlog::TCategory::Reports)
            << "report file " << name->toStdString()
            << " not written: " << file.errorString().toStdString() << " (QFileDevice error "
            << file.error() << ")";
        ui::ShowMessage(form, QStringLiteral("Błąd"),
                        QStringLiteral("Nie można zapisać pliku %1: %2.")
                            .arg(QDir::toNativeSeparators(*name),
                                 QString::fromStdString(error != 0 ? ErrnoText(error)
                                                                   : ReasonText(TReason::Other))),
                        ui::MsgIcon::Error);
        return;
    }
    m_exportFolder = QFileInfo(*name).absolutePath();
}

QString TPrintRep::ExportFolder() const {
    if (!m_exportFolder.isEmpty() && QFileInfo(m_exportFolder).isDir())
        return m_exportFolder;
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
    printer.setPageOrientation(QPageLayout::Portrait);
    // A copy, so that a report started while the print handles messages
    // cannot change the rows being printed.
    const ui::TEmiGridData grid =
        WithShownColumnWidths(form->ShowDataGrid->GridData(), *form->ShowDataGrid);
    printer.setDocName(QStringLiteral("ShowDataGrid"));
    QPainter painter;
    if (painter.begin(&printer)) {
        // The user may stop a long print; the rows left are skipped.
        QProgressDialog progress(QStringLiteral("Drukowanie tabeli..."), QStringLiteral("Anuluj"),
                                 0, std::max(grid.RowCount() - 1, 1), form);
        progress.setWindowTitle(QStringLiteral("Drukowanie"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        m_printCancelled = false;
        QObject::connect(&progress, &QProgressDialog::canceled, [this, &printer] {
            m_printCancelled = true;
            printer.abort();
        });
        progress.show();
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
    body.setPointSize(std::max(1, Rounded(original.pointSizeF() * 0.8)));
    painter.setFont(body);

    DpiX = printer.logicalDpiX();
    GapY = printer.logicalDpiY() / 10;
    GapX = DpiX / 10;

    // Columns scaled from their screen widths so that together they fill the
    // printable width.
    const int columns = std::min<int>(grid.ColCount(), static_cast<int>(ColumnWidths.size()));
    double total = 0;
    for (int c = 0; c < columns; ++c)
        total += grid.ColWidth(c);
    const double pageWidth = painter.viewport().width();
    for (int c = 0; c < columns; ++c)
        ColumnWidths[static_cast<std::size_t>(c)] =
            total > 0 && GapX > 0 ? Rounded(grid.ColWidth(c) * (pageWidth / total) / GapX) : 0;

    Y = 0;
    LineHeight = painter.fontMetrics().height() + GapY;
    PrintPageHeader(printer, painter);
    PrintColumnTitles(printer, painter, grid);
    QCoreApplication::processEvents();

    const int pageHeight = painter.viewport().height();
    for (int row = 1; row < grid.RowCount() && !Aborted(printer); ++row) {
        if (m_progress != nullptr)
            m_progress->setValue(row);
        QCoreApplication::processEvents();
        PrintRow(printer, painter, grid, row);
        // A new page only when rows are left for it.
        if (pageHeight < Y + LineHeight && row + 1 < grid.RowCount()) {
            Y = 0;
            if (!Aborted(printer))
                printer.newPage();
            PrintPageHeader(printer, painter);
            PrintColumnTitles(printer, painter, grid);
        }
    }
    painter.setFont(original);
}

void TPrintRep::PrintPageHeader(QPrinter& printer, QPainter& painter) {
    const TRaportUI& shown = *Page;
    if (!shown.ShownTableName)
        return;
    const QString name = QString::fromStdString(*shown.ShownTableName);
    const QString title = shown.ShownTableMode == 0
                              ? QStringLiteral("Tabela raportowa grupy: \"%1\"").arg(name)
                              : QStringLiteral("Tabela raportowa kanału: %1").arg(name);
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
    font.setBold(false);
    font.setUnderline(false);
    painter.setFont(font);
}

void TPrintRep::PrintRow(QPrinter& printer, QPainter& painter, const ui::TEmiGridData& grid,
                         int row) {
    int left = 50;
    const int columns = std::min<int>(grid.ColCount(), static_cast<int>(ColumnWidths.size()));
    for (int c = 0; c < columns; ++c) {
        const int right = left + Rounded(DpiX * ColumnWidths[static_cast<std::size_t>(c)] * 0.1);
        if (!Aborted(printer))
            painter.drawText(QRect(left, Y, right - left, LineHeight),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, grid.Cell(c, row));
        left = right;
    }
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
    QCoreApplication::processEvents();

    const TRaportUI& shown = *Page;
    if (shown.ShownChartName) {
        const QString name = QString::fromStdString(*shown.ShownChartName);
        const QString title = shown.ShownChartMode == 0
                                  ? QStringLiteral("Wykres raportowy grupy: \"%1\"").arg(name)
                                  : QStringLiteral("Wykres raportowy kanału: %1").arg(name);
        const QString span = SpanText(shown.ShownChartFrom, shown.ShownChartTo);

        charting::TReportChart& chart = *form->ShowDataChart;
        QCPLayoutGrid* layout = chart.plotLayout();
        layout->insertRow(0);
        auto* heading = new QCPTextElement(&chart, title + QLatin1Char('\n') + span,
                                           QFont(QStringLiteral("Arial"), 11));
        layout->addElement(0, 0, heading); // owned by the layout from here on
        chart.legend->setVisible(true);
        chart.replot();

        printer.setDocName(QStringLiteral("ShowDataChart"));
        QCPPainter painter;
        if (painter.begin(&printer)) {
            painter.setMode(QCPPainter::pmVectorized);
            painter.setMode(QCPPainter::pmNoCaching);
            const QRect page = painter.viewport();
            constexpr int kLogicalWidth = 1100;
            const double scale = static_cast<double>(page.width()) / kLogicalWidth;
            painter.scale(scale, scale);
            chart.toPainter(&painter, kLogicalWidth, Rounded((page.height() - 1) / scale));
            painter.end();
        } else {
            ui::ShowMessage(form, QStringLiteral("Błąd"),
                            QStringLiteral("Nie można rozpocząć wydruku."), ui::MsgIcon::Error);
        }

        layout->remove(heading);
        layout->simplify();
        chart.legend->setVisible(false);
        chart.replot();
    }
    printer.setPageOrientation(orientation);
    form->setEnabled(true);
}
