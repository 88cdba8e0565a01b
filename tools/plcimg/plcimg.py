#!/usr/bin/env python3
"""plcimg: turns a PLC program written in C into a native i386 image in the
download format, the boot-project files DEFAULT.PRG and DEFAULT.CHK, the
task configuration and a description of the program (program.json).

The objects are linked several times with the data memory, the retain memory
and the code at different bases. Comparing the links yields the fixup lists:
a word that moves with the data base takes the data-memory base when the
program is loaded, one that moves with the retain base takes the retain base;
code must not move with its own base at all. Any other difference is an
error, so a reference the format cannot express never reaches a target."""

import argparse
import concurrent.futures
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib

import elf32
import formats
import runtime

HERE = os.path.dirname(os.path.abspath(__file__))

CFLAGS = ["-m32", "-O2", "-ffreestanding", "-fno-pic", "-fno-pie", "-fno-jump-tables",
          "-fno-asynchronous-unwind-tables", "-fno-stack-protector", "-fcf-protection=none",
          "-fno-builtin", "-fno-omit-frame-pointer", "-fno-tree-loop-distribute-patterns",
          "-ffunction-sections", "-fdata-sections", "-fno-common", "-Wall", "-Wextra", "-Werror"]

# Bases of the comparison links. Data and retain differences are multiples of
# 4096 but change the low half of an address too, so that no partial use of
# an address escapes the comparison.
CODE_BASE, CODE_BASE_MOVED = 0, 0x01235000
DATA_BASE, DATA_BASE_MOVED = 0x40000000, 0x4123B000
RETAIN_BASE, RETAIN_BASE_MOVED = 0x60000000, 0x6234D000

DATA_SECTIONS = (".plc.pou", ".plc.m", ".plc.i", ".plc.q", ".plc.rodata", ".plc.data", ".plc.bss")
LOADED_SECTIONS = (".plc.code", ".plc.rodata", ".plc.data", ".plc.retain")
LINKER_SYMBOLS = {"plc_m", "plc_i", "plc_q"}
IMPORT_PREFIX = "__plc_import_"
POU_REF_PREFIX = "__plc_pou_ref_"
# Program segment numbers of the symbol file.
SEGMENT_NUMBERS = {"M": 0, "I": 1, "Q": 2, "retain": 3, "GV": 4}
TASK_NAMES = ("TASK_T01", "TASK_I01", "TASK_SDOREQUEST1", "TASK_SDOREQUEST2", "TASK_ERRPROT",
              "TASK_HIGHPRIOTICK", "TASK_LOWPRIOTICK", "TASK_MOTION")
INFO_TEXTS = ("name", "title", "version", "author", "description")


class BuildError(Exception):
    pass


def run(cmd):
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        raise BuildError(f"{' '.join(cmd)}\n{done.stdout}{done.stderr}")


