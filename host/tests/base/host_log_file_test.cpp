// Where the host log lives and how it is opened: a private folder, mode 0600, never through a link.

#include "base/host_log.h"
#include "base/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace ovz;
namespace fs = std::filesystem;

namespace {

class HostLogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/ovz-log-file-XXXXXX";
        m_root = ::mkdtemp(tmpl);
        ::setenv("TMPDIR", m_root.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override
    {
        ::unsetenv("TMPDIR");
        fs::remove_all(m_root);
    }
    static std::string read(const fs::path& p)
    {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static unsigned mode(const fs::path& p)
    {
        struct stat st { };
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    fs::path m_root;
};

} // namespace

TEST_F(HostLogFile, LivesInAPrivateFolderAndIsReadableOnlyByItsUser)
{
    fs::path log = hostlog::path();
    EXPECT_EQ(log, m_root / ("orvenza-" + std::to_string(::geteuid())) / "orvenza-mpv.log");
    hostlog::open();
    hostlog::write("first line");
    EXPECT_EQ(mode(log.parent_path()), 0700u);
    EXPECT_EQ(mode(log), 0600u);
    EXPECT_NE(read(log).find("] first line\n"), std::string::npos);
}

TEST_F(HostLogFile, RefusesToOpenOrAppendThroughALink)
{
    fs::path log = hostlog::path();
    fs::create_directories(log.parent_path());
    fs::path victim = m_root / "victim.txt";
    std::ofstream(victim) << "precious\n";
    for (const fs::path& target : { victim, m_root / "missing.txt" }) {
        fs::remove(log);
        fs::create_symlink(target, log);
        hostlog::open();
        hostlog::write("through the link?");
        EXPECT_TRUE(fs::is_symlink(log)) << target;
        EXPECT_EQ(read(victim), "precious\n");
        EXPECT_FALSE(fs::exists(m_root / "missing.txt")) << "a dangling link must not create its target";
    }
}

TEST_F(HostLogFile, TightensALogLeftReadableByOthers)
{
    fs::path log = hostlog::path();
    fs::create_directories(log.parent_path());
    std::ofstream(log) << "old\n";
    ::chmod(log.c_str(), 0644);
    hostlog::open();
    EXPECT_EQ(mode(log), 0600u);
    EXPECT_EQ(read(log), "");
}
