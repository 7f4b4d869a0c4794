#include "base/desktop_state.h"

#include <gtest/gtest.h>

using namespace ovz::desktop;
using nlohmann::json;

namespace {

const json live_channel = {
    { "active", true }, { "live", true }, { "paused", false }, { "title", "Pro TV" }, { "position", 12 },
    { "duration", 0 }, { "subtitle", "Știrile serii" }, { "favorite", true }, { "hasPrev", false }, { "hasNext", true }
};
const json film = { { "active", true }, { "live", false }, { "paused", true }, { "title", "Film" }, { "position", 160.5 }, { "duration", 3600 } };

} // namespace

TEST(MediaView, LiveChannelPlaysWithTheProgrammeAsArtist)
{
    MediaView v = media_view_of(live_channel);
    EXPECT_STREQ(playback_status(v), "Playing");
    EXPECT_EQ(v.title, "Pro TV");
    EXPECT_EQ(v.artist, "Știrile serii");
    EXPECT_EQ(v.length_us, 0);
    EXPECT_TRUE(v.can_next);
    EXPECT_FALSE(v.can_previous);
    EXPECT_FALSE(v.can_seek);
}

TEST(MediaView, FilmHasLengthPositionAndSeeks)
{
    MediaView v = media_view_of(film);
    EXPECT_STREQ(playback_status(v), "Paused");
    EXPECT_EQ(v.position_us, 160'500'000);
    EXPECT_EQ(v.length_us, 3'600'000'000);
    EXPECT_TRUE(v.can_seek);
    EXPECT_EQ(v.artist, "");
}

TEST(MediaView, MalformedOrInactiveStateIsStopped)
{
    for (const json& state : { json(nullptr), json("x"), json::array(), json { { "active", false }, { "title", "Old" } },
             json { { "active", "yes" } } }) {
        MediaView v = media_view_of(state);
        EXPECT_FALSE(v.active) << state.dump();
        EXPECT_STREQ(playback_status(v), "Stopped");
        EXPECT_EQ(v.title, "");
    }
    // Nonsense numbers are no length at all.
    json odd = film;
    odd["duration"] = -5;
    odd["position"] = 1e300;
    MediaView v = media_view_of(odd);
    EXPECT_EQ(v.length_us, 0);
    EXPECT_EQ(v.position_us, 0);
    EXPECT_FALSE(v.can_seek);
}

TEST(MediaView, ChangedPropertiesNameOnlyWhatChanged)
{
    MediaView playing = media_view_of(live_channel);
    json paused_state = live_channel;
    paused_state["paused"] = true;
    json next_state = live_channel;
    next_state["title"] = "Antena 1";
    next_state["hasPrev"] = true;
    json later = live_channel;
    later["position"] = 40;
    MediaView with_picture = playing;
    with_picture.art_url = "file:///home/u/.cache/com.orvenza.player/art/0a.png";

    struct Case {
        const char* name;
        MediaView after;
        std::vector<std::string> expected;
    } cases[] = {
        { "pause", media_view_of(paused_state), { "PlaybackStatus" } },
        { "next channel", media_view_of(next_state), { "Metadata", "CanGoPrevious" } },
        { "time passing", media_view_of(later), {} },
        { "its picture kept", with_picture, { "Metadata" } },
        { "player closed", MediaView {}, { "PlaybackStatus", "Metadata", "CanGoNext", "CanPlay", "CanPause" } },
    };
    for (const Case& c : cases) EXPECT_EQ(changed_properties(playing, c.after), c.expected) << c.name;
}

TEST(InhibitGate, HoldsOnlyWhilePageAsksAndWindowShows)
{
    InhibitGate gate;
    struct Step {
        const char* what;
        bool page; // true: a page call, false: a window change
        bool value;
        std::optional<bool> expected;
    } steps[] = {
        { "picture starts", true, true, true },
        { "page asks again", true, true, std::nullopt },
        { "window minimised", false, false, false },
        { "paused while minimised", true, false, std::nullopt },
        { "window back, still paused", false, true, std::nullopt },
        { "resumed", true, true, true },
        { "stopped", true, false, false },
    };
    for (const Step& s : steps) {
        auto got = s.page ? gate.set_page_hold(s.value) : gate.set_window_shown(s.value);
        EXPECT_EQ(got, s.expected) << s.what;
    }
    EXPECT_FALSE(gate.inhibited());
}

TEST(MediaView, OnlyAWebAddressIsAPictureToFetch)
{
    struct Case {
        json art;
        std::string expected;
    } cases[] = {
        { "http://panel.example/images/logo-1.png", "http://panel.example/images/logo-1.png" },
        { "HTTPS://cdn.example/p.jpg?u=a&p=b", "HTTPS://cdn.example/p.jpg?u=a&p=b" },
        { "file:///etc/passwd", "" },
        { "ovz://localhost/logo.png", "" },
        { "data:image/png;base64,AAAA", "" },
        { "http://", "" },
        { 42, "" },
        { "", "" },
    };
    for (const Case& c : cases) {
        json state = live_channel;
        state["art"] = c.art;
        MediaView v = media_view_of(state);
        EXPECT_EQ(v.art_source, c.expected) << c.art.dump();
        EXPECT_EQ(v.art_url, "") << "the local copy is the host's to add";
    }
}

TEST(ImageType, KnowsRasterImagesByTheirFirstBytes)
{
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::optional<std::string> type;
    } cases[] = {
        { "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "png" },
        { "\xff\xd8\xff\xe0\0\x10JFIF"s, "jpg" },
        { "GIF89a\x01\0"s, "gif" },
        { "RIFF\x24\0\0\0WEBPVP8 "s, "webp" },
        { "RIFF\x24\0\0\0WAVEfmt "s, std::nullopt },
        { "<svg xmlns=\"http://www.w3.org/2000/svg\"><script/></svg>", std::nullopt },
        { "<html><body>404</body></html>", std::nullopt },
        { "\x89PN", std::nullopt }, // cut short
        { "", std::nullopt },
    };
    for (const Case& c : cases) EXPECT_EQ(image_type(c.bytes), c.type) << c.bytes;
}
