#pragma once
// Names the cases of a parameterised test after one of their texts, so that
// test lists and ctest say what each case is: "two joints share a name"
// becomes "two_joints_share_a_name" (letters and digits kept, every other run
// of characters one "_").
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace test {

inline std::string case_name(const std::string& text) {
    std::string name;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "unnamed" : name;
}

// For INSTANTIATE_TEST_SUITE_P: test::named_by(&Case::title).
template <class Case, class Text>
auto named_by(Text Case::*text) {
    return [text](const testing::TestParamInfo<Case>& info) { return case_name(info.param.*text); };
}

// The same with the case's number in front, for tables whose texts differ
// only in what case_name leaves out ("/Game/A" and "/Game\nA").
template <class Case, class Text>
auto numbered_by(Text Case::*text) {
    return [text](const testing::TestParamInfo<Case>& info) {
        return std::to_string(info.index) + "_" + case_name(info.param.*text);
    };
}

}  // namespace test
