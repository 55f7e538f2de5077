#!/usr/bin/env bash
# The event loop's worst stalls in a busy hour of a console with 500 PCs: 200 code log-ins
# in bursts, 100 ends with orders, one hostile PC (a 5.5 MB burst and a PC that does not
# read, timed by a probe PC), the usage report, the day change with the daily report
# of 10 000 sessions and its mail to a mail server that never answers. Prints the worst
# stall of each phase and the work that was running. Usage: bench/stall_busy_hour.sh [PCS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target bench_stall_busy_hour clientsim >/dev/null
exec build/bin/bench_stall_busy_hour "${1:-500}"
