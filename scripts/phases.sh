# Sourced by the test scripts: each step of a run is a timed phase, and the outermost
# script prints one table of them at the end, failed or not.
#   phase NAME COMMAND...   runs COMMAND (under set -e), records NAME, its seconds and its
#                           outcome; a failure ends the script with COMMAND's status
#   phase_skipped NAME WHY  records a phase that did not run
#   phase_report            prints the table (only in the outermost script); call it from
#                           the EXIT trap
# A script run inside a phase of another (test.sh running test-windows.sh) records its
# phases into the outer script's table, indented below the phase that ran it. The total
# sums the outermost phases only.

if [ -z "${QUARNEL_PHASE_FILE:-}" ]; then
  QUARNEL_PHASE_FILE=$(mktemp "${TMPDIR:-/tmp}/quarnel-phases.XXXXXX")
  export QUARNEL_PHASE_FILE
  quarnel_phase_owner=1
else
  quarnel_phase_owner=0
fi
export QUARNEL_PHASE_DEPTH=${QUARNEL_PHASE_DEPTH:-0}

# One line per phase: start time, depth, seconds, outcome, name; sorted by start time when
# printed, so that a phase comes before the phases of the script it ran.
quarnel_phase_record() {
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" >>"$QUARNEL_PHASE_FILE"
}

phase() {
  local name=$1
  shift
  local begun=${EPOCHREALTIME/,/.} started=$SECONDS status=0
  # A subshell of its own: set -e holds inside it, which it would not in a function
  # called as "cmd || status=$?".
  set +e
  (
    set -e
    QUARNEL_PHASE_DEPTH=$((QUARNEL_PHASE_DEPTH + 1))
    "$@"
  )
  status=$?
  set -e
  local outcome=ok
  [ "$status" -eq 0 ] || outcome="FAILED (exit $status)"
  quarnel_phase_record "$begun" "$QUARNEL_PHASE_DEPTH" "$((SECONDS - started))" "$outcome" "$name"
  [ "$status" -eq 0 ] || exit "$status"
}

phase_skipped() {
  quarnel_phase_record "${EPOCHREALTIME/,/.}" "$QUARNEL_PHASE_DEPTH" 0 "skipped: $2" "$1"
}

phase_report() {
  [ "$quarnel_phase_owner" = 1 ] || return 0
  [ -s "$QUARNEL_PHASE_FILE" ] || { rm -f "$QUARNEL_PHASE_FILE"; return 0; }
  echo
  echo "quarnel: phase times"
  sort -t $'\t' -k1,1n -k2,2n "$QUARNEL_PHASE_FILE" | awk -F '\t' '
    {
      indent = ""; for (i = 0; i < $2; i++) indent = indent "  "
      printf "  %-40s %6d s  %s\n", indent $5, $3, $4
      if ($2 == 0) total += $3
    }
    END { printf "  %-40s %6d s\n", "total", total }'
  rm -f "$QUARNEL_PHASE_FILE"
}
