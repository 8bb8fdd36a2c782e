#!/bin/sh
# The .def file of a DLL lists exactly what the built module exports (DllMain aside: on the target
# it is the entry point, not an export). Usage: exports_match_def.sh MODULE DEF_FILE
set -eu
module=$1
def=$2
exported=$(nm -D --defined-only "$module" | awk '$2 == "T" { print $3 }' | grep -v '^DllMain$' | sort)
listed=$(sed -n '/^EXPORTS/,$p' "$def" | tail -n +2 | awk 'NF { print $1 }' | sort)
if [ "$exported" != "$listed" ]; then
  echo "exports of $module and $def differ:"
  echo "listed in the .def:"; echo "$listed"
  echo "exported by the module:"; echo "$exported"
  exit 1
fi
echo "$(echo "$listed" | wc -l) exports match $def"
