#pragma once

#include "central/CentralOffice.h"
#include "model/TypeListV4.h"
#include "ui/MainFormSeams.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTreeWidget;
class TMainDBParamsV4;
class TRaportUI;
class TReportThr;
namespace ui {
class TMainForm;
}

// The office: a read-only window onto the plant's central archive, for an
// engineer without a line. The main window shows only its "Raporty" (and
// " Info") page; the report page works as on the line, for any channel or
// channel group of the chosen installation (channels only when the server
// holds no groups of it), reading from the server through the report thread's
// reading source. It never opens a port, never downloads, holds no
// installation's lock and writes no file of any installation, nor anything on
// the server (a reader's login, a read-only session).
class TOffice final : public ui::IMainFormClient {
public:
    TOffice(ui::TMainForm& form, std::string server);
    ~TOffice() override;
    TOffice(const TOffice&) = delete;
    TOffice& operator=(const TOffice&) = delete;

    // Connects and lists the installations; false with a short Polish reason.
    bool Connect(std::string& reason);
    const std::vector<TCentralOffice::Installation>& Installations() const { return m_list; }
    // Reads the installation's devices and channels and opens the report
    // page on them; false with a short Polish reason.
    bool Open(const TCentralOffice::Installation& which, std::string& reason);

    TRaportUI* ReportPage() const { return m_page.get(); }
    TReportThr* ReportThread() const { return m_thread.get(); }
    // Runs when the window is closed, after the report thread has ended.
    std::function<void()> OnClosed;

    void CloseRequest() override;
    void RequestReinstall() override {}
    void SetActivePage(int page) override { m_activePage = page; }
    void ShowStatus() override;

private:
    void BuildModel(const std::vector<TCentralOffice::Device>& devices,
                    const std::vector<TCentralOffice::Channel>& channels);
    void AddGroups(const std::vector<TCentralOffice::Group>& groups);
    void ShowOnlyReports(const TCentralOffice::Installation& which, bool withGroups);

    ui::TMainForm& m_form;
    std::string m_server;
    std::unique_ptr<TCentralOffice> m_office;
    std::vector<TCentralOffice::Installation> m_list;
    TTypeListV4 m_types;
    std::unique_ptr<TMainDBParamsV4> m_config;
    std::unique_ptr<TReportThr> m_thread;
    std::unique_ptr<TRaportUI> m_page;
    int m_activePage = 1;
};

// Choosing the installation to look at: its name and uid, "Otwórz" or
// "Zakończ".
class TOfficeChooser final : public QDialog {
public:
    TOfficeChooser(const std::vector<TCentralOffice::Installation>& list,
                   QWidget* parent = nullptr);
    // The chosen row, once accepted.
    std::optional<std::size_t> Chosen() const;
    QTreeWidget* List() const { return m_list; }

private:
    QTreeWidget* m_list = nullptr;
};

// The server the office reads: `fromCommandLine` when given, else the
// office= line of central.conf in the working directory (a reader's login
// beside the line's own), else its server=; nothing with a Polish reason
// when neither can be used.
std::optional<std::string> OfficeServer(const std::string& fromCommandLine, std::string& reason);

// `vintra-soft --office`: the whole office run; the program's exit status.
int RunOffice(const std::string& serverFromCommandLine);
