#include "lib/commands.h"

namespace ovz {

void CommandTable::dispatch(AppState& state, const fw::Call& call, fw::Reply reply) const
{
    auto it = m_table.find(call.command);
    if (it == m_table.end()) {
        reply(fw::error_text(fw::unknown_command_error(call.command)));
        return;
    }
    it->second(state, call, std::move(reply));
}

} // namespace ovz
