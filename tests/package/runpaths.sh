#!/usr/bin/env bash
# Every ELF file under the folders (or among the files) given: its run paths (RUNPATH, RPATH)
# hold only absolute or $ORIGIN entries. The loader reads an empty entry, or a relative one, from
# the current folder, so a program started in a folder someone else filled would load their
# library.
#   tests/package/runpaths.sh PATH...
set -euo pipefail
checked=0
bad=0
while IFS= read -r -d '' file; do
  [[ $(head -c 4 "$file" 2>/dev/null | od -An -c | tr -d ' ') == '177ELF' ]] || continue
  checked=$((checked + 1))
  while IFS= read -r paths; do
    IFS=: read -r -a entries <<< "$paths:"
    # A trailing ':' gives an empty last entry that the read above drops; the check below sees
    # it through the text itself.
    if [[ -z $paths || $paths == :* || $paths == *: || $paths == *::* ]]; then
      echo "runpaths: $file has an empty run path entry: [$paths]" >&2
      bad=$((bad + 1))
      continue
    fi
    for entry in "${entries[@]}"; do
      if [[ $entry != /* && $entry != '$ORIGIN' && $entry != '$ORIGIN/'* ]]; then
        echo "runpaths: $file has a relative run path entry: $entry" >&2
        bad=$((bad + 1))
      fi
    done
  done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
# Programs and shared libraries only; the objects under CMakeFiles link nothing.
done < <(find "$@" -name CMakeFiles -prune -o -type f \( -perm -u+x -o -name '*.so*' \) -print0)
[[ $bad -eq 0 ]] || exit 1
echo "runpaths: $checked ELF files, none loads from the current folder"
