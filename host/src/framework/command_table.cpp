#include "framework/command_table.h"

namespace ovz::fw {

void CommandTable::dispatch(const Call& call, Reply reply) const
{
    auto it = m_table.find(call.command);
    if (it == m_table.end()) {
        reply(error_text(unknown_command_error(call.command)));
        return;
    }
    it->second(call, std::move(reply));
}

} // namespace ovz::fw
