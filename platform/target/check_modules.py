#!/usr/bin/env python3
"""Checks the target build's modules as a person checking a driver binary would, and prints what
it read: for each module its format, subsystem, entry point, imports by DLL and exports.

Usage: check_modules.py MANIFEST

MANIFEST is the JSON the target build writes (build/target/modules.json): the CE system modules'
.def files, and per module its file, its own .def, the import libraries its `sources` file links,
the entry point and its object files. Exit status 0 when every check holds, 1 when one does not
(each fault is printed with the module it is in), 2 for bad usage.
"""

import json
import re
import subprocess
import sys
import textwrap

# The exports that the deliverables' external interfaces name; a module may export no fewer.
STREAM_ENTRY_POINTS = ["Init", "Deinit", "Open", "Close", "Read", "Write", "Seek", "PowerUp", "PowerDown",
                       "IOControl"]
REQUIRED_EXPORTS = {
    "KRCLASS.DLL": ["USBInstallDriver", "USBUnInstallDriver", "USBDeviceAttach", "Init", "Deinit", "HID_Init",
                    "HID_Open", "HID_Close", "HID_Deinit", "HID_IOControl"],
    "KRTOUCH.DLL": ["HIDDeviceAttach", "HIDDeviceNotifications"] + ["KRU_" + e for e in STREAM_ENTRY_POINTS] +
                   ["KRM_" + e for e in STREAM_ENTRY_POINTS],
    "KRPANEL.EXE": [],
}

# Sections of an object that something would have to run before the entry point (constructors of
# globals, thread-local storage): the target links no C runtime that would.
INITIALISER_SECTION = re.compile(r"^\.(ctors|dtors|init_array|fini_array|CRT|tls)(\$|\.|$)")

IMAGE_SUBSYSTEM_WINDOWS_CE_GUI = 9


