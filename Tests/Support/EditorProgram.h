#pragma once
// The editor program's bridge port, read from its output: with
// --stand-in-port the listener's log line names the port the system picked.
#include "ChildProcess.h"

#include <cstdint>
#include <string>

namespace test {

// Waits until the bridge listens; the port, or 0 when it never did.
inline std::uint16_t wait_until_listening(ChildProcess& process, double timeout_seconds) {
    if (!process.wait_for_line("Halvern Bridge listening on http://127.0.0.1:", timeout_seconds)) return 0;
    const std::string listener = "LogHttpListener: Created new HttpListener on 127.0.0.1:";
    const std::size_t at = process.output().find(listener);
    if (at == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::stoul(process.output().substr(at + listener.size())));
}

}  // namespace test
