"""Byte layouts of the download image and the boot-project files, written
from their format description."""

import struct

HEADER_SIZE = 0x28
POU_COUNT = 512

# ProgramInterface: where the init entry writes what the kernel reads.
PI_CYCLE, PI_PROJECT_ID, PI_SEGMENT, PI_RESET = 0x00, 0x04, 0x08, 0x0C
PI_CYCLE_POU, PI_PROJECT_ID_POU, PI_SEGMENT_POU, PI_RESET_POU = 0x14, 0x16, 0x18, 0x1A
PI_POU_ADDRESSES, PI_POU_SIZES = 0x1E, 0x22

# Fixup list words.
FIXUP_END = 0xFFFF
FIXUP_NEXT_BLOCK = 0xFFFE


def fixup_list(data, retain):
    """The fixup-list words for the offsets (from the image start) of the u32
    words that take the data-memory base (block 1) and the retain base
    (block 2). Within a block pages rise; a block starts with page 0, which
    is never above the page before it and so opens the next block."""
    words = []
    blocks = [data, retain] if retain else ([data] if data else [])
    for offsets in blocks:
        pages = {}
        for off in sorted(offsets):
            pages.setdefault(off >> 16, []).append(off & 0xFFFF)
        pages.setdefault(0, [])
        for page in sorted(pages):
            if page >= FIXUP_NEXT_BLOCK:
                raise ValueError("image too large for the fixup list")
            words += [page, len(pages[page])] + pages[page]
    words.append(FIXUP_END)
    return struct.pack(f"<{len(words)}H", *words)


def import_list(imports):
    """NUL-terminated library names, each with its i16 POU slot; an entry
    starting with a 0 byte ends the list."""
    out = bytearray()
    for name, slot in imports:
        out += name.encode() + b"\0" + struct.pack("<h", slot)
    out += b"\0"
    return bytes(out)


def task_configuration(tasks):
    """Task configuration section for (name, POU number) pairs. Only the name
    and the POU number mean anything to the target; the other fields are 0."""
    out = bytearray(struct.pack("<BB", 0, len(tasks)))
    for name, pou in tasks:
        record = bytearray(struct.pack("<BBI", 0, 0, 0))
        record += struct.pack("<HII", 0, 0, 0)
        record += struct.pack("<HI", pou, 0)
        record += name.encode() + b"\0"
        if len(record) % 2:
            record += b"\0"
        out += record
    return bytes(out)


def program_info(date, texts):
    out = bytearray(struct.pack("<I", date))
    for text in texts:
        out += text.encode()[:79] + b"\0"
    return bytes(out)


def boot_project(image, tasks, info, io_config=b""):
    """DEFAULT.PRG, header version 2: the image (layout 128), the task
    configuration, the I/O configuration (may be empty), no I/O description,
    the program info."""
    header = struct.pack("<IIIIII", 2, len(image), len(tasks), len(io_config), 0, len(info))
    return header + image + tasks + io_config + info


def _commconf_node(node_type, io=(0, 0, 0, 0), memory=(0, 0), params=(), children=()):
    """A "CommConf" node of version 0: no special data, no connectors.
    Parameters are (number, u16 value) pairs."""
    out = bytearray(struct.pack("<BIHHBIB", 0, node_type, 0, 0, 0, 0, 0))
    out += struct.pack("<6I", *io, *memory)
    out += struct.pack("<H", len(params))
    for number, value in params:
        out += struct.pack("<IHBHIH", 0, number, 0, 0, 2, value)
    out += struct.pack("<IHH", 0, 0, len(children))
    for child in children:
        out += child
    return bytes(out)


def commconf_record(group, modules):
    """A "CommConf" record of version 0: the root (type 1) holding one group
    node of type `group`, whose children are the I/O modules. A module is
    (type, (input bit address, input bit size, output bit address, output
    bit size), (memory bit address, memory bit size), [(number, value)])."""
    children = [_commconf_node(t, io, memory, params) for t, io, memory, params in modules]
    root = _commconf_node(1, children=[_commconf_node(group, children=children)])
    head = b"CommConf\0" + struct.pack("<B", 0)
    # The size field: the record's length less 15.
    return head + struct.pack("<II", len(head) + 8 + len(root) - 15, 0) + root


# Symbol files: record kinds, chunk kinds and the builder's own type classes
# (a target reads 9 as array, 11, 13 and 23 as types with more data, 29 as a
# skipped record).
SYMBOL_TYPES = (("BOOL", 1, 0), ("BYTE", 2, 1), ("WORD", 3, 2), ("DWORD", 4, 4), ("LWORD", 5, 8))
SYMBOL_CLASS_ARRAY = 9


def _chunk(kind, records):
    body = b"".join(records)
    return struct.pack("<IIII", kind, 16 + len(body), 0, len(records)) + body


def symbol_file(project_id, types, variables):
    """A symbol file of version 1: a chunk of type records (name, class,
    size, and for arrays the element type's index and one dimension) and a
    chunk of variable records (name, type index, access, segment, offset)."""
    type_records = []
    for t in types:
        name = t["name"].encode() + b"\0"
        extra = b""
        if t["class"] == SYMBOL_CLASS_ARRAY:
            extra = struct.pack("<IIII", t["element"], 1, 0, t["size"] - 1)
        body = struct.pack("<H", len(name)) + name + extra
        type_records.append(struct.pack("<IIII", 4, 16 + len(body), t["class"], t["size"]) + body)
    variable_records = []
    for v in variables:
        name = v["name"].encode()
        access = v["access"].encode().ljust(2, b"\0")
        variable_records.append(struct.pack("<IIII", 5, 26 + len(name), v["type"], 0) + access
                                + struct.pack("<HIH", v["segment_number"], v["offset"], len(name)) + name)
    return (struct.pack("<IIII", 1, 16, 1, project_id) + _chunk(2, type_records)
            + _chunk(3, variable_records))


def byte_sum(blob):
    return sum(blob) & 0xFFFFFFFF
