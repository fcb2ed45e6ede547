#!/usr/bin/env python3
"""Checks the Windows module file itself: the functions it exports, the DLLs
it imports, and its version resource, read back with MinGW's objdump and
icoutils' wrestool.

    check_module.py Lumetta.vst3 --objdump x86_64-w64-mingw32-objdump --version 0.4.3
"""
import argparse
import re
import struct
import subprocess
import sys

EXPECTED_EXPORTS = ["ExitDll", "GetPluginFactory", "InitDll"]

# DLLs that every 64-bit Windows installation ships in System32. A MinGW or
# third-party runtime (libstdc++-6.dll, libwinpthread-1.dll, zlib1.dll, ...)
# is missing on a user's machine, so the module must not import one.
WINDOWS_SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll", "d3d11.dll",
    "dwmapi.dll", "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "opengl32.dll", "rpcrt4.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll", "version.dll", "winhttp.dll",
    "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll",
}

EXPECTED_STRINGS = {
    "CompanyName": "Fennick Audio",
    "FileDescription": "Lumetta",
    "ProductName": "Lumetta",
}

US_ENGLISH = 0x0409
WESTERN_EUROPEAN_CODE_PAGE = 1252


class Report:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, condition, name, detail=""):
        if condition:
            self.passed += 1
            print(f"ok    {name}")
        else:
            self.failed += 1
            print(f"FAIL  {name}" + (f": {detail}" if detail else ""))
        return condition


def read_exports_and_imports(objdump, module):
    dump = subprocess.run([objdump, "-p", module], check=True, capture_output=True, text=True).stdout
    imports = [name.lower() for name in re.findall(r"^\s*DLL Name:\s*(\S+)", dump, re.MULTILINE)]
    table = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:\s*\[\s*\d+\]\s*\S+\n)*)", dump)
    exports = re.findall(r"\]\s*(\S+)", table.group(1)) if table else []
    return sorted(exports), imports


def parse_version_block(data, offset):
    """One node of the VS_VERSIONINFO tree: (key, value bytes, text flag, children)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[position:position + value_bytes]
    position = (position + value_bytes + 3) & ~3
    children = []
    while position < end:
        child, child_end = parse_version_block(data, position)
        children.append(child)
        position = (child_end + 3) & ~3
    return (key, value, value_type == 1, children), end


def read_version_resource(module):
    raw = subprocess.run(["wrestool", "--extract", "--raw", "--type=16", module],
                         check=True, capture_output=True).stdout
    if not raw:
        return None
    root, _ = parse_version_block(raw, 0)
    return root


def version_numbers(fixed_info):
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed_info, 0)
    split = lambda high, low: (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)
    return signature, split(file_ms, file_ls), split(product_ms, product_ls)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("module")
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--version", required=True, help="the project's version, e.g. 0.4.3")
    arguments = parser.parse_args()
    report = Report()

    exports, imports = read_exports_and_imports(arguments.objdump, arguments.module)
    report.check(exports == EXPECTED_EXPORTS, "exports exactly " + ", ".join(EXPECTED_EXPORTS), f"got {exports}")
    foreign = [name for name in imports if name not in WINDOWS_SYSTEM_DLLS]
    report.check(imports and not foreign, "imports only Windows system DLLs", f"also imports {foreign}")
    print("      imports " + ", ".join(imports))

    root = read_version_resource(arguments.module)
    if not report.check(root is not None and root[0] == "VS_VERSION_INFO", "has a version resource"):
        print(f"Windows module file checks: {report.passed} passed, {report.failed} failed")
        return 1

    numbers = tuple(int(part) for part in arguments.version.split(".")) + (0,)
    signature, file_version, product_version = version_numbers(root[1])
    report.check(signature == 0xFEEF04BD, "fixed version info is valid")
    report.check(file_version == numbers, f"numeric file version is {numbers}", f"got {file_version}")
    report.check(product_version == numbers, f"numeric product version is {numbers}", f"got {product_version}")

    children = {child[0]: child for child in root[3]}
    tables = children.get("StringFileInfo", (None, None, None, []))[3]
    expected_table = f"{US_ENGLISH:04X}{WESTERN_EUROPEAN_CODE_PAGE:04X}"
    report.check([table[0].upper() for table in tables] == [expected_table],
                 f"one string table, {expected_table} (U.S. English, code page 1252)",
                 f"got {[table[0] for table in tables]}")

    strings = {}
    for table in tables:
        for key, value, _, _ in table[3]:
            strings[key] = value.decode("utf-16-le").rstrip("\0")
    expected_strings = dict(EXPECTED_STRINGS, FileVersion=arguments.version, ProductVersion=arguments.version)
    for key, expected in expected_strings.items():
        report.check(strings.get(key) == expected, f'{key} is "{expected}"', f"got {strings.get(key)!r}")

    variables = children.get("VarFileInfo", (None, None, None, []))[3]
    translations = [struct.unpack_from("<HH", value, 0) for key, value, _, _ in variables if key == "Translation"]
    report.check(translations == [(US_ENGLISH, WESTERN_EUROPEAN_CODE_PAGE)],
                 "translation is U.S. English, code page 1252", f"got {translations}")

    print(f"Windows module file checks: {report.passed} passed, {report.failed} failed")
    return 0 if report.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
