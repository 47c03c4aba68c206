-- The setup script as it stood for schema version 2: servers set up with it
-- are what the migration test upgrades.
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
--                  itself: register an installation (name, host), add and
--                  update its devices and channels, add archive rows and
--                  move its own sync marks; make a month's partition through
--                  vintra.ensure_month. It can neither update nor delete
--                  archive rows, delete marks, devices or installations, take
--                  over another role's installation, nor create anything.
--   vintra_reader  read everything in the schema (tables and the view
--                  vintra.reading); change nothing.
--   the owner      everything; upgrades of the schema by a newer program
--                  version run as the owner (start the program or
--                  `vintra-download --central` once with the owner's role).
--
-- The program checks only the schema's version when it finds one.

\set ON_ERROR_STOP on

BEGIN;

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

CREATE SCHEMA vintra;
CREATE TABLE vintra.schema_version (version int NOT NULL);

-- The schema as the program makes it (version 1, then 2). The program takes
-- the text between the "begin" and "end" lines from this file when it is
-- built, so the two cannot differ.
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

INSERT INTO vintra.schema_version VALUES (2);

-- Rights. Nothing for anyone else; the partitions stay the owner's alone, so
-- that the rules below, which apply through vintra.measure, cannot be passed by.
REVOKE ALL ON SCHEMA vintra FROM PUBLIC;
GRANT USAGE ON SCHEMA vintra TO vintra_line, vintra_reader;
GRANT SELECT ON ALL TABLES IN SCHEMA vintra TO vintra_reader;

GRANT SELECT ON vintra.schema_version TO vintra_line;
GRANT SELECT ON vintra.reading TO vintra_line;
GRANT EXECUTE ON FUNCTION vintra.ensure_month(date) TO vintra_line;

GRANT SELECT, INSERT ON vintra.installation TO vintra_line;
GRANT UPDATE (name, host, last_seen) ON vintra.installation TO vintra_line;
GRANT USAGE ON SEQUENCE vintra.installation_id_seq TO vintra_line;
GRANT SELECT, INSERT, UPDATE ON vintra.device, vintra.channel TO vintra_line;
GRANT SELECT, INSERT ON vintra.measure TO vintra_line;
GRANT SELECT, INSERT, UPDATE ON vintra.sync_progress TO vintra_line;

-- Row-level security: a line's role reaches the rows of the installations it
-- registered; a reader reads all. The owner is not bound by it.
ALTER TABLE vintra.installation ENABLE ROW LEVEL SECURITY;
CREATE POLICY line_own ON vintra.installation TO vintra_line
    USING (role = current_user) WITH CHECK (role = current_user);
CREATE POLICY reader_all ON vintra.installation FOR SELECT TO vintra_reader USING (true);

ALTER TABLE vintra.device ENABLE ROW LEVEL SECURITY;
CREATE POLICY line_own ON vintra.device TO vintra_line
    USING (installation_id IN (SELECT id FROM vintra.installation WHERE role = current_user))
    WITH CHECK (installation_id IN (SELECT id FROM vintra.installation WHERE role = current_user));
CREATE POLICY reader_all ON vintra.device FOR SELECT TO vintra_reader USING (true);

ALTER TABLE vintra.channel ENABLE ROW LEVEL SECURITY;
CREATE POLICY line_own ON vintra.channel TO vintra_line
    USING (installation_id IN (SELECT id FROM vintra.installation WHERE role = current_user))
    WITH CHECK (installation_id IN (SELECT id FROM vintra.installation WHERE role = current_user));
CREATE POLICY reader_all ON vintra.channel FOR SELECT TO vintra_reader USING (true);

ALTER TABLE vintra.measure ENABLE ROW LEVEL SECURITY;
CREATE POLICY line_read ON vintra.measure FOR SELECT TO vintra_line
    USING (installation_id IN (SELECT id FROM vintra.installation WHERE role = current_user));
CREATE POLICY line_add ON vintra.measure FOR INSERT TO vintra_line
    WITH CHECK (installation_id IN (SELECT id FROM vintra.installation WHERE role = current_user));
CREATE POLICY reader_all ON vintra.measure FOR SELECT TO vintra_reader USING (true);

ALTER TABLE vintra.sync_progress ENABLE ROW LEVEL SECURITY;
CREATE POLICY line_own ON vintra.sync_progress TO vintra_line
    USING (installation_id IN (SELECT id FROM vintra.installation WHERE role = current_user))
    WITH CHECK (installation_id IN (SELECT id FROM vintra.installation WHERE role = current_user));
CREATE POLICY reader_all ON vintra.sync_progress FOR SELECT TO vintra_reader USING (true);

COMMIT;