class Builder:
    def __init__(self, args):
        self.args = args
        self.work = os.path.join(args.out_dir, "obj")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.sizes = {"m": args.m_size, "i": args.i_size, "q": args.q_size}
        self.deps = set()

    # -- compiling and scanning ------------------------------------------------
    def compile(self):
        objects = []
        for n, source in enumerate(self.args.sources):
            stem = os.path.splitext(os.path.basename(source))[0]
            obj = os.path.join(self.work, f"{n}_{stem}.o")
            dep = obj + ".d"
            run([self.args.cc] + CFLAGS + ["-I", os.path.join(HERE, "include"), "-MD", "-MF", dep,
                 "-c", source, "-o", obj])
            self.deps.update(read_depfile(dep))
            objects.append(obj)
        return objects

    def scan(self, objects):
        """POUs (global functions), POU references and imports of the
        objects, in a stable order."""
        functions, refs, imports, undefined = [], [], [], []
        for obj in objects:
            for sym in elf32.Elf32(obj).symbols:
                if sym.bind == elf32.STB_LOCAL or not sym.name:
                    continue
                if sym.defined:
                    if sym.type == elf32.STT_FUNC and sym.name not in functions:
                        functions.append(sym.name)
                elif sym.name.startswith(IMPORT_PREFIX):
                    name = sym.name[len(IMPORT_PREFIX):]
                    if name not in imports:
                        imports.append(name)
                elif sym.name.startswith(POU_REF_PREFIX):
                    refs.append(sym.name[len(POU_REF_PREFIX):])
                elif sym.name not in LINKER_SYMBOLS:
                    undefined.append(sym.name)
        if undefined:
            raise BuildError("undefined symbols (PLC code links against nothing; declare library "
                             "entries with PLC_IMPORT): " + ", ".join(sorted(set(undefined))))
        if "PLC_PRG" not in functions:
            raise BuildError("the program has no PLC_PRG")
        for name in refs:
            if name not in functions:
                raise BuildError(f"POU slot of {name}, which is not a POU of the program")
        for reserved in runtime.ENTRY_POUS + ("__plc_init",):
            if reserved in functions:
                raise BuildError(f"{reserved} is a name of the generated entries")
        return functions + list(runtime.ENTRY_POUS), sorted(set(refs)), imports

    # -- linking ---------------------------------------------------------------
    def runtime(self, tag, layout, constants):
        asm = os.path.join(self.work, f"runtime{layout}_{tag}.S")
        with open(asm, "w") as f:
            f.write(runtime.assembly(layout, self.args.entries == "direct", constants))
        obj = asm[:-2] + ".o"
        run([self.args.cc, "-m32", "-c", asm, "-o", obj])
        return obj

    def link(self, tag, objects, numbers, bases, emit_relocs=False):
        code_base, data_base, retain_base = bases
        symbols = [(POU_REF_PREFIX + name, numbers[name]) for name in self.refs]
        symbols += [(IMPORT_PREFIX + name, numbers[IMPORT_PREFIX + name]) for name in self.imports]
        script = os.path.join(self.work, f"link_{tag}.ld")
        with open(script, "w") as f:
            f.write(runtime.linker_script(code_base, data_base, retain_base, self.sizes, symbols))
        out = os.path.join(self.work, f"link_{tag}.elf")
        cmd = [self.args.ld, "-m", "elf_i386", "-T", script, "--orphan-handling=error",
               "--build-id=none", "-z", "noexecstack", "--no-warn-rwx-segments", "-o", out]
        if emit_relocs:
            cmd.insert(1, "--emit-relocs")
        run(cmd + objects)
        return elf32.Elf32(out), out

    def build_layout(self, objects, layout):
        pous, imports = self.pous, self.imports
        # First link: provisional POU numbers and zero constants, to learn
        # where everything lies. The numbers and constants do not change the
        # size of any instruction, so the second link has the same layout.
        numbers = {name: n + 1 for n, name in enumerate(pous)}
        for n, name in enumerate(imports):
            numbers[IMPORT_PREFIX + name] = len(pous) + 1 + n
        if len(numbers) > formats.POU_COUNT - 1:
            raise BuildError(f"{len(numbers)} POUs and imports; the POU table has "
                             f"{formats.POU_COUNT - 1} slots")
        zero = dict.fromkeys(CONSTANT_KEYS, 0)
        zero["pou_rows"] = [(0, 0, 0)] * len(pous)
        rt = self.runtime("first", layout, zero)
        first, _ = self.link(f"{layout}_first", [rt] + objects, numbers,
                             (CODE_BASE, DATA_BASE, RETAIN_BASE))
        by_address = sorted(pous, key=lambda name: first.symbol(name).value)
        numbers.update({name: n + 1 for n, name in enumerate(by_address)})
        constants = self.constants(first, by_address, numbers)

        rt = self.runtime("final", layout, constants)
        links = {"A": (CODE_BASE, DATA_BASE, RETAIN_BASE),
                 "B": (CODE_BASE, DATA_BASE_MOVED, RETAIN_BASE),
                 "C": (CODE_BASE, DATA_BASE, RETAIN_BASE_MOVED),
                 "D": (CODE_BASE_MOVED, DATA_BASE, RETAIN_BASE)}
        with concurrent.futures.ThreadPoolExecutor(len(links)) as pool:
            done = {tag: pool.submit(self.link, f"{layout}_{tag}", [rt] + objects, numbers, bases,
                                     tag == "A") for tag, bases in links.items()}
            (final, final_path), (moved_data, _), (moved_retain, _), (moved_code, _) = \
                (done[tag].result() for tag in "ABCD")
        if self.constants(final, by_address, numbers) != constants:
            raise BuildError("the second link laid the program out differently")

        image = self.load_image(final, CODE_BASE)
        data = differences(image, self.load_image(moved_data, CODE_BASE),
                           DATA_BASE_MOVED - DATA_BASE, "data memory")
        retain = differences(image, self.load_image(moved_retain, CODE_BASE),
                             RETAIN_BASE_MOVED - RETAIN_BASE, "retain memory")
        # Code is never relocated: nothing may change when it moves.
        code_moved = self.load_image(moved_code, CODE_BASE_MOVED)
        code = [i for i in range(len(image)) if image[i] != code_moved[i]]
        if code:
            raise BuildError("the program refers to the code by absolute address, or to data "
                             "relative to the code, at " + self.describe(final, code))
        both = sorted(set(data) & set(retain))
        if both:
            raise BuildError("words that move with both data and retain memory at "
                             + self.describe(final, both))
        for off in data:
            put32(image, off, get32(image, off) - DATA_BASE)
        for off in retain:
            value = (get32(image, off) - RETAIN_BASE) & 0xFFFFFFFF
            if value >= self.args.max_retain:
                raise BuildError(f"retain reference {value:#x} at {self.describe(final, [off])} "
                                 f"is not below the target's retain size {self.args.max_retain:#x}")
            put32(image, off, value)

        import_slots = [(name, numbers[IMPORT_PREFIX + name]) for name in imports]
        full = bytes(image) + formats.fixup_list(data, retain) + formats.import_list(import_slots)
        description = self.describe_program(final, layout, constants, by_address, numbers,
                                            import_slots, data, retain)
        return full, description, final_path

    def constants(self, elf, pous, numbers):
        sym = lambda name: elf.symbol(name).value
        data_base = elf.section(".plc.pou").addr
        retain_base = sym("plc_retain")
        load_end = sym("__plc_load_end")
        c = {
            "code_size": align(load_end, 4),
            "data_size": sym("plc_gv_end") - data_base,
            "retain_size": sym("plc_retain_end") - retain_base,
            "rodata_load": sym("__plc_rodata_load"),
            "rodata_size": sym("__plc_rodata_end") - sym("__plc_rodata"),
            "data_load": sym("__plc_data_load"),
            "data_init_size": sym("__plc_data_end") - sym("__plc_data"),
            "bss_size": sym("__plc_bss_end") - sym("__plc_bss"),
            "retain_load": sym("__plc_retain_load"),
            "retain_init_size": sym("plc_retain_end") - retain_base,
            "m_size": self.sizes["m"],
            "project_id": self.project_id,
            "pou_rows": [(numbers[name], sym(name), elf.symbol(name).size) for name in pous],
        }
        for key, name in (("cycle", "PLC_PRG"), ("project_id", "__plc_project_id"),
                          ("segment", "__plc_segment"), ("reset", "__plc_reset")):
            c[key + "_pou"] = numbers[name]
            c[key + "_offset"] = sym(name)
        if c["retain_size"] > self.args.max_retain:
            raise BuildError(f"{c['retain_size']} bytes of retain variables; the target keeps "
                             f"{self.args.max_retain}")
        return c

    def load_image(self, elf, code_base):
        """The bytes a download carries before its fixup list: the code, then
        the initial values of constants, variables and retain variables."""
        end = elf.symbol("__plc_load_end").value - code_base
        image = bytearray(align(end, 4))
        code = elf.section(".plc.code")
        image[0:code.size] = code.data
        for name, load in ((".plc.rodata", "__plc_rodata_load"), (".plc.data", "__plc_data_load"),
                           (".plc.retain", "__plc_retain_load")):
            section = elf.section(name)
            if section is not None and section.size:
                at = elf.symbol(load).value - code_base
                image[at:at + section.size] = section.data
        for s in elf.sections:
            if s.flags & elf32.SHF_ALLOC and s.kind != elf32.SHT_NOBITS and s.size and \
                    s.name not in LOADED_SECTIONS:
                raise BuildError(f"unexpected section {s.name} with contents")
        return image

    def describe(self, elf, offsets):
        funcs = [s for s in elf.symbols if s.type == elf32.STT_FUNC and s.defined]
        out = []
        for off in offsets[:8]:
            owner = next((f.name for f in funcs if f.value <= off < f.value + max(f.size, 1)), None)
            out.append(f"{off:#x}" + (f" ({owner}+{off - elf.symbol(owner).value:#x})" if owner else ""))
        return ", ".join(out) + (" ..." if len(offsets) > 8 else "")

    def describe_program(self, elf, layout, c, pous, numbers, imports, data, retain):
        segment_base = {}
        data_base = elf.section(".plc.pou").addr
        for seg in ("plc_m", "plc_i", "plc_q", "plc_gv", "plc_gv_end"):
            segment_base[seg[4:].upper()] = elf.symbol(seg).value - data_base
        stops = []
        section = elf.section(".plc.stops")
        if section is not None:
            for (address,) in struct.iter_unpack("<I", section.data):
                owner = next((p for p in pous if elf.symbol(p).value <= address <
                              elf.symbol(p).value + elf.symbol(p).size), None)
                if owner is None:
                    raise BuildError(f"stop place at {address:#x} lies in no POU")
                stops.append({"pou": numbers[owner], "offset": address - elf.symbol(owner).value,
                              "address": address})
        variables = []
        retain_base = elf.symbol("plc_retain").value
        for s in elf.symbols:
            if s.type != elf32.STT_OBJECT or not s.defined:
                continue
            name = elf.sections[s.shndx].name
            if name in (".plc.rodata", ".plc.data", ".plc.bss"):
                variables.append({"name": s.name, "segment": "GV", "offset": s.value - data_base,
                                  "size": s.size})
            elif name == ".plc.retain":
                variables.append({"name": s.name, "segment": "retain",
                                  "offset": s.value - retain_base, "size": s.size})
        return {
            "layout": layout,
            "project_id": c["project_id"],
            "code_size": c["code_size"],
            "data_size": c["data_size"],
            "retain_size": c["retain_size"],
            "init_offset": elf.symbol("__plc_init").value,
            "entries": {k: c[k + "_pou"] for k in ("cycle", "project_id", "segment", "reset")},
            "pous": [{"number": numbers[p], "name": p, "offset": elf.symbol(p).value,
                      "size": elf.symbol(p).size} for p in pous],
            "imports": [{"name": n, "slot": s} for n, s in imports],
            "segments": segment_base,
            "stops": stops,
            "variables": sorted(variables, key=lambda v: (v["segment"], v["offset"])),
            "fixups": {"data": data, "retain": retain},
        }

    # -- the symbol file ---------------------------------------------------------
    def symbols(self, elf):
        """One record per named object of the GV and retain segments (offsets
        from the segment's start; constants read only), then the variables
        given on the command line in M, I and Q. Returns (types, symbols)."""
        types = [{"name": n, "class": c, "size": s} for n, c, s in formats.SYMBOL_TYPES]
        by_size = {s: i for i, (_, _, s) in enumerate(formats.SYMBOL_TYPES) if s}
        names = {n: i for i, (n, _, _) in enumerate(formats.SYMBOL_TYPES)}

        def type_of(size):
            if size in by_size:
                return by_size[size]
            name = f"ARRAY[0..{size - 1}] OF BYTE"
            if name not in names:
                names[name] = len(types)
                types.append({"name": name, "class": formats.SYMBOL_CLASS_ARRAY, "size": size,
                              "element": names["BYTE"]})
            return names[name]

        gv, retain = elf.symbol("plc_gv").value, elf.symbol("plc_retain").value
        symbols = []
        for s in sorted(elf.symbols, key=lambda s: s.value):
            if s.type != elf32.STT_OBJECT or not s.defined or not s.size:
                continue
            section = elf.sections[s.shndx].name
            if section in (".plc.rodata", ".plc.data", ".plc.bss"):
                segment, offset = "GV", s.value - gv
            elif section == ".plc.retain":
                segment, offset = "retain", s.value - retain
            else:
                continue
            symbols.append({"name": s.name, "segment": segment, "offset": offset, "size": s.size,
                            "type": type_of(s.size),
                            "access": "r" if section == ".plc.rodata" else "rw"})
        for spec in self.args.symbol:
            symbols.append(self.given_symbol(spec, names))
        for s in symbols:
            s["type_name"] = types[s["type"]]["name"]
            s["segment_number"] = SEGMENT_NUMBERS[s["segment"]]
        return types, symbols

    def given_symbol(self, spec, names):
        """NAME=SEG:OFFSET:TYPE, or NAME=SEG:BYTE.BIT for a BOOL (its offset
        counts bits); SEG is M, I or Q."""
        name, _, place = spec.partition("=")
        parts = place.split(":")
        try:
            segment = parts[0]
            if segment not in ("M", "I", "Q") or not name or len(parts) not in (2, 3):
                raise ValueError
            if len(parts) == 2:
                byte, _, bit = parts[1].partition(".")
                byte, bit, type_name = int(byte, 0), int(bit, 10), "BOOL"
                if not 0 <= bit < 8:
                    raise ValueError
                offset, size, end = byte * 8 + bit, 0, byte + 1
            else:
                offset, type_name = int(parts[1], 0), parts[2].upper()
                size = formats.SYMBOL_TYPES[names[type_name]][2]
                if not size:
                    raise ValueError
                end = offset + size
        except (ValueError, KeyError, IndexError):
            raise BuildError(f"--symbol {spec}: want NAME=M|I|Q:OFFSET:BYTE|WORD|DWORD|LWORD "
                             "or NAME=M|I|Q:BYTE.BIT") from None
        if offset < 0 or end > self.sizes[segment.lower()]:
            raise BuildError(f"--symbol {spec}: beyond the {segment} segment")
        return {"name": name, "segment": segment, "offset": offset, "size": size,
                "type": names[type_name], "access": "rw"}

    # -- the whole build ---------------------------------------------------------
    def io_config(self):
        """The "CommConf" record of --io-config: a JSON file {"group": 2,
        "modules": [{"type": 100, "input": [bit address, bit size], "output":
        [...], "memory": [...], "params": [[number, value], ...]}]}."""
        if not self.args.io_config:
            return b""
        try:
            with open(self.args.io_config) as f:
                spec = json.load(f)
            modules = []
            for m in spec["modules"]:
                io = tuple(m.get("input", [0, 0])) + tuple(m.get("output", [0, 0]))
                params = [(int(n), int(v)) for n, v in m.get("params", [])]
                if len(io) != 4 or any(not 0 <= n <= 0xFFFF or not 0 <= v <= 0xFFFF
                                       for n, v in params):
                    raise ValueError("bad module " + json.dumps(m))
                modules.append((int(m["type"]), io, tuple(m.get("memory", [0, 0])), params))
            return formats.commconf_record(int(spec.get("group", 2)), modules)
        except (OSError, ValueError, KeyError, TypeError, struct.error) as e:
            raise BuildError(f"--io-config {self.args.io_config}: {e}")

    def build(self):
        objects = self.compile()
        self.pous, self.refs, self.imports = self.scan(objects)
        digest = 0
        for obj in objects:
            with open(obj, "rb") as f:
                digest = zlib.crc32(f.read(), digest)
        self.project_id = self.args.project_id if self.args.project_id is not None else digest
        outputs = {}
        program = {"name": self.args.name}
        for layout in (128, 100):
            image, description, elf = self.build_layout(objects, layout)
            elf_path = os.path.join(self.args.out_dir, f"image{layout}.elf")
            os.replace(elf, elf_path)
            write(os.path.join(self.args.out_dir, f"image{layout}.bin"), image)
            outputs[layout] = image
            program[f"layout{layout}"] = description
            if layout == 128:
                types, symbols = self.symbols(elf32.Elf32(elf_path))
        numbers = {p["name"]: p["number"] for p in program["layout128"]["pous"]}
        tasks = []
        for spec in self.args.task:
            name, _, pou = spec.partition("=")
            if name not in TASK_NAMES:
                print(f"plcimg: warning: {name} is not a task the target runs", file=sys.stderr)
            if pou not in numbers:
                raise BuildError(f"task {name}: {pou} is not a POU of the program")
            tasks.append((name, numbers[pou]))
        task_bytes = formats.task_configuration(tasks)
        info = dict(spec.partition("=")[::2] for spec in self.args.info)
        unknown = set(info) - set(INFO_TEXTS) - {"date"}
        if unknown:
            raise BuildError("unknown program info: " + ", ".join(sorted(unknown)))
        info.setdefault("name", self.args.name)
        info_bytes = formats.program_info(int(info.get("date", "0"), 0),
                                          [info.get(k, "") for k in INFO_TEXTS])
        io_bytes = self.io_config()
        prg = formats.boot_project(outputs[128], task_bytes, info_bytes, io_bytes)
        if io_bytes:
            write(os.path.join(self.args.out_dir, "ioconf.bin"), io_bytes)
        write(os.path.join(self.args.out_dir, "tasks.bin"), task_bytes)
        write(os.path.join(self.args.out_dir, "DEFAULT.PRG"), prg)
        write(os.path.join(self.args.out_dir, "DEFAULT.CHK"),
              struct.pack("<I", formats.byte_sum(prg)))
        sdb = formats.symbol_file(self.project_id, types, symbols)
        for name in ("DOWNLOAD.SDB", "BOOT.SDB"):
            write(os.path.join(self.args.out_dir, name), sdb)
        program["tasks"] = [{"name": n, "pou": p} for n, p in tasks]
        program["symbols"] = [{k: s[k] for k in ("name", "segment", "segment_number", "offset",
                                                  "size", "type_name", "access")} for s in symbols]
        with open(os.path.join(self.args.out_dir, "program.json"), "w") as f:
            json.dump(program, f, indent=1)
        if self.args.depfile:
            stamp = os.path.join(self.args.out_dir, "program.json")
            with open(self.args.depfile, "w") as f:
                f.write(stamp + ": " + " ".join(sorted(self.deps)) + "\n")


