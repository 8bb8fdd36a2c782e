#!/bin/sh
# hid_decode on a few descriptors: its JSON and text output, the listing, the input forms it
# reads, and its error on a malformed descriptor.
#   decoder_test.sh HID_DECODE DATA_DIR
set -u
decode=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
  fi
}

contains() {  # contains NAME NEEDLE HAYSTACK
  case $3 in
    *"$2"*) passed=$((passed + 1)) ;;
    *) failed=$((failed + 1)); printf 'FAIL %s\n  missing: %s\n  in: %s\n' "$1" "$2" "$3" ;;
  esac
}

power_json='{"collections":[{"number":1,"usage_page":1,"usage":128,"input_length":2,"output_length":0,"feature_length":0},{"number":2,"usage_page":12,"usage":1,"input_length":3,"output_length":0,"feature_length":0}],"report_ids":[{"id":1,"collection":1,"input_length":2,"output_length":0,"feature_length":0},{"id":2,"collection":2,"input_length":3,"output_length":0,"feature_length":0}]}'

check "json from hex file" "$power_json" "$("$decode" --json "$data/power_keys.hex")"

# The same bytes as binary on standard input.
sed 's|//.*||' "$data/power_keys.hex" | tr -s ' \n' '\n\n' | grep . | while read -r byte; do
  printf "\\$(printf '%03o' "0x$byte")"
done > "$work/power_keys.bin"
check "binary is 50 bytes" "50" "$(wc -c < "$work/power_keys.bin" | tr -d ' ')"
check "json from binary stdin" "$power_json" "$("$decode" --json < "$work/power_keys.bin")"

check "json from C array" '{"collections":[{"number":1,"usage_page":1,"usage":2,"input_length":4,"output_length":0,"feature_length":0}],"report_ids":[{"id":0,"collection":1,"input_length":4,"output_length":0,"feature_length":0}]}' \
  "$("$decode" --json "$data/mouse_c_array.txt" 2>&1)"

text=$("$decode" "$data/power_keys.hex")
contains "text collection" "collection 2: usage page 0x000c, usage 0x0001, input 3, output 0, feature 0 bytes" "$text"
contains "text report" "report ID 1: collection 1, input 2, output 0, feature 0 bytes" "$text"

items=$("$decode" --items "$data/power_keys.hex")
contains "items inside a collection" "     8  19 81             Usage Minimum 0x81" "$items"
contains "items after it" "    26  c0              End Collection" "$items"
contains "items three data bytes" "    37  2a 3c 02          Usage Maximum 0x023c" "$items"

"$decode" --json "$data/end_collection_without_open.hex" > "$work/out" 2> "$work/err"
check "malformed exit status" "1" "$?"
check "malformed stdout empty" "" "$(cat "$work/out")"
contains "malformed message" "malformed descriptor: UnexpectedEndCollection at offset 7" "$(cat "$work/err")"

"$decode" --json --items "$data/power_keys.hex" > /dev/null 2>&1
check "json with items is a usage error" "2" "$?"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
