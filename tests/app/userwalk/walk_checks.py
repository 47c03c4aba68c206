"""Checks of what the user walk left behind, against the history the simulator
served (its --dump-history file): the monthly archive files, the stored
channel names and group, and the exported table report.

The expected archive rows are built here from the recorders' words on their
own (value words little-endian in mask order, then the decimals word with two
bits per channel), not with the program's code.
"""

import glob
import os
import re
import sqlite3
import struct


class CheckFailed(AssertionError):
    pass


def read_history(path):
    records = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            address, when, mask, values, decimals = line.rstrip("\n").split("\t")
            records.append({
                "address": int(address),
                "time": when,
                "mask": int(mask),
                "values": [int(v) for v in values.split()] if values else [],
                "decimals": [int(v) for v in decimals.split()],
            })
    return records


def connect(path):
    # Read-only, so a check never changes what it looks at.
    return sqlite3.connect("file:%s?mode=ro" % path, uri=True)


def device_ids(work):
    with connect(os.path.join(work, "bases", "main.mdb")) as db:
        return {adr: idp for idp, adr in
                db.execute("select IDPhDev, Adr from PhDevs where coalesce(DelFlag, 0) = 0")}


def expected_blob(record):
    words = [v & 0xFFFF for v in record["values"]]
    decimals = 0
    for channel, places in enumerate(record["decimals"]):
        decimals |= (places & 3) << (2 * channel)
    words.append(decimals)
    return struct.pack("<%dH" % len(words), *words)


def check_archive(work, records, ids):
    expected = set()
    for r in records:
        expected.add((ids[r["address"]], r["mask"], r["time"], expected_blob(r)))
    stored = []
    months = sorted(glob.glob(os.path.join(work, "bases", "[0-9][0-9][0-9][0-9]-[0-9][0-9].mdb")))
    for path in months:
        month = os.path.basename(path)[:7]
        with connect(path) as db:
            check = db.execute("pragma integrity_check").fetchone()[0]
            if check != "ok":
                raise CheckFailed("%s: integrity check says %s" % (path, check))
            for row in db.execute("select IDDev, IDCh, MeasDate, BinData from Measure"):
                if not row[2].startswith(month):
                    raise CheckFailed("%s holds a row of %s" % (path, row[2]))
                stored.append((row[0], row[1], row[2], bytes(row[3])))
    if len(stored) != len(set(stored)):
        raise CheckFailed("the archive holds %d duplicate rows" % (len(stored) - len(set(stored))))
    missing = expected - set(stored)
    extra = set(stored) - expected
    if missing or extra:
        raise CheckFailed("archive differs from the served history: %d missing (e.g. %s), "
                          "%d unexpected (e.g. %s)" % (len(missing), sorted(missing)[:2],
                                                       len(extra), sorted(extra)[:2]))
    return len(stored), len(months)


def check_names(work, ids, names, group, group_channels):
    with connect(os.path.join(work, "bases", "main.mdb")) as db:
        stored = {row[0]: row[1] for row in db.execute("select IDLogDev, Name from LogDevs")}
        for (address, channel), name in names.items():
            key = (ids[address] << 16) | (1 << channel)
            if stored.get(key) != name:
                raise CheckFailed("channel %d of recorder %d is named %r, typed %r"
                                  % (channel + 1, address, stored.get(key), name))
        rows = db.execute("select g.Name, d.IDLogDev from Groups g join GroupDevs d "
                          "on d.IDGroup = g.IDGroup").fetchall()
    members = sorted(dev for name, dev in rows if name == group)
    wanted = sorted((ids[a] << 16) | (1 << c) for a, c, _ in group_channels)
    if members != wanted:
        raise CheckFailed("group %r holds %s, expected %s" % (group, members, wanted))


NUMBER = re.compile(r"^-?\d+(,\d+)?$")


def reading(record, channel):
    """The value of `channel` in a record as a number, or None when the record
    carries no word for it."""
    mask = record["mask"]
    if not mask & (1 << channel):
        return None
    index = bin(mask & ((1 << channel) - 1)).count("1")
    if index >= len(record["values"]):
        return None
    return record["values"][index] / 10 ** record["decimals"][channel]


def check_export(path, records, group_channels):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"\xef\xbb\xbf"):
        raise CheckFailed("the exported file has no UTF-8 byte-order mark")
    lines = data[3:].decode("utf-8").split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    header = lines[0].split("\t")
    wanted_header = ["Data Pomiaru"] + [name for _, _, name in group_channels]
    if header != wanted_header:
        raise CheckFailed("export header %s, expected %s" % (header, wanted_header))

    # What each column may show at each time: the served readings.
    served = []
    for address, channel, _ in group_channels:
        by_time = {}
        for r in records:
            if r["address"] == address and r["mask"] & (1 << channel):
                by_time[r["time"]] = reading(r, channel)
        served.append(by_time)
    expected_times = set().union(*[set(column) for column in served])

    seen_times = set()
    numbers = 0
    for number, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        if len(fields) != len(wanted_header):
            raise CheckFailed("line %d has %d fields: %r" % (number, len(fields), line))
        when = fields[0]
        seen_times.add(when)
        for column, text in enumerate(fields[1:]):
            if not NUMBER.match(text):
                continue  # empty, or an error text such as an alarm
            numbers += 1
            value = served[column].get(when)
            shown = float(text.replace(",", "."))
            if value is None or abs(shown - value) > 1e-9 * max(1.0, abs(value)):
                raise CheckFailed("line %d: %s shows %s at %s; the recorder stored %s"
                                  % (number, wanted_header[column + 1], text, when, value))
    if seen_times != expected_times:
        raise CheckFailed("export rows differ from the served records: %d missing (e.g. %s), "
                          "%d unexpected (e.g. %s)"
                          % (len(expected_times - seen_times),
                             sorted(expected_times - seen_times)[:2],
                             len(seen_times - expected_times),
                             sorted(seen_times - expected_times)[:2]))
    if numbers == 0:
        raise CheckFailed("the exported file holds no measured value")
    return len(lines) - 1, numbers


def check_all(work, history_path, export_path, names, group, group_channels, log):
    records = read_history(history_path)
    ids = device_ids(work)
    for address in {r["address"] for r in records}:
        if address not in ids:
            raise CheckFailed("recorder %d is not installed" % address)
    rows, months = check_archive(work, records, ids)
    log("archive: %d rows in %d month files, exactly the served history" % (rows, months))
    check_names(work, ids, names, group, group_channels)
    log("names and group stored as typed")
    lines, numbers = check_export(export_path, records, group_channels)
    log("export: %d rows, %d values, each as the recorder stored it" % (lines, numbers))