CONSTANT_KEYS = ("code_size", "data_size", "retain_size", "rodata_load", "rodata_size",
                 "data_load", "data_init_size", "bss_size", "retain_load", "retain_init_size",
                 "m_size", "project_id", "cycle_pou", "project_id_pou", "segment_pou", "reset_pou",
                 "cycle_offset", "project_id_offset", "segment_offset", "reset_offset")


def differences(image, moved, delta, what):
    """Offsets of the u32 words that differ by exactly `delta` between the two
    images; any other difference is an error."""
    if len(image) != len(moved):
        raise BuildError(f"moving the {what} changed the size of the image")
    offsets = []
    i, n = 0, len(image)
    while i < n:
        if image[i] == moved[i]:
            i += 1
            continue
        start = next((s for s in range(max(0, i - 3), i + 1)
                      if s + 4 <= n and (get32(moved, s) - get32(image, s)) & 0xFFFFFFFF == delta
                      and all(image[k] == moved[k] for k in range(s, i))), None)
        if start is None or (offsets and start < offsets[-1] + 4):
            raise BuildError(f"the image changes at {i:#x} in a way that moving the {what} "
                             "does not explain")
        offsets.append(start)
        i = start + 4
    return offsets


def get32(blob, off):
    return struct.unpack_from("<I", blob, off)[0]


