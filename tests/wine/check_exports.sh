#!/bin/sh
# The plug-in exports exactly the input record and the extended file information and decoding
# functions, and imports system DLLs only.
#   check_exports.sh OBJDUMP in_pellidor.dll
set -u
dump=$("$1" -p "$2") || { echo "FAILED: cannot read $2"; echo "0 passed, 1 failed"; exit 1; }
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi; }

exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/{/Table/!p;}' | grep '\[' | awk '{print $NF}')
expected="winampGetExtendedFileInfo winampGetExtendedFileInfoW winampGetExtendedRead_close
winampGetExtendedRead_getData winampGetExtendedRead_open winampGetExtendedRead_openW winampGetExtendedRead_setTime
winampGetInModule2"
found=$(printf '%s\n' "$exports" | sort | tr '\n' ' ')
wanted=$(printf '%s\n' $expected | sort | tr '\n' ' ')
check "the exports are exactly: $wanted(found: $found)" '[ "$found" = "$wanted" ]'
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
unexpected=$(for d in $imports; do
  case $d in KERNEL32.DLL|USER32.DLL|GDI32.DLL|COMCTL32.DLL|SHELL32.DLL|ADVAPI32.DLL|MSVCRT.DLL) ;; *) echo "$d" ;; esac
done)
check "only system DLLs are imported ($imports)" '[ -z "$unexpected" ]'
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
