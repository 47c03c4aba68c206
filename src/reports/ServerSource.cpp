/*
 * Feeds a report with rows from the central server through a callback given to the month reader.
 * Opening, positioning and reading go straight to that reader, and LoadMonth answers when it asks
 * for a month. The first failure is kept and never cleared, so a source that has failed loads no
 * further months. A separate function asks over its own connection which dates the server holds.
 */
#include "reports/ServerSource.h"

#include "storage/ArchiveFile.h"

#include <algorithm>

namespace reports {

// The callback holds this object's address, so the object must stay where it was built while the
// reader is in use.
TServerSource::TServerSource(std::string server, std::string installationId,
                             const std::atomic<bool>* stop)
    : m_server(std::move(server)), m_installationId(std::move(installationId)), m_stop(stop),
      m_reader([this](TDateTime month, const std::string& from, const std::string& to,
                      const std::vector<std::int16_t>& devices, std::vector<TDBMeasRec>& rows) {
          return LoadMonth(month, from, to, devices, rows);
      }) {}

void TServerSource::Open(const std::vector<std::int32_t>& ids, TDateTime from, TDateTime to) {
    m_reader.Open(ids, from, to);
}

int TServerSource::First() {
    return m_reader.First();
}

int TServerSource::Read(MeasReading& reading) {
    return m_reader.Read(reading);
}

int TServerSource::Next() {
    return m_reader.Next();
}

bool TServerSource::LoadMonth(TDateTime month, const std::string& from, const std::string& to,
                              const std::vector<std::int16_t>& devices,
                              std::vector<TDBMeasRec>& rows) {
    // After a failure or a stop the rest of the span is not asked for.
    if (m_failure || (m_stop != nullptr && m_stop->load()))
        return false;
    if (!m_connected) {
        if (!m_office.Connect(m_server, m_stop)) {
            m_failure = m_office.Reason;
            return false;
        }
        m_connected = true;
    }
    // Stored times of the same form compare as texts.
    const std::string first = std::max(from, FormatDateTime(month));
    // With `from` on 10 February, February's query starts at `from`, the later text, and March's
    // at 1 March.
    const std::string next = FormatDateTime(archive::FirstDayOfNextMonth(month));
    if (m_office.MonthRows(m_installationId, devices, first, to, next, rows))
        return true;
    // A stop is a cancellation, told by the build itself.
    if (m_stop == nullptr || !m_stop->load())
        m_failure = m_office.Reason;
    return false;
}

std::optional<archive::THeldSpan> ServerHeldSpan(const std::string& server,
                                                 const std::string& installationId,
                                                 const std::vector<std::int32_t>& ids) {
    TCentralOffice office;
    if (!office.Connect(server))
        return std::nullopt;
    std::optional<archive::THeldSpan> held;
    for (const std::int32_t id : ids) {
        if (id == -1)
            continue;
        // An id of 0x00030005 is asked for as 3 and 5, high half first.
        const auto bits = static_cast<std::uint32_t>(id);
        std::string first, last;
        if (!office.ChannelSpan(installationId, static_cast<std::int16_t>(bits >> 16),
                                static_cast<std::uint16_t>(bits & 0xFFFF), first, last))
            return std::nullopt;
        const std::optional<TDateTime> from = ParseDateTime(first);
        const std::optional<TDateTime> to = ParseDateTime(last);
        // Dates that do not parse leave out one channel; a failed query gives up the whole answer.
        if (!from || !to)
            continue;
        // The first span found seeds the result: 1 to 10 March joined with 5 to 20 March gives 1
        // to 20 March.
        if (!held)
            held = archive::THeldSpan{*from, *to};
        held->First = std::min(held->First, *from);
        held->Last = std::max(held->Last, *to);
    }
    return held;
}

} // namespace reports
