// The pure decisions about recordings: scheduler ticks, the start of the host, scheduling, the disk
// floor and how an ended recorder leaves its recording.

#include "record/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ovz::record;

namespace {

constexpr int64_t minute = 60000;

Recording item(std::string id, State state, int64_t start, std::optional<int64_t> end)
{
    Recording r;
    r.id = std::move(id);
    r.channel = "Channel";
    r.title = "Title";
    r.state = state;
    r.start = start;
    r.end = end;
    r.source = "src-" + r.id;
    return r;
}

} // namespace

TEST(RecordPlan, TickDecidesDueMissedUnansweredAndFinished)
{
    const int64_t now = 1000 * minute;
    struct Case {
        const char* name;
        Recording r;
        std::map<std::string, int64_t> announced;
        std::vector<std::string> TickActions::*expected; // nullptr: nothing to do
    };
    const Case cases[] = {
        { "not yet due", item("a", State::scheduled, now + 1, now + 60 * minute), {}, nullptr },
        { "due now", item("a", State::scheduled, now, now + 60 * minute), {}, &TickActions::due },
        { "due in the middle", item("a", State::scheduled, now - 10 * minute, now + 60 * minute), {}, &TickActions::due },
        { "already announced, waiting", item("a", State::scheduled, now - minute, now + 60 * minute), { { "a", now - answer_ms + 1 } }, nullptr },
        { "no answer in time", item("a", State::scheduled, now - minute, now + 60 * minute), { { "a", now - answer_ms } }, &TickActions::unanswered },
        { "end passed while scheduled", item("a", State::scheduled, now - 60 * minute, now), {}, &TickActions::missed },
        { "end passed while announced", item("a", State::scheduled, now - 60 * minute, now - 1), { { "a", now - 2 } }, &TickActions::missed },
        { "recording, end ahead", item("a", State::recording, now - minute, now + 1), {}, nullptr },
        { "recording, end reached", item("a", State::recording, now - minute, now), {}, &TickActions::finish },
        { "recording until stopped", item("a", State::recording, now - minute, std::nullopt), {}, nullptr },
        { "done stays done", item("a", State::done, now - 60 * minute, now - minute), {}, nullptr },
    };
    for (const Case& c : cases) {
        TickActions got = decide_tick({ c.r }, now, c.announced);
        for (auto member : { &TickActions::due, &TickActions::unanswered, &TickActions::missed, &TickActions::finish }) {
            std::vector<std::string> want;
            if (member == c.expected) want = { "a" };
            EXPECT_EQ(got.*member, want) << c.name;
        }
    }
}

TEST(RecordPlan, AProgrammeAcrossTheClockChangeKeepsItsRealLength)
{
    // 02:30 summer time to 03:30 winter time in Bucharest on 2026-10-25: two real hours, though the
    // wall clock shows one. Epoch times carry it: the recording ends two hours after it starts.
    const int64_t start = 1792884600000LL; // 2026-10-24 23:30 UTC
    const int64_t end = start + 120 * minute;
    std::vector<Recording> items = { item("a", State::recording, start, end) };
    EXPECT_TRUE(decide_tick(items, start + 60 * minute, {}).finish.empty());
    EXPECT_TRUE(decide_tick(items, end - 1, {}).finish.empty());
    EXPECT_EQ(decide_tick(items, end, {}).finish, std::vector<std::string> { "a" });
}

TEST(RecordPlan, StartOfTheHostSettlesWhatTheLastRunLeft)
{
    const int64_t now = 1000 * minute;
    std::vector<Recording> items = {
        item("missed", State::scheduled, now - 90 * minute, now - 30 * minute),
        item("future", State::scheduled, now + minute, now + 60 * minute),
        item("cut", State::recording, now - 30 * minute, now + 30 * minute),
        item("cut-over", State::recording, now - 90 * minute, now - 30 * minute),
        item("open", State::recording, now - 30 * minute, std::nullopt),
        item("done", State::done, now - 90 * minute, now - 30 * minute),
    };
    items[2].key = "series-1";
    items[2].file = "Channel - Title - 2026-12-15 2130.part";
    int n = 0;
    std::vector<std::string> changed = settle_at_start(items, now, [&n] { return "new" + std::to_string(++n); });
    EXPECT_EQ(changed, (std::vector<std::string> { "missed", "cut", "cut-over", "open", "new1" }));
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].state, State::missed);
    EXPECT_EQ(items[1].state, State::scheduled);
    for (size_t i : { 2u, 3u, 4u }) {
        EXPECT_EQ(items[i].state, State::partial) << items[i].id;
        EXPECT_EQ(items[i].reason, "not_running") << items[i].id;
    }
    EXPECT_EQ(items[2].file, "Channel - Title - 2026-12-15 2130.part");
    EXPECT_EQ(items[5].state, State::done);
    // The rest of the cut recording, due at once, with the same key and source.
    const Recording& rest = items[6];
    EXPECT_EQ(rest.id, "new1");
    EXPECT_EQ(rest.state, State::scheduled);
    EXPECT_EQ(rest.start, now);
    EXPECT_EQ(rest.end, now + 30 * minute);
    EXPECT_EQ(rest.key, "series-1");
    EXPECT_EQ(rest.source, "src-cut");
    EXPECT_FALSE(rest.file);
    EXPECT_EQ(decide_tick(items, now, {}).due, std::vector<std::string> { "new1" });
}

