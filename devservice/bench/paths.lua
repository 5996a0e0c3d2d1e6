-- wrk script: GET requests spread over the paths listed (one per line) in the file named by
-- BENCH_PATHS, each with the session token from BENCH_TOKEN.
local token = os.getenv("BENCH_TOKEN")
local paths = {}
for line in io.lines(os.getenv("BENCH_PATHS")) do
  if #line > 0 then paths[#paths + 1] = line end
end
local counter = 0

request = function()
  counter = counter + 1
  local path = paths[(counter % #paths) + 1]
  return wrk.format("GET", path, { ["jwtToken"] = token })
end

-- Prints one machine-readable line after wrk's own summary.
done = function(summary, latency, requests)
  io.write(string.format("FIGURES median_ms=%.2f p99_ms=%.2f rps=%.1f requests=%d errors=%d\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.requests / (summary.duration / 1e6), summary.requests,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.status + summary.errors.timeout))
end
