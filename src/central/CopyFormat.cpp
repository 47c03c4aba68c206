/*
 * Builds the byte stream of a binary COPY in memory: the header first, then rows appended to the
 * caller's buffer, then the trailer. Integers are split from the top half down, so the output is
 * big-endian whatever the machine's own byte order.
 */
#include "central/CopyFormat.h"

#include "platform/DateTime.h"

namespace central {

namespace {

constexpr char kCopySignature[] = "PGCOPY\n\377\r\n";

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}

void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v >> 32));
    put32(out, static_cast<std::uint32_t>(v));
}

} // namespace

std::string CopyHeader() {
    std::string out(kCopySignature, sizeof kCopySignature); // with its closing zero byte
    put32(out, 0);
    put32(out, 0);
    return out;
}

void PutCopyRow(std::string& buffer, std::uint32_t installation, std::int64_t device,
                std::int64_t channels, std::int64_t micros, std::string_view bytes) {
    // The length before each field must match the bytes written after it. Device and channels go
    // out in 2 bytes, keeping their low 16 bits.
    put16(buffer, 5);
    put32(buffer, 4);
    put32(buffer, installation);
    put32(buffer, 2);
    put16(buffer, static_cast<std::uint16_t>(device));
    put32(buffer, 2);
    put16(buffer, static_cast<std::uint16_t>(channels));
    put32(buffer, 8);
    put64(buffer, static_cast<std::uint64_t>(micros));
    put32(buffer, static_cast<std::uint32_t>(bytes.size()));
    buffer.append(bytes);
}

void PutCopyTrailer(std::string& buffer) {
    // All ones is -1, standing where a row's field count would be.
    put16(buffer, 0xFFFF);
}

std::optional<std::int64_t> PostgresMicros(std::string_view archiveTime) {
    const auto time = ParseDateTime(archiveTime);
    if (!time)
        return std::nullopt;
    // Computed once; 2000-01-02 00:00:00 lies 86400 seconds after it and gives 86400000000.
    static const std::int64_t epoch = DateTimeToSeconds(EncodeDateTime({2000, 1, 1, 0, 0, 0}));
    return (DateTimeToSeconds(*time) - epoch) * 1'000'000LL;
}

} // namespace central
