#pragma once

#include "central/CentralOffice.h"
#include "reports/ReportBuild.h"
#include "storage/ArchiveDates.h"
#include "storage/DBreadMan.h"

#include <atomic>
#include <optional>
#include <string>

namespace reports {

// The readings of one installation on the central server: a month's rows at
// a time, in binary form, decoded and walked by the same reader as the month
// files, so a report reads alike from either. Connects at the first month
// read; a stop set meanwhile cancels the statement running on the server.
// Belongs to the thread that reads.
class TServerSource final : public IReadingSource {
public:
    TServerSource(std::string server, std::string installationId,
                  const std::atomic<bool>* stop = nullptr);

    void Open(const std::vector<std::int32_t>& ids, TDateTime from, TDateTime to) override;
    int First() override;
    int Read(MeasReading& reading) override;
    int Next() override;
    std::optional<std::string> Failure() const override { return m_failure; }

private:
    bool LoadMonth(TDateTime month, const std::string& from, const std::string& to,
                   const std::vector<std::int16_t>& devices, std::vector<TDBMeasRec>& rows);

    std::string m_server;
    std::string m_installationId;
    const std::atomic<bool>* m_stop;
    TCentralOffice m_office;
    bool m_connected = false;
    std::optional<std::string> m_failure;
    TDBreadMan m_reader;
};

// The dates the server holds for these channels (as archive::HeldSpan for
// the month files): the first and the last row of any of them; nothing when
// none has a row or the server cannot be read. Connects for the question.
std::optional<archive::THeldSpan> ServerHeldSpan(const std::string& server,
                                                 const std::string& installationId,
                                                 const std::vector<std::int32_t>& ids);

} // namespace reports
