#!/usr/bin/env python3
"""Writes the small font files of the TrueType name reader's tests: one good file and one file
per kind of damage (README lists them). Run it in this folder to make them again."""
import struct


def name_table(records, storage_shift=0, count=None):
    """records: (platform, encoding, language, name id, bytes)."""
    storage = b""
    entries = b""
    for platform, encoding, language, name_id, text in records:
        entries += struct.pack(">6H", platform, encoding, language, name_id, len(text), len(storage))
        storage += text
    header = struct.pack(">3H", 0, len(records) if count is None else count,
                         6 + 12 * len(records) + storage_shift)
    return header + entries + storage


def font(tables, table_count=None, offset_shift=0, length_shift=0):
    """tables: (tag, bytes); the directory follows the 12-byte header."""
    count = len(tables) if table_count is None else table_count
    header = struct.pack(">IHHHH", 0x00010000, count, 0, 0, 0)
    offset = 12 + 16 * len(tables)
    directory = b""
    body = b""
    for tag, data in tables:
        directory += struct.pack(">4sIII", tag, 0, offset + len(body) + offset_shift, len(data) + length_shift)
        body += data
    return header + directory + body


def mac(language, name_id, text):
    return (1, 0, language, name_id, text.encode("latin-1"))


def unicode(language, name_id, text):
    return (0, 3, language, name_id, text.encode("utf-16-be"))


GOOD = [mac(0, 1, "Test Family"), mac(0, 4, "Test Family Bold")]
HEAD = (b"head", bytes(54))

files = {
    "good.ttf": font([HEAD, (b"name", name_table(GOOD))]),
    "unicode_names.ttf": font([(b"name", name_table([unicode(0, 1, "Caf\u00e9 Sans"),
                                                     unicode(0, 4, "Caf\u00e9 Sans \u2013 Italic")]))]),
    "short_header.ttf": font([])[:8],
    "truncated_directory.ttf": font([HEAD, (b"name", name_table(GOOD))], table_count=40)[:12 + 16 * 2 + 10],
    "no_name_table.ttf": font([HEAD]),
    "name_offset_past_end.ttf": font([HEAD, (b"name", name_table(GOOD))], offset_shift=0x7FFFFF00),
    "name_length_past_end.ttf": font([HEAD, (b"name", name_table(GOOD))], length_shift=0xFFFFFF00),
    "huge_record_count.ttf": font([(b"name", name_table(GOOD, count=0xFFFF))]),
    "storage_past_table.ttf": font([(b"name", name_table(GOOD, storage_shift=0xF000))]),
    "string_past_table.ttf": font([(b"name", name_table([mac(0, 1, "Test Family"),
                                                         (1, 0, 0, 4, b"x" * 4)])[:-2])]),
    "no_language_0.ttf": font([(b"name", name_table([mac(0x409, 1, "Test Family"),
                                                     mac(0x409, 4, "Test Family Bold")]))]),
    "long_name.ttf": font([(b"name", name_table([mac(0, 1, "F" * 600), unicode(0, 4, "U" * 400)]))]),
}
for name, data in files.items():
    with open(name, "wb") as out:
        out.write(data)
