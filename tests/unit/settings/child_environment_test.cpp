#include "settings/child_environment.hpp"

#include <gtest/gtest.h>

namespace {

using Entries = std::vector<std::u16string>;

std::u16string block_of(const Entries& entries) {
    std::u16string b;
    for (const auto& e : entries) {
        b += e;
        b += u'\0';
    }
    b += u'\0';
    return b;
}

TEST(ChildEnvironment, AddsTheVariableInSortedPlace) {
    const std::u16string parent = block_of({u"=C:=C:\\work", u"ALLUSERSPROFILE=C:\\ProgramData",
                                            u"Path=C:\\windows", u"windir=C:\\windows"});
    const std::u16string block = qmk::environment_block_with(parent, u"QMK_CLEANUP_DIR", u"D:\\x");
    EXPECT_EQ(block,
              block_of({u"=C:=C:\\work", u"ALLUSERSPROFILE=C:\\ProgramData", u"Path=C:\\windows",
                        u"QMK_CLEANUP_DIR=D:\\x", u"windir=C:\\windows"}));
}

TEST(ChildEnvironment, ReplacesAnInheritedValueOfAnyCase) {
    const std::u16string parent =
        block_of({u"A=1", u"qmk_cleanup_dir=C:\\other", u"QMK_CLEANUP_DIRX=keep", u"Z=2"});
    EXPECT_EQ(
        qmk::environment_entries(
            qmk::environment_block_with(parent, u"QMK_CLEANUP_DIR", u"D:\\100%PATH%")),
        (Entries{u"A=1", u"QMK_CLEANUP_DIR=D:\\100%PATH%", u"QMK_CLEANUP_DIRX=keep", u"Z=2"}));
}

TEST(ChildEnvironment, PassesValuesThroughUnchanged) {
    // An unpaired surrogate and an "=" inside the value are the parent's business.
    const std::u16string odd = std::u16string(u"ODD=a=b") + char16_t(0xD800) + u"c";
    const std::u16string block = qmk::environment_block_with(block_of({odd}), u"N", u"v");
    EXPECT_EQ(qmk::environment_entries(block), (Entries{u"N=v", odd}));
}

TEST(ChildEnvironment, EmptyParentGivesOneEntry) {
    EXPECT_EQ(qmk::environment_block_with(u"", u"N", u"v"), std::u16string(u"N=v\0\0", 5));
    EXPECT_EQ(qmk::environment_block_with(std::u16string(1, u'\0'), u"N", u""),
              std::u16string(u"N=\0\0", 4));
}

} // namespace
