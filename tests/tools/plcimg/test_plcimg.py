#!/usr/bin/env python3
"""Checks the PLC image builder's output against the linker's own report and
against the file formats, read here independently of the builder."""

import argparse
import concurrent.futures
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

OPTS = None
PROGRAMS = ("plc_counter", "plc_counter_direct", "plc_io", "plc_import", "plc_task",
            "plc_strings", "plc_big", "plc_symbols")


def program_dir(name):
    return os.path.join(OPTS.plc_dir, name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def description(name):
    with open(os.path.join(program_dir(name), "program.json")) as f:
        return json.load(f)


def decode_fixups(image, at):
    """(data offsets, retain offsets, position after the end marker)."""
    data, retain = [], []
    block, previous = 0, 0
    while True:
        (word,) = struct.unpack_from("<H", image, at)
        at += 2
        if word == 0xFFFF:
            return data, retain, at
        if word == 0xFFFE:
            block, previous = block + 1, 0
            continue
        base = word << 16
        if base <= previous:
            block += 1
        previous = base
        (count,) = struct.unpack_from("<H", image, at)
        offsets = struct.unpack_from(f"<{count}H", image, at + 2)
        at += 2 + 2 * count
        target = {1: data, 2: retain}.get(block)
        if target is not None:
            target += [base + off for off in offsets]


def decode_imports(image, at):
    out = []
    while image[at] != 0:
        end = image.index(b"\0", at)
        (slot,) = struct.unpack_from("<h", image, end + 1)
        out.append((image[at:end].decode(), slot))
        at = end + 3
    return out


def fixup_offset(image, layout):
    return struct.unpack_from("<I", image, 0x14 if layout == 128 else 0x0C)[0]


def linker_relocations(elf):
    """Offsets in the image of the words the linker relocated against the
    data memory and against the retain memory, from its own report."""
    lma = {}
    for line in subprocess.run(["objdump", "-h", elf], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        m = re.match(r"\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
        if m:
            lma[m.group(1)] = (int(m.group(3), 16), int(m.group(4), 16))
    symbols = {}
    for line in subprocess.run(["readelf", "-sW", elf], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        f = line.split()
        if len(f) == 8 and f[0].endswith(":") and re.fullmatch(r"[0-9a-f]{8}", f[1]):
            symbols[f[7]] = int(f[1], 16)
    data_range = (lma[".plc.pou"][0], symbols["plc_gv_end"])
    retain_range = (symbols["plc_retain"], symbols["plc_retain_end"])
    data, retain = [], []
    section = None
    text = subprocess.run(["readelf", "-rW", elf], capture_output=True, text=True,
                          check=True).stdout
    for line in text.splitlines():
        m = re.match(r"Relocation section '\.rel(\S+)'", line)
        if m:
            section = m.group(1)
            continue
        f = line.split()
        if section in (None, ".plc.stops") or len(f) < 4 or not re.fullmatch(r"[0-9a-f]{8}", f[0]):
            continue
        offset, kind, value = int(f[0], 16), f[2], int(f[3], 16)
        vma, load = lma[section]
        at = offset - vma + load
        if data_range[0] <= value <= data_range[1]:
            assert kind == "R_386_32", line
            data.append(at)
        elif retain_range[0] <= value <= retain_range[1]:
            assert kind == "R_386_32", line
            retain.append(at)
    return sorted(data), sorted(retain)


class FixupsTest(unittest.TestCase):
    def test_fixup_lists_equal_the_linker_relocations(self):
        for name in PROGRAMS:
            for layout in (128, 100):
                with self.subTest(program=name, layout=layout):
                    image = read(os.path.join(program_dir(name), f"image{layout}.bin"))
                    data, retain, _ = decode_fixups(image, fixup_offset(image, layout))
                    want = linker_relocations(os.path.join(program_dir(name),
                                                           f"image{layout}.elf"))
                    self.assertEqual((sorted(data), sorted(retain)), want)
                    self.assertTrue(data)

    def test_header_of_both_layouts(self):
        desc = description("plc_strings")
        i128 = read(os.path.join(program_dir("plc_strings"), "image128.bin"))
        i100 = read(os.path.join(program_dir("plc_strings"), "image100.bin"))
        d = desc["layout128"]
        init, tables, sizes = struct.unpack_from("<I", i128, 8)[0], struct.unpack_from(
            "<II", i128, 0x0C), struct.unpack_from("<III", i128, 0x14)
        self.assertEqual(init, d["init_offset"])
        self.assertEqual(tables, (0, 0x800))  # POU tables at the start of the data memory
        self.assertEqual(sizes, (d["code_size"], d["data_size"], d["retain_size"]))
        fix, data, retain, code = struct.unpack_from("<IIII", i100, 0x0C)
        self.assertEqual((fix, data, retain, code),
                         (d["code_size"], d["data_size"], d["retain_size"], d["code_size"]))
        self.assertEqual(struct.unpack_from("<I", i100, 0x24)[0], 0)

    def test_big_program_has_fixups_beyond_the_first_page(self):
        image = read(os.path.join(program_dir("plc_big"), "image128.bin"))
        self.assertGreater(fixup_offset(image, 128), 0x10000)
        data, retain, _ = decode_fixups(image, fixup_offset(image, 128))
        self.assertTrue(any(off >= 0x10000 for off in data))
        self.assertTrue(any(off >= 0x10000 for off in retain))

    def test_import_list_follows_the_fixup_list(self):
        for layout in (128, 100):
            image = read(os.path.join(program_dir("plc_import"), f"image{layout}.bin"))
            desc = description("plc_import")
            _, _, after = decode_fixups(image, fixup_offset(image, layout))
            imports = decode_imports(image, after)
            self.assertEqual([n for n, _ in imports], ["long_div", "real_add"])
            pous = {p["number"] for p in desc[f"layout{layout}"]["pous"]}
            for _, slot in imports:
                self.assertNotIn(slot, pous)
                self.assertTrue(0 < slot < 512)
            self.assertEqual(after + sum(len(n) + 3 for n, _ in imports) + 1, len(image))


class BootProjectTest(unittest.TestCase):
    def test_default_prg_and_chk(self):
        folder = program_dir("plc_task")
        prg = read(os.path.join(folder, "DEFAULT.PRG"))
        version, code, tasks, io, iodesc, info = struct.unpack_from("<6I", prg, 0)
        self.assertEqual((version, io, iodesc), (2, 0, 0))
        at = 24
        self.assertEqual(prg[at:at + code], read(os.path.join(folder, "image128.bin")))
        at += code
        task_bytes = prg[at:at + tasks]
        at += tasks
        self.assertEqual(len(prg), at + info)
        date = struct.unpack_from("<I", prg, at)[0]
        texts = prg[at + 4:].split(b"\0")[:5]
        self.assertEqual(date, 1700000000)
        self.assertEqual(texts, [b"plc_task", b"Task", b"1.0", b"Panel", b"Motion"])
        self.assertEqual(struct.unpack("<I", read(os.path.join(folder, "DEFAULT.CHK")))[0],
                         sum(prg) & 0xFFFFFFFF)

        # Task records: u8 kind, u8, u32, u16, u32, u32, u16 POU, u32, name, pad to even.
        self.assertEqual(task_bytes[1], 1)
        pou = struct.unpack_from("<H", task_bytes, 2 + 16)[0]
        name_end = task_bytes.index(b"\0", 2 + 22)
        self.assertEqual(task_bytes[2 + 22:name_end], b"TASK_MOTION")
        self.assertEqual((name_end + 1 - 2) % 2, 0)
        desc = description("plc_task")
        numbers = {p["name"]: p["number"] for p in desc["layout128"]["pous"]}
        self.assertEqual(pou, numbers["motion_task"])

    def test_io_config_in_default_prg_and_ioconf_bin(self):
        spec = {"group": 2, "modules": [
            {"type": 100, "input": [64, 64], "memory": [8, 16], "params": [[1, 0], [2, 5], [3, 1]]},
            {"type": 64004, "output": [128, 16], "params": [[1, 200]]}]}
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "p.c")
            with open(source, "w") as f:
                f.write('#include "plc.h"\nvoid PLC_PRG(void) {}\n')
            with open(os.path.join(tmp, "io.json"), "w") as f:
                json.dump(spec, f)
            out = os.path.join(tmp, "out")
            subprocess.run([sys.executable, OPTS.builder, "--name", "io", "--out-dir", out,
                            "--cc", OPTS.cc, "--ld", OPTS.ld, "--io-config",
                            os.path.join(tmp, "io.json"), source], check=True)
            prg = read(os.path.join(out, "DEFAULT.PRG"))
            record = read(os.path.join(out, "ioconf.bin"))
            _, code, tasks, io, _, info = struct.unpack_from("<6I", prg, 0)
            self.assertEqual(prg[24 + code + tasks:24 + code + tasks + io], record)
            self.assertEqual(len(prg), 24 + code + tasks + io + info)
        # "CommConf", kind, size (length - 15), version 0, then the nodes.
        self.assertEqual(record[:9], b"CommConf\0")
        self.assertEqual(struct.unpack_from("<II", record, 10), (len(record) - 15, 0))
        nodes = []

        def node(at):
            kind = struct.unpack_from("<I", record, at + 1)[0]
            fields = struct.unpack_from("<6IH", record, at + 15)
            at += 15 + 26
            params = []
            for _ in range(fields[6]):
                number, length = struct.unpack_from("<H3xI", record, at + 4)
                params.append((number, struct.unpack_from("<H", record, at + 13)[0]))
                at += 13 + length
            special, connectors, children = struct.unpack_from("<IHH", record, at)
            self.assertEqual((special, connectors), (0, 0))
            at += 8
            nodes.append((kind, fields[:6], params))
            for _ in range(children):
                at = node(at)
            return at

        self.assertEqual(node(18), len(record))
        self.assertEqual(nodes, [
            (1, (0,) * 6, []), (2, (0,) * 6, []),
            (100, (64, 64, 0, 0, 8, 16), [(1, 0), (2, 5), (3, 1)]),
            (64004, (0, 0, 128, 16, 0, 0), [(1, 200)])])


def read_symbol_file(blob):
    """(header, types, variables) of a symbol file, read from the format."""
    header = struct.unpack_from("<4I", blob, 0)
    chunks, at = {}, header[1]
    while at < len(blob):
        kind, length, _, count = struct.unpack_from("<4I", blob, at)
        chunks[kind] = (at + 16, count)
        at += length
    assert at == len(blob), "chunks end with the file"
    types = []
    at, count = chunks[2]
    for _ in range(count):
        kind, length, cls, size = struct.unpack_from("<4I", blob, at)
        (n,) = struct.unpack_from("<H", blob, at + 16)
        name = blob[at + 18:at + 18 + n]
        assert kind == 4 and name.endswith(b"\0")
        t = {"class": cls, "size": size, "name": name[:-1].decode()}
        if cls == 9:
            element, dims, low, high = struct.unpack_from("<4I", blob, at + 18 + n)
            t.update(element=element, dims=dims, bounds=(low, high))
            assert length == 18 + n + 16
        else:
            assert length == 18 + n
        types.append(t)
        at += length
    variables = []
    at, count = chunks[3]
    for _ in range(count):
        kind, length, type_index, _ = struct.unpack_from("<4I", blob, at)
        access = blob[at + 16:at + 18].rstrip(b"\0").decode()
        segment, offset, n = struct.unpack_from("<HIH", blob, at + 18)
        assert kind == 5 and length == 26 + n
        variables.append({"name": blob[at + 26:at + 26 + n].decode(), "type": type_index,
                          "access": access, "segment": segment, "offset": offset})
        at += 26 + n
    return header, types, variables


def linker_objects(elf):
    """Objects of the final link by name: (value, size, section name)."""
    sections = {}
    for line in subprocess.run(["readelf", "-SW", elf], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)", line)
        if m:
            sections[m.group(1)] = m.group(2)
    objects, symbols = {}, {}
    for line in subprocess.run(["readelf", "-sW", elf], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        f = line.split()
        if len(f) == 8 and f[0].endswith(":") and re.fullmatch(r"[0-9a-f]{8}", f[1]):
            symbols[f[7]] = int(f[1], 16)
            if f[3] == "OBJECT" and f[6] in sections:
                objects[f[7]] = (int(f[1], 16), int(f[2]), sections[f[6]])
    return objects, symbols


class SymbolFileTest(unittest.TestCase):
    def test_symbol_file_names_every_object_and_the_given_variables(self):
        folder = program_dir("plc_symbols")
        blob = read(os.path.join(folder, "DOWNLOAD.SDB"))
        self.assertEqual(read(os.path.join(folder, "BOOT.SDB")), blob)
        desc = description("plc_symbols")
        header, types, variables = read_symbol_file(blob)
        self.assertEqual(header, (1, 16, 1, desc["layout128"]["project_id"]))
        for t in types:
            self.assertNotIn(t["class"], (11, 13, 23, 29), t)
            if t["class"] == 9:
                self.assertEqual(types[t["element"]]["name"], "BYTE")
                self.assertEqual((t["dims"], t["bounds"]), (1, (0, t["size"] - 1)))
        self.assertEqual({t["name"]: t["size"] for t in types if t["class"] != 9},
                         {"BOOL": 0, "BYTE": 1, "WORD": 2, "DWORD": 4, "LWORD": 8})

        objects, symbols = linker_objects(os.path.join(folder, "image128.elf"))
        found = {v["name"]: v for v in variables}
        kept = 0
        for name, (value, size, section) in objects.items():
            if section not in (".plc.rodata", ".plc.data", ".plc.bss", ".plc.retain") or not size:
                continue
            kept += 1
            v = found[name]
            base = symbols["plc_retain" if section == ".plc.retain" else "plc_gv"]
            self.assertEqual((v["segment"], v["offset"]),
                             (3 if section == ".plc.retain" else 4, value - base), name)
            self.assertEqual(types[v["type"]]["size"], size, name)
            self.assertEqual(v["access"], "r" if section == ".plc.rodata" else "rw", name)
        self.assertGreaterEqual(kept, 9)
        given = {v["name"]: (v["segment"], v["offset"], types[v["type"]]["name"])
                 for v in variables[kept:]}
        self.assertEqual(given, {"Level": (0, 0, "DWORD"), "Sum": (0, 8, "LWORD"),
                                 "Flags": (0, 16, "BYTE"), "Speed": (1, 0, "WORD"),
                                 "Start": (1, 32, "BOOL"), "Stop": (1, 33, "BOOL"),
                                 "Lamp": (2, 0, "BOOL"), "Output": (2, 2, "WORD")})
        listed = [(s["name"], s["segment_number"], s["offset"], s["size"], s["type_name"],
                   s["access"]) for s in desc["symbols"]]
        self.assertEqual(listed, [(v["name"], v["segment"], v["offset"], types[v["type"]]["size"],
                                   types[v["type"]]["name"], v["access"]) for v in variables])


class RejectTest(unittest.TestCase):
    """Programs whose references the download format cannot express."""

    CASES = [
        ("code address in data", "c", "void a(void) {}\nvoid (*f)(void) = a;\n"
         "void PLC_PRG(void) { f(); }\n", "refers to the code"),
        ("code address in code", "c", "void a(void) {}\nvoid PLC_PRG(void) {\n"
         "  PLC_M(uint32_t, 0) = (uint32_t)&a; }\n", "refers to the code"),
        ("data relative to code", "S", ".text\n.globl PLC_PRG\n.type PLC_PRG, @function\n"
         "PLC_PRG: call plc_m\nret\n.size PLC_PRG, . - PLC_PRG\n", "refers to the code"),
        ("library call without import", "c", "int abs(int);\nvoid PLC_PRG(void) {\n"
         "  PLC_M(int, 0) = abs(PLC_I(int, 0)); }\n", "undefined symbols"),
        ("no cycle", "c", "void other(void) {}\n", "no PLC_PRG"),
    ]
    SYMBOLS = ["X=G:0:DWORD", "X=M:0:REAL", "X=M:0:BOOL", "X=I:4.8", "X=Q:4094:DWORD", "X=M:0",
               "=M:0:BYTE"]

    def test_builder_refuses(self):
        with tempfile.TemporaryDirectory() as tmp:
            def build(n, suffix, text):
                source = os.path.join(tmp, f"p{n}.{suffix}")
                with open(source, "w") as f:
                    f.write(('#include "plc.h"\n' if suffix == "c" else "") + text)
                return subprocess.run([sys.executable, OPTS.builder, "--name", "bad", "--out-dir",
                                       os.path.join(tmp, f"out{n}"), "--cc", OPTS.cc, "--ld",
                                       OPTS.ld, source], capture_output=True, text=True)

            def build_symbol(n, spec):
                source = os.path.join(tmp, f"s{n}.c")
                with open(source, "w") as f:
                    f.write('#include "plc.h"\nvoid PLC_PRG(void) {}\n')
                return subprocess.run([sys.executable, OPTS.builder, "--name", "bad", "--out-dir",
                                       os.path.join(tmp, f"sym{n}"), "--cc", OPTS.cc, "--ld",
                                       OPTS.ld, "--symbol", spec, source],
                                      capture_output=True, text=True)

            with concurrent.futures.ThreadPoolExecutor(len(self.CASES)) as pool:
                runs = [pool.submit(build, n, suffix, text)
                        for n, (_, suffix, text, _) in enumerate(self.CASES)]
                symbol_runs = [pool.submit(build_symbol, n, spec)
                               for n, spec in enumerate(self.SYMBOLS)]
            for (title, _, _, message), run in zip(self.CASES, runs):
                with self.subTest(title):
                    done = run.result()
                    self.assertNotEqual(done.returncode, 0)
                    self.assertIn(message, done.stderr)
            for spec, run in zip(self.SYMBOLS, symbol_runs):
                with self.subTest(spec):
                    done = run.result()
                    self.assertNotEqual(done.returncode, 0)
                    self.assertIn("--symbol", done.stderr)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--plc-dir", required=True)
    p.add_argument("--builder", required=True)
    p.add_argument("--cc", required=True)
    p.add_argument("--ld", required=True)
    OPTS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