def put32(blob, off, value):
    struct.pack_into("<I", blob, off, value & 0xFFFFFFFF)


def align(n, a):
    return (n + a - 1) // a * a


def write(path, blob):
    with open(path, "wb") as f:
        f.write(blob)


def read_depfile(path):
    with open(path) as f:
        text = f.read().replace("\\\n", " ")
    return [t for t in text.split(":", 1)[1].split() if t]


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("sources", nargs="+")
    p.add_argument("--name", required=True)
    p.add_argument("--out-dir", required=True)
    p.add_argument("--cc", default="gcc")
    p.add_argument("--ld", default="ld")
    p.add_argument("--entries", choices=("table", "direct"), default="table",
                   help="entries by POU number (table) or by address (direct)")
    p.add_argument("--task", action="append", default=[], metavar="TASK_NAME=POU")
    p.add_argument("--info", action="append", default=[], metavar="KEY=TEXT",
                   help="program info: date, name, title, version, author, description")
    p.add_argument("--project-id", type=lambda s: int(s, 0))
    p.add_argument("--symbol", action="append", default=[], metavar="NAME=SEG:OFFSET:TYPE",
                   help="a variable of M, I or Q for the symbol file (SEG:BYTE.BIT for a BOOL)")
    p.add_argument("--m-size", type=lambda s: int(s, 0), default=0x10000)
    p.add_argument("--i-size", type=lambda s: int(s, 0), default=0x1000)
    p.add_argument("--q-size", type=lambda s: int(s, 0), default=0x1000)
    p.add_argument("--max-retain", type=lambda s: int(s, 0), default=0x7FF0)
    p.add_argument("--io-config", metavar="SPEC",
                   help="JSON description of the I/O modules: a \"CommConf\" record in "
                        "DEFAULT.PRG and ioconf.bin")
    p.add_argument("--depfile")
    args = p.parse_args(argv)
    try:
        Builder(args).build()
    except (BuildError, elf32.ElfError) as e:
        print(f"plcimg: error: {args.name}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
