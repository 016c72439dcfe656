#!/usr/bin/env python3
"""Writes the import-library definition of Mireq_GetCardInfo.dll for dlltool.

Usage: import_def.py MODULE.def NM_OUTPUT ARCH OUTPUT.def     (ARCH: x86 or x64)

The DLL exports plain names (Dev_Connect) and six decorated ones (_Dev_SetBaud@4). Programs
built with the public header refer to the functions by the compiler's own symbols: on x86
_Dev_Connect@12 and _Dev_SetBaud@4, on x64 Dev_Connect and Dev_SetBaud. Each line binds such
a symbol to the name the DLL exports ("symbol == export"). The argument bytes of x86 symbols
are read from the nm listing of the module's objects. PRIVATE entries (the COM server's) stay
out of the import library.
"""
import re
import sys


def exports(def_path):
    in_exports = False
    for line in open(def_path):
        line = line.split(';', 1)[0].strip()
        if not line:
            continue
        if line.upper() == 'EXPORTS':
            in_exports = True
            continue
        if not in_exports:
            continue
        words = line.replace('=', ' = ').split()
        private = 'PRIVATE' in words
        words = [w for w in words if w != 'PRIVATE']
        name = words[0]
        internal = words[2] if len(words) >= 3 and words[1] == '=' else name
        yield name, internal, private


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    def_path, nm_path, arch, out_path = sys.argv[1:]
    symbols = open(nm_path).read()
    lines = ['LIBRARY Mireq_GetCardInfo.dll', 'EXPORTS']
    for name, internal, private in exports(def_path):
        if private:
            continue
        if arch == 'x86':
            found = re.search(r' T _' + re.escape(internal) + r'@(\d+)$', symbols, re.M)
            if not found:
                print(f'import_def: no stdcall symbol for {internal}', file=sys.stderr)
                return 1
            lines.append(f'  {internal}@{found.group(1)} == {name}')
        else:
            lines.append(f'  {internal} == {name}' if internal != name else f'  {name}')
    with open(out_path, 'w') as out:
        out.write('\n'.join(lines) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
