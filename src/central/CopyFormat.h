#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Archive rows in PostgreSQL's binary COPY format, as the central copy sends
// them into vintra.measure (installation_id, device_id, channel_bits,
// meas_time, bin_data): a signature, flags and header extension length, then
// per row the field count and each field as its length and big-endian bytes,
// and a trailer.
namespace central {

// The header that starts a COPY stream.
std::string CopyHeader();
// Appends one archive row.
void PutCopyRow(std::string& buffer, std::uint32_t installation, std::int64_t device,
                std::int64_t channels, std::int64_t micros, std::string_view bytes);
// Appends the trailer that ends the stream.
void PutCopyTrailer(std::string& buffer);
// Microseconds since 2000-01-01 00:00:00 (PostgreSQL's timestamp) of the
// archive's "yyyy-mm-dd hh:mm:ss"; nullopt for anything else.
std::optional<std::int64_t> PostgresMicros(std::string_view archiveTime);

} // namespace central
