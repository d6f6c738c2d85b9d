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

TEST(RecordKeys, ReadingsOfOneSecondTakeItsMillisecondsInTurn)
{
    const std::int64_t now = 1700000000500;
    Recorder::RecordKeys keys;
    // (housing, instrument seconds) -> key
    const std::tuple<int, std::int64_t, std::int64_t> cases[] = {{0, 1700000000, 1700000000000},
        {0, 1700000000, 1700000000001}, {1, 1700000000, 1700000000000}, {0, 1700000001, 1700000001000},
        {0, 1699999999, 1700000001001}, {1, 0, now}, {1, 0, now + 1}};
    for (const auto& [housing, seconds, key] : cases) {
        History::Reading reading{housing, seconds};
        ASSERT_TRUE(keys.key(reading, now));
        EXPECT_EQ(reading.arrivalMs, key) << housing << " " << seconds;
    }
    History::Reading unknown{7, 1700000000};
    EXPECT_FALSE(keys.key(unknown, now));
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
