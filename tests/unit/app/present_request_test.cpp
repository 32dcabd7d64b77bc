// The request a later start sends to the running client: the launcher's activation token
// travels with it, and nothing else a sender writes gets through as a token.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/instance_channel.hpp"

namespace {

TEST(PresentRequest, TokenTravelsOnlyWhenItIsPrintableAscii) {
    struct Case {
        const char* token;
        const char* request;
    } cases[] = {
        {"", "present\n"},
        {"weston-7_Ab.c:d/e=f", "present weston-7_Ab.c:d/e=f\n"},
        {"app_TIME123456", "present app_TIME123456\n"},
        {"two words", "present\n"},   // a space would split the request
        {"line\nbreak", "present\n"}, // a second line
        {"ünicode", "present\n"},
        {"tab\there", "present\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::present_request(c.token), c.request) << c.token;
    }
    const std::string longest(qmk::ACTIVATION_TOKEN_LIMIT, 'a');
    EXPECT_EQ(qmk::present_request(longest), "present " + longest + "\n");
    EXPECT_EQ(qmk::present_request(longest + "a"), "present\n");
}

TEST(PresentRequest, HolderReadsTheTokenAndRefusesWhatIsNoRequest) {
    struct Case {
        std::string text;
        std::optional<std::string> token; // nothing: not a request
    } cases[] = {
        {"present\n", ""},
        {"present tok-1\n", "tok-1"},
        {"present tok 1\n", ""}, // kept as a plain request
        {"present \x01\x02\n", ""},
        {"present " + std::string(qmk::ACTIVATION_TOKEN_LIMIT + 1, 'x') + "\n", ""},
        {"present tok", std::nullopt}, // cut off before its end
        {"present\n\n", std::nullopt},
        {"presentx\n", std::nullopt},
        {"present \n", ""},
        {"shown\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = qmk::parse_present_request(c.text);
        ASSERT_EQ(got.has_value(), c.token.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->token, *c.token) << c.text;
        }
    }
}

TEST(PresentRequest, EveryTokenSentIsReadBack) {
    for (const std::string token : {"a", "weston-1", "_TIME42", "~!#$%&'()*+,-./:;<=>?@[]^`{|}"}) {
        const auto got = qmk::parse_present_request(qmk::present_request(token));
        ASSERT_TRUE(got) << token;
        EXPECT_EQ(got->token, token);
    }
}

} // namespace
