#!/usr/bin/env bash
# Benchmark of the development service. Seeds 100,000 test users and 500,000 assessment records,
# measures test/user/list and task/report/center pages with and without name filters at 1 and 32
# concurrent clients (wrk), the delivery of "timeDomain" messages to 50 consoles at once, and the
# latency of a write (test/user/add) while 32 clients sign in with wrong passwords.
# Prints figures only: it is not a test and fails on no time.
# Settings: BENCH_USERS, BENCH_RECORDS, BENCH_SECONDS (per measurement), BENCH_CONSOLES, BENCH_LISTS
# (any of: users usersByName reports reportsByName).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="${CORVANI_BUILD_DIR:-$root/build}"
bin="$build/devservice/corvani-devservice"
users=${BENCH_USERS:-100000}
records=${BENCH_RECORDS:-500000}
seconds=${BENCH_SECONDS:-10}
consoles=${BENCH_CONSOLES:-50}
password='Bench@2026pw'
for tool in wrk node curl; do command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }; done
[ -x "$bin" ] || { echo "build corvani-devservice first ($bin)" >&2; exit 1; }

work=$(mktemp -d -t corvani-bench.XXXXXX)
service=""
cleanup() {
  if [ -n "$service" ]; then kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== seeding $users test users and $records assessment records"
t0=$(date +%s.%N)
"$bin" --data-dir "$work/data" --seed-password "$password" --bench-seed "$users,$records" >/dev/null 2>"$work/seed.log"
echo "seeded in $(echo "$(date +%s.%N) - $t0" | bc | cut -c1-5) s (database $(du -h "$work/data/corvani.sqlite" | cut -f1))"

"$bin" --port 0 --data-dir "$work/data" --seed-password "$password" --terminals 1 --assessment-seconds 10 \
  --report-delay-ms 500 --quiet >"$work/service.out" 2>"$work/service.err" &
service=$!
for _ in $(seq 1 200); do grep -q '^listening on ' "$work/service.out" && break; sleep 0.1; done
port=$(sed -n 's/^listening on http:\/\/127.0.0.1:\([0-9]*\)$/\1/p' "$work/service.out")
[ -n "$port" ] || { cat "$work/service.err"; exit 1; }
token=$(curl -s -X POST "http://127.0.0.1:$port/cognition-api/admin/login" -H 'Content-Type: application/json' \
  -d "{\"loginName\":\"13800138000\",\"password\":\"$password\"}" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).data.jwtToken))')

# Request lists: 50 pages unfiltered; 30 name filters (surnames, full and partial names) over pages 1-3.
node -e '
const fs = require("fs"), dir = process.argv[1];
const names = ["张","王伟","李","赵敏","刘","陈静","杨","黄磊","周","吴杰","徐","孙强","胡","朱丽","高",
               "林","何芳","郭","马超","罗","伟","芳","明","张伟","李娜","王","陈","杨洋","赵","刘涛"];
const e = encodeURIComponent, lines = {users: [], usersByName: [], reports: [], reportsByName: []};
for (let p = 1; p <= 50; p++) {
  lines.users.push(`/cognition-api/test/user/list?page=${p}&pageSize=10&status=&name=&phone=`);
  lines.reports.push(`/cognition-api/task/report/center?page=${p}&pageSize=10&dataType=${p % 2 ? "history" : "today"}&name=&phone=`);
}
names.forEach((n, i) => {
  lines.usersByName.push(`/cognition-api/test/user/list?page=${1 + i % 3}&pageSize=10&status=&name=${e(n)}&phone=`);
  lines.reportsByName.push(`/cognition-api/task/report/center?page=${1 + i % 3}&pageSize=10&dataType=${i % 2 ? "history" : "today"}&name=${e(n)}&phone=`);
});
for (const [k, v] of Object.entries(lines)) fs.writeFileSync(`${dir}/${k}.txt`, v.join("\n") + "\n");
' "$work"

measure() {  # name, clients
  local threads=1; [ "$2" -gt 1 ] && threads=2
  BENCH_TOKEN="$token" BENCH_PATHS="$work/$1.txt" wrk -t"$threads" -c"$2" -d"${seconds}s" -s "$here/paths.lua" \
    "http://127.0.0.1:$port" | sed -n 's/^FIGURES //p'
}

echo "== list pages (${seconds} s per row, after one warm-up pass over every request)"
printf '%-34s %8s %10s %10s %10s %8s\n' "request" clients "median ms" "p99 ms" "req/s" errors
for list in ${BENCH_LISTS:-users usersByName reports reportsByName}; do
  while read -r path; do curl -s -o /dev/null -H "jwtToken: $token" "http://127.0.0.1:$port$path"; done <"$work/$list.txt"
  case $list in
    users) label="test/user/list";; usersByName) label="test/user/list, name filter";;
    reports) label="task/report/center";; reportsByName) label="task/report/center, name filter";;
  esac
  for clients in 1 32; do
    figures=$(measure "$list" "$clients")
    eval "$(echo "$figures" | tr ' ' '\n' | sed 's/^/local_/')"
    printf '%-34s %8s %10s %10s %10s %8s\n' "$label" "$clients" "$local_median_ms" "$local_p99_ms" "$local_rps" "$local_errors"
  done
done

echo "== push channel: $consoles consoles running an assessment at once"
node --experimental-websocket "$here/ws-fanout.mjs" "$port" "$token" "$consoles"

echo "== a write while 32 clients sign in with wrong passwords (${seconds} s)"
printf '%-34s %8s %10s %10s %10s %8s\n' "request" clients "median ms" "p99 ms" "req/s" errors
node "$here/write-under-sign-ins.mjs" "$port" "$token" "$seconds" 32
