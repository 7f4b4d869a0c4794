#include "app/media_art.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace ovz;

TEST(MediaArt, TheFileIsNamedByADigestThatHidesTheAddress)
{
    const std::string source = "http://panel.example/images/logo-7.png?username=demo&password=secret";
    std::string name = art::file_name(source, "png");
    EXPECT_EQ(name, art::file_name(source, "png")) << "the same address, the same file";
    EXPECT_NE(name, art::file_name(source + "x", "png"));
    ASSERT_EQ(name.size(), 32u + 4u);
    EXPECT_TRUE(name.ends_with(".png"));
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u) << name;
}

TEST(MediaArt, AKeptCopyIsFoundAsAFileAddressInAPrivateFolder)
{
    fs::path home = fs::temp_directory_path() / ("ovz-art-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("XDG_CACHE_HOME", (home / "cache dir").c_str(), 1);
    fs::path dir = art::cache_dir();
    EXPECT_EQ(dir, home / "cache dir" / "com.orvenza.player" / "art");
    struct stat st { };
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string source = "https://cdn.example/poster.jpg";
    EXPECT_EQ(art::cached(dir, source), std::nullopt);
    std::ofstream(dir / art::file_name(source, "jpg")) << "\xff\xd8\xff";
    // A path with a space is still one valid address.
    EXPECT_EQ(art::cached(dir, source),
        "file://" + (home / "cache%20dir" / "com.orvenza.player" / "art").string() + "/" + art::file_name(source, "jpg"));
    ::unsetenv("XDG_CACHE_HOME");
    fs::remove_all(home);
}
