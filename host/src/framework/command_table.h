#pragma once
// The command table: every page command registers here by exact (case-sensitive) name. Handlers
// run on a runtime worker thread and answer through the reply, at once or later from any thread.
// Whatever a handler needs (the player, the window state) it captures when it is registered.

#include "framework/invoke.h"

#include <functional>
#include <map>
#include <string>

namespace ovz::fw {

using CommandFn = std::function<void(const Call&, Reply)>;
using SyncCommandFn = std::function<CommandResult(const Call&)>;

class CommandTable {
public:
    void add(const std::string& name, CommandFn fn) { m_table[name] = std::move(fn); }
    void add_sync(const std::string& name, SyncCommandFn fn)
    {
        m_table[name] = [fn = std::move(fn)](const Call& c, Reply reply) { reply(fn(c)); };
    }
    // Unknown names answer the framework's unknown-command error.
    void dispatch(const Call& call, Reply reply) const;
    bool has(const std::string& name) const { return m_table.contains(name); }

private:
    std::map<std::string, CommandFn> m_table;
};

} // namespace ovz::fw
