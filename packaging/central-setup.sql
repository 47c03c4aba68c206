-- Vintra Soft: the central archive on a PostgreSQL server (15 or later), set
-- up once by the database administrator for a plant whose lines each send
-- with a role of their own.
--
-- Run it as the role that is to own the schema (it needs CREATEROLE for the
-- two group roles, or let a superuser create them first), in the database
-- the lines will use:
--
--   createdb -O vintra_owner vintra
--   psql -v ON_ERROR_STOP=1 -U vintra_owner -d vintra -f central-setup.sql
--
-- Then one login role per line, member of vintra_line, and read-only roles
-- for dashboards, members of vintra_reader:
--
--   CREATE ROLE linia1 LOGIN IN ROLE vintra_line;   -- password: ALTER ROLE ... PASSWORD
--   CREATE ROLE tablica LOGIN IN ROLE vintra_reader;
--
-- What the roles may do:
--   vintra_line    see and add only the rows of installations it registered
--                  itself (an installation is its role's: the role and the
--                  uid together are its key; names are unique across the
--                  plant): register an installation (name, host), add and
--                  update its devices, channels and channel groups, add
--                  archive rows and their aggregates (vintra.add_hours) and
--                  move its own sync marks; make a month's partition from
--                  2000 to a year ahead through vintra.ensure_month. It can
--                  neither update nor delete archive rows, delete marks,
--                  devices, groups or installations, take over or find out another
--                  role's installation, lock a table against another line,
--                  nor create anything.
--   vintra_reader  read everything in the schema (tables and the views
--                  vintra.reading, vintra.reading_hourly, vintra.latest);
--                  change nothing; its statements and idle transactions end
--                  after 60 s.
--   the owner      everything; upgrades of the schema: run this script again
--                  (a server of an earlier schema version is upgraded in
--                  place, every row kept).
--
-- The program checks only the schema's version when it finds one.

\set ON_ERROR_STOP on

BEGIN;
SET LOCAL client_min_messages = warning;

DO $roles$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vintra_line') THEN
        CREATE ROLE vintra_line NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vintra_reader') THEN
        CREATE ROLE vintra_reader NOLOGIN;
    END IF;
END
$roles$;

-- On a server that holds the schema of an earlier version already, only the
-- versions after it run: every row stays.
CREATE SCHEMA IF NOT EXISTS vintra;
CREATE TABLE IF NOT EXISTS vintra.schema_version (version int NOT NULL);
DO $$
BEGIN
    IF (SELECT max(version) FROM vintra.schema_version) > 5 THEN
        RAISE EXCEPTION 'the schema vintra is of a newer program version than this script';
    END IF;
END
$$;
SELECT coalesce(max(version), 0) < 1 AS need1, coalesce(max(version), 0) < 2 AS need2,
       coalesce(max(version), 0) < 3 AS need3, coalesce(max(version), 0) < 4 AS need4,
       coalesce(max(version), 0) < 5 AS need5
FROM vintra.schema_version \gset

