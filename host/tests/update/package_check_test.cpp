/*
 * Checks check_package against real .deb files that are built during each test. Each test gets a
 * directory named after the process id, which SetUp creates and TearDown removes. make() writes a
 * minimal DEBIAN/control with the given name, version and architecture, and builds it with
 * dpkg-deb. Each case then expects acceptance for the offered version "1.0.37" or an error naming
 * the field that differs.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace ovz::update;
namespace fs = std::filesystem;

namespace {

// Small real packages made with dpkg-deb, one per case.
class PackageCheck : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        // The process id keeps test runs that happen at the same time from sharing a directory.
        dir = fs::temp_directory_path() / ("ovz-package-check-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path make(const std::string& name, const std::string& version, const std::string& arch)
    {
        fs::path root = dir / (name + "-" + version + "-" + arch);
        fs::create_directories(root / "DEBIAN");
        std::ofstream(root / "DEBIAN" / "control") << "Package: " << name << "\nVersion: " << version << "\nArchitecture: " << arch
                                                   << "\nMaintainer: Test <test@example.org>\nDescription: test\n";
        fs::path deb = root.string() + ".deb";
        // Files are owned by root in the archive, gzip compression is used, and output is
        // silenced. The exit status check makes a missing dpkg-deb fail right here.
        std::string command = "dpkg-deb --root-owner-group -Zgzip --build '" + root.string() + "' '" + deb.string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return deb;
    }
};

TEST_F(PackageCheck, accepts_this_products_package_of_the_offered_version)
{
    EXPECT_TRUE(check_package(make("orvenza-player", "1.0.37", "amd64"), "1.0.37"));
    // A Debian revision after the release's version is the same release.
    EXPECT_TRUE(check_package(make("orvenza-player", "1.0.37-1", "amd64"), "1.0.37"));
}

TEST_F(PackageCheck, refuses_what_the_package_says_of_itself_when_it_differs)
{
    struct Case {
        const char* name;
        const char* version;
        const char* arch;
        const char* error_part;
    };
    for (const Case& c : {
             Case { "other-player", "1.0.37", "amd64", "the package is other-player" },
             Case { "orvenza-player", "1.0.36", "amd64", "version 1.0.36 is not the release's 1.0.37" },
             Case { "orvenza-player", "1.0.370", "amd64", "is not the release's" },
             Case { "orvenza-player", "1.0.37", "arm64", "built for arm64" },
         }) {
        auto r = check_package(make(c.name, c.version, c.arch), "1.0.37");
        ASSERT_FALSE(r) << c.name << " " << c.version << " " << c.arch;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    }
}

TEST_F(PackageCheck, refuses_a_file_that_is_not_a_package)
{
    fs::path file = dir / "not-a-package.deb";
    // Any file, even one the updater would have signature-checked, must still pass dpkg's own
    // reading.
    std::ofstream(file) << "signed, but not a package\n";
    auto r = check_package(file, "1.0.37");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("not a valid package"), std::string::npos) << r.error();
}

} // namespace
