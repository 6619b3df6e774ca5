-- What every wrk script here ends with: one machine-readable line for the
-- run.sh scripts (see lib/bench.sh), latencies in microseconds. Loaded with
-- dofile from the scripts, so that done is theirs.
function done(summary, latency, requests)
    local errors = summary.errors
    io.write(string.format(
        "RESULT requests=%d duration_us=%d p50_us=%d p99_us=%d max_us=%d non2xx=%d socket_errors=%d\n",
        summary.requests, summary.duration, latency:percentile(50), latency:percentile(99), latency.max,
        errors.status, errors.connect + errors.read + errors.write + errors.timeout))
end
