-- A web page streaming live poses: one "skeleton" request of N bones (the
-- script argument), then "frame" requests of N records each, on the same
-- keep-alive connection. Every record is the same: translation (0, 0, 10),
-- rotation (0, 0, 0.5, 1) given unnormalised, scale (1, 1, 1), as
-- little-endian 32-bit floats. Run with one connection (-t1 -c1).
wrk.headers["Host"] = wrk.host .. ":" .. wrk.port
wrk.headers["Origin"] = "https://halvern.app"
wrk.headers["Content-Type"] = "application/octet-stream"
wrk.method = "POST"

local zero = string.char(0, 0, 0, 0)
local one = string.char(0, 0, 0x80, 0x3F)
local ten = string.char(0, 0, 0x20, 0x41)
local half = string.char(0, 0, 0, 0x3F)
local record = zero .. zero .. ten .. zero .. zero .. half .. one .. one .. one .. one

local skeleton_request
local frame_request
-- wrk asks for one request before it connects, to check it; so the skeleton
-- goes out for the first two asks. Where wrk does not check first, a second
-- skeleton request just replaces the first with the same skeleton.
local skeletons_left = 2

local function chain_skeleton(bones)
    local names, parents = {}, {}
    for bone = 0, bones - 1 do
        names[#names + 1] = string.format('"b%d"', bone)
        parents[#parents + 1] = tostring(bone - 1)
    end
    return '{"bones":[' .. table.concat(names, ",") .. '],"parents":[' .. table.concat(parents, ",") .. ']}'
end

function init(args)
    local bones = tonumber(args[1])
    if not bones or bones < 1 then
        error("frames.lua needs the bone count as its argument")
    end
    skeleton_request = wrk.format(nil, "/livelink?kind=skeleton", nil, chain_skeleton(bones))
    frame_request = wrk.format(nil, "/livelink?kind=frame", nil, string.rep(record, bones))
end

function request()
    if skeletons_left == 0 then
        return frame_request
    end
    skeletons_left = skeletons_left - 1
    return skeleton_request
end

-- The RESULT line for run.sh.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "../lib/result.lua")
