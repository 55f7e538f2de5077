#!/usr/bin/env bash
# Load check: N simulated PCs (default 500) connect to a freshly started console and keep
# pinging for a while. Prints the time to accept them all, the console's resident memory
# and the one-second tick's duration (median and worst per minute) as the console measures
# it. Loopback only. Usage: bench/connections_load.sh [PCS] [SECONDS]
set -euo pipefail
PCS=${1:-500}
SECONDS_TO_RUN=${2:-75}
BIN=$(cd "$(dirname "$0")/../build/bin" && pwd)
HOME_DIR=$(mktemp -d)
PORT=$((20000 + RANDOM % 20000))
mkdir -p "$HOME_DIR/data"
{
  echo "CREATE TABLE IF NOT EXISTS registry (root INTEGER NOT NULL, key TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, value, PRIMARY KEY (root, key, name));"
  echo "BEGIN;"
  echo "INSERT INTO registry VALUES (1,'Software\Orbalin','Number Of Clients',4,$PCS);"
  echo "INSERT INTO registry VALUES (1,'Software\Orbalin','TCP/IP Port',4,$PORT);"
  # the same addresses clientsim binds: 127.0.1.1 and counting up
  for ((i = 0; i < PCS; i++)); do
    n=$((256 + 1 + i)); a=$((n / 256)); b=$((n % 256))
    echo "INSERT INTO registry VALUES (1,'Software\Orbalin\Clients','Client $((i+1)) IP',1,'127.0.$a.$b');"
  done
  echo "COMMIT;"
} | sqlite3 "$HOME_DIR/data/orbalin.db"

ORBALIN_HOME="$HOME_DIR" QT_QPA_PLATFORM=offscreen ORBALIN_LISTEN_ADDRESS=127.0.0.1 \
  ORBALIN_TICK_STATS="$HOME_DIR/ticks.txt" "$BIN/orbalin" >/dev/null 2>&1 &
CONSOLE=$!
trap 'kill $CONSOLE 2>/dev/null; rm -rf "$HOME_DIR"' EXIT
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && break; sleep 0.1; done

(sleep "$SECONDS_TO_RUN"; echo quit) | "$BIN/clientsim" --port "$PORT" --first 127.0.1.1 \
  --pcs "$PCS" --quiet --stats 15 | sed 's/^/clientsim: /' &
SIM=$!
sleep $((SECONDS_TO_RUN - 5))
echo "console RSS: $(ps -o rss= -p $CONSOLE | tr -d ' ') KiB"
wait $SIM || true
echo "tick statistics (60 ticks each):"
cat "$HOME_DIR/ticks.txt" 2>/dev/null || echo "(none)"
