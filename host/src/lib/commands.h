#pragma once
// The command table: every page command registers here by exact (case-sensitive) name. Handlers
// run on a runtime worker thread and answer through the reply, at once or later from any thread.

#include "framework/invoke.h"
#include "lib/app_state.h"

#include <functional>
#include <map>
#include <string>

namespace ovz {

inline constexpr const char* refused_text = "comandă indisponibilă din această fereastră";

using CommandFn = std::function<void(AppState&, const fw::Call&, fw::Reply)>;
using SyncCommandFn = std::function<fw::CommandResult(AppState&, const fw::Call&)>;

class CommandTable {
public:
    void add(const std::string& name, CommandFn fn) { m_table[name] = std::move(fn); }
    void add_sync(const std::string& name, SyncCommandFn fn)
    {
        m_table[name] = [fn = std::move(fn)](AppState& s, const fw::Call& c, fw::Reply reply) { reply(fn(s, c)); };
    }
    // Unknown names answer the framework's unknown-command error.
    void dispatch(AppState& state, const fw::Call& call, fw::Reply reply) const;
    bool has(const std::string& name) const { return m_table.contains(name); }

private:
    std::map<std::string, CommandFn> m_table;
};

} // namespace ovz
