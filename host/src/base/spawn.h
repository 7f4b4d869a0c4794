#pragma once
// Starting another program: the one fork-and-exec of the host. The environment is the host's with
// edits, a failed exec comes back as an error (through a close-on-exec pipe, carrying the child's
// errno) rather than as a child that ends at once, and every child is reaped by whoever started it.

#include "base/fd.h"
#include "base/result.h"

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ovz::proc {

struct SpawnOptions {
    std::vector<std::string> argv; // argv[0] is the program's path; PATH is not searched
    std::vector<std::string> env_unset; // names left out of the host's environment
    std::vector<std::string> env_set; // "NAME=value" entries, each replacing any NAME of the host's
    bool null_stdin = false; // standard input from /dev/null instead of the host's
    bool capture_output = false; // standard output and error together into Child::output
    bool die_with_parent = false; // the kernel kills the child when the host dies (a crash, a kill)
};

struct Child {
    pid_t pid = -1;
    Fd output; // the read end of the output pipe, with capture_output
};

// Starts the program. The error is the exec's (or fork's) errno as text; a child whose exec
// failed has already been reaped.
Result<Child> spawn(const SpawnOptions& options);

// Waits until `pid` ends: its exit code, or -1 when a signal ended it.
int reap(pid_t pid);

struct Finished {
    int exit_code = -1; // -1: ended by a signal
    std::string output; // standard output and error together, at most the limit asked for
};

// Runs the program to its end with its output captured (standard input from /dev/null).
Result<Finished> run(SpawnOptions options, size_t output_limit);

} // namespace ovz::proc