def read_def(path):
    """The names a .def file exports: plain names, with @N and '== import name' applied."""
    names = set()
    library = None
    in_exports = False
    for raw in open(path, encoding="utf-8"):
        line = raw.split(";", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if words[0] == "LIBRARY":
            library = words[1] if len(words) > 1 else None
            in_exports = False
            continue
        if words[0] == "EXPORTS":
            in_exports = True
            continue
        if not in_exports:
            continue
        if "==" in line:
            name = line.split("==", 1)[1].split()[0]
        else:
            name = words[0].split("=", 1)[0]
        names.add(name.split("@", 1)[0])
    return library, names


def objdump(tool, *args):
    result = subprocess.run([tool, *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.strip() or f"{tool} {' '.join(args)} failed")
    return result.stdout


def parse_private_headers(text):
    """Header fields, data directories, imports (DLL -> [(name or #ordinal)]) and exports."""
    fields = {}
    for m in re.finditer(r"^(\w+)\s+([0-9a-fA-F]+)\b", text, re.M):
        fields.setdefault(m.group(1), m.group(2))
    directories = {}
    for m in re.finditer(r"^Entry ([0-9a-f]) ([0-9a-f]{8}) ([0-9a-f]{8}) ", text, re.M):
        directories[int(m.group(1), 16)] = (int(m.group(2), 16), int(m.group(3), 16))
    characteristics = re.search(r"^DllCharacteristics\s+[0-9a-f]+\n((?:\t+\w+\n)*)", text, re.M)
    dll_characteristics = characteristics.group(1).split() if characteristics else []
    file_characteristics = re.search(r"^Characteristics 0x[0-9a-f]+\n((?:\t.*\n)*)", text, re.M)
    if file_characteristics:
        dll_characteristics += [line.strip() for line in file_characteristics.group(1).splitlines()]

    imports = {}
    section = re.search(r"The Import Tables.*?\n(.*?)(?=\n(?:There is|The Export|PE File Base)|\Z)", text, re.S)
    if section:
        current = None
        for line in section.group(1).splitlines():
            m = re.match(r"\s*DLL Name: (\S+)", line)
            if m:
                current = m.group(1)
                imports.setdefault(current, [])
                continue
            # "\t<vma>\t<hint or ordinal> <name>"; an import by ordinal has no name
            m = re.match(r"\t[0-9a-f]+\t\s*(\d+)(?:\s+(\S+))?", line)
            if current and m:
                name = m.group(2)
                imports[current].append(name if name and name != "<none>" else "#" + m.group(1))

    exports = []
    table = re.search(r"\[Ordinal/Name Pointer\] Table\n(.*?)(?:\n\n|\Z)", text, re.S)
    if table:
        for line in table.group(1).splitlines():
            m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if m:
                exports.append(m.group(1))
    return fields, directories, dll_characteristics, imports, exports


def symbol_rva(symbols_text, sections, image_base, name):
    """The RVA of a symbol in the module's own symbol table, or None."""
    for line in symbols_text.splitlines():
        m = re.match(r"\[\s*\d+\]\(sec\s+(\d+)\).*?0x([0-9a-f]+) (\S+)$", line)
        if m and m.group(3) == name:
            section_vma = sections.get(int(m.group(1)))
            if section_vma is None:
                return None
            return section_vma - image_base + int(m.group(2), 16)
    return None


def section_addresses(headers_text):
    """Section number (1-based, as the symbol table numbers them) -> VMA."""
    vmas = {}
    for m in re.finditer(r"^\s*(\d+) (\S+)\s+[0-9a-f]+\s+([0-9a-f]+)\s", headers_text, re.M):
        vmas[int(m.group(1)) + 1] = int(m.group(3), 16)
    return vmas


def object_sections(tool, path):
    text = objdump(tool, "-h", path)
    return [m.group(1) for m in re.finditer(r"^\s*\d+ (\S+)\s", text, re.M)]


def check_module(module, ce_defs, tool, faults, used):
    path = module["file"]
    name = module["name"]
    fault = lambda message: faults.append(f"{name}: {message}")

    file_header = objdump(tool, "-f", path)
    private = objdump(tool, "-p", path)
    fields, directories, dll_characteristics, imports, exports = parse_private_headers(private)
    fmt = re.search(r"file format (\S+)", file_header)
    arch = re.search(r"architecture: ([^,\s]+)", file_header)
    fmt = fmt.group(1) if fmt else "?"
    arch = arch.group(1) if arch else "?"
    subsystem = int(fields.get("Subsystem", "0"), 16)

    print(f"{name}  ({path})")
    print(f"  format     {fmt}, {arch}, PE magic {fields.get('Magic', '?')}, subsystem {subsystem}"
          f"{' (Windows CE)' if subsystem == IMAGE_SUBSYSTEM_WINDOWS_CE_GUI else ''}")

    if fmt != "pei-i386" or arch != "i386" or fields.get("Magic") != "010b":
        fault(f"not a PE32 image for i386 (format {fmt}, architecture {arch}, magic {fields.get('Magic')})")
    if subsystem != IMAGE_SUBSYSTEM_WINDOWS_CE_GUI:
        fault(f"subsystem {subsystem}, not {IMAGE_SUBSYSTEM_WINDOWS_CE_GUI} (Windows CE)")

    # The entry point is the one the sources file names.
    image_base = int(fields.get("ImageBase", "0"), 16)
    entry_rva = int(fields.get("AddressOfEntryPoint", "0"), 16)
    symbols = objdump(tool, "-t", path)
    sections = section_addresses(objdump(tool, "-h", path))
    expected_rva = symbol_rva(symbols, sections, image_base, module["entry_symbol"])
    print(f"  entry      {module['entry']} (RVA {entry_rva:#x})")
    if expected_rva is None:
        fault(f"no symbol {module['entry_symbol']} for the entry point {module['entry']}")
    elif expected_rva != entry_rva:
        fault(f"the entry point is at RVA {entry_rva:#x}, not at {module['entry']} ({expected_rva:#x})")

    # Relocatable, for a loader that maps it elsewhere; nothing runs before the entry point.
    if "relocations stripped" in dll_characteristics or "DYNAMIC_BASE" not in dll_characteristics:
        fault("no base relocations (the image could not be mapped at another address)")
    if directories.get(9, (0, 0))[1] != 0:
        fault("a thread-local storage directory")
    for obj in module["objects"]:
        for section in object_sections(tool, obj):
            if INITIALISER_SECTION.match(section):
                fault(f"{obj.rsplit('/', 1)[-1]} has section {section}: code that must run before the entry point")

    print("  imports" if imports else "  imports    (none)")
    allowed = {f"{lib}.dll": lib for lib in module["libs"]}
    for dll, names in imports.items():
        print(textwrap.fill(" ".join(names), 100, initial_indent=f"    {dll:<14}", subsequent_indent=" " * 18))
        lib = allowed.get(dll.lower())
        if lib is None:
            fault(f"imports from {dll}, which its sources file does not link (allowed: "
                  f"{', '.join(sorted(allowed)) or 'none'})")
            continue
        exported = ce_defs[lib]
        for imported in names:
            if imported.startswith("#"):
                fault(f"imports ordinal {imported[1:]} of {dll}, which {lib}.def does not give")
            elif imported not in exported:
                fault(f"imports {dll}!{imported}, which {lib}.def does not list")
            else:
                used.add((lib, imported))

    print(textwrap.fill(" ".join(exports) if exports else "(none)", 100, initial_indent="  exports         ",
                        subsequent_indent=" " * 18))
    own = set()
    if module.get("def"):
        _, own = read_def(module["def"])
        for missing in sorted(own - set(exports)):
            fault(f"does not export {missing}, which {module['def'].rsplit('/', 1)[-1]} lists")
        for extra in sorted(set(exports) - own):
            fault(f"exports {extra}, which its .def does not list")
    for required in REQUIRED_EXPORTS.get(name.upper(), []):
        if required not in exports:
            fault(f"does not export {required}, an entry point of its external interface")
    if name.upper() not in REQUIRED_EXPORTS:
        fault("is not one of the deliverables (" + ", ".join(REQUIRED_EXPORTS) + ")")


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    manifest = json.load(open(argv[1], encoding="utf-8"))
    tool = manifest.get("objdump", "i686-w64-mingw32-objdump")
    ce_defs = {}
    for lib, path in manifest["ce_modules"].items():
        library, names = read_def(path)
        if library is None or library.lower() != f"{lib}.dll":
            print(f"{path}: LIBRARY should name {lib}.dll", file=sys.stderr)
            return 1
        ce_defs[lib] = names
    faults = []
    used = set()
    for module in manifest["modules"]:
        try:
            check_module(module, ce_defs, tool, faults, used)
        except (OSError, RuntimeError) as e:
            faults.append(f"{module['name']}: cannot be read: {e}")
        print()
    # The .def files list what the deliverables use, no more: an entry that no module imports is
    # a reading of the platform that nothing checks. (Only when the manifest is the whole build.)
    if manifest.get("complete", False):
        for lib, names in sorted(ce_defs.items()):
            for unused in sorted(n for n in names if (lib, n) not in used):
                faults.append(f"{lib}.def: lists {unused}, which no module imports")
    if faults:
        print("target check FAILED:")
        for f in faults:
            print(f"  {f}")
        return 1
    print(f"target check: {len(manifest['modules'])} modules are PE32 for i386 and the CE subsystem, import only "
          "what the CE system modules' .def files list, and export their interfaces")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
