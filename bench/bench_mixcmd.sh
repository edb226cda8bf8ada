#!/usr/bin/env bash
# wirulak-mix as a filter, beside other commands moving the same text:
#   pipe:        256 MiB of Polish lines from cat through the command into
#                cat, beside cat in its place: the time of the pipeline with
#                cat over the time with wirulak-mix (the target is 0.5 or
#                more: at least half of cat's speed), and the same for the
#                processor time of the command alone;
#   sponge-case: 10 MB through the npm package sponge-case 2.0.3 (a one-line
#                node script, as it has no command of its own), installed
#                into a folder of its own beside this script; skipped, with
#                a word, when npm cannot install it;
#   memory:      the peak resident memory of wirulak-mix streaming 1 GiB
#                through pipes: 64 MB over that peak (1.00 or more keeps
#                within 64 MB).
# Prints "ratio <what> <size> <value>", medians of runs taken in turns.
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
root=$(cd "$here/.." && pwd)
MIX="@WIRULAK_MIX@"
[[ $MIX != @* ]] || MIX=$root/build/app/wirulak-mix
lib="@WIRULAK_E2E_LIB@"
[[ $lib != @* ]] || lib=$root/tests/e2e/lib.sh
export WIRULAK=$MIX
. "$lib"

runs=7
text=$E2E_TMP/text
polish_lines "$text" $((256 << 20))
head -c $((256 << 20)) "$text" >"$text.cut" && mv "$text.cut" "$text"
# Whole lines of 10 MB for sponge-case, which reads all of its input first.
head -c 10000000 "$text" | sed '$d' >"$text.10MB"

# pipeline COMMAND...: the nanoseconds cat | COMMAND | cat takes on the text,
# and the microseconds of processor time COMMAND took, which a busy machine
# disturbs less.
pipeline() {
    local start
    start=$(now)
    cat "$text" | { TIMEFORMAT='%3U %3S' && time "$@"; } 2>"$E2E_TMP/cpu" | cat >/dev/null
    echo "$(($(now) - start)) $(awk '{ printf "%d", ($1 + $2) * 1000000 }' "$E2E_TMP/cpu")"
}

cat "$text" >/dev/null # in the page cache for both
cat_ns=() mix_ns=() cat_us=() mix_us=()
for ((run = 0; run < runs; run++)); do
    read -r ns us < <(pipeline cat)
    cat_ns+=("$ns") cat_us+=("$us")
    read -r ns us < <(pipeline "$MIX" --seed "$run")
    mix_ns+=("$ns") mix_us+=("$us")
done
cn=$(median "${cat_ns[@]}") mn=$(median "${mix_ns[@]}")
cu=$(median "${cat_us[@]}") mu=$(median "${mix_us[@]}")
echo "256 MiB through a pipe: cat $((cn / 1000000)) ms ($((cu / 1000)) ms of processor time)," \
    "wirulak-mix $((mn / 1000000)) ms ($((mu / 1000)) ms of processor time)"
echo "runs, ns: cat ${cat_ns[*]}; wirulak-mix ${mix_ns[*]}"
awk -v c="$cn" -v m="$mn" -v cu="$cu" -v mu="$mu" 'BEGIN {
    printf "ratio wirulak-mix/cat 256MiB %.2f\n", c / m
    printf "ratio wirulak-mix/cat(cpu) 256MiB %.2f\n", cu / mu }'

# sponge-case from npm, in a folder of its own.
sponge=$here/sponge-case
if [ ! -f "$sponge/node_modules/sponge-case/package.json" ]; then
    mkdir -p "$sponge"
    npm install --prefix "$sponge" --no-audit --no-fund --no-save sponge-case@2.0.3 >"$sponge/npm.log" 2>&1 || true
fi
if [ -f "$sponge/node_modules/sponge-case/package.json" ] && command -v node >/dev/null; then
    cat >"$sponge/sponge.mjs" <<'SCRIPT'
import { spongeCase } from "sponge-case"; import { readFileSync } from "node:fs"; process.stdout.write(spongeCase(readFileSync(0, "utf8")));
SCRIPT
    timed() {
        local start
        start=$(now)
        "$@" <"$text.10MB" >/dev/null
        echo $(($(now) - start))
    }
    sponge_ns=() mix_ns=()
    for ((run = 0; run < 3; run++)); do
        sponge_ns+=("$(timed node "$sponge/sponge.mjs")")
        mix_ns+=("$(timed "$MIX" --seed "$run")")
    done
    sn=$(median "${sponge_ns[@]}") mn=$(median "${mix_ns[@]}")
    echo "10 MB: sponge-case $((sn / 1000000)) ms, wirulak-mix $((mn / 1000000)) ms"
    awk -v s="$sn" -v m="$mn" 'BEGIN { printf "ratio wirulak-mix/sponge-case 10MB %.2f\n", s / m }'
else
    echo "sponge-case: not installed (npm: $(tail -1 "$sponge/npm.log" 2>/dev/null)); its row is skipped"
fi

# The peak memory of 1 GiB streamed: the text four times over.
peak=$(cat "$text" "$text" "$text" "$text" | streaming_peak /dev/null "$MIX" --seed 1)
echo "1 GiB streamed: peak resident memory $peak kB"
awk -v p="$peak" 'BEGIN { printf "ratio memory-peak/64MB 1GiB %.2f\n", 65536 / p }'
