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

-- The RESULT line for run.sh.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "../lib/result.lua")
