-- wrk script for bench/local_api_load.sh: the guard's headers (the server's own Host and this run's session cookie,
-- from the environment), and a closing summary in one line that the shell script reads.
local host = os.getenv("ZOLK_HOST")
local cookie = os.getenv("ZOLK_COOKIE")
wrk.headers["Host"] = host
wrk.headers["Cookie"] = cookie

function done(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local status = summary.errors.status
  local failed = summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout
  io.write(string.format(
    "summary requests=%d seconds=%.2f rps=%.0f p50_ms=%.3f p90_ms=%.3f p99_ms=%.3f max_ms=%.3f non2xx=%d socket_errors=%d bytes_per_request=%.0f\n",
    summary.requests, seconds, summary.requests / seconds,
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000,
    latency.max / 1000, status, failed, summary.bytes / math.max(summary.requests, 1)))
end
