#pragma once
// The console command "livelink": lists the client's sources and subjects;
// "livelink remove N" (the N-th source listed) or "livelink remove GUID"
// removes a source as the user does in Live Link's window.
#include "Host/LiveLink/LiveLinkClientImpl.h"

#include <ostream>
#include <string>
#include <vector>

namespace host::livelink {

inline constexpr const char* kLiveLinkCommandHelp = "Live Link sources and subjects, or: livelink remove N|GUID";

void run_livelink_command(LiveLinkClientImpl& client, const std::vector<std::string>& args, std::ostream& out);

}  // namespace host::livelink
