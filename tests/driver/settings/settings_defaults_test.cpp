// The defaults that come from the board model and how the filter-name templates are expanded.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "driver/input/edid/default_edids.h"
#include "driver/settings/filter_names.h"

namespace {

// edid-decode's view of a default EDID: it must decode the monitor name and find no checksum
// wrong.
std::string Decode(const UCHAR* edid) {
    // mkstemp writes the name it picks over the X characters, so this must be a writable array.
    char path[] = "/tmp/qn-edid-XXXXXX";
    const int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, edid, kDefaultEdidBytes), static_cast<ssize_t>(kDefaultEdidBytes));
    ::close(fd);
    std::string output;
    // Error messages go into the returned text too. If the pipe cannot be opened the text stays
    // empty and the caller's searches for the name fail. pclose waits for the command to end, so
    // the file is removed only after that.
    if (FILE* pipe = ::popen(("edid-decode " + std::string(path) + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    ::unlink(path);
    return output;
}

TEST(DefaultEdid, EveryKindDecodesWithItsNameAndValidChecksums) {
    if (std::system("command -v edid-decode >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "edid-decode is not installed (scripts/packages.d/settings.txt)";
    // Indexed by kind. The quotes are part of what edid-decode prints, so a name that is cut short
    // or runs on does not match.
    const char* names[kDefaultEdidKinds] = {"'Lumenvector'", "'ZR200KT 4K'", "'QUENTARO'",
                                            "'ZR200KT-DVI'"};
    for (LONG kind = 0; kind < static_cast<LONG>(kDefaultEdidKinds); ++kind) {
        SCOPED_TRACE(kind);
        const std::string decoded = Decode(DefaultEdid(kind));
        EXPECT_NE(decoded.find(std::string("Display Product Name: ") + names[kind]),
                  std::string::npos)
            << decoded;
        EXPECT_NE(decoded.find("Block 1, CTA-861 Extension Block"), std::string::npos);
        EXPECT_EQ(decoded.find("(should be"), std::string::npos) << "a checksum is wrong";
    }
    // Compares addresses: an unknown kind must return the very same array as kind 0.
    EXPECT_EQ(DefaultEdid(4), DefaultEdid(0)) << "an unknown kind gives kind 0";
    EXPECT_EQ(DefaultEdid(-1), DefaultEdid(0));
}

struct NameCase {
    const char* what;
    std::u16string nameTemplate;
    std::u16string model;
    std::u16string expected;
};

TEST(FilterNames, TemplatesAreTextNeverFormats) {
    const std::u16string longModel(60, u'm');
    // Each case runs with 7 for %b, written 07, and 3 for %c. In the third, %% is no escape: its
    // first % stays, the %n after it becomes M, and the last %n stays because only the first is
    // replaced. In the fifth, "Video 07 " takes 9 characters and the model 60, more than the 63
    // that fit, so %n is left standing.
    const std::vector<NameCase> cases = {
        {"each placeholder", u"Video %c (%b %n)", u"Lumenvector Kauri",
         u"Video 3 (07 Lumenvector Kauri)"},
        {"only the first of each", u"%b %b %c %c", u"M", u"07 %b 3 %c"},
        {"conversions of a format stay text", u"%s%s%d%x%p %%n %n", u"M", u"%s%s%d%x%p %M %n"},
        {"a model name is not expanded again", u"V %n %c", u"%c %b", u"V %c %b 3"},
        {"a replacement that does not fit is skipped", u"Video %b %n", longModel, u"Video 07 %n"},
        {"a template cut to 63 characters", std::u16string(70, u'a'), u"M",
         std::u16string(63, u'a')},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        WCHAR name[kFilterNameCharacters];
        // name has no initial value, so a failed call must end the test before it is read.
        ASSERT_EQ(ExpandFilterName(c.nameTemplate.c_str(), 7, 3, c.model.c_str(), name,
                                   kFilterNameCharacters),
                  STATUS_SUCCESS);
        EXPECT_EQ(std::u16string(name), c.expected);
    }
    WCHAR name[4];
    EXPECT_EQ(ExpandFilterName(nullptr, 0, 0, u"M", name, 4), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ExpandFilterName(u"x", 0, 0, u"M", name, 0), STATUS_INVALID_PARAMETER);
    // The room of 4 includes the terminator, which leaves three characters; the cut still counts
    // as success.
    ASSERT_EQ(ExpandFilterName(u"Video %b", 12, 0, u"M", name, 4), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Vid") << "cut to the caller's room";
}

}  // namespace
