#include "app/host.h"
#include "framework/command_table.h"
#include "framework/invoke.h"

#include <gtest/gtest.h>

using namespace ovz;

namespace {

fw::CommandResult call(const fw::CommandTable& table, const std::string& name, const std::string& label)
{
    std::optional<fw::CommandResult> answer;
    table.dispatch(fw::Call { name, fw::json::object(), label }, [&](fw::CommandResult r) { answer = std::move(r); });
    EXPECT_TRUE(answer.has_value()) << name << " did not answer at once";
    return answer.value_or(fw::error_null());
}

TEST(UpdateCommands, are_refused_with_text_outside_the_main_window)
{
    AppState state;
    fw::CommandTable table;
    register_update_commands(table, state);
    for (const char* command : { "update_check", "update_install" }) {
        for (const char* label : { "controls", "osd" }) {
            auto r = call(table, command, label);
            ASSERT_FALSE(r) << command << " from " << label;
            ASSERT_TRUE(r.error().text.has_value());
            EXPECT_EQ(*r.error().text, "comandă indisponibilă din această fereastră");
        }
    }
}

} // namespace
