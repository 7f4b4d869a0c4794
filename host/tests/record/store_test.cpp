// The recordings list on disk (round trip, 0600, no address in it, a corrupt file kept aside) and
// the default recordings folder.

#include "record/folder.h"
#include "record/store.h"

#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace ovz::record;
using ovz::record::test_support::read;
using ovz::record::test_support::TempDir;
namespace fs = std::filesystem;

TEST(RecordStore, RoundTripKeepsEveryFieldAndIsPrivate)
{
    TempDir dir;
    StoreData data;
    data.folder = "/media/disk/Orvenza";
    Recording a;
    a.id = "a1";
    a.channel = "Știri \"24\"";
    a.title = "Seara";
    a.start = 1792884600000LL;
    a.end = 1792891800000LL;
    a.state = State::partial;
    a.file = "Știri 24 - Seara - 2026-10-25 0230.part";
    a.bytes = 123456789012LL;
    a.seconds = 3600.5;
    a.reason = "disk_full";
    a.source = "live:42";
    a.key = "guide:42:1792884600";
    a.folder = "/media/disk/Orvenza";
    Recording b;
    b.id = "b2";
    b.start = 5;
    b.state = State::scheduled;
    b.end = 10;
    data.items = { a, b };

    const fs::path file = dir.path / "recordings.json";
    ASSERT_TRUE(save_store(file, data));
    struct stat st { };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    StoreData back = load_store(file);
    EXPECT_EQ(back.folder, data.folder);
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(store_json(back.items[0]), store_json(a));
    EXPECT_EQ(store_json(back.items[1]), store_json(b));
    // What the page sees has no folder.
    EXPECT_FALSE(page_json(a).contains("folder"));
}

TEST(RecordStore, ACorruptFileIsKeptAsideAndTheListStartsEmpty)
{
    TempDir dir;
    const fs::path file = dir.path / "recordings.json";
    const std::string bad_texts[] = {
        "{\"items\": [ {\"id\": \"x\"",
        "[]",
        "{\"items\": [ {\"id\": \"x\", \"channel\": \"c\", \"title\": \"t\", \"state\": \"flying\", \"source\": \"s\", \"start\": 1} ]}",
        "{\"items\": [ {\"id\": \"x\", \"channel\": \"c\", \"title\": \"t\", \"state\": \"done\", \"source\": \"s\", \"start\": 1, \"file\": \"../../.bashrc\"} ]}",
    };
    for (const std::string& text : bad_texts) {
        {
            std::ofstream(file) << text;
        }
        StoreData data = load_store(file);
        EXPECT_TRUE(data.items.empty()) << text;
        EXPECT_FALSE(fs::exists(file)) << text;
        EXPECT_EQ(read(fs::path(file.string() + ".corrupt")), text);
    }
    // No file at all is simply an empty list.
    fs::remove(fs::path(file.string() + ".corrupt"));
    EXPECT_TRUE(load_store(file).items.empty());
    EXPECT_FALSE(fs::exists(fs::path(file.string() + ".corrupt")));
}

TEST(RecordFolder, DefaultFollowsTheDesktopsVideosFolder)
{
    const fs::path home = "/home/ana";
    struct Case {
        const char* env;
        std::string user_dirs;
        fs::path expected;
    };
    const Case cases[] = {
        { "/data/Filme", "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", "/data/Filme/Orvenza" },
        { nullptr, "# comment\nXDG_MUSIC_DIR=\"$HOME/Muzică\"\nXDG_VIDEOS_DIR=\"$HOME/Videoclipuri\"\n", "/home/ana/Videoclipuri/Orvenza" },
        { nullptr, "XDG_VIDEOS_DIR=\"/srv/video\"\n", "/srv/video/Orvenza" },
        { nullptr, "XDG_VIDEOS_DIR=\"$HOME/\"\n", "/home/ana/Videos/Orvenza" },
        { nullptr, "XDG_VIDEOS_DIR=\"$HOME\"\n", "/home/ana/Videos/Orvenza" },
        { nullptr, "XDG_VIDEOS_DIR=relative\n", "/home/ana/Videos/Orvenza" },
        { "relative", "", "/home/ana/Videos/Orvenza" },
        { nullptr, "", "/home/ana/Videos/Orvenza" },
    };
    for (const Case& c : cases) EXPECT_EQ(default_folder_from(c.env, c.user_dirs, home), c.expected) << c.user_dirs;
}

TEST(RecordFolder, PrepareCreatesAndRefusesWhatCannotBeWritten)
{
    TempDir dir;
    EXPECT_TRUE(prepare_folder(dir.path / "a" / "b"));
    EXPECT_TRUE(fs::is_directory(dir.path / "a" / "b"));
    EXPECT_FALSE(prepare_folder("relative/path"));
    {
        std::ofstream(dir.path / "file") << "x";
    }
    EXPECT_FALSE(prepare_folder(dir.path / "file"));
    if (::geteuid() != 0) {
        fs::create_directory(dir.path / "locked");
        fs::permissions(dir.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(prepare_folder(dir.path / "locked"));
        EXPECT_FALSE(prepare_folder(dir.path / "locked" / "sub"));
        fs::permissions(dir.path / "locked", fs::perms::owner_all);
    }
}

TEST(RecordFolder, TypedFoldersAreFullPathsOrInTheHomeFolder)
{
    const fs::path home = "/home/ana";
    struct Case {
        const char* typed;
        const char* expected; // nullptr: refused
    };
    const Case cases[] = {
        { "/media/disk/Rec", "/media/disk/Rec" },
        { "/media/disk/../Rec/./", "/media/Rec/" },
        { "~", "/home/ana" },
        { "~/Înregistrări", "/home/ana/Înregistrări" },
        { "~/../bob/Rec", "/home/bob/Rec" },
        { "Videos/Rec", nullptr },
        { "./Rec", nullptr },
        { "~bob/Rec", nullptr },
        { " /leading/space", nullptr },
    };
    for (const Case& c : cases) {
        auto got = typed_folder(c.typed, home);
        if (c.expected) {
            ASSERT_TRUE(got) << c.typed;
            EXPECT_EQ(*got, fs::path(c.expected)) << c.typed;
        } else {
            EXPECT_FALSE(got) << c.typed;
        }
    }
}
