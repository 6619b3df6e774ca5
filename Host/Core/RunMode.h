#pragma once
// How the editor runs.

namespace host {

// A commandlet run (a batch job) starts nothing interactive: no listeners,
// no panels.
bool is_running_commandlet();

}  // namespace host
