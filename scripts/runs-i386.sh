#!/usr/bin/env bash
# Exits 0 when this kernel runs 32-bit x86 programs (what Wine's 32-bit loader needs), 1 when it
# does not. The probe is a 96-byte static i386 program, written here byte for byte so that no
# 32-bit compiler is needed: it asks the kernel to exit with status 42.
set -uo pipefail
probe=$(mktemp "${TMPDIR:-/tmp}/mireq-i386.XXXXXX")
trap 'rm -f "$probe"' EXIT
elf_header='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'   # 32-bit, little-endian
elf_header+='\x02\x00\x03\x00\x01\x00\x00\x00'                        # executable, i386
elf_header+='\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00'        # entry, program header
elf_header+='\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'
segment='\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'  # load it all at
segment+='\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' # 0x08048000, r-x
code='\xbb\x2a\x00\x00\x00\xb8\x01\x00\x00\x00\xcd\x80'  # mov ebx, 42; mov eax, 1; int 0x80
printf "$elf_header$segment$code" >"$probe"
chmod +x "$probe"
"$probe" 2>/dev/null
[[ $? -eq 42 ]]
