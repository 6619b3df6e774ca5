// FindSkeletonRootNode: which node of the first skin's joints is the root.
#include "HalvernGlb.h"

#include "Host/Json/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Marks cases where FindSkeletonRootNode must return nullptr.
constexpr int NoRoot = -1;

struct FRootCase {
    const char* Name;
    const char* Document;
    int ExpectedNode;  // index into "nodes", or NoRoot
};

// Node indices in the comments read "parent > child".
const std::vector<FRootCase> RootCases = {
    {"a chain 2 > 3 > 4: the top",
     R"({"nodes":[{},{},{"children":[3]},{"children":[4]},{}],"skins":[{"joints":[2,3,4]}]})", 2},
    {"joints [5, 2, 3], 2 > 3: the first parentless joint",
     R"({"nodes":[{},{},{"name":"hips","children":[3]},{},{},{"name":"pelvis"}],"skins":[{"joints":[5,2,3]}]})", 5},
    {"joints [5, 2, 3], 2 > 3, node 2 named root",
     R"({"nodes":[{},{},{"name":"root","children":[3]},{},{},{"name":"pelvis"}],"skins":[{"joints":[5,2,3]}]})", 2},
    {"joints [5, 2, 3], 2 > 3, node 2 named ROOT",
     R"({"nodes":[{},{},{"name":"ROOT","children":[3]},{},{},{}],"skins":[{"joints":[5,2,3]}]})", 2},
    {"joints [5, 2, 3], 2 > 3, node 2 named rOoT",
     R"({"nodes":[{},{},{"name":"rOoT","children":[3]},{},{},{}],"skins":[{"joints":[5,2,3]}]})", 2},
    {"names that only look like root do not count",
     R"({"nodes":[{"name":"root "},{"name":"roots"},{"name":"Root_01"},{"name":"oot"}],)"
     R"("skins":[{"joints":[0,1,2,3]}]})",
     0},
    {"a name that is not a string counts as empty",
     R"({"nodes":[{"name":"a"},{"name":["root"]}],"skins":[{"joints":[0,1]}]})", 0},
    {"the last of several parentless joints named root wins",
     R"({"nodes":[{"name":"Root"},{"name":"x"},{"name":"ROOT"},{"name":"y"}],"skins":[{"joints":[0,1,2,3]}]})", 2},
    {"a first joint named root stays when later ones are not",
     R"({"nodes":[{"name":"root"},{"name":"a"},{"name":"b"}],"skins":[{"joints":[0,1,2]}]})", 0},
    {"a joint named root that has a joint parent does not count",
     R"({"nodes":[{"name":"hips","children":[1]},{"name":"root"}],"skins":[{"joints":[0,1]}]})", 0},
    {"a parent that is not a joint does not count: 0 > 1 > 2, joints [2, 1]",
     R"({"nodes":[{"name":"armature","children":[1]},{"children":[2]},{}],"skins":[{"joints":[2,1]}]})", 1},
    {"a joint that is its own child is never the root", R"({"nodes":[{"children":[0]},{}],"skins":[{"joints":[0,1]}]})",
     1},
    {"joints outside the nodes are skipped", R"({"nodes":[{},{},{}],"skins":[{"joints":[-1,3,7,1]}]})", 1},
    {"joints that are not numbers are skipped",
     R"({"nodes":[{},{},{}],"skins":[{"joints":["0",null,true,[0],{"i":0},2]}]})", 2},
    {"children that are not numbers are skipped",
     R"({"nodes":[{"children":["1",null,[1]]},{}],"skins":[{"joints":[1,0]}]})", 1},
    {"children that are not an array are ignored", R"({"nodes":[{"children":1},{}],"skins":[{"joints":[1,0]}]})", 1},
    {"fractional indices are truncated: joints [1.9, 2.2], 1 > 2.7",
     R"({"nodes":[{},{"children":[2.7]},{}],"skins":[{"joints":[1.9,2.2]}]})", 1},
    {"a negative fraction truncates to 0", R"({"nodes":[{}],"skins":[{"joints":[-0.5]}]})", 0},
    {"numbers too large for an index are skipped",
     R"({"nodes":[{"children":[1e300]},{}],)"
     R"("skins":[{"joints":[1e300,-1e300,18446744073709551615,9223372036854775808,-9223372036854775808,1,0]}]})",
     1},
    {"nodes that are not objects are skipped", R"({"nodes":[5,{"name":"b"}],"skins":[{"joints":[0,1]}]})", 1},
    {"only the first skin is used", R"({"nodes":[{},{}],"skins":[{"joints":[1]},{"joints":[0]}]})", 1},
    {"no nodes", R"({"skins":[{"joints":[0]}]})", NoRoot},
    {"nodes not an array", R"({"nodes":{"0":{}},"skins":[{"joints":[0]}]})", NoRoot},
    {"no skins", R"({"nodes":[{}]})", NoRoot},
    {"skins empty", R"({"nodes":[{}],"skins":[]})", NoRoot},
    {"skins not an array", R"({"nodes":[{}],"skins":{"joints":[0]}})", NoRoot},
    {"first skin not an object", R"({"nodes":[{}],"skins":[[0],{"joints":[0]}]})", NoRoot},
    {"first skin without joints", R"({"nodes":[{}],"skins":[{"skeleton":0}]})", NoRoot},
    {"joints not an array", R"({"nodes":[{}],"skins":[{"joints":0}]})", NoRoot},
    {"joints empty", R"({"nodes":[{}],"skins":[{"joints":[]}]})", NoRoot},
    {"every joint has a joint parent", R"({"nodes":[{"children":[1]},{"children":[0]}],"skins":[{"joints":[0,1]}]})",
     NoRoot},
    {"no joint is a node", R"({"nodes":[{},{}],"skins":[{"joints":[2,3]}]})", NoRoot},
};

