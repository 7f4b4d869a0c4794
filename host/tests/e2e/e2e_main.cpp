// The test build of the player: the shipped program plus one hook, a page script read from the
// file named by OVZ_TEST_INIT_SCRIPT and injected after the bridge into every web view, which the
// host suites under Xvfb use to look inside the real page. The shipped executable never reads it.

#include "app/host.h"
#include "framework/scripts.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    if (const char* path = std::getenv("OVZ_TEST_INIT_SCRIPT"); path && *path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        ovz::fw::add_init_script(text.str());
    }
    return ovz::run(argc, argv);
}
