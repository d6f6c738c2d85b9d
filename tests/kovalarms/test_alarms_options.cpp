// kovalarms's command line: what it takes, and each kind of bad use refused
// before anything connects.
#include "alarms_options.h"

#include "args.h"

#include <gtest/gtest.h>

namespace {

using AlarmsTool::AlarmsOptions;
using Command = AlarmsOptions::Command;

const std::string archive = "--archive=postgresql://kovoperator@db1:5432/kov";

struct Accepted {
    std::vector<std::string> words;
    Command command;
    std::string instrument;
    std::vector<std::string> points;
    int minutes;
    std::string comment;
    int waitSeconds;
};

struct Refused {
    std::vector<std::string> words;
    AlarmsTool::Status status;
    std::string said; // part of the error
};

Args commandLine(const std::vector<std::string>& words)
{
    std::vector<std::string> all{"kovalarms"};
    all.insert(all.end(), words.begin(), words.end());
    return Args(all);
}

} // namespace

TEST(AlarmsOptions, TakesEachCommand)
{
    const Accepted cases[] = {
        {{archive, "list"}, Command::List, "", {}, 0, "", 5},
        {{"--instrument", "KOV2", "list", archive}, Command::List, "KOV2", {}, 0, "", 5},
        {{archive, "ack", "link", "electronics.water"}, Command::Acknowledge, "KOV",
            {"link", "electronics.water"}, 0, "", 5},
        {{archive, "ack", "all", "--comment", "night shift"}, Command::Acknowledge, "KOV", {"all"}, 0,
            "night shift", 5},
        {{archive, "--wait", "0", "shelve", "spectrometer.humidity", "480"}, Command::Shelve, "KOV",
            {"spectrometer.humidity"}, 480, "", 0},
        {{archive, "unshelve", "link", "--instrument=KOV2"}, Command::Unshelve, "KOV2", {"link"}, 0, "", 5},
    };
    for (const Accepted& c : cases) {
        Args args = commandLine(c.words);
        std::string error;
        AlarmsTool::Status status = AlarmsTool::BadUse;
        const auto options = AlarmsOptions::parse(args.argc(), args.argv(), error, status);
        ASSERT_TRUE(options) << c.words[1] << ": " << error;
        EXPECT_EQ(status, AlarmsTool::Success);
        EXPECT_EQ(options->command, c.command) << c.words[1];
        EXPECT_EQ(options->instrument, c.instrument) << c.words[1];
        EXPECT_EQ(options->points, c.points) << c.words[1];
        EXPECT_EQ(options->minutes, c.minutes) << c.words[1];
        EXPECT_EQ(options->comment, c.comment) << c.words[1];
        EXPECT_EQ(options->waitSeconds, c.waitSeconds) << c.words[1];
        EXPECT_EQ(options->archive.user, "kovoperator");
    }
}

TEST(AlarmsOptions, RefusesBadUse)
{
    using AlarmsTool::BadUse;
    const Refused cases[] = {
        {{archive}, BadUse, "no command"},
        {{archive, "silence"}, BadUse, "unknown command \"silence\""},
        {{archive, "--force", "list"}, BadUse, "unknown option --force"},
        {{archive, "list", "--force=yes"}, BadUse, "unknown option --force"},
        {{archive, "list", "link"}, BadUse, "list takes no words"},
        {{archive, "ack"}, BadUse, "needs a POINT"},
        {{archive, "ack", "all", "link"}, BadUse, "ack all takes no other point"},
        {{archive, "shelve", "link"}, BadUse, "POINT and MINUTES"},
        {{archive, "shelve", "link", "0"}, BadUse, "1 to 480 minutes"},
        {{archive, "shelve", "link", "481"}, BadUse, "1 to 480 minutes"},
        {{archive, "shelve", "link", "1.5"}, BadUse, "1 to 480 minutes"},
        {{archive, "shelve", "link", "-5"}, BadUse, "1 to 480 minutes"},
        {{archive, "shelve", "all", "30"}, BadUse, "only ack takes all"},
        {{archive, "unshelve"}, BadUse, "one POINT"},
        {{archive, "unshelve", "link", "--comment", "x"}, BadUse, "--comment goes with ack or shelve"},
        {{archive, "list", "--wait", "3"}, BadUse, "--wait goes with"},
        {{archive, "ack", "link", "--wait", "61"}, BadUse, "0 to 60 seconds"},
        {{archive, "--instrument=", "ack", "link"}, BadUse, "--instrument must be 1 to 64"},
        {{archive, "--instrument", "KOV'; --", "list"}, BadUse, "--instrument must be 1 to 64"},
        {{"list"}, BadUse, "--archive"},
        {{"--archive", "sqlite:/tmp/kov.db", "list"}, BadUse, "PostgreSQL"},
        {{"--archive", "postgresql://kov:hunter2@db1/kov", "list"}, BadUse, "PGPASSWORD"},
        {{archive, "ack", "electronics.pressure"}, AlarmsTool::UnknownPoint, "no alarm point"},
        {{archive, "ack", "link", "Link"}, AlarmsTool::UnknownPoint, "\"Link\""},
    };
    for (const Refused& c : cases) {
        Args args = commandLine(c.words);
        std::string error;
        AlarmsTool::Status status = AlarmsTool::Success;
        EXPECT_FALSE(AlarmsOptions::parse(args.argc(), args.argv(), error, status)) << c.said;
        EXPECT_EQ(status, c.status) << c.said;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
}
