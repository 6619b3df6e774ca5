-- The requests a Halvern page makes that the bridge admits: GET /ping, or,
-- with the script argument "preflight", the browser's CORS preflight for a
-- POST. The URL given to wrk picks the path.
wrk.headers["Host"] = wrk.host .. ":" .. wrk.port
wrk.headers["Origin"] = "https://halvern.app"

function init(args)
    if args[1] == "preflight" then
        wrk.method = "OPTIONS"
        wrk.headers["Access-Control-Request-Method"] = "POST"
    end
end

-- One machine-readable line for run.sh; latencies in microseconds.
function done(summary, latency, requests)
    local errors = summary.errors
    io.write(string.format(
        "RESULT requests=%d duration_us=%d p50_us=%d p99_us=%d max_us=%d non2xx=%d socket_errors=%d\n",
        summary.requests, summary.duration, latency:percentile(50), latency:percentile(99), latency.max,
        errors.status, errors.connect + errors.read + errors.write + errors.timeout))
end
