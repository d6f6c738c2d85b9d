// The recorder's parts that need no server: archive names, the keys of
// rows, the buffer's bounds, the spool file, the command line and what
// systemd is told.
#include "archive_address.h"
#include "archive_buffer.h"
#include "child_process.h"
#include "history_source_factory.h"
#include "liveness.h"
#include "record_keys.h"
#include "recorder_options.h"
#include "service_notifier.h"
#include "spool_file.h"
#include "state_folder.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>

namespace {

using namespace std::chrono_literals;

TEST(ArchiveAddress, NamesAnArchiveOrSaysWhyNot)
{
    struct Case {
        const char* text;
        bool valid;
        const char* label; // or a part of the error
    };
    const Case cases[] = {
        {"postgresql://kov@db1:5433/archive", true, "archive kov@db1:5433/archive"},
        {"postgresql://kov@db1/archive", true, "archive kov@db1:5432/archive"},
        {"sqlite:/var/lib/kovrecorder/a.db", true, "archive sqlite:/var/lib/kovrecorder/a.db"},
        {"postgresql://kov:hunter2@db1/archive", false, "must not hold a password"},
        {"postgresql://kov@db1", false, "lacks a user, a host or a database"},
        {"mysql://kov@db1/archive", false, "must be postgresql://"},
        {"sqlite:", false, "names no file"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto address = History::ArchiveAddress::parse(c.text, error);
        ASSERT_EQ(address.has_value(), c.valid) << c.text;
        const std::string said = c.valid ? address->label() : error;
        EXPECT_NE(said.find(c.label), std::string::npos) << c.text << ": " << said;
        EXPECT_EQ(said.find("hunter2"), std::string::npos);
    }
}

// Texts QUrl refuses, or takes with the password somewhere else: neither
// the error nor the client's notice may repeat the secret.
TEST(ArchiveAddress, NoMessageQuotesThePasswordWhateverTheText)
{
    struct Case {
        const char* text;
        const char* secret;
        const char* shown; // what the message quotes instead
    };
    const Case cases[] = {
        {"postgresql://kov:pa ss@db1:5432/kov", "pa ss", "postgresql://kov:***@db1:5432/kov"},
        {"postgresql://kov:50%off@db1/kov", "50%off", "postgresql://kov:***@db1/kov"},
        {"postgresql://kov:a^b@db1/kov", "a^b", "postgresql://kov:***@db1/kov"},
        {"postgresql://kov:a\"b@db1/kov", "a\"b", "postgresql://kov:***@db1/kov"},
        {"postgresql://kov:a[b@db1/kov", "a[b", "postgresql://kov:***@db1/kov"},
        {"postgresql://kov:p@ss w/rd@db1/kov", "p@ss w/rd", "postgresql://kov:***@db1/kov"},
        {"postgresql://kov:hush/kov", "hush", "postgresql://kov:***/kov"},       // '@' forgotten
        {"postgresql://kov:pa", "pa", "postgresql://kov:***"},                   // kov.cfg cut at the blank
        {"postgresql://kov pa ss@db1/kov", "pa ss", "postgresql://***@db1/kov"}, // ':' forgotten
        {"postgresql://kov@db1/kov?password=hush", "hush", "postgresql://kov@db1/kov?***"},
        {"postgresql://kov%3Ahush@db1/kov", "hush", "postgresql://***@db1/kov"},
        {"postgresql://@db1/kov?sslpassword=hush", "hush", "postgresql://@db1/kov?***"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(History::ArchiveAddress::parse(c.text, error)) << c.text;
        EXPECT_EQ(error.find(c.secret), std::string::npos) << error;
        EXPECT_NE(error.find(c.shown), std::string::npos) << c.text << ": " << error;
        std::vector<std::string> notices;
        const History::HistorySourceFactory factory(c.text, "KOV", "/nonexistent/kovhistory.db",
            [&](const std::string& text) { notices.push_back(text); });
        ASSERT_EQ(notices.size(), 1u) << c.text;
        EXPECT_EQ(notices[0].find(c.secret), std::string::npos) << notices[0];
    }
}

TEST(RecordKeys, ReadingsKeepTheInstrumentsSecondAndCountWithinIt)
{
    const std::int64_t now = 1700000000500;
    const std::int64_t s = 1700000000;
    // (housing, instrument seconds) -> (arrival_ms, seq)
    struct Case {
        int housing;
        std::int64_t seconds, key;
        int seq;
    };
    const Case cases[] = {
        {0, s, s * 1000, 0}, {0, s, s * 1000, 1}, {1, s, s * 1000, 0}, {0, s + 1, s * 1000 + 1000, 0},
        {0, s - 1, s * 1000 - 1000, 0},         // the instrument's clock stepped back
        {0, s, s * 1000, 2},                    // and on into a second it had used
        {0, s + 80000, s * 1000 + 80000000, 0}, // stamped 22 hours ahead
        {0, s + 2, s * 1000 + 2000, 0},         // which moves no later key
        {1, 0, now, 0}, {1, 0, now, 1},         // no clock: the arrival time
    };
    Recorder::RecordKeys keys, second;
    for (const Case& c : cases) {
        History::Reading reading{c.housing, c.seconds}, same = reading;
        ASSERT_TRUE(keys.key(reading, now));
        EXPECT_EQ(reading.arrivalMs, c.key) << c.housing << " " << c.seconds;
        EXPECT_EQ(reading.seq, c.seq) << c.housing << " " << c.seconds;
        // A second recorder that saw the same readings gives the same keys.
        ASSERT_TRUE(second.key(same, now));
        EXPECT_EQ(std::make_pair(same.arrivalMs, same.seq), std::make_pair(reading.arrivalMs, reading.seq));
    }
    History::Reading unknown{7, s};
    EXPECT_FALSE(keys.key(unknown, now));
}

TEST(RecordKeys, EventsOfOneTimeNeverShareAKey)
{
    const std::int64_t now = 1700000000500;
    Recorder::RecordKeys keys(1), laterRun(2);
    History::MessageRecord first{0, 1700000000}, again = first;
    keys.key(first, now);
    keys.key(again, now);
    EXPECT_EQ(first.arrivalMs, again.arrivalMs);
    EXPECT_NE(first.seq, again.seq);
    // A later run whose clock was set back to the same millisecond.
    History::LinkChange before{}, same{}, after{};
    keys.key(before, now);
    keys.key(same, now);
    laterRun.key(after, now);
    EXPECT_EQ(after.timeMs, before.timeMs);
    EXPECT_NE(before.seq, same.seq);
    EXPECT_NE(after.seq, before.seq);
    EXPECT_NE(after.seq, same.seq);
}

TEST(ArchiveBuffer, PastItsBoundThinsReadingsAcrossTheWholeSpanAndKeepsMessages)
{
    Recorder::ArchiveBuffer buffer(100);
    buffer.push(History::Event(History::MessageRecord{2, 0, 0, "Water"}));
    for (int i = 0; i < 1000; ++i)
        buffer.push(History::Reading{0, 0, i});
    EXPECT_LE(buffer.size(), 100u);
    EXPECT_EQ(buffer.thinned() + buffer.size() - 1, 1000u);
    History::Batch batch;
    buffer.take(batch, 1000);
    ASSERT_EQ(batch.events.size(), 1u);
    EXPECT_EQ(batch.readings.front().arrivalMs, 0);
    EXPECT_GT(batch.readings.back().arrivalMs, 950);
    // One step over the whole span: the middle reading is from the middle.
    const std::int64_t middle = batch.readings[batch.readings.size() / 2].arrivalMs;
    EXPECT_GT(middle, 400);
    EXPECT_LT(middle, 600);
}

// The instrument sends the housings in turn: each keeps its share, at one
// step from the start of the outage to its end.
TEST(ArchiveBuffer, ThinsEachHousingOnItsOwnEvenlyOverTheOutage)
{
    Recorder::ArchiveBuffer buffer(100);
    for (int i = 0; i < 1000; ++i)
        buffer.push(History::Reading{i % 2, 0, i});
    EXPECT_EQ(buffer.thinned() + buffer.size(), 1000u);
    History::Batch batch;
    buffer.take(batch, 1000);
    for (int housing : {0, 1}) {
        std::vector<std::int64_t> keys;
        for (const History::Reading& reading : batch.readings)
            if (reading.housing == housing)
                keys.push_back(reading.arrivalMs);
        ASSERT_GE(keys.size(), 25u) << housing;
        EXPECT_EQ(keys.front(), housing);
        const std::int64_t step = keys[1] - keys[0];
        for (std::size_t i = 1; i < keys.size(); ++i)
            EXPECT_EQ(keys[i] - keys[i - 1], step) << housing << " at " << i;
        EXPECT_GT(keys.back(), 1000 - 2 * step) << housing;
    }
}

// 2 MB texts at the rate the channel brings them: the events held stay
// within their bytes, what does not fit is counted, the readings are left
// alone, and a batch takes a few of them at a time.
TEST(ArchiveBuffer, LongTextsAreBoundedByBytesAndCounted)
{
    const std::size_t bound = std::size_t(16) << 20;
    Recorder::ArchiveBuffer buffer(1000000, bound);
    const std::string text(std::size_t(2) << 20, 'x');
    for (int i = 0; i < 50; ++i) {
        buffer.push(History::Event(History::MessageRecord{0, 0, i, text}));
        buffer.push(History::Reading{i % 2, 0, i});
    }
    const std::size_t messages = buffer.size() - 50;
    EXPECT_LE(buffer.bytes(), bound + 50 * sizeof(History::Reading));
    EXPECT_GE(messages, 6u);
    EXPECT_EQ(buffer.lost(), 50u - messages);
    EXPECT_EQ(buffer.thinned(), 0u);
    History::Batch batch;
    buffer.take(batch, 5000, std::size_t(4) << 20);
    EXPECT_EQ(batch.readings.size(), 50u);
    EXPECT_EQ(batch.events.size(), 2u);
}

TEST(SpoolFile, KeepsEveryRowWithItsKeyWhateverItsText)
{
    TempDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    History::Batch rows;
    rows.readings = {{0, 1700000000, 1700000000123, 21.5, 40.25, false, 3}, {1, -5, -6, nan, -inf, true},
        {0, 0, 7, 4.9e-324, 1e308, false}};
    const std::string tricky = "tab\there, line\nend \\n not a line\r, # no comment, \xc3\xa9";
    rows.events = {History::MessageRecord{2, 17, 1700000000001, tricky, 4},
        History::MessageRecord{0, 0, 5, ""},
        History::LinkChange{History::LinkEvent::Lost, "the event\tchannel\ndropped", 9, 65536},
        History::SetpointChange{1, History::Setpoint::RhWarning, 35, 36.5, 10},
        History::AlarmRecord{History::AlarmAction::Shelved, "Electronics housing water sensor", "op\t1", 11,
            "electronics.water", "pump\nswap", 12}};
    std::string error;
    ASSERT_TRUE(Recorder::SpoolFile::save(dir.file("held.spool"), rows, error)) << error;
    {
        std::ofstream out(dir.file("held.spool"), std::ios::app);
        out << "R\t0\tnot-a-key\t0\t1\t2\t0\n# a comment\n";
    }
    Recorder::SpoolFile::Loaded loaded;
    ASSERT_TRUE(Recorder::SpoolFile::load(dir.file("held.spool"), loaded, error)) << error;
    EXPECT_TRUE(loaded.found);
    EXPECT_EQ(loaded.unreadable, 1u);
    ASSERT_EQ(loaded.rows.readings.size(), rows.readings.size());
    ASSERT_EQ(loaded.rows.events.size(), rows.events.size());
    for (std::size_t i = 0; i < rows.readings.size(); ++i)
        EXPECT_EQ(
            Recorder::SpoolFile::line(loaded.rows.readings[i]), Recorder::SpoolFile::line(rows.readings[i]));
    for (std::size_t i = 0; i < rows.events.size(); ++i)
        EXPECT_EQ(
            Recorder::SpoolFile::line(loaded.rows.events[i]), Recorder::SpoolFile::line(rows.events[i]));
    EXPECT_EQ(loaded.rows.readings[0].arrivalMs, 1700000000123);
    EXPECT_EQ(loaded.rows.readings[0].seq, 3);
    EXPECT_EQ(std::get<History::MessageRecord>(loaded.rows.events[0]).seq, 4);
    EXPECT_EQ(std::get<History::LinkChange>(loaded.rows.events[2]).seq, 65536);
    EXPECT_EQ(std::get<History::AlarmRecord>(loaded.rows.events[4]).untilMs, 12);
    EXPECT_EQ(std::get<History::AlarmRecord>(loaded.rows.events[4]).comment, "pump\nswap");
    EXPECT_TRUE(std::isnan(loaded.rows.readings[1].temperature));
    EXPECT_EQ(loaded.rows.readings[2].temperature, 4.9e-324);
    EXPECT_EQ(std::get<History::MessageRecord>(loaded.rows.events[0]).text, tricky);
    EXPECT_EQ(std::get<History::AlarmRecord>(loaded.rows.events[4]).user, "op\t1");

    Recorder::SpoolFile::Loaded none;
    EXPECT_TRUE(Recorder::SpoolFile::load(dir.file("absent.spool"), none, error));
    EXPECT_FALSE(none.found);
}

// The program itself: what it refuses ends it with status 1 and the
// reason, never with the password, before it touches the ORB.
TEST(RecorderCommandLine, RefusesWhatItCannotUseAndSaysWhy)
{
    TempDir dir;
    Recorder::StateFolder taken;
    std::string error;
    ASSERT_TRUE(taken.open(dir.file("taken"), error)) << error;
    const std::string sqlite = "sqlite:" + dir.file("a.db");
    const std::string pg = "postgresql://kov@127.0.0.1:1/kov";
    struct Case {
        std::vector<std::string> args;
        const char* says;
        const char* secret; // nullptr: none given
    };
    const Case cases[] = {
        {{"--instrumnet", "A", "--archive", sqlite, "KOV"}, "unknown option --instrumnet", nullptr},
        {{"--archive", "postgresql://kov:pa ss@127.0.0.1/kov", "KOV"}, "must be postgresql://", "pa ss"},
        {{"--archive", "postgresql://kov@127.0.0.1/kov?password=hush", "KOV"}, "must not hold a password",
            "hush"},
        {{"--archive", sqlite, "--buffer-mb", "2"}, "--buffer-mb must be", nullptr},
        {{"--archive", sqlite, "--state-dir", dir.file("taken"), "KOV"}, "another kovrecorder uses", nullptr},
        {{"--archive", pg, "--notify", "oncall example.org"}, "--notify: not a mail address", nullptr},
        {{"--archive", pg, "--notify", "a@b.org,"}, "--notify: not a mail address: \"\"", nullptr},
        {{"--archive", pg, "--notify", "a@b.org", "--notify-after", "2m"}, "--notify-after: not a number",
            nullptr},
        {{"--archive", pg, "--escalate", "boss@b.org"}, "it needs --notify or --webhook", nullptr},
        {{"--archive", pg, "--webhook", "ftp://hooks.example.org"}, "--webhook must be an http://", nullptr},
        {{"--archive", pg, "--notify", "a@b.org", "--sendmail", "sendmail"}, "--sendmail must be a full path",
            nullptr},
        {{"--archive", sqlite, "--notify", "a@b.org"}, "need a postgresql:// archive", nullptr},
        {{"--test-notify"}, "--test-notify needs --notify or --webhook", nullptr},
    };
    for (const Case& c : cases) {
        ChildProcess recorder(KOV_RECORDER_PATH, c.args);
        EXPECT_EQ(recorder.waitForExit(10s), 1) << c.says;
        const std::string said = recorder.text(ChildProcess::Stream::Error);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.secret)
            EXPECT_EQ(said.find(c.secret), std::string::npos) << said;
    }
    ChildProcess mistyped(KOV_RECORDER_PATH, {"--instrumnet", "A"});
    EXPECT_EQ(mistyped.waitForExit(10s), 1);
    EXPECT_NE(
        mistyped.text(ChildProcess::Stream::Error).find("Usage: kovrecorder [options]"), std::string::npos);
}

// systemd's end of sd_notify: a datagram socket at the path NOTIFY_SOCKET
// names, read by the test.
class NotifySocket {
public:
    NotifySocket() : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = dir_.file("notify");
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("no notify socket at " + path);
        ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    ~NotifySocket()
    {
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
        ::close(fd_);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next message within `limit`, or nothing.
    std::optional<std::string> next(std::chrono::milliseconds limit = 0ms)
    {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1)
            return std::nullopt;
        char text[256];
        const ssize_t got = ::recv(fd_, text, sizeof text, 0);
        return got > 0 ? std::optional<std::string>(std::string(text, static_cast<std::size_t>(got)))
                       : std::nullopt;
    }

    // Until a message that is `wanted`, skipping others, within `limit`.
    bool awaits(const std::string& wanted, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
            if (next(std::chrono::duration_cast<std::chrono::milliseconds>(end - now)) == wanted)
                return true;
        return false;
    }

private:
    TempDir dir_;
    int fd_;
};

// A worker that stops stamping stops the pings, whichever it is; a long
// step it is excused for does not, and neither does a worker that ended.
TEST(ServiceNotifier, AHungWorkerStopsTheWatchdogPings)
{
    NotifySocket socket;
    std::int64_t now = 0;
    Recorder::Liveness liveness([&now] { return now; });
    auto writer = liveness.add("archive writer");
    auto link = liveness.add("link worker");
    std::vector<std::string> said;
    Recorder::ServiceNotifier service(liveness, [&](const std::string& text) { said.push_back(text); });
    service.ready();
    EXPECT_EQ(socket.next(), "READY=1");

    struct Step {
        std::int64_t atMs;
        bool writerStamps, linkStamps;
        bool pinged;
    };
    const Step steps[] = {
        {10000, true, true, true},
        {25000, false, true, true},  // the writer's last stamp 15 s ago
        {31000, false, true, false}, // 21 s: hung
        {45000, false, true, false},
        {46000, true, true, true}, // it got on again
        {70000, false, true, false},
    };
    for (const Step& step : steps) {
        now = step.atMs;
        if (step.writerStamps)
            writer->stamp();
        if (step.linkStamps)
            link->stamp();
        EXPECT_EQ(service.tick(), step.pinged) << step.atMs;
        EXPECT_EQ(socket.next(), step.pinged ? std::optional<std::string>("WATCHDOG=1") : std::nullopt)
            << step.atMs;
    }
    ASSERT_EQ(said.size(), 3u); // stalled, got on, stalled: once each
    EXPECT_NE(said[0].find("archive writer"), std::string::npos) << said[0];
    EXPECT_EQ(said[0].find("link worker"), std::string::npos) << said[0];

    {
        Recorder::Liveness::Beat::Excuse upgrading(*writer);
        now = 200000;
        link->stamp();
        EXPECT_TRUE(service.tick()) << "an excused step counted as a hang";
    }
    link.reset(); // its worker ended
    now = 215000;
    EXPECT_TRUE(service.tick()) << "the excuse's end is progress; an ended worker is none";
    service.stopping();
    EXPECT_TRUE(socket.awaits("STOPPING=1", 1s));
}

TEST(ServiceNotifier, OutsideSystemdNothingIsSentAndNoWatchdogIsDue)
{
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    Recorder::Liveness liveness;
    Recorder::ServiceNotifier service(liveness);
    EXPECT_FALSE(service.tick());
    EXPECT_EQ(service.watchdogPeriod().count(), 0);
    ::setenv("WATCHDOG_USEC", "30000000", 1);
    EXPECT_EQ(service.watchdogPeriod(), 15s);
    ::unsetenv("WATCHDOG_USEC");
}

// The program under a stand-in for systemd: ready once it records, the
// watchdog told while its workers get on, stopping at SIGTERM.
TEST(ServiceNotifier, TheRecorderTellsSystemdItsState)
{
    TempDir dir;
    NotifySocket socket;
    ::setenv("WATCHDOG_USEC", "400000", 1);
    ChildProcess recorder(KOV_RECORDER_PATH,
        {"--archive", "sqlite:" + dir.file("archive.db"), "--state-dir", dir.file("state"), "KOV"});
    EXPECT_TRUE(socket.awaits("READY=1", 15s)) << recorder.text(ChildProcess::Stream::Error);
    EXPECT_TRUE(socket.awaits("WATCHDOG=1", 5s));
    EXPECT_EQ(recorder.terminate(10s), 0);
    EXPECT_TRUE(socket.awaits("STOPPING=1", 1s));
}

// The unit passes every variable of /etc/default/kovrecorder, set or not:
// an empty value is the default.
TEST(RecorderOptions, OnCallSettingsAndTheUnitsEmptyValues)
{
    struct Case {
        std::vector<std::string> args;
        NotifySettings expected;
    };
    NotifySettings given{
        {"a@b.org", "c@d.org"}, {"boss@b.org"}, 1, 5, "/usr/bin/msmtp", "http://127.0.0.1:8080/kov"};
    const Case cases[] = {
        {{"--notify=", "--notify-after=", "--escalate=", "--escalate-after=", "--sendmail=", "--webhook="},
            {}},
        {{"--notify", "a@b.org, c@d.org", "--notify-after", "1", "--escalate", "boss@b.org",
             "--escalate-after", "5", "--sendmail", "/usr/bin/msmtp", "--webhook",
             "http://127.0.0.1:8080/kov"},
            given},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"kovrecorder", "--archive", "postgresql://kov@db/kov"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        std::string error;
        const auto options = Recorder::RecorderOptions::parse(int(argv.size()), argv.data(), error);
        ASSERT_TRUE(options) << error;
        const NotifySettings& n = options->notify;
        EXPECT_EQ(n.notify, c.expected.notify);
        EXPECT_EQ(n.escalate, c.expected.escalate);
        EXPECT_EQ(n.notifyAfterSeconds, c.expected.notifyAfterSeconds);
        EXPECT_EQ(n.escalateAfterSeconds, c.expected.escalateAfterSeconds);
        EXPECT_EQ(n.sendmail, c.expected.sendmail);
        EXPECT_EQ(n.webhook, c.expected.webhook);
    }
}

} // namespace