-- The schema as the program makes it (version 1, then 2, 3, 4 and 5). The
-- program takes the text between the "begin" and "end" lines from this file
-- when it is built, so the two cannot differ.
\if :need1
-- schema version 1: begin
CREATE TABLE vintra.installation (
    id          serial PRIMARY KEY,
    uid         uuid NOT NULL UNIQUE,
    name        text NOT NULL,
    host        text NOT NULL,
    first_seen  timestamptz NOT NULL DEFAULT now(),
    last_seen   timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE vintra.device (
    installation_id int NOT NULL REFERENCES vintra.installation,
    device_id       int NOT NULL,
    address         int NOT NULL,
    type_id         int NOT NULL,
    type_name       text NOT NULL,
    deleted         boolean NOT NULL,
    date_add        timestamp,
    date_del        timestamp,
    PRIMARY KEY (installation_id, device_id)
);

CREATE TABLE vintra.channel (
    installation_id int NOT NULL,
    device_id       int NOT NULL,
    channel_bit     int NOT NULL,
    name            text NOT NULL,
    unit            text NOT NULL,
    min_value       double precision,
    max_value       double precision,
    decimals        int,
    deleted         boolean NOT NULL,
    PRIMARY KEY (installation_id, device_id, channel_bit),
    FOREIGN KEY (installation_id, device_id) REFERENCES vintra.device
);

-- The archive rows as the installations store them: the channel bits and the
-- value bytes exactly as in the month files, one partition per month.
CREATE TABLE vintra.measure (
    installation_id int NOT NULL,
    device_id       smallint NOT NULL,
    channel_bits    smallint NOT NULL,
    meas_time       timestamp NOT NULL,
    bin_data        bytea NOT NULL,
    CONSTRAINT measure_row UNIQUE (installation_id, meas_time, device_id, channel_bits, bin_data)
) PARTITION BY RANGE (meas_time);

-- How far each month file of each installation is on the server, moved in the
-- transaction that adds its rows.
CREATE TABLE vintra.sync_progress (
    installation_id int NOT NULL REFERENCES vintra.installation,
    month           date NOT NULL,
    last_rowid      bigint NOT NULL,
    rows_up_to      bigint NOT NULL,
    PRIMARY KEY (installation_id, month)
);

-- Signed 16-bit little-endian word number i of a value blob.
CREATE FUNCTION vintra.word_at(data bytea, i int) RETURNS int
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT ((get_byte(data, 2 * i) | (get_byte(data, 2 * i + 1) << 8)) # 32768) - 32768
$$;

-- The readings of one stored row: one per channel bit 0..7 present in the row
-- and in the blob. The blob holds one word per set bit of the mask in
-- ascending bit order, then the decimals word (two bits per channel); bit 8
-- is the alarm word: bit k+8 set = status 128, else bit k set = status 64.
CREATE FUNCTION vintra.readings(channel_bits smallint, data bytea)
RETURNS TABLE (channel_bit int, raw_value int, decimals int, status int)
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    WITH row AS (
        SELECT channel_bits::int & 65535 AS mask,
               length(data) - 2 AS value_bytes,
               CASE WHEN length(data) >= 2
                    THEN get_byte(data, length(data) - 2) | (get_byte(data, length(data) - 1) << 8)
                    ELSE 0 END AS decimals_word
    ), alarm AS (
        SELECT row.*,
               CASE WHEN mask & 256 <> 0
                         AND 2 * bit_count((mask & 255)::bit(16)) + 2 <= value_bytes
                    THEN vintra.word_at(data, bit_count((mask & 255)::bit(16))::int) & 65535
               END AS alarm_word
        FROM row
    )
    SELECT 1 << k,
           vintra.word_at(data, slot),
           (decimals_word >> (2 * k)) & 3,
           CASE WHEN alarm_word & (1 << (k + 8)) <> 0 THEN 128
                WHEN alarm_word & (1 << k) <> 0 THEN 64
                ELSE 0 END
    FROM alarm,
         generate_series(0, 7) AS k,
         LATERAL (SELECT bit_count((mask & ((1 << k) - 1))::bit(16))::int AS slot) AS s
    WHERE mask & (1 << k) <> 0 AND 2 * slot + 2 <= value_bytes
$$;

-- The texts the recorder type gives its alarm states.
CREATE FUNCTION vintra.status_text(status int) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT CASE status WHEN 0 THEN 'poprawny' WHEN 64 THEN '-LO-' WHEN 128 THEN '-HI-'
                       ELSE '[Nieznany blad]' END
$$;

-- One reading per stored row and channel, with the names the installation
-- gives its devices and channels now.
CREATE VIEW vintra.reading AS
SELECT i.name AS installation,
       d.address AS device_address,
       c.name AS channel,
       c.unit,
       m.meas_time AS time,
       round(r.raw_value::numeric / (10 ^ r.decimals)::numeric, r.decimals) AS value,
       vintra.status_text(r.status) AS status_text,
       r.status,
       m.installation_id,
       m.device_id,
       r.channel_bit
FROM vintra.measure m
JOIN vintra.installation i ON i.id = m.installation_id
CROSS JOIN LATERAL vintra.readings(m.channel_bits, m.bin_data) r
LEFT JOIN vintra.device d
       ON d.installation_id = m.installation_id AND d.device_id = m.device_id
LEFT JOIN vintra.channel c
       ON c.installation_id = m.installation_id AND c.device_id = m.device_id
      AND c.channel_bit = r.channel_bit;
-- schema version 1: end
\endif

\if :need2
-- schema version 2: begin
ALTER TABLE vintra.sync_progress ADD COLUMN last_row text;

ALTER TABLE vintra.installation ADD COLUMN role text NOT NULL DEFAULT current_user;

-- A 64-bit hash of a whole archive row.
CREATE FUNCTION vintra.row_hash(installation_id int, device_id smallint, channel_bits smallint,
                                meas_time timestamp, bin_data bytea) RETURNS bigint
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT pg_catalog.hashtextextended(pg_catalog.encode(bin_data, 'hex'),
               (installation_id::bigint << 40) # (device_id::bigint << 24)
               # ((channel_bits::int & 65535)::bigint << 8)
               # pg_catalog.date_part('epoch', meas_time)::bigint)
$$;

ALTER TABLE vintra.measure DROP CONSTRAINT measure_row;
CREATE INDEX measure_line_time ON vintra.measure (installation_id, meas_time);

CREATE FUNCTION vintra.ensure_month(first_day date) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    month_start date := date_trunc('month', first_day)::date;
    part text := 'measure_' || to_char(month_start, 'YYYY_MM');
BEGIN
    IF to_regclass('vintra.' || part) IS NOT NULL THEN
        RETURN;
    END IF;
    PERFORM pg_advisory_xact_lock(5653434501);
    IF to_regclass('vintra.' || part) IS NOT NULL THEN
        RETURN;
    END IF;
    EXECUTE format('CREATE TABLE vintra.%I PARTITION OF vintra.measure '
                   'FOR VALUES FROM (%L) TO (%L)',
                   part, month_start, (month_start + interval '1 month')::date);
    EXECUTE format('CREATE UNIQUE INDEX %I ON vintra.%I (vintra.row_hash(installation_id, '
                   'device_id, channel_bits, meas_time, bin_data))', part || '_row', part);
END
$$;
REVOKE ALL ON FUNCTION vintra.ensure_month(date) FROM PUBLIC;

-- The partitions made before get their index of whole rows.
DO $$
DECLARE
    part text;
BEGIN
    FOR part IN SELECT c.relname FROM pg_inherits h JOIN pg_class c ON c.oid = h.inhrelid
                WHERE h.inhparent = 'vintra.measure'::regclass LOOP
        EXECUTE format('CREATE UNIQUE INDEX %I ON vintra.%I (vintra.row_hash(installation_id, '
                       'device_id, channel_bits, meas_time, bin_data))', part || '_row', part);
    END LOOP;
END
$$;

-- The view decodes the rows with plain expressions over the eight channel
-- bits, which the planner folds into the query (a function call per row cost
-- more than reading the rows), and reads with the rights of whoever queries
-- it. vintra.readings stays for queries of one's own.
ALTER FUNCTION vintra.readings(smallint, bytea) ROWS 8;
DROP VIEW vintra.reading;
CREATE VIEW vintra.reading WITH (security_invoker = true) AS
SELECT i.name AS installation,
       d.address AS device_address,
       c.name AS channel,
       c.unit,
       m.meas_time AS time,
       vintra.word_at(m.bin_data, s.slot)::numeric
           * CASE s.decimals WHEN 0 THEN 1 WHEN 1 THEN 0.1 WHEN 2 THEN 0.01 ELSE 0.001 END AS value,
       CASE s.status WHEN 0 THEN 'poprawny' WHEN 64 THEN '-LO-' WHEN 128 THEN '-HI-'
                       ELSE '[Nieznany blad]' END AS status_text,
       s.status,
       m.installation_id,
       m.device_id,
       s.channel_bit
FROM vintra.measure m
JOIN vintra.installation i ON i.id = m.installation_id
CROSS JOIN LATERAL (
    SELECT m.channel_bits::int & 65535 AS mask, length(m.bin_data) - 2 AS value_bytes
) f
CROSS JOIN LATERAL (
    SELECT CASE WHEN f.value_bytes >= 0
                THEN get_byte(m.bin_data, f.value_bytes) | (get_byte(m.bin_data, f.value_bytes + 1) << 8)
                ELSE 0 END AS decimals_word,
           CASE WHEN f.mask & 256 <> 0
                     AND 2 * bit_count((f.mask & 255)::bit(16)) + 2 <= f.value_bytes
                THEN vintra.word_at(m.bin_data, bit_count((f.mask & 255)::bit(16))::int) & 65535
           END AS alarm_word
) a
JOIN (VALUES (0), (1), (2), (3), (4), (5), (6), (7)) AS k (k) ON f.mask & (1 << k.k) <> 0
CROSS JOIN LATERAL (
    SELECT 1 << k.k AS channel_bit,
           bit_count((f.mask & ((1 << k.k) - 1))::bit(16))::int AS slot,
           (a.decimals_word >> (2 * k.k)) & 3 AS decimals,
           CASE WHEN a.alarm_word & (1 << (k.k + 8)) <> 0 THEN 128
                WHEN a.alarm_word & (1 << k.k) <> 0 THEN 64
                ELSE 0 END AS status
) s
LEFT JOIN vintra.device d
       ON d.installation_id = m.installation_id AND d.device_id = m.device_id
LEFT JOIN vintra.channel c
       ON c.installation_id = m.installation_id AND c.device_id = m.device_id
      AND c.channel_bit = s.channel_bit
WHERE 2 * s.slot + 2 <= f.value_bytes;
-- schema version 2: end
\endif

\if :need3
-- schema version 3: begin
-- An installation is known by its role and its uid together: a line's role
-- registering a uid meets only its own installations, so it can neither take
-- over another role's installation nor learn that its uid exists. Names are
-- unique across the plant (whatever the case of the letters); a name that
-- several installations carried keeps its first holder, the others get their
-- uid's beginning beside it.
UPDATE vintra.installation i SET name = i.name || ' (' || left(i.uid::text, 8) || ')'
WHERE EXISTS (SELECT 1 FROM vintra.installation o
              WHERE lower(o.name) = lower(i.name) AND o.id < i.id);
ALTER TABLE vintra.installation DROP CONSTRAINT installation_uid_key;
ALTER TABLE vintra.installation ADD CONSTRAINT installation_role_uid UNIQUE (role, uid);
CREATE UNIQUE INDEX installation_name ON vintra.installation (lower(name));

-- The unique key of an archive row is the row itself: the installation, the
-- time, the device, the channel bits and an MD5 digest of the bytes (two rows
-- of one device, time and mask with other bytes are both kept). Its leading
-- columns serve the queries of a line over a time span, so the separate
-- line/time index goes.
DROP FUNCTION vintra.row_hash(int, smallint, smallint, timestamp, bytea) CASCADE;
DROP INDEX vintra.measure_line_time;
DO $$
DECLARE
    part text;
BEGIN
    FOR part IN SELECT c.relname FROM pg_inherits h JOIN pg_class c ON c.oid = h.inhrelid
                WHERE h.inhparent = 'vintra.measure'::regclass LOOP
        EXECUTE format('CREATE UNIQUE INDEX %I ON vintra.%I (installation_id, meas_time, '
                       'device_id, channel_bits, (md5(bin_data)::uuid))', part || '_row', part);
    END LOOP;
END
$$;

-- Month partitions: made as the schema's owner, first as a table of their own
-- and then attached, which locks vintra.measure only against other schema
-- changes (SHARE UPDATE EXCLUSIVE), never against reading or adding rows.
-- Creators queue on a table nobody else may lock, for at most a second each.
-- A line's role may make the months from 2000 to a year after the server's
-- clock; the owner any.
CREATE TABLE vintra.partition_lock (made boolean);
CREATE OR REPLACE FUNCTION vintra.ensure_month(first_day date) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = '1s' AS $$
DECLARE
    month_start date := date_trunc('month', first_day)::date;
    month_end date := (month_start + interval '1 month')::date;
    part text := 'measure_' || to_char(month_start, 'YYYY_MM');
BEGIN
    IF to_regclass('vintra.' || part) IS NOT NULL THEN
        RETURN;
    END IF;
    IF (month_start < date '2000-01-01'
        OR month_start > date_trunc('month', now() + interval '1 year')::date)
       AND NOT pg_has_role(session_user, current_user, 'MEMBER') THEN
        RAISE EXCEPTION 'month % is outside the months a line may make', month_start
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    LOCK TABLE vintra.partition_lock IN SHARE ROW EXCLUSIVE MODE;
    IF to_regclass('vintra.' || part) IS NOT NULL THEN
        RETURN;
    END IF;
    EXECUTE format('CREATE TABLE vintra.%I (LIKE vintra.measure INCLUDING CONSTRAINTS, CONSTRAINT %I CHECK '
                   '(meas_time >= %L AND meas_time < %L))',
                   part, part || '_month', month_start, month_end);
    EXECUTE format('CREATE UNIQUE INDEX %I ON vintra.%I (installation_id, meas_time, '
                   'device_id, channel_bits, (md5(bin_data)::uuid))', part || '_row', part);
    EXECUTE format('ALTER TABLE vintra.measure ATTACH PARTITION vintra.%I '
                   'FOR VALUES FROM (%L) TO (%L)', part, month_start, month_end);
END
$$;
REVOKE ALL ON FUNCTION vintra.ensure_month(date) FROM PUBLIC;

-- Kept at copy time for dashboards, from the rows a statement actually
-- added (a row sent again adds nothing): per channel and hour the number of
-- readings, how many carried an alarm, how many lay outside the channel's
-- range as set when they came, and their least, greatest and summed value;
-- per channel its newest reading.
CREATE TABLE vintra.channel_hour (
    installation_id int NOT NULL,
    device_id       smallint NOT NULL,
    channel_bit     int NOT NULL,
    hour            timestamp NOT NULL,
    readings        bigint NOT NULL,
    alarms          bigint NOT NULL,
    out_of_range    bigint NOT NULL,
    min_value       numeric NOT NULL,
    max_value       numeric NOT NULL,
    sum_value       numeric NOT NULL,
    -- The values ride in the key's index, so that a channel's hours are read
    -- from a few index pages (index-only) however they came in.
    PRIMARY KEY (installation_id, device_id, channel_bit, hour)
        INCLUDE (readings, alarms, out_of_range, min_value, max_value, sum_value)
);

CREATE TABLE vintra.channel_latest (
    installation_id int NOT NULL,
    device_id       smallint NOT NULL,
    channel_bit     int NOT NULL,
    meas_time       timestamp NOT NULL,
    value           numeric NOT NULL,
    status          int NOT NULL,
    PRIMARY KEY (installation_id, device_id, channel_bit)
);

-- The readings of the rows of `source` (a relation or a parenthesized query
-- with the columns of vintra.measure) with their raw word, decimals and
-- status, decoded as the view vintra.reading decodes them.
CREATE FUNCTION vintra.decoded_sql(source text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT AS $f$
    SELECT 'SELECT m.installation_id, m.device_id, s.channel_bit, m.meas_time, '
        || 'vintra.word_at(m.bin_data, s.slot) AS raw, s.decimals, s.status FROM ' || source || ' m '
        || $q$
CROSS JOIN LATERAL (
    SELECT m.channel_bits::int & 65535 AS mask, length(m.bin_data) - 2 AS value_bytes
) f
CROSS JOIN LATERAL (
    SELECT CASE WHEN f.value_bytes >= 0
                THEN get_byte(m.bin_data, f.value_bytes) | (get_byte(m.bin_data, f.value_bytes + 1) << 8)
                ELSE 0 END AS decimals_word,
           CASE WHEN f.mask & 256 <> 0
                     AND 2 * bit_count((f.mask & 255)::bit(16)) + 2 <= f.value_bytes
                THEN vintra.word_at(m.bin_data, bit_count((f.mask & 255)::bit(16))::int) & 65535
           END AS alarm_word
) a
JOIN (VALUES (0), (1), (2), (3), (4), (5), (6), (7)) AS k (k) ON f.mask & (1 << k.k) <> 0
CROSS JOIN LATERAL (
    SELECT 1 << k.k AS channel_bit,
           bit_count((f.mask & ((1 << k.k) - 1))::bit(16))::int AS slot,
           (a.decimals_word >> (2 * k.k)) & 3 AS decimals,
           CASE WHEN a.alarm_word & (1 << (k.k + 8)) <> 0 THEN 128
                WHEN a.alarm_word & (1 << k.k) <> 0 THEN 64
                ELSE 0 END AS status
) s
WHERE 2 * s.slot + 2 <= f.value_bytes$q$
$f$;

-- The statement that adds the rows of `source` into vintra.channel_hour. It
-- groups the rows (not the readings) by installation, device, hour and
-- decimals, with the eight channels' words side by side, and turns the
-- groups into channels after: a tenth of the work of grouping readings.
-- Values are scaled after grouping by the decimals, whole numbers before.
-- The range test divides in double precision as the comparison of a numeric
-- value with the channel's double precision range does.
CREATE FUNCTION vintra.hourly_sql(source text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT AS $f$
    SELECT format($q$INSERT INTO vintra.channel_hour AS h
SELECT g.installation_id, g.device_id, 1 << c.k, g.hour, sum(c.n), sum(c.alarms), sum(c.outside),
       min(c.lo * c.scale), max(c.hi * c.scale), sum(c.total * c.scale)
FROM (SELECT d.installation_id, d.device_id, d.hour, d.decimals_word,
             %s
      FROM (SELECT m.installation_id, m.device_id, date_trunc('hour', m.meas_time) AS hour,
                   f.decimals_word, w.*, r.*
      FROM %s m
      CROSS JOIN LATERAL (
          SELECT m.channel_bits::int & 65535 AS mask, length(m.bin_data) - 2 AS value_bytes,
                 CASE WHEN length(m.bin_data) >= 2
                      THEN get_byte(m.bin_data, length(m.bin_data) - 2)
                           | (get_byte(m.bin_data, length(m.bin_data) - 1) << 8)
                      ELSE 0 END AS decimals_word) f
      CROSS JOIN LATERAL (
          SELECT CASE WHEN f.mask & 256 <> 0
                           AND 2 * bit_count((f.mask & 255)::bit(16)) + 2 <= f.value_bytes
                      THEN vintra.word_at(m.bin_data, bit_count((f.mask & 255)::bit(16))::int) & 65535
                      ELSE 0 END AS alarm_word,
                 %s) w
      LEFT JOIN (SELECT installation_id AS rinstallation_id, device_id AS rdevice_id, %s
                 FROM vintra.channel GROUP BY 1, 2) r
             ON r.rinstallation_id = m.installation_id AND r.rdevice_id = m.device_id
      OFFSET 0) d
      GROUP BY 1, 2, 3, 4) g
CROSS JOIN LATERAL (VALUES %s) AS c (k, scale, n, alarms, outside, lo, hi, total)
WHERE c.n > 0
GROUP BY 1, 2, 3, 4
ON CONFLICT (installation_id, device_id, channel_bit, hour) DO UPDATE SET
    readings = h.readings + excluded.readings, alarms = h.alarms + excluded.alarms,
    out_of_range = h.out_of_range + excluded.out_of_range,
    min_value = least(h.min_value, excluded.min_value),
    max_value = greatest(h.max_value, excluded.max_value),
    sum_value = h.sum_value + excluded.sum_value$q$,
        -- per channel k of the row: count, alarms, outside its range, least, greatest, sum
        (SELECT string_agg(format('count(d.w%1$s) AS n%1$s, '
            'count(d.w%1$s) FILTER (WHERE d.alarm_word & %2$s <> 0) AS a%1$s, '
            'count(d.w%1$s) FILTER (WHERE d.lo%1$s < d.hi%1$s AND (d.w%1$s::float8 / %3$s < d.lo%1$s '
            'OR d.w%1$s::float8 / %3$s > d.hi%1$s)) AS o%1$s, '
            'min(d.w%1$s) AS lo%1$s, max(d.w%1$s) AS hi%1$s, sum(d.w%1$s) AS s%1$s',
            k, (1 << k) | (1 << (k + 8)),
            format('(10 ^ ((d.decimals_word >> %s) & 3))', 2 * k)), ', ')
         FROM generate_series(0, 7) k),
        source,
        -- the word of channel k, when the row holds it
        (SELECT string_agg(format('CASE WHEN f.mask & %1$s <> 0 AND 2 * bit_count((f.mask & %2$s)::bit(16)) + 2 <= f.value_bytes '
            'THEN vintra.word_at(m.bin_data, bit_count((f.mask & %2$s)::bit(16))::int) END AS w%3$s',
            1 << k, (1 << k) - 1, k), ', ')
         FROM generate_series(0, 7) k),
        (SELECT string_agg(format('min(min_value) FILTER (WHERE channel_bit = %1$s) AS lo%2$s, '
            'min(max_value) FILTER (WHERE channel_bit = %1$s) AS hi%2$s', 1 << k, k), ', ')
         FROM generate_series(0, 7) k),
        (SELECT string_agg(format('(%1$s, CASE (g.decimals_word >> %2$s) & 3 WHEN 0 THEN 1 WHEN 1 THEN 0.1 '
            'WHEN 2 THEN 0.01 ELSE 0.001 END, g.n%1$s, g.a%1$s, g.o%1$s, g.lo%1$s, g.hi%1$s, g.s%1$s)',
            k, 2 * k), ', ')
         FROM generate_series(0, 7) k))
$f$;

-- The statements that add the rows of `source` into vintra.channel_hour and
-- vintra.channel_latest.
CREATE FUNCTION vintra.aggregate_sql(source text) RETURNS text[]
LANGUAGE sql IMMUTABLE STRICT AS $f$
    SELECT ARRAY[
        vintra.hourly_sql(source),
        $q$INSERT INTO vintra.channel_latest AS l
SELECT DISTINCT ON (d.installation_id, d.device_id, d.channel_bit)
       d.installation_id, d.device_id, d.channel_bit, d.meas_time,
       d.raw * CASE d.decimals WHEN 0 THEN 1 WHEN 1 THEN 0.1 WHEN 2 THEN 0.01 ELSE 0.001 END,
       d.status
FROM ($q$ || vintra.decoded_sql(
            '(SELECT r.* FROM ' || source || ' r JOIN (SELECT installation_id, device_id, '
            || 'channel_bits, max(meas_time) AS newest FROM ' || source || ' GROUP BY 1, 2, 3) n '
            || 'USING (installation_id, device_id, channel_bits) WHERE r.meas_time = n.newest)')
        || $q$) d
ORDER BY d.installation_id, d.device_id, d.channel_bit, d.meas_time DESC
ON CONFLICT (installation_id, device_id, channel_bit) DO UPDATE SET
    meas_time = excluded.meas_time, value = excluded.value, status = excluded.status
WHERE excluded.meas_time > l.meas_time$q$]
$f$;
REVOKE ALL ON FUNCTION vintra.decoded_sql(text), vintra.hourly_sql(text),
    vintra.aggregate_sql(text) FROM PUBLIC;

-- Without JIT (compiling the wide statement took longer than running it)
-- and with the memory to group a chunk's hours in one pass.
CREATE FUNCTION vintra.measure_added() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
SET jit = off SET work_mem = '64MB' AS $$
DECLARE
    statement text;
BEGIN
    FOREACH statement IN ARRAY vintra.aggregate_sql('added') LOOP
        EXECUTE statement;
    END LOOP;
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION vintra.measure_added() FROM PUBLIC;
CREATE TRIGGER measure_added AFTER INSERT ON vintra.measure
    REFERENCING NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION vintra.measure_added();

-- The rows already on the server, counted once (as the trigger does it:
-- without JIT, with memory to group in one pass).
DO $$
DECLARE
    statement text;
BEGIN
    PERFORM set_config('jit', 'off', true), set_config('work_mem', '256MB', true);
    FOREACH statement IN ARRAY vintra.aggregate_sql('vintra.measure') LOOP
        EXECUTE statement;
    END LOOP;
END
$$;

-- The views carry the installation's uid beside its name.
CREATE OR REPLACE VIEW vintra.reading WITH (security_invoker = true) AS
SELECT i.name AS installation,
       d.address AS device_address,
       c.name AS channel,
       c.unit,
       m.meas_time AS time,
       vintra.word_at(m.bin_data, s.slot)::numeric
           * CASE s.decimals WHEN 0 THEN 1 WHEN 1 THEN 0.1 WHEN 2 THEN 0.01 ELSE 0.001 END AS value,
       CASE s.status WHEN 0 THEN 'poprawny' WHEN 64 THEN '-LO-' WHEN 128 THEN '-HI-'
                       ELSE '[Nieznany blad]' END AS status_text,
       s.status,
       m.installation_id,
       m.device_id,
       s.channel_bit,
       i.uid AS installation_uid
FROM vintra.measure m
JOIN vintra.installation i ON i.id = m.installation_id
CROSS JOIN LATERAL (
    SELECT m.channel_bits::int & 65535 AS mask, length(m.bin_data) - 2 AS value_bytes
) f
CROSS JOIN LATERAL (
    SELECT CASE WHEN f.value_bytes >= 0
                THEN get_byte(m.bin_data, f.value_bytes) | (get_byte(m.bin_data, f.value_bytes + 1) << 8)
                ELSE 0 END AS decimals_word,
           CASE WHEN f.mask & 256 <> 0
                     AND 2 * bit_count((f.mask & 255)::bit(16)) + 2 <= f.value_bytes
                THEN vintra.word_at(m.bin_data, bit_count((f.mask & 255)::bit(16))::int) & 65535
           END AS alarm_word
) a
JOIN (VALUES (0), (1), (2), (3), (4), (5), (6), (7)) AS k (k) ON f.mask & (1 << k.k) <> 0
CROSS JOIN LATERAL (
    SELECT 1 << k.k AS channel_bit,
           bit_count((f.mask & ((1 << k.k) - 1))::bit(16))::int AS slot,
           (a.decimals_word >> (2 * k.k)) & 3 AS decimals,
           CASE WHEN a.alarm_word & (1 << (k.k + 8)) <> 0 THEN 128
                WHEN a.alarm_word & (1 << k.k) <> 0 THEN 64
                ELSE 0 END AS status
) s
LEFT JOIN vintra.device d
       ON d.installation_id = m.installation_id AND d.device_id = m.device_id
LEFT JOIN vintra.channel c
       ON c.installation_id = m.installation_id AND c.device_id = m.device_id
      AND c.channel_bit = s.channel_bit
WHERE 2 * s.slot + 2 <= f.value_bytes;

-- Per channel and hour: the readings' count, least, greatest and mean value,
-- how many carried an alarm and how many lay outside the channel's range.
CREATE VIEW vintra.reading_hourly WITH (security_invoker = true) AS
SELECT i.name AS installation,
       i.uid AS installation_uid,
       d.address AS device_address,
       c.name AS channel,
       c.unit,
       h.hour,
       h.readings,
       h.min_value,
       h.max_value,
       h.sum_value / h.readings AS mean_value,
       h.alarms,
       h.out_of_range,
       h.installation_id,
       h.device_id,
       h.channel_bit
FROM vintra.channel_hour h
JOIN vintra.installation i ON i.id = h.installation_id
LEFT JOIN vintra.device d
       ON d.installation_id = h.installation_id AND d.device_id = h.device_id
LEFT JOIN vintra.channel c
       ON c.installation_id = h.installation_id AND c.device_id = h.device_id
      AND c.channel_bit = h.channel_bit;

-- The newest reading of each channel.
CREATE VIEW vintra.latest WITH (security_invoker = true) AS
SELECT i.name AS installation,
       i.uid AS installation_uid,
       d.address AS device_address,
       c.name AS channel,
       c.unit,
       l.meas_time AS time,
       l.value,
       CASE l.status WHEN 0 THEN 'poprawny' WHEN 64 THEN '-LO-' WHEN 128 THEN '-HI-'
                       ELSE '[Nieznany blad]' END AS status_text,
       l.status,
       l.installation_id,
       l.device_id,
       l.channel_bit
FROM vintra.channel_latest l
JOIN vintra.installation i ON i.id = l.installation_id
LEFT JOIN vintra.device d
       ON d.installation_id = l.installation_id AND d.device_id = l.device_id
LEFT JOIN vintra.channel c
       ON c.installation_id = l.installation_id AND c.device_id = l.device_id
      AND c.channel_bit = l.channel_bit;
-- schema version 3: end
\endif

\if :need4
-- schema version 4: begin
-- The channel groups of each installation as its main database holds them:
-- a group's number, name and whether it is in use, and its channels in the
-- order the group lists them (position 0, 1, ...), each by its device and
-- channel bit as vintra.channel knows them. A group the installation no
-- longer has, and a position its group no longer fills, are marked deleted,
-- as a removed device's channels are: a line deletes nothing (the right to
-- delete would let it lock the table against the other lines).
CREATE TABLE vintra.channel_group (
    installation_id int NOT NULL REFERENCES vintra.installation,
    group_id        int NOT NULL,
    name            text NOT NULL,
    active          boolean NOT NULL,
    deleted         boolean NOT NULL,
    PRIMARY KEY (installation_id, group_id)
);

CREATE TABLE vintra.group_member (
    installation_id int NOT NULL,
    group_id        int NOT NULL,
    position        int NOT NULL,
    device_id       int NOT NULL,
    channel_bit     int NOT NULL,
    deleted         boolean NOT NULL,
    PRIMARY KEY (installation_id, group_id, position),
    FOREIGN KEY (installation_id, group_id) REFERENCES vintra.channel_group
);
-- schema version 4: end
\endif

\if :need5
-- schema version 5: begin
-- The hourly aggregates become one row per device and hour, its eight
-- channels side by side (columns readings_1 ... sum_128, by channel bit; a
-- channel the hour has no reading of is NULL): a recorder's hour is one row
-- to add, not eight, and with a record every ten minutes the aggregates no
-- longer outnumber the rows they sum up. vintra.channel_hour stays, as the
-- view of one row per channel and hour.
--
-- The program sends the aggregates of the rows it adds beside them: it
-- decodes every row anyway, and grouping the readings here cost the server
-- more than adding the rows. A statement whose rows come with their
-- aggregates says so in the transaction's setting vintra.aggregates_sent,
-- and the trigger leaves them alone; any other statement (rows added by hand,
-- a chunk sent again whose rows were partly on the server) is counted here,
-- from the rows it actually added. A line reaches only the aggregates of its
-- own installations (row-level security below), as it reaches only their
-- rows; the checks keep the figures within what 16-bit readings can make.
CREATE TABLE vintra.device_hour (
    installation_id int NOT NULL,
    device_id       smallint NOT NULL,
    hour            timestamp NOT NULL,
    readings_1 int, alarms_1 int, out_of_range_1 int, min_1 numeric, max_1 numeric, sum_1 numeric,
    readings_2 int, alarms_2 int, out_of_range_2 int, min_2 numeric, max_2 numeric, sum_2 numeric,
    readings_4 int, alarms_4 int, out_of_range_4 int, min_4 numeric, max_4 numeric, sum_4 numeric,
    readings_8 int, alarms_8 int, out_of_range_8 int, min_8 numeric, max_8 numeric, sum_8 numeric,
    readings_16 int, alarms_16 int, out_of_range_16 int, min_16 numeric, max_16 numeric,
        sum_16 numeric,
    readings_32 int, alarms_32 int, out_of_range_32 int, min_32 numeric, max_32 numeric,
        sum_32 numeric,
    readings_64 int, alarms_64 int, out_of_range_64 int, min_64 numeric, max_64 numeric,
        sum_64 numeric,
    readings_128 int, alarms_128 int, out_of_range_128 int, min_128 numeric, max_128 numeric,
        sum_128 numeric,
    PRIMARY KEY (installation_id, device_id, hour),
    CONSTRAINT device_hour_whole CHECK (hour = date_trunc('hour', hour) AND num_nonnulls(
        readings_1, readings_2, readings_4, readings_8, readings_16, readings_32, readings_64,
        readings_128) > 0)
);
DO $$
DECLARE
    bit int;
BEGIN
    FOR bit IN SELECT 1 << k FROM generate_series(0, 7) k LOOP
        EXECUTE format('ALTER TABLE vintra.device_hour ADD CONSTRAINT %I CHECK ('
            'num_nulls(readings_%2$s, alarms_%2$s, out_of_range_%2$s, min_%2$s, max_%2$s, sum_%2$s) = 6 '
            'OR (num_nonnulls(readings_%2$s, alarms_%2$s, out_of_range_%2$s, min_%2$s, max_%2$s, sum_%2$s) = 6 '
            'AND readings_%2$s > 0 AND alarms_%2$s BETWEEN 0 AND readings_%2$s '
            'AND out_of_range_%2$s BETWEEN 0 AND readings_%2$s '
            'AND min_%2$s >= -32768 AND max_%2$s BETWEEN min_%2$s AND 32767 '
            'AND sum_%2$s BETWEEN min_%2$s * readings_%2$s AND max_%2$s * readings_%2$s))',
            'device_hour_' || bit, bit);
    END LOOP;
END
$$;

-- The merge of new aggregates (`excluded`) into an hour's row (`h`).
CREATE FUNCTION vintra.hour_merge_sql() RETURNS text
LANGUAGE sql IMMUTABLE AS $f$
    SELECT 'ON CONFLICT (installation_id, device_id, hour) DO UPDATE SET ' || string_agg(format(
        'readings_%1$s = coalesce(h.readings_%1$s + excluded.readings_%1$s, h.readings_%1$s, excluded.readings_%1$s), '
        'alarms_%1$s = coalesce(h.alarms_%1$s + excluded.alarms_%1$s, h.alarms_%1$s, excluded.alarms_%1$s), '
        'out_of_range_%1$s = coalesce(h.out_of_range_%1$s + excluded.out_of_range_%1$s, '
        'h.out_of_range_%1$s, excluded.out_of_range_%1$s), '
        'min_%1$s = least(h.min_%1$s, excluded.min_%1$s), '
        'max_%1$s = greatest(h.max_%1$s, excluded.max_%1$s), '
        'sum_%1$s = coalesce(h.sum_%1$s + excluded.sum_%1$s, h.sum_%1$s, excluded.sum_%1$s)',
        1 << k), ', ')
    FROM generate_series(0, 7) k
$f$;

-- The aggregates a line computed of the rows it has just added, in its
-- session's table hour_staging (made LIKE vintra.device_hour), added with the
-- rights of the caller.
CREATE FUNCTION vintra.add_hours() RETURNS void
LANGUAGE plpgsql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    EXECUTE 'INSERT INTO vintra.device_hour AS h SELECT * FROM pg_temp.hour_staging '
        || vintra.hour_merge_sql();
END
$$;
REVOKE ALL ON FUNCTION vintra.add_hours() FROM PUBLIC;

-- The server's own count of the rows of `source`, into the hours' rows: the
-- rows grouped per installation, device, hour and decimals with the eight
-- channels' words side by side (as before), then the decimals' groups of an
-- hour put together. The hours go in in the key's order, so that a
-- recorder's hours lie side by side in the table (as the program sends
-- them): a year of one channel is read from a few hundred pages, not from
-- one page an hour.
CREATE OR REPLACE FUNCTION vintra.hourly_sql(source text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT AS $f$
    SELECT format($q$INSERT INTO vintra.device_hour AS h
SELECT g.installation_id, g.device_id, g.hour, %s
FROM (SELECT d.installation_id, d.device_id, d.hour, d.decimals_word,
             %s
      FROM (SELECT m.installation_id, m.device_id, date_trunc('hour', m.meas_time) AS hour,
                   f.decimals_word, w.*, r.*
      FROM %s m
      CROSS JOIN LATERAL (
          SELECT m.channel_bits::int & 65535 AS mask, length(m.bin_data) - 2 AS value_bytes,
                 CASE WHEN length(m.bin_data) >= 2
                      THEN get_byte(m.bin_data, length(m.bin_data) - 2)
                           | (get_byte(m.bin_data, length(m.bin_data) - 1) << 8)
                      ELSE 0 END AS decimals_word) f
      CROSS JOIN LATERAL (
          SELECT CASE WHEN f.mask & 256 <> 0
                           AND 2 * bit_count((f.mask & 255)::bit(16)) + 2 <= f.value_bytes
                      THEN vintra.word_at(m.bin_data, bit_count((f.mask & 255)::bit(16))::int) & 65535
                      ELSE 0 END AS alarm_word,
                 %s) w
      LEFT JOIN (SELECT installation_id AS rinstallation_id, device_id AS rdevice_id, %s
                 FROM vintra.channel GROUP BY 1, 2) r
             ON r.rinstallation_id = m.installation_id AND r.rdevice_id = m.device_id
      OFFSET 0) d
      GROUP BY 1, 2, 3, 4) g
GROUP BY 1, 2, 3
HAVING %s > 0
ORDER BY 1, 2, 3
%s$q$,
        -- per channel bit b: the hour's figures, NULL without readings
        (SELECT string_agg(format('nullif(sum(g.n%1$s), 0)::int, '
            'CASE WHEN sum(g.n%1$s) > 0 THEN sum(g.a%1$s)::int END, '
            'CASE WHEN sum(g.n%1$s) > 0 THEN sum(g.o%1$s)::int END, '
            'min(g.lo%1$s * %2$s), max(g.hi%1$s * %2$s), sum(g.s%1$s * %2$s)',
            k, format('CASE (g.decimals_word >> %s) & 3 WHEN 0 THEN 1 WHEN 1 THEN 0.1 '
                      'WHEN 2 THEN 0.01 ELSE 0.001 END', 2 * k)), ', ')
         FROM generate_series(0, 7) k),
        -- per channel k of the row: count, alarms, outside its range, least, greatest, sum
        (SELECT string_agg(format('count(d.w%1$s) AS n%1$s, '
            'count(d.w%1$s) FILTER (WHERE d.alarm_word & %2$s <> 0) AS a%1$s, '
            'count(d.w%1$s) FILTER (WHERE d.lo%1$s < d.hi%1$s AND (d.w%1$s::float8 / %3$s < d.lo%1$s '
            'OR d.w%1$s::float8 / %3$s > d.hi%1$s)) AS o%1$s, '
            'min(d.w%1$s) AS lo%1$s, max(d.w%1$s) AS hi%1$s, sum(d.w%1$s) AS s%1$s',
            k, (1 << k) | (1 << (k + 8)),
            format('(10 ^ ((d.decimals_word >> %s) & 3))', 2 * k)), ', ')
         FROM generate_series(0, 7) k),
        source,
        -- the word of channel k, when the row holds it
        (SELECT string_agg(format('CASE WHEN f.mask & %1$s <> 0 AND 2 * bit_count((f.mask & %2$s)::bit(16)) + 2 <= f.value_bytes '
            'THEN vintra.word_at(m.bin_data, bit_count((f.mask & %2$s)::bit(16))::int) END AS w%3$s',
            1 << k, (1 << k) - 1, k), ', ')
         FROM generate_series(0, 7) k),
        (SELECT string_agg(format('min(min_value) FILTER (WHERE channel_bit = %1$s) AS lo%2$s, '
            'min(max_value) FILTER (WHERE channel_bit = %1$s) AS hi%2$s', 1 << k, k), ', ')
         FROM generate_series(0, 7) k),
        (SELECT string_agg(format('sum(g.n%s)', k), ' + ') FROM generate_series(0, 7) k),
        vintra.hour_merge_sql())
$f$;

CREATE OR REPLACE FUNCTION vintra.measure_added() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
SET jit = off SET work_mem = '64MB' AS $$
DECLARE
    statement text;
BEGIN
    IF current_setting('vintra.aggregates_sent', true) = 'on' THEN
        RETURN NULL;
    END IF;
    FOREACH statement IN ARRAY vintra.aggregate_sql('added') LOOP
        EXECUTE statement;
    END LOOP;
    RETURN NULL;
END
$$;

-- The hours kept so far, channel by channel into their hour's row.
INSERT INTO vintra.device_hour
SELECT installation_id, device_id, hour,
       max(readings) FILTER (WHERE channel_bit = 1), max(alarms) FILTER (WHERE channel_bit = 1),
       max(out_of_range) FILTER (WHERE channel_bit = 1), max(min_value) FILTER (WHERE channel_bit = 1),
       max(max_value) FILTER (WHERE channel_bit = 1), max(sum_value) FILTER (WHERE channel_bit = 1),
       max(readings) FILTER (WHERE channel_bit = 2), max(alarms) FILTER (WHERE channel_bit = 2),
       max(out_of_range) FILTER (WHERE channel_bit = 2), max(min_value) FILTER (WHERE channel_bit = 2),
       max(max_value) FILTER (WHERE channel_bit = 2), max(sum_value) FILTER (WHERE channel_bit = 2),
       max(readings) FILTER (WHERE channel_bit = 4), max(alarms) FILTER (WHERE channel_bit = 4),
       max(out_of_range) FILTER (WHERE channel_bit = 4), max(min_value) FILTER (WHERE channel_bit = 4),
       max(max_value) FILTER (WHERE channel_bit = 4), max(sum_value) FILTER (WHERE channel_bit = 4),
       max(readings) FILTER (WHERE channel_bit = 8), max(alarms) FILTER (WHERE channel_bit = 8),
       max(out_of_range) FILTER (WHERE channel_bit = 8), max(min_value) FILTER (WHERE channel_bit = 8),
       max(max_value) FILTER (WHERE channel_bit = 8), max(sum_value) FILTER (WHERE channel_bit = 8),
       max(readings) FILTER (WHERE channel_bit = 16), max(alarms) FILTER (WHERE channel_bit = 16),
       max(out_of_range) FILTER (WHERE channel_bit = 16), max(min_value) FILTER (WHERE channel_bit = 16),
       max(max_value) FILTER (WHERE channel_bit = 16), max(sum_value) FILTER (WHERE channel_bit = 16),
       max(readings) FILTER (WHERE channel_bit = 32), max(alarms) FILTER (WHERE channel_bit = 32),
       max(out_of_range) FILTER (WHERE channel_bit = 32), max(min_value) FILTER (WHERE channel_bit = 32),
       max(max_value) FILTER (WHERE channel_bit = 32), max(sum_value) FILTER (WHERE channel_bit = 32),
       max(readings) FILTER (WHERE channel_bit = 64), max(alarms) FILTER (WHERE channel_bit = 64),
       max(out_of_range) FILTER (WHERE channel_bit = 64), max(min_value) FILTER (WHERE channel_bit = 64),
       max(max_value) FILTER (WHERE channel_bit = 64), max(sum_value) FILTER (WHERE channel_bit = 64),
       max(readings) FILTER (WHERE channel_bit = 128), max(alarms) FILTER (WHERE channel_bit = 128),
       max(out_of_range) FILTER (WHERE channel_bit = 128), max(min_value) FILTER (WHERE channel_bit = 128),
       max(max_value) FILTER (WHERE channel_bit = 128), max(sum_value) FILTER (WHERE channel_bit = 128)
FROM vintra.channel_hour
GROUP BY 1, 2, 3;
DROP VIEW vintra.reading_hourly;
DROP TABLE vintra.channel_hour;

-- The view picks each channel's columns with CASE over a constant list of
-- the channel bits: a query for one channel reads each hour's row once (a
-- LATERAL list of the eight channels per row cost three times as much).
DO $$
DECLARE
    pick text := 'CASE c.channel_bit '
        || (SELECT string_agg(format('WHEN %1$s THEN h.%%1$s_%1$s', 1 << k), ' ')
            FROM generate_series(0, 7) k) || ' END';
BEGIN
    EXECUTE format('CREATE VIEW vintra.channel_hour WITH (security_invoker = true) AS '
        'SELECT h.installation_id, h.device_id, c.channel_bit, h.hour, %s AS readings, '
        '%s AS alarms, %s AS out_of_range, %s AS min_value, %s AS max_value, %s AS sum_value '
        'FROM vintra.device_hour h CROSS JOIN (VALUES (1), (2), (4), (8), (16), (32), (64), '
        '(128)) AS c (channel_bit) WHERE %1$s IS NOT NULL',
        format(pick, 'readings'), format(pick, 'alarms'), format(pick, 'out_of_range'),
        format(pick, 'min'), format(pick, 'max'), format(pick, 'sum'));
END
$$;

-- Per channel and hour: the readings' count, least, greatest and mean value,
-- how many carried an alarm and how many lay outside the channel's range.
CREATE VIEW vintra.reading_hourly WITH (security_invoker = true) AS
SELECT i.name AS installation,
       i.uid AS installation_uid,
       d.address AS device_address,
       c.name AS channel,
       c.unit,
       h.hour,
       h.readings,
       h.min_value,
       h.max_value,
       h.sum_value / h.readings AS mean_value,
       h.alarms,
       h.out_of_range,
       h.installation_id,
       h.device_id,
       h.channel_bit
FROM vintra.channel_hour h
JOIN vintra.installation i ON i.id = h.installation_id
LEFT JOIN vintra.device d
       ON d.installation_id = h.installation_id AND d.device_id = h.device_id
LEFT JOIN vintra.channel c
       ON c.installation_id = h.installation_id AND c.device_id = h.device_id
      AND c.channel_bit = h.channel_bit;

ALTER TABLE vintra.channel_latest ADD CONSTRAINT channel_latest_figures CHECK (
    channel_bit IN (1, 2, 4, 8, 16, 32, 64, 128)
    AND value BETWEEN -32768 AND 32767
    AND status IN (0, 64, 128));
-- schema version 5: end
\endif

DELETE FROM vintra.schema_version;
INSERT INTO vintra.schema_version VALUES (5);

-- Rights, given anew on every run. Nothing for anyone else; the partitions
-- stay the owner's alone, so that the rules below, which apply through
-- vintra.measure, cannot be passed by. No role but the owner gets a right
-- that lets it lock a table against another line (LOCK TABLE in a mode above
-- ROW EXCLUSIVE needs UPDATE on the whole table): updates are granted per
-- column.
REVOKE ALL ON SCHEMA vintra FROM PUBLIC;
REVOKE ALL ON ALL TABLES IN SCHEMA vintra FROM vintra_line, vintra_reader;
GRANT USAGE ON SCHEMA vintra TO vintra_line, vintra_reader;
GRANT SELECT ON ALL TABLES IN SCHEMA vintra TO vintra_reader;
REVOKE ALL ON vintra.partition_lock FROM vintra_reader;

GRANT SELECT ON vintra.schema_version TO vintra_line;
GRANT SELECT ON vintra.reading, vintra.reading_hourly, vintra.latest TO vintra_line;
GRANT SELECT ON vintra.channel_hour TO vintra_line;
GRANT SELECT, INSERT ON vintra.device_hour, vintra.channel_latest TO vintra_line;
DO $$
BEGIN
    EXECUTE (SELECT 'GRANT UPDATE (' || string_agg(attname, ', ' ORDER BY attnum)
                    || ') ON vintra.device_hour TO vintra_line'
             FROM pg_attribute WHERE attrelid = 'vintra.device_hour'::regclass AND attnum > 0
             AND NOT attisdropped AND attname NOT IN ('installation_id', 'device_id', 'hour'));
END
$$;
GRANT UPDATE (meas_time, value, status) ON vintra.channel_latest TO vintra_line;
GRANT EXECUTE ON FUNCTION vintra.add_hours() TO vintra_line;
GRANT EXECUTE ON FUNCTION vintra.ensure_month(date) TO vintra_line;

GRANT SELECT, INSERT ON vintra.installation TO vintra_line;
GRANT UPDATE (name, host, last_seen) ON vintra.installation TO vintra_line;
GRANT USAGE ON SEQUENCE vintra.installation_id_seq TO vintra_line;
GRANT SELECT, INSERT ON vintra.device, vintra.channel TO vintra_line;
GRANT UPDATE (address, type_id, type_name, deleted, date_add, date_del) ON vintra.device
    TO vintra_line;
GRANT UPDATE (name, unit, min_value, max_value, decimals, deleted) ON vintra.channel
    TO vintra_line;
GRANT SELECT, INSERT ON vintra.channel_group, vintra.group_member TO vintra_line;
GRANT UPDATE (name, active, deleted) ON vintra.channel_group TO vintra_line;
GRANT UPDATE (device_id, channel_bit, deleted) ON vintra.group_member TO vintra_line;
GRANT SELECT, INSERT ON vintra.measure TO vintra_line;
GRANT SELECT, INSERT ON vintra.sync_progress TO vintra_line;
GRANT UPDATE (last_rowid, rows_up_to, last_row) ON vintra.sync_progress TO vintra_line;

-- Row-level security: a line's role reaches the rows of the installations it
-- registered; a reader reads all. The owner is not bound by it.
ALTER TABLE vintra.installation ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS line_own ON vintra.installation;
CREATE POLICY line_own ON vintra.installation TO vintra_line
    USING (role = current_user) WITH CHECK (role = current_user);
DROP POLICY IF EXISTS reader_all ON vintra.installation;
CREATE POLICY reader_all ON vintra.installation FOR SELECT TO vintra_reader USING (true);

DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['device', 'channel', 'channel_group', 'group_member',
                             'sync_progress', 'device_hour', 'channel_latest'] LOOP
        EXECUTE format('ALTER TABLE vintra.%I ENABLE ROW LEVEL SECURITY', t);
        EXECUTE format('DROP POLICY IF EXISTS line_own ON vintra.%I', t);
        EXECUTE format('CREATE POLICY line_own ON vintra.%I TO vintra_line USING (installation_id '
                       'IN (SELECT id FROM vintra.installation WHERE role = current_user)) '
                       'WITH CHECK (installation_id IN (SELECT id FROM vintra.installation '
                       'WHERE role = current_user))', t);
        EXECUTE format('DROP POLICY IF EXISTS reader_all ON vintra.%I', t);
        EXECUTE format('CREATE POLICY reader_all ON vintra.%I FOR SELECT TO vintra_reader '
                       'USING (true)', t);
    END LOOP;
END
$$;

ALTER TABLE vintra.measure ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS line_read ON vintra.measure;
CREATE POLICY line_read ON vintra.measure FOR SELECT TO vintra_line
    USING (installation_id IN (SELECT id FROM vintra.installation WHERE role = current_user));
DROP POLICY IF EXISTS line_add ON vintra.measure;
CREATE POLICY line_add ON vintra.measure FOR INSERT TO vintra_line
    WITH CHECK (installation_id IN (SELECT id FROM vintra.installation WHERE role = current_user));
DROP POLICY IF EXISTS reader_all ON vintra.measure;
CREATE POLICY reader_all ON vintra.measure FOR SELECT TO vintra_reader USING (true);

-- Dashboards never hold a transaction or a statement for long. Settings of a
-- role bind only those who log in as it, not its members: they are set for
-- vintra_reader and for each of its present members; for a reader role made
-- later: ALTER ROLE tablica SET statement_timeout = '60s';
--                 ALTER ROLE tablica SET idle_in_transaction_session_timeout = '60s';
DO $$
DECLARE
    r name;
BEGIN
    FOR r IN SELECT 'vintra_reader' UNION SELECT m.rolname FROM pg_auth_members a
             JOIN pg_roles m ON m.oid = a.member WHERE a.roleid = 'vintra_reader'::regrole LOOP
        EXECUTE format('ALTER ROLE %I SET statement_timeout = %L', r, '60s');
        EXECUTE format('ALTER ROLE %I SET idle_in_transaction_session_timeout = %L', r, '60s');
    END LOOP;
EXCEPTION WHEN insufficient_privilege THEN
    RAISE WARNING 'no right to set the time limits of the reader roles: %', SQLERRM;
END
$$;

-- The months from this one to a year ahead, so that lines seldom make one.
DO $$
BEGIN
    PERFORM vintra.ensure_month((date_trunc('month', now()) + n * interval '1 month')::date)
    FROM generate_series(0, 12) n;
END
$$;

COMMIT;
