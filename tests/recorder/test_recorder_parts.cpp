// The recorder's parts that need no server: archive names, the keys of
// rows, and the buffer's bound.
#include "archive_address.h"
#include "archive_buffer.h"
#include "record_keys.h"

#include <gtest/gtest.h>

namespace {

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

} // namespace
