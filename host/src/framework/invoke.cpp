#include "framework/invoke.h"

namespace ovz::fw {

std::string unknown_command_error(std::string_view command)
{
    return "command " + std::string(command) + " not found";
}

std::string missing_argument_error(std::string_view command, std::string_view key)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_argument_error(std::string_view command, std::string_view key, std::string_view expected_type)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: invalid type: expected " + std::string(expected_type);
}

namespace {

const json* find(const Call& call, std::string_view key)
{
    if (!call.args.is_object()) return nullptr;
    auto it = call.args.find(std::string(key));
    if (it == call.args.end() || it->is_null()) return nullptr;
    return &*it;
}

} // namespace

std::expected<bool, CommandError> arg_bool(const Call& call, std::string_view key)
{
    const json* v = find(call, key);
    if (!v) return error_text(missing_argument_error(call.command, key));
    if (!v->is_boolean()) return error_text(invalid_argument_error(call.command, key, "a boolean"));
    return v->get<bool>();
}

std::expected<double, CommandError> arg_number(const Call& call, std::string_view key)
{
    const json* v = find(call, key);
    if (!v) return error_text(missing_argument_error(call.command, key));
    if (!v->is_number()) return error_text(invalid_argument_error(call.command, key, "a number"));
    return v->get<double>();
}

std::expected<std::string, CommandError> arg_string(const Call& call, std::string_view key)
{
    const json* v = find(call, key);
    if (!v) return error_text(missing_argument_error(call.command, key));
    if (!v->is_string()) return error_text(invalid_argument_error(call.command, key, "a string"));
    return v->get<std::string>();
}

std::expected<std::optional<std::string>, CommandError> arg_opt_string(const Call& call, std::string_view key)
{
    const json* v = find(call, key);
    if (!v) return std::optional<std::string> {};
    if (!v->is_string()) return error_text(invalid_argument_error(call.command, key, "a string"));
    return std::optional<std::string> { v->get<std::string>() };
}

std::expected<std::optional<json>, CommandError> arg_opt_object(const Call& call, std::string_view key)
{
    const json* v = find(call, key);
    if (!v) return std::optional<json> {};
    if (!v->is_object()) return error_text(invalid_argument_error(call.command, key, "an object"));
    return std::optional<json> { *v };
}

} // namespace ovz::fw
