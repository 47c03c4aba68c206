#pragma once

#include <string_view>

// Every statement the office reader sends to the central server, in one place:
// it reads the installations, their devices, channels and channel groups and
// their archive rows, and nothing else. Only SELECTs, in a read-only session.
namespace central::office {

// The schema is there, the login is a member of vintra_reader, and it may
// write nothing in the schema.
inline constexpr std::string_view kCheckRole =
    "SELECT to_regclass('vintra.installation') IS NOT NULL, "
    "EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = 'vintra_reader' "
    "AND pg_has_role(current_user, r.oid, 'USAGE')), "
    "EXISTS (SELECT 1 FROM pg_tables t WHERE t.schemaname = 'vintra' AND "
    "has_table_privilege(format('%I.%I', t.schemaname, t.tablename), "
    "'INSERT, UPDATE, DELETE, TRUNCATE'))";

// Every statement of the session reads only, and none runs for ever.
inline constexpr std::string_view kReadOnlySession =
    "SELECT set_config('default_transaction_read_only', 'on', false), "
    "set_config('statement_timeout', $1, false)";

inline constexpr std::string_view kInstallations =
    "SELECT id, uid::text, name FROM vintra.installation ORDER BY name, uid";

inline constexpr std::string_view kDevices =
    "SELECT device_id, address, type_id, deleted FROM vintra.device "
    "WHERE installation_id = $1 ORDER BY device_id";

inline constexpr std::string_view kChannels =
    "SELECT device_id, channel_bit, name, unit, min_value, max_value, decimals, deleted "
    "FROM vintra.channel WHERE installation_id = $1 ORDER BY device_id, channel_bit";

// Whether the server holds groups (a schema from version 4 on).
inline constexpr std::string_view kHasGroups =
    "SELECT to_regclass('vintra.group_member') IS NOT NULL";

// The groups the installation has, in the order of their numbers, each with
// its members in order.
inline constexpr std::string_view kGroups =
    "SELECT g.group_id, g.name, g.active, m.device_id, m.channel_bit "
    "FROM vintra.channel_group g LEFT JOIN vintra.group_member m "
    "ON m.installation_id = g.installation_id AND m.group_id = g.group_id AND NOT m.deleted "
    "WHERE g.installation_id = $1 AND NOT g.deleted ORDER BY g.group_id, m.position";

// One month's rows of the wanted devices within the span, binary: $1
// installation, $2 devices ('{3,17}'), $3 first and $4 last time of the span
// (both included), $5 the next month's first day (excluded).
inline constexpr std::string_view kMonthRows =
    "SELECT device_id, channel_bits, meas_time, bin_data FROM vintra.measure "
    "WHERE installation_id = $1 AND device_id = ANY ($2::smallint[]) "
    "AND meas_time >= $3 AND meas_time <= $4 AND meas_time < $5 "
    "ORDER BY meas_time, device_id, channel_bits";

// The first and the last time of the rows of one channel: $1 installation,
// $2 device, $3 the channel's bit.
inline constexpr std::string_view kChannelSpan =
    "SELECT (SELECT to_char(meas_time, 'YYYY-MM-DD HH24:MI:SS') FROM vintra.measure "
    "WHERE installation_id = $1 AND device_id = $2 AND channel_bits & $3 = $3 "
    "ORDER BY meas_time LIMIT 1), "
    "(SELECT to_char(meas_time, 'YYYY-MM-DD HH24:MI:SS') FROM vintra.measure "
    "WHERE installation_id = $1 AND device_id = $2 AND channel_bits & $3 = $3 "
    "ORDER BY meas_time DESC LIMIT 1)";

} // namespace central::office
