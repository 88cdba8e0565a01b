"""The little of ELF32 (i386, little-endian) that the image builder reads:
sections with their contents and the symbol table."""

import struct

SHT_SYMTAB = 2
SHT_NOBITS = 8
SHF_ALLOC = 2
SHN_UNDEF = 0
SHN_ABS = 0xFFF1
STT_OBJECT = 1
STT_FUNC = 2
STB_LOCAL = 0


class ElfError(Exception):
    pass


class Section:
    def __init__(self, index, name, kind, flags, addr, offset, size, data):
        self.index = index
        self.name = name
        self.kind = kind
        self.flags = flags
        self.addr = addr
        self.offset = offset
        self.size = size
        self.data = data  # file contents (empty for NOBITS)


class Symbol:
    def __init__(self, name, value, size, info, shndx):
        self.name = name
        self.value = value
        self.size = size
        self.bind = info >> 4
        self.type = info & 0xF
        self.shndx = shndx

    @property
    def defined(self):
        return self.shndx != SHN_UNDEF


class Elf32:
    def __init__(self, path):
        with open(path, "rb") as f:
            blob = f.read()
        if blob[:4] != b"\x7fELF" or blob[4] != 1 or blob[5] != 1:
            raise ElfError(f"{path}: not a little-endian ELF32 file")
        (shoff,) = struct.unpack_from("<I", blob, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", blob, 0x2E)
        raw = []
        for i in range(shnum):
            raw.append(struct.unpack_from("<IIIIIIIIII", blob, shoff + i * shentsize))
        names = raw[shstrndx]
        strtab_of_names = blob[names[4]:names[4] + names[5]]
        self.sections = []
        for i, (name, kind, flags, addr, offset, size, link, info, align, entsize) in enumerate(raw):
            data = b"" if kind == SHT_NOBITS else blob[offset:offset + size]
            self.sections.append(Section(i, _cstr(strtab_of_names, name), kind, flags, addr,
                                         offset, size, data))
        self.symbols = []
        for i, entry in enumerate(raw):
            if entry[1] != SHT_SYMTAB:
                continue
            strings = self.sections[entry[6]].data
            table = self.sections[i].data
            for off in range(16, len(table), 16):  # entry 0 is the null symbol
                name, value, size, info, other, shndx = struct.unpack_from("<IIIBBH", table, off)
                self.symbols.append(Symbol(_cstr(strings, name), value, size, info, shndx))

    def section(self, name):
        for s in self.sections:
            if s.name == name:
                return s
        return None

    def symbol(self, name):
        for s in self.symbols:
            if s.name == name and s.defined:
                return s
        raise ElfError(f"symbol {name} not defined")


def _cstr(table, offset):
    end = table.index(b"\0", offset)
    return table[offset:end].decode()
