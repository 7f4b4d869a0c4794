#pragma once
// The command table: every page command registers here by exact (case-sensitive) name. Handlers
// run on a runtime worker thread and answer through the reply, at once or later from any thread.
// Whatever a handler needs (the player, the window state) it captures when it is registered.

#include "framework/invoke.h"
#include "host_api.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ovz::fw {

// The name of a command the host's interface declares (page/src/platform/hostApi.ts). Checked while
// compiling: a name the declaration does not have, or no longer has, is a build error here.
struct CommandName {
    std::string_view text;
    consteval CommandName(const char* name)
        : text(name)
    {
        if (std::find(api::commands.begin(), api::commands.end(), text) == api::commands.end())
            throw "not a command declared in page/src/platform/hostApi.ts";
    }
};

using CommandFn = std::function<void(const Call&, Reply)>;
using SyncCommandFn = std::function<CommandResult(const Call&)>;

class CommandTable {
public:
    void add(CommandName name, CommandFn fn) { m_table[std::string(name.text)] = std::move(fn); }
    void add_sync(CommandName name, SyncCommandFn fn)
    {
        m_table[std::string(name.text)] = [fn = std::move(fn)](const Call& c, Reply reply) { reply(fn(c)); };
    }
    // Unknown names answer the framework's unknown-command error.
    void dispatch(const Call& call, Reply reply) const;
    bool has(const std::string& name) const { return m_table.contains(name); }
    // The declared commands nobody registered (the host refuses to start with any).
    std::vector<std::string_view> missing() const
    {
        std::vector<std::string_view> out;
        for (auto name : api::commands)
            if (!m_table.contains(std::string(name))) out.push_back(name);
        return out;
    }

private:
    std::map<std::string, CommandFn> m_table;
};

} // namespace ovz::fw
