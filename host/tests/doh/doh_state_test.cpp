#include "doh/doh.h"
#include "doh/doh_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ovz::doh;
namespace fs = std::filesystem;

TEST(DohState, ReadsOnlyAValidRecord)
{
    struct Case {
        const char* text;
        std::optional<uint8_t> provider;
    };
    const Case cases[] = {
        { R"({"provider":3})", 3 },
        { R"({ "provider" : 0, "other": [1,2] })", 0 },
        { R"({"provider":255})", 255 },
        { R"({"provider":9})", 9 },
        { R"({"nested":{"provider":1},"provider":2})", 2 },
        { "", std::nullopt },
        { "{}", std::nullopt },
        { "[1]", std::nullopt },
        { R"({"provider":"2"})", std::nullopt },
        { R"({"provider":2.5})", std::nullopt },
        { R"({"provider":-1})", std::nullopt },
        { R"({"provider":256})", std::nullopt },
        { R"({"provider":null})", std::nullopt },
        { R"({"provider":1,"provider":2})", std::nullopt },
        { R"({"provider":1)", std::nullopt },
    };
    for (const auto& c : cases) EXPECT_EQ(parse_doh_state(c.text), c.provider) << c.text;
}

class DohStateFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("ovz-doh-state-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        set_provider(0);
        fs::remove_all(m_dir);
    }
    fs::path file() const { return m_dir / "com.orvenza.player" / "doh.json"; }
    void write(const std::string& text)
    {
        fs::create_directories(file().parent_path());
        std::ofstream(file()) << text;
    }
    fs::path m_dir;
};

TEST_F(DohStateFile, StartsWithTheSavedProviderOrWithProviderOne)
{
    load_provider_at_start();
    EXPECT_EQ(current_provider(), 1) << "no file";
    write(R"({"provider":4})");
    load_provider_at_start();
    EXPECT_EQ(current_provider(), 4);
    write(R"({"provider":"4"})");
    load_provider_at_start();
    EXPECT_EQ(current_provider(), 1) << "text value";
    write("");
    load_provider_at_start();
    EXPECT_EQ(current_provider(), 1) << "empty file";
    write(R"({"provider":0})");
    load_provider_at_start();
    EXPECT_EQ(current_provider(), 0);
    write(R"({"provider":200})");
    load_provider_at_start();
    EXPECT_EQ(current_provider(), 200) << "a hand-written value is applied as is";
}

TEST_F(DohStateFile, WritesACompactRecordByReplacingTheFile)
{
    write(R"({"provider":1, "junk": "a long value that must not survive"})");
    ASSERT_TRUE(write_doh_state(doh_state_path(), 3));
    std::ifstream in(file());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), R"({"provider":3})");
    EXPECT_EQ(read_doh_state(file()), 3);
    EXPECT_FALSE(write_doh_state(m_dir / "missing-dir" / "doh.json", 2)) << "a failure is reported, not thrown";
}
