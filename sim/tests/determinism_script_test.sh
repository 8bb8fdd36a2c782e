#!/usr/bin/env bash
# scripts/determinism: every seed whose two runs are the same counts, and a seed that ran
# differently the second time, or whose run never ended (a simulator that died in the middle of
# its range of seeds), is named with the command that replays it and not counted.
#
#   determinism_script_test.sh SCRIPT KRSIM
set -uo pipefail
script=$1 krsim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

printf 'plug touch\nwait 20\ntouch 1 400 300\nwait 30\nlift 1\nwait 20\n' > "$work/tap.txt"
# Three ranges of four seeds, played one at a time.
export KR_JOBS=1

KRSIM=$krsim "$script" 12 "$work/tap.txt" > "$work/log" 2>&1 || fail "the simulator itself: $(cat "$work/log")"
grep -q '^12 of 12 seeds replayed exactly; [0-9]* different schedules$' "$work/log" || fail "12 seeds: $(cat "$work/log")"

# A simulator whose second play of seed 5 writes another pointer position, and whose plays of the
# range of seed 7 die after seed 7, every time (so both plays agree and are cut short).
cat > "$work/krsim" <<WRAPPER
#!/usr/bin/env bash
range=\$(printf '%s\n' "\$@" | grep -x '[0-9]*-[0-9]*')
second=0
[ -e "$work/played.\$range" ] && second=1
touch "$work/played.\$range"
"$krsim" "\$@" | awk -v second=\$second '
  /"event":"machine"/ { seed = \$0; sub(/.*"seed":/, "", seed); sub(/,.*/, "", seed); seed += 0 }
  seed == 8 { exit }
  seed == 5 && second && /"event":"pointer"/ { sub(/"x":[0-9]*/, "\"x\":1") }
  { print }'
WRAPPER
chmod +x "$work/krsim"
KRSIM="$work/krsim" "$script" 12 "$work/tap.txt" > "$work/log" 2>&1 && fail "a seed that ran differently passes"
grep -q '^9 of 12 seeds replayed exactly; ' "$work/log" || fail "seeds 5, 8 and 9 not left out: $(cat "$work/log")"
for seed in 5 8 9; do
  grep -q "^seed $seed ran differently twice (krsim --json --seed $seed $work/tap.txt)$" "$work/log" ||
    fail "seed $seed not named: $(cat "$work/log")"
done
[ "$(grep -c 'ran differently' "$work/log")" -eq 3 ] || fail "other seeds named too: $(cat "$work/log")"

[ "$failed" -eq 0 ] && echo "determinism: every seed that differs named"
exit "$failed"
