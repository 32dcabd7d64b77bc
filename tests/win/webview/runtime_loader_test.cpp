// The loader's refusal of a runtime that is too old: the minimum itself is supported, and
// the versions are compared part by part as numbers, most significant first.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32/webview2/runtime_loader_win.hpp"

namespace {

using qmk::wv2::RuntimeVersion;

// The minimum with `delta` added to its part `index` (a part below 0 is never asked for).
RuntimeVersion near_minimum(int index, int delta) {
    RuntimeVersion v = qmk::wv2::minimum_runtime_version();
    v.parts[index] = static_cast<unsigned>(static_cast<int>(v.parts[index]) + delta);
    return v;
}

TEST(RuntimeLoader, RefusesOnlyARuntimeOlderThanTheMinimum) {
    const RuntimeVersion minimum = qmk::wv2::minimum_runtime_version();
    ASSERT_GT(minimum.parts[3], 0u);
    const struct {
        const char* what;
        std::optional<RuntimeVersion> version;
        bool too_old;
    } cases[] = {
        {"exactly the minimum", minimum, false},
        {"one build patch below", near_minimum(3, -1), true},
        {"one build patch above", near_minimum(3, 1), false},
        {"one major version below", near_minimum(0, -1), true},
        {"newer major, smaller later parts", RuntimeVersion{{minimum.parts[0] + 1, 0, 0, 0}},
         false},
        {"older major, larger later parts",
         RuntimeVersion{{minimum.parts[0] - 1, 99999, 99999, 99999}}, true},
        // A module that names no version is not refused for it: creation tells.
        {"version unknown", std::nullopt, false},
    };
    for (const auto& c : cases) {
        qmk::wv2::RuntimeChoice choice;
        choice.version = c.version;
        EXPECT_EQ(qmk::wv2::is_too_old(choice), c.too_old)
            << c.what << ": " << (c.version ? c.version->text() : std::string("none"));
    }
}

} // namespace
