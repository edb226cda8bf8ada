#!/usr/bin/env bash
# wirulak-mix --clipboard on 10 MB of Polish lines that xclip owns on an
# X11 clipboard (Xvfb), from its start until it ends with the keeper holding
# the mixed text, beside the same text moved by a pipeline of its filter
# between two xclips, `xclip -o | wirulak-mix | xclip -i`, until that ends:
# the pipeline's time over the command's (1.00: as fast). Each run starts
# from a fresh owner of the text. Also the command's peak resident memory.
# Prints "ratio <what> <size> <value>", the median of runs taken in turns.
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
MIX=${WIRULAK_MIX:-"@WIRULAK_MIX@"}
[[ $MIX != @* ]] || MIX=$root/build/app/wirulak-mix
lib="@WIRULAK_E2E_LIB@"
[[ $lib != @* ]] || lib=$root/tests/e2e/lib.sh
export WIRULAK=$MIX
. "$lib"
. "$(dirname "$lib")/x11cliplib.sh"

runs=7
start_x
text=$E2E_TMP/text
polish_lines "$text" 10000000

# own: a fresh xclip owns the text, which it serves until another takes it.
own() { clip_in "$text"; }

pipeline_ns=() command_ns=() peaks=()
for ((run = 0; run < runs; run++)); do
    own
    start=$(now)
    xclip -o -selection clipboard | "$MIX" --seed "$run" | xclip -i -selection clipboard
    pipeline_ns+=($(($(now) - start)))
    own
    start=$(now)
    /usr/bin/time -f %M -o "$E2E_TMP/peak" "$MIX" --clipboard --seed "$run"
    command_ns+=($(($(now) - start)))
    peaks+=("$(cat "$E2E_TMP/peak")")
    # The keeper's text, whole: the run measured the mix it names.
    "$MIX" --seed "$run" "$text" | cmp -s - <(xclip -o -selection clipboard) || fail "run $run: not the mixed text"
done
pn=$(median "${pipeline_ns[@]}") cn=$(median "${command_ns[@]}")
echo "10 MB on the X11 clipboard: xclip -o | wirulak-mix | xclip -i $((pn / 1000000)) ms," \
    "wirulak-mix --clipboard $((cn / 1000000)) ms, its peak resident memory $(median "${peaks[@]}") kB"
echo "runs, ns: pipeline ${pipeline_ns[*]}; --clipboard ${command_ns[*]}; peaks, kB: ${peaks[*]}"
awk -v p="$pn" -v c="$cn" 'BEGIN { printf "ratio wirulak-mix--clipboard/xclip-pipeline 10MB %.2f\n", p / c }'
