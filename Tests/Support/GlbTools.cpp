/*
 * Runs the Node scripts of the tools folder on one file, each as a child process that gets no
 * input, and hands back what they print. The validator's exit code and output are returned as they
 * are. The loader's last output line is parsed as a JSON object.
 */
#include "GlbTools.h"

#include "ChildProcess.h"

#include <string_view>
#include <vector>

namespace test {
namespace {

constexpr double kNodeSeconds = 120.0;

std::filesystem::path tools_dir() { return std::filesystem::path(HALVERN_TEST_TOOLS_DIR); }

// Runs a script of Tests/Tools under node; its exit code and output.
int run_node(const std::string& script, const std::filesystem::path& file, std::string& output) {
    ChildProcess node("/usr/bin/env", {"node", (tools_dir() / script).string(), file.string()});
    if (!node.started()) return -1;
    // Closing standard input first gives the script end of file at once.
    node.close_input();
    // Returns -1 when the script has not ended within 120 seconds.
    const int code = node.wait_for_exit(kNodeSeconds);
    output = node.output();
    return code;
}

}  // namespace

ValidatorReport validate_glb(const std::filesystem::path& file) {
    ValidatorReport report;
    report.exit_code = run_node("validate-glb.mjs", file, report.output);
    return report;
}

std::optional<host::Json> load_with_three(const std::filesystem::path& file, std::string& problem) {
    std::string output;
    if (run_node("load-glb.mjs", file, output) != 0) {
        problem = output;
        return std::nullopt;
    }
    // Warnings the loader prints come before the summary, its last line.
    std::string_view summary = output;
    while (!summary.empty() && summary.back() == '\n') summary.remove_suffix(1);
    // Trailing newlines are dropped first, so for "warn\n{...}\n\n" the summary is "{...}". Output
    // with only one line is taken whole.
    summary = summary.substr(summary.rfind('\n') == std::string_view::npos ? 0 : summary.rfind('\n') + 1);
    auto json = host::parse_json(summary);
    // A JSON array or number on the last line is a failure too.
    if (!json || !json->is_object()) {
        problem = "load-glb.mjs printed no JSON object: " + output;
        return std::nullopt;
    }
    return json;
}

}  // namespace test
