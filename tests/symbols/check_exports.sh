#!/usr/bin/env bash
# Fails when a shared library exports more than its API, or calls its own
# functions through the symbol table (where another library could take them
# over).
#   check_exports.sh LIBRARY NAMESPACE [HEADER_DIR]
# Every defined dynamic symbol must belong to NAMESPACE (functions, data,
# typeinfo, virtual tables): standard-library instantiations, ROOT class
# names and helpers fail. The private member functions declared in the
# headers under HEADER_DIR must stay hidden (TESRAK_LOCAL).
set -euo pipefail
lib=$1 ns=$2 headers=${3:-}
fail=0
private=
if [ -n "$headers" ]; then
  python=$(command -v /usr/bin/python3 || command -v python3)
  private=$("$python" "$(dirname "$0")/private_members.py" "$headers")
fi

exports=$(nm -D --defined-only "$lib" | c++filt | sed -E 's/^[0-9a-f]* *[A-Za-z] //')
if [ -z "$exports" ]; then
  echo "$lib: exports nothing"; exit 1
fi

allowed="^((typeinfo for |typeinfo name for |vtable for |VTT for )?${ns}::)"
if leaks=$(grep -Ev "$allowed" <<<"$exports"); then
  echo "$lib: symbols outside ${ns}:: are exported:"; sed 's/^/  /' <<<"$leaks"; fail=1
fi
if [ -n "$private" ] && hidden=$(grep -E "$private" <<<"$exports"); then
  echo "$lib: private members are exported (mark them TESRAK_LOCAL):"; sed 's/^/  /' <<<"$hidden"; fail=1
fi

# A call through the procedure linkage table to a function the library
# defines itself could be bound to another library's definition.
plt=$(readelf -rW "$lib" | awk '/JUMP_SLOT/ {print $5}' | sed 's/@.*//' | c++filt)
if interposable=$(grep -Fxf <(printf '%s\n' "$exports") <<<"$plt"); then
  echo "$lib: calls its own functions through the symbol table:"; sed 's/^/  /' <<<"$interposable"; fail=1
fi

[ $fail -eq 0 ] && echo "$lib: $(wc -l <<<"$exports") symbols, all in ${ns}::, none called through the PLT"
exit $fail
