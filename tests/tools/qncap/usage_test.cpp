// qncap's command line as a user meets it before anything runs: every mistake in one run is
// named, with exit status 2; every command answers -h and --help with its options and does
// nothing else; and --json output parses with the shape docs/qncap.md describes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

using Args = std::vector<std::string>;
using Json = nlohmann::json;

TEST(QncapUsageTest, MistakesAreAllNamedWithStatus2) {
    // The shared start of several cases. It lacks --format and --out, which each user of `with`
    // adds, so that only the mistake under test is left.
    const Args capture = {"capture", "--board",  "kauri",    "--source", "hdmi:1280x720p60",
                          "--size",  "1280x720", "--frames", "2"};
    // Copies `capture` before appending, so the cases do not see one another's options.
    auto with = [&](Args more) {
        Args args = capture;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    struct Case {
        const char* what;
        Args args;
        std::vector<const char*> messages;  // each must appear
    };
    // Where a case holds several mistakes, each has its own expected message, so stopping at the
    // first one fails the test. In the `list` case `red` counts as a stray word, because an
    // unknown option takes no value, while `--board=kauri` is accepted in its joined form.
    // `clip.Y4M` shows that the extension is matched whatever its case.
    const Case cases[] = {
        {"unknown command", {"frobnicate"}, {"unknown command 'frobnicate'", "usage: qncap"}},
        {"help for an unknown command", {"help", "frobnicate"}, {"unknown command 'frobnicate'"}},
        {"unknown options and a stray word at once",
         {"list", "--colour", "red", "--board=kauri", "--shade"},
         {"unknown option --colour", "unexpected 'red'", "unknown option --shade"}},
        {"an option without its value", {"formats", "--board"}, {"--board"}},
        {"bad values of formats at once",
         {"formats", "--format", "MJPG", "--channel", "x", "--pin", "sideways"},
         {"unknown format 'MJPG'", "--channel takes a channel number",
          "--pin takes capture or preview"}},
        {"every missing capture option at once",
         {"capture", "--board", "kauri"},
         {"capture needs --source, --format, --size, --out", "give either --frames or --seconds"}},
        {"missing and bad capture options at once",
         {"capture", "--board", "sequoia", "--fps", "fast", "--frames", "0"},
         {"capture needs --source", "no board model 'sequoia'", "--fps takes", "--frames takes"}},
        {"a format Y4M cannot carry named .y4m",
         with({"--format", "RGB24", "--out", "clip.y4m"}),
         {"Y4M cannot carry RGB24", "--out clip.raw", "NV12", "P010"}},
        {"raw frames named .y4m",
         with({"--format", "NV12", "--raw", "--out", "clip.Y4M"}),
         {"--raw writes raw frames", "--out clip.raw"}},
        {"a CSV on standard output",
         with({"--format", "NV12", "--out", "-", "--csv", "-"}),
         {"only --out writes to standard output"}},
        {"several channels on standard output",
         {"capture", "--board", "ilex", "--source", "hdmi:1280x720p60", "--format", "NV12",
          "--size", "1280x720", "--frames", "2", "--out", "-", "--channel", "0,1"},
         {"several channels cannot share standard output"}},
        {"a control command's unknown board",
         {"status", "--board", "sequoia"},
         {"no board model 'sequoia'"}},
        {"a control command's mistakes at once",
         {"info", "--as", "root", "--source", "hdmi:1x1p60"},
         {"--board is required", "--as takes user or admin", "bad source"}},
        {"a control command's unknown option",
         {"inputs", "--board", "kauri", "--bogus"},
         {"unknown option --bogus"}},
        {"up without a model", {"up"}, {"up takes a model word or board id"}},
        {"up with an unknown model", {"up", "sequoia"}, {"no board model 'sequoia'"}},
        {"boards with a stray word", {"boards", "extra"}, {"unexpected 'extra'"}},
        {"demo with an option", {"demo", "--now"}, {"unknown option --now"}},
    };
    for (const Case& c : cases) {
        // Names the case in each failure below, since the program's output alone does not tell
        // which arguments were given.
        SCOPED_TRACE(c.what);
        const ProgramResult r = RunQncap(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        for (const char* message : c.messages)
            EXPECT_NE(r.err.find(message), std::string::npos) << message << "\n" << r.err;
        // Standard output stays empty, so a script that reads it does not take a message for data.
        EXPECT_EQ(r.out, "");
    }
}

TEST(QncapUsageTest, EveryCommandAnswersHelpAndDoesNothingElse) {
    struct Case {
        Args args;
        const char* usage;
        const char* option;  // one of its options the help lists
    };
    // Help wins over other checks: `capture --board kauri -h` lacks required options and `up
    // --help` lacks its model, yet both end with status 0. `help formats` must give the same kind
    // of text as the -h and --help forms.
    const Case cases[] = {
        {{"capture", "--help"}, "Usage: qncap capture [OPTIONS]", "--snapshot N:FILE.png"},
        {{"capture", "--board", "kauri", "-h"}, "Usage: qncap capture [OPTIONS]", "--out FILE"},
        {{"help", "formats"}, "Usage: qncap formats [OPTIONS]", "--pin capture|preview"},
        {{"list", "-h"}, "Usage: qncap list [OPTIONS]", "--json"},
        {{"boards", "--help"}, "Usage: qncap boards [OPTIONS]", "--json"},
        {{"up", "--help"}, "Usage: qncap up [OPTIONS]", "--board B"},
        {{"up", "kauri", "--help"}, "Usage: qncap up [OPTIONS]", "--board B"},
        {{"demo", "--help"}, "Usage: qncap demo [OPTIONS]", "-h,--help"},
        {{"sources", "-h"}, "Usage: qncap sources [OPTIONS]", "-h,--help"},
        {{"status", "--help"}, "Usage: qncap status [OPTIONS]", "--watch"},
        {{"select-input", "--help"}, "Usage: qncap select-input [OPTIONS]", "--as user|admin"},
        {{"proc", "-h"}, "Usage: qncap proc [OPTIONS]", "--stream capture|preview"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ProgramResult r = RunQncap(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.usage), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.option), std::string::npos) << r.out;
        // The help is the last thing printed: the command did not run.
        EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n") << r.out;
        EXPECT_EQ(r.err, "");
    }

    const ProgramResult version = RunQncap({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "qncap 1.3.3999\n");
    // The three spellings of the general help. The spaces around `capture` match its entry in the
    // list of commands rather than the word inside a sentence.
    for (const char* word : {"-h", "--help", "help"}) {
        const ProgramResult r = RunQncap({word});
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_NE(r.out.find("  capture "), std::string::npos) << r.out;
    }
}

// Finds the element of `array` whose `key` is `value`.
const Json* Find(const Json& array, const char* key, const Json& value) {
    for (const Json& item : array) {
        // `contains` has to come first: `[]` on a const Json does not insert a missing key, and
        // reading one that is absent is undefined.
        if (item.contains(key) && item[key] == value)
            return &item;
    }
    // A hit points into `array` itself, so the caller must keep the parsed document alive while it
    // uses the result.
    return nullptr;
}

TEST(QncapUsageTest, ListingsAsJson) {
    ProgramResult r = RunQncap({"boards", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Kept in a variable because `kauri` below points into it.
    Json boards = Json::parse(r.out);
    const Json* kauri = Find(boards["boards"], "model", "kauri");
    ASSERT_NE(kauri, nullptr) << r.out;
    EXPECT_EQ((*kauri)["name"], "Kauri");
    // JSON carries the id as a plain number, 274, and the comparison is by value.
    EXPECT_EQ((*kauri)["boardId"], 0x112);
    EXPECT_EQ((*kauri)["functions"], 1);
    EXPECT_GE(boards["boards"].size(), 10u);

    // Six channels on one function: a video filter each, with both pins; the audio filters'
    // pins carry their rates.
    r = RunQncap({"list", "--board", "yew", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Held by value on purpose: the parsed document is a temporary, and a reference into it would
    // dangle after this statement.
    const Json yew = Json::parse(r.out)["boards"].at(0);
    EXPECT_EQ(yew["model"], "yew");
    EXPECT_EQ(yew["channels"], 6);
    EXPECT_TRUE(yew["errors"].empty());
    unsigned video = 0;
    for (const Json& filter : yew["filters"]) {
        if (filter["kind"] == "video") {
            // Channels count from 0 in the field but from 1 in the name: channel 0 is called
            // "Video 1 (00 Lumenvector Yew)".
            const unsigned channel = filter["channel"];
            EXPECT_EQ(filter["name"],
                      "Video " + std::to_string(channel + 1) + " (00 Lumenvector Yew)");
            EXPECT_NE(Find(filter["pins"], "role", "capture"), nullptr);
            EXPECT_NE(Find(filter["pins"], "role", "preview"), nullptr);
            ++video;
        }
        if (filter["kind"] == "audio") {
            // An assertion rather than an expectation, because `at(0)` on an empty array throws.
            ASSERT_FALSE(filter["pins"].empty());
            const Json& audio = filter["pins"].at(0)["audio"];
            ASSERT_FALSE(audio.empty()) << filter.dump();
            EXPECT_GE(audio.at(0)["maxRate"].get<unsigned>(), 48000u);
        }
    }
    // Counted apart from the checks in the loop, which would pass unnoticed if no filter were of
    // the video kind.
    EXPECT_EQ(video, 6u);

    // One format on one pin, with its limits and every size.
    r = RunQncap({"formats", "--board", "ilex", "--channel", "2", "--format", "nv12", "--pin",
                  "capture", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json ilex = Json::parse(r.out)["boards"].at(0);
    // Each option must narrow its own level: --channel leaves one filter, --pin one pin and
    // --format one format. The sizes are asserted before `at(0)` is used.
    ASSERT_EQ(ilex["filters"].size(), 1u) << r.out;
    const Json& filter = ilex["filters"].at(0);
    EXPECT_EQ(filter["channel"], 2);
    ASSERT_EQ(filter["pins"].size(), 1u);
    EXPECT_EQ(filter["pins"].at(0)["role"], "capture");
    ASSERT_EQ(filter["pins"].at(0)["formats"].size(), 1u);
    const Json& nv12 = filter["pins"].at(0)["formats"].at(0);
    EXPECT_EQ(nv12["format"], "NV12");
    EXPECT_EQ(nv12["maxWidth"], 2048);
    EXPECT_EQ(nv12["stepX"], 2);
    EXPECT_EQ(nv12["stepY"], 2);
    EXPECT_EQ(nv12["maxFps"], 250.0);
    // Equality of two JSON objects covers all their keys, so an entry with a further field besides
    // width and height would not match.
    const Json size = {{"width", 1280}, {"height", 720}};
    EXPECT_NE(std::find(nv12["sizes"].begin(), nv12["sizes"].end(), size), nv12["sizes"].end());

    // The control commands' fields.
    r = RunQncap({"status", "--board", "kauri", "--source", "hdmi:1280x720p60", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The fields sit at the top level here, not under `boards` as in the listings.
    const Json status = Json::parse(r.out);
    EXPECT_EQ(status["state"], "locked");
    // The active picture within the whole raster with its blanking: 1650 x 750 x 60 gives the
    // 74.25 MHz pixel clock of 720p60.
    EXPECT_EQ(status["timing"], "1280x720 of 1650x750");
    // A measured rate need not be exactly 60, so a hundredth of a hertz either way is allowed.
    EXPECT_NEAR(status["rate"].get<double>(), 60.0, 0.01);
}

}  // namespace
}  // namespace qncap::test
