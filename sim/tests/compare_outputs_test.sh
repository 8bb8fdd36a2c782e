#!/usr/bin/env bash
# scripts/compare_outputs: a record compares equal to a second play of the same build, and every
# kind of difference (a byte of the events, the exit status, a simulator that prints something
# else for one seed, a record of other seeds) fails the compare, naming the run that differs.
#
#   compare_outputs_test.sh SCRIPT KRSIM
set -uo pipefail
script=$1 krsim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

printf 'plug touch\nwait 20\ntouch 1 400 300\nwait 30\nlift 1\nwait 20\n' > "$work/tap.txt"
export KRSIM=$krsim SEEDS=2
"$script" record "$work/record" "$work/tap.txt" > "$work/log" 2>&1 || fail "record: $(cat "$work/log")"
[ "$(find "$work/record" -name '*.status' | wc -l)" -eq 8 ] || fail "record: 8 runs (2 seeds, 4 forms) expected"

# The same build plays the same bytes.
"$script" compare "$work/record" "$work/tap.txt" > "$work/log" 2>&1 || fail "the same build differs: $(cat "$work/log")"

# One byte of one run's events.
cp -r "$work/record" "$work/edited"
sed -i '3s/ms/ns/' "$work/edited/tap.seed2.text.out"
"$script" compare "$work/edited" "$work/tap.txt" > "$work/log" 2>&1 && fail "a changed byte compares equal"
grep -q '^tap.seed2.text: its standard output differs' "$work/log" || fail "a changed byte: run not named: $(cat "$work/log")"
[ "$(grep -c 'differs' "$work/log")" -eq 1 ] || fail "a changed byte: other runs named too: $(cat "$work/log")"

# An exit status.
rm -rf "$work/edited" && cp -r "$work/record" "$work/edited"
echo 1 > "$work/edited/tap.seed1.json-reports.status"
"$script" compare "$work/edited" "$work/tap.txt" > "$work/log" 2>&1 && fail "a changed exit status compares equal"
grep -q '^tap.seed1.json-reports: its exit status differs' "$work/log" || fail "exit status: run not named: $(cat "$work/log")"

# Another simulator that writes one event more for seed 2 (a faster writer gone wrong).
cat > "$work/krsim" <<WRAPPER
#!/usr/bin/env bash
"$krsim" "\$@"
status=\$?
case " \$* " in *" --seed 2 "*) echo '{"event":"extra"}' ;; esac
exit \$status
WRAPPER
chmod +x "$work/krsim"
KRSIM="$work/krsim" "$script" compare "$work/record" "$work/tap.txt" > "$work/log" 2>&1 &&
  fail "a simulator that prints more compares equal"
for form in text json text-reports json-reports; do
  grep -q "^tap.seed2.$form: its standard output differs" "$work/log" || fail "extra event, $form: not named: $(cat "$work/log")"
done
grep -q '^tap.seed1' "$work/log" && fail "extra event: seed 1 named though it is the same: $(cat "$work/log")"

# A record of other seeds is no record of these.
SEEDS=1 "$script" compare "$work/record" "$work/tap.txt" > "$work/log" 2>&1 && fail "fewer seeds compare equal"
grep -q 'the record holds 8 runs, this compare played 4' "$work/log" || fail "fewer seeds: not said: $(cat "$work/log")"

[ "$failed" -eq 0 ] && echo "compare_outputs: every difference named"
exit "$failed"