// Judging by the cases, the root is the first joint of the first skin that has no joint as parent.
// If any parentless joints are named "root" in any letter case, the last of them wins instead.
// Indices are truncated to integers, and joints or children that are out of range or not numbers
// are skipped.
TEST(FindSkeletonRootNode, PicksTheRootJointOfTheFirstSkin) {
    for (const FRootCase& Case : RootCases) {
        SCOPED_TRACE(Case.Name);
        // Each case parses its own document, so the addresses checked below belong to this Root.
        host::Json Root = host::Json::parse(Case.Document);
        const host::Json* Found = FindSkeletonRootNode(Root);
        if (Case.ExpectedNode == NoRoot) {
            EXPECT_EQ(Found, nullptr);
            continue;
        }
        // Comparing addresses proves the result points into Root's own nodes array rather than at
        // a copy.
        EXPECT_EQ(Found, &Root["nodes"][size_t(Case.ExpectedNode)]);
    }
}

TEST(FindSkeletonRootNode, ReturnsTheNodeInsideTheDocument) {
    host::Json Root = host::Json::parse(R"({"nodes":[{"name":"mesh"},{"name":"pelvis"}],"skins":[{"joints":[1]}]})");
    host::Json* Node = FindSkeletonRootNode(Root);
    ASSERT_NE(Node, nullptr);
    (*Node)["extras"] = {{"changed", true}};
    EXPECT_EQ(Root["nodes"][1], host::Json::parse(R"({"name":"pelvis","extras":{"changed":true}})"));
}

TEST(FindSkeletonRootNode, AnswersNoneForARootThatIsNotAnObject) {
    // The last document is an array holding an otherwise valid glTF object. Only the top level is
    // examined, so it still yields nullptr.
    for (const char* Document : {"[]", "null", "3", R"([{"nodes":[{}],"skins":[{"joints":[0]}]}])"}) {
        SCOPED_TRACE(Document);
        host::Json Root = host::Json::parse(Document);
        EXPECT_EQ(FindSkeletonRootNode(Root), nullptr);
    }
}

}  // namespace
