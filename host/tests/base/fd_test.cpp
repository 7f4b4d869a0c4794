// The owning descriptor closes exactly what it owns: once, when it goes or is reset, never after
// a move or a release.

#include "base/fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <utility>

using ovz::Fd;

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Pipe {
    int read = -1, write = -1;
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
};

} // namespace

TEST(Fd, ClosesWhatItOwnsWhenItGoes)
{
    Pipe p;
    {
        Fd a(p.read);
        EXPECT_TRUE(a.valid());
        EXPECT_EQ(a.get(), p.read);
    }
    EXPECT_FALSE(is_open(p.read));
    ::close(p.write);
}

TEST(Fd, AMoveHandsOverOwnershipAndLeavesTheSourceEmpty)
{
    Pipe p;
    Fd a(p.read);
    Fd b(std::move(a));
    EXPECT_FALSE(a); // NOLINT(bugprone-use-after-move) -- the moved-from state is what is tested
    EXPECT_EQ(b.get(), p.read);
    Fd c(p.write);
    c = std::move(b); // the write end c held is closed, the read end moves in
    EXPECT_FALSE(is_open(p.write));
    EXPECT_TRUE(is_open(p.read));
    EXPECT_EQ(c.get(), p.read);
}

TEST(Fd, ReleaseGivesUpOwnershipAndResetClosesAtOnce)
{
    Pipe p;
    Fd a(p.read);
    EXPECT_EQ(a.release(), p.read);
    EXPECT_FALSE(a.valid());
    a.reset(p.write);
    EXPECT_TRUE(is_open(p.read)); // released: still open, the caller's to close
    a.reset();
    EXPECT_FALSE(is_open(p.write));
    EXPECT_EQ(a.get(), -1);
    ::close(p.read);
}
