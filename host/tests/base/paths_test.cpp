// The per-user folders (0700) and the atomic writes of the small JSON files.

#include "base/host_log.h"
#include "base/paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ovz;
namespace fs = std::filesystem;

namespace {

class Paths : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/ovz-paths-XXXXXX";
        m_root = ::mkdtemp(tmpl);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(m_root);
    }
    static unsigned mode(const fs::path& p)
    {
        struct stat st { };
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    static std::string read(const fs::path& p)
    {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path m_root;
};

} // namespace

TEST_F(Paths, CreatesTheApplicationFoldersForItsUserAlone)
{
    EXPECT_EQ(paths::config_dir(), m_root / "config" / "com.orvenza.player");
    EXPECT_EQ(paths::data_dir(), m_root / "data" / "com.orvenza.player");
    EXPECT_EQ(mode(paths::config_dir()), 0700u);
    EXPECT_EQ(mode(paths::data_dir()), 0700u);
}

TEST_F(Paths, TightensFoldersAnOlderVersionLeftOpen)
{
    for (const char* sub : { "config", "data" }) {
        fs::path dir = m_root / sub / "com.orvenza.player";
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0755);
    }
    EXPECT_EQ(mode(paths::config_dir()), 0700u);
    EXPECT_EQ(mode(paths::data_dir()), 0700u);
}

TEST_F(Paths, ConcurrentAtomicWritesLeaveOneWholeRecordAndNoTemporaryFile)
{
    fs::path target = paths::config_dir() / "doh.json";
    std::vector<std::thread> writers;
    std::set<std::string> written;
    for (int i = 0; i < 40; ++i) {
        std::string record = "{\"provider\":" + std::to_string(i) + "}" + std::string(static_cast<size_t>(i) * 100, ' ');
        written.insert(record);
        writers.emplace_back([target, record] {
            for (int k = 0; k < 10; ++k) EXPECT_TRUE(paths::write_file_atomic(target, record));
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_TRUE(written.contains(read(target)));
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
    EXPECT_EQ(mode(target), 0600u);
}

TEST_F(Paths, RemovesOnlyStaleTemporaryFilesAtStart)
{
    fs::path dir = paths::config_dir();
    for (const char* name : { "doh.json", "doh.json.tmp-Ab12Cd", "window-state.json.tmp-xyzXYZ", "notes.tmp-1", ".tmp-abcdef", "doh.json.tmp-Ab12Cd.bak" })
        std::ofstream(dir / name) << "x";
    fs::create_directory(dir / "folder.tmp-abcdef");
    fs::create_symlink(dir / "doh.json", dir / "link.tmp-abcdef");
    EXPECT_EQ(paths::remove_stale_temporaries(dir), 2u);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string> { "doh.json", "notes.tmp-1", ".tmp-abcdef", "doh.json.tmp-Ab12Cd.bak", "folder.tmp-abcdef", "link.tmp-abcdef" }));
}

// A disk that fills up under a write (here a file size limit stands in for it: the write fails
// part-way as it would with ENOSPC): the last whole file stays, no temporary file is left, the
// error names the step, and the log drops its line without ending the program.
TEST_F(Paths, AWriteThatRunsOutOfSpaceKeepsTheLastWholeFile)
{
    fs::path target = paths::config_dir() / "window-state.json";
    const std::string before = "{\"x\":10,\"y\":20,\"w\":1600,\"h\":900}";
    ASSERT_TRUE(paths::write_file_atomic(target, before));
    ::setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Beyond the limit a write fails with EFBIG instead of raising SIGXFSZ.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit { 64, 64 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto saved = paths::write_file_atomic(target, std::string(4096, 'x'));
        int code = saved ? 2 : (saved.error().starts_with("write " + target.string() + ".tmp-") ? 0 : 3);
        hostlog::open();
        for (int i = 0; i < 20; ++i) hostlog::write("[test] a line of the log that does not fit: " + std::string(40, 'y'));
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the program ended on the full disk";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the write reported success; 3: the error does not name the write step";
    EXPECT_EQ(read(target), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
}
