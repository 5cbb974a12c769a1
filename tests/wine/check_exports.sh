#!/bin/sh
# The plug-in exports exactly winampGetInModule2 and imports system DLLs only.
#   check_exports.sh OBJDUMP in_pellidor.dll
set -u
dump=$("$1" -p "$2") || { echo "FAILED: cannot read $2"; echo "0 passed, 1 failed"; exit 1; }
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi; }

exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/{/Table/!p;}' | grep '\[' | awk '{print $NF}')
check "the only export is winampGetInModule2 (found: $exports)" '[ "$exports" = winampGetInModule2 ]'
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
unexpected=$(for d in $imports; do
  case $d in KERNEL32.DLL|USER32.DLL|GDI32.DLL|COMCTL32.DLL|SHELL32.DLL|ADVAPI32.DLL|MSVCRT.DLL) ;; *) echo "$d" ;; esac
done)
check "only system DLLs are imported ($imports)" '[ -z "$unexpected" ]'
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