TEST(RecordPlan, ScheduleAddsMovesByKeyAndRefusesBadTimes)
{
    const int64_t now = 1000 * minute;
    std::vector<Recording> items;
    ScheduleRequest request { "Channel", "Film", now + 10 * minute, now + 100 * minute, "src", "prog-1" };
    auto first = apply_schedule(items, request, now, "id1");
    ASSERT_TRUE(first);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "id1");

    // The guide moved the programme: same key, the same item moves.
    request.start = now + 20 * minute;
    request.end = now + 110 * minute;
    request.title = "Film (moved)";
    auto moved = apply_schedule(items, request, now, "id2");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, 0u);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "id1");
    EXPECT_EQ(items[0].start, now + 20 * minute);
    EXPECT_EQ(items[0].title, "Film (moved)");

    // No key, or a key of an item no longer scheduled: a new item.
    request.key.reset();
    ASSERT_TRUE(apply_schedule(items, request, now, "id3"));
    items[0].state = State::recording;
    request.key = "prog-1";
    ASSERT_TRUE(apply_schedule(items, request, now, "id4"));
    EXPECT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].state, State::recording);

    struct Bad {
        int64_t start, end;
    };
    for (Bad b : { Bad { now + minute, now + minute }, Bad { now + 2 * minute, now + minute }, Bad { now - 60 * minute, now } }) {
        ScheduleRequest r { "C", "T", b.start, b.end, "s", std::nullopt };
        EXPECT_FALSE(apply_schedule(items, r, now, "bad"));
    }
    EXPECT_EQ(items.size(), 3u);
}

TEST(RecordPlan, DiskFloorAndReserve)
{
    const uint64_t gib = uint64_t(1) << 30;
    EXPECT_TRUE(may_start(gib, gib));
    EXPECT_FALSE(may_start(gib - 1, gib));
    EXPECT_TRUE(may_start(0, 0));
    EXPECT_EQ(reserve_for(gib), uint64_t(128) << 20);
    EXPECT_EQ(reserve_for(uint64_t(10) << 20), uint64_t(10) << 20);
    EXPECT_TRUE(must_stop((uint64_t(128) << 20) - 1, reserve_for(gib)));
    EXPECT_FALSE(must_stop(uint64_t(128) << 20, reserve_for(gib)));
}

TEST(RecordPlan, AnEndedRecorderLeavesItsRecordingDonePartialOrFailed)
{
    struct Case {
        Ending ending;
        State state;
        std::optional<std::string> reason;
        bool finish, remove;
    };
    const Case cases[] = {
        { { true, false, 5000, "" }, State::done, std::nullopt, true, false },
        { { false, false, 5000, "Connection reset" }, State::partial, "stream", false, false },
        { { true, true, 5000, "" }, State::partial, "disk_full", false, false },
        { { false, true, 5000, "No space left on device" }, State::partial, "disk_full", false, false },
        { { false, true, 0, "" }, State::failed, "disk_full", false, true },
        { { false, false, 0, "Server returned 404 Not Found" }, State::failed, "Server returned 404 Not Found", false, true },
        { { false, false, 0, "http://user:secret@tv.example/live/u/p/1.ts: Server returned 403 Forbidden" }, State::failed, "Server returned 403 Forbidden", false, true },
        { { false, false, 0, "[tcp @ 0x5563] Connection to tcp://10.1.1.1:80 failed: Connection refused" }, State::failed, "Connection refused", false, true },
        { { false, false, 0, "Error opening input: http://tv.example/live/u/p/1.ts" }, State::failed, "stream", false, true },
        { { true, false, 0, "" }, State::failed, "stream", false, true },
    };
    for (const Case& c : cases) {
        Verdict v = judge_ending(c.ending);
        EXPECT_EQ(v.state, c.state) << c.ending.last_error;
        EXPECT_EQ(v.reason, c.reason) << c.ending.last_error;
        EXPECT_EQ(v.finish_file, c.finish);
        EXPECT_EQ(v.remove_file, c.remove);
    }
}
