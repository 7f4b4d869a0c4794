#pragma once
// The invoke channel: a page calls a command by name with a JSON object of arguments; the host
// answers a JSON value or an error. The error is a text, or the null error value (a refusal that
// says nothing). Replies may be sent from any thread, exactly once.

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovz::fw {

using json = nlohmann::json;

struct CommandError {
    std::optional<std::string> text; // nullopt: the null error value
};

using CommandResult = std::expected<json, CommandError>;

inline std::unexpected<CommandError> error_text(std::string text) { return std::unexpected(CommandError { std::move(text) }); }
inline std::unexpected<CommandError> error_null() { return std::unexpected(CommandError { std::nullopt }); }

// NOLINTNEXTLINE(bugprone-exception-escape) -- its implicit moves follow nlohmann::json's, which are not declared noexcept; none of them throws
struct Call {
    std::string command;
    json args; // always an object
    std::string label; // the calling web view's label
};

using Reply = std::function<void(CommandResult)>;
using Dispatcher = std::function<void(Call, Reply)>;

// Installs the one dispatcher. The channel calls it on a worker thread of the runtime, never on the
// UI thread, so a command may wait on the network or on a window call.
void set_dispatcher(Dispatcher dispatcher);

// Whether the window `label` may invoke the command, or emit the bus event, named `name`. The one
// gate runs before any dispatch or delivery; without one everything passes.
enum class MessageKind { Invoke,
    Emit };
using MessageGate = std::function<bool(std::string_view label, MessageKind kind, std::string_view name)>;
void set_message_gate(MessageGate gate);

// The refusal of a command that only the main window may call.
inline constexpr const char* refused_text = "comandă indisponibilă din această fereastră";

// The framework's standard errors.
std::string unknown_command_error(std::string_view command);
std::string missing_argument_error(std::string_view command, std::string_view key);
std::string invalid_argument_error(std::string_view command, std::string_view key, std::string_view expected_type);

// Argument readers. A required argument that is absent (or JSON null) or of the wrong type is an
// error with the framework's standard text. Numbers accept integers and floats.
std::expected<bool, CommandError> arg_bool(const Call& call, std::string_view key);
std::expected<double, CommandError> arg_number(const Call& call, std::string_view key);
std::expected<std::string, CommandError> arg_string(const Call& call, std::string_view key);
// Optional argument: absent or null reads as nullopt; another type is an error.
std::expected<std::optional<std::string>, CommandError> arg_opt_string(const Call& call, std::string_view key);
std::expected<std::optional<json>, CommandError> arg_opt_object(const Call& call, std::string_view key);

} // namespace ovz::fw
