#pragma once

#include "ui/MainFormSeams.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QPainter;
class QPrinter;
class QProgressDialog;
class TMainDBParamsV4;
class TRaportUI;
namespace ui {
class TEmiGridData;
}

// Printing and text export of the report shown on the "Raporty" page: the
// table (portrait, the page header and column titles on every page, columns
// filling the page width), the chart (landscape, with title, span and
// legend), and the table as a tab-separated text file. Runs on the
// user-interface thread; dialogs go through the dialog service.
class TPrintRep final : public ui::IPrintHandler {
public:
    TPrintRep(TRaportUI* page, TMainDBParamsV4* config);

    void SaveTableToFile() override;
    void PrintTable() override;
    void PrintChart() override;

    // Called with the printer before the print dialog is shown; lets tests and
    // demos send the output to a PDF file.
    std::function<void(QPrinter&)> PrinterSetup;

    // Layout of the table print, in printer pixels.
    std::int32_t DpiX = 0;
    std::int32_t LineHeight = 0;
    std::int32_t Y = 0;
    std::int32_t GapY = 0;
    std::int32_t GapX = 0;
    // Printed width of each column in tenths of an inch.
    std::array<std::int32_t, 6> ColumnWidths{};

    // Pages of a table print of `dataRows` rows below the title row: each
    // page's first row at firstRowY, rows rowStep apart, a new page when the
    // next line would pass pageHeight. At least one.
    static int TablePageCount(int dataRows, int firstRowY, int rowStep, int lineHeight,
                              int pageHeight);
    // "Strona N z M", in every printed page's bottom margin beside the date
    // of the print.
    static QString FooterText(int page, int pages);

private:
    // Where "Do pliku" opens its dialog: the folder of the last file written
    // (in this run, else as the user's settings remember it), else the
    // user's documents folder (XDG), else the home directory.
    QString ExportFolder() const;
    bool AskPrinter(QPrinter& printer);
    // The job was aborted by the printer or cancelled by the user.
    bool Aborted(const QPrinter& printer) const;
    void PrintGrid(QPrinter& printer, QPainter& painter, const ui::TEmiGridData& grid);
    void PrintPageHeader(QPrinter& printer, QPainter& painter);
    void PrintColumnTitles(QPrinter& printer, QPainter& painter, const ui::TEmiGridData& grid);
    void PrintRow(QPrinter& printer, QPainter& painter, const ui::TEmiGridData& grid, int row);
    void PrintFooter(QPrinter& printer, QPainter& painter, int page, int pages);

    TRaportUI* Page;
    TMainDBParamsV4* Config;
    // The table print's progress window while it is shown; its "Anuluj"
    // sets m_printCancelled.
    QProgressDialog* m_progress = nullptr;
    bool m_printCancelled = false;
    // The folder of the last file "Do pliku" wrote in this session (the
    // user's settings keep it for the next start).
    QString m_exportFolder;
    // When the print being made was started, by the page's clock.
    QDateTime m_printedAt;
};
