/*
 * Splits a tool's arguments into options and operands, then answers the cases that end the run
 * early. Read checks names against the tool's own option table and stops at the first error, help
 * or version request, so at most one of these is set. Answered turns that outcome into printed
 * text and an exit code, or returns nothing when the tool should carry on. Usage goes to standard
 * output when asked for and to standard error through Refused.
 */
#include "tools/tool_options.h"

#include <iostream>

#include "platform/door_options.h"

namespace tool_options {

namespace {

constexpr std::string_view kLongStart = "--";
constexpr std::string_view kEndOfOptions = "--";

std::string Quoted(std::string_view argument) {
  return "'" + std::string(argument) + "'";
}

const Option* OptionNamed(std::span<const Option> options,
                          std::string_view name) {
  for (const Option& option : options)
    if (option.name == name) return &option;
  return nullptr;
}

}  // namespace

bool CommandLine::Has(std::string_view name) const {
  return given.find(name) != given.end();
}

// An option without a value yields an empty string when given, and nullopt means it was absent.
std::optional<std::string> CommandLine::Value(std::string_view name) const {
  auto found = given.find(name);
  if (found == given.end()) return std::nullopt;
  return found->second;
}

CommandLine Read(const std::vector<std::string>& arguments,
                 std::span<const Option> options) {
  CommandLine line;
  for (std::size_t next = 0; next < arguments.size(); ++next) {
    const std::string_view argument = arguments[next];
    // Everything after this marker is an operand, even if it starts with a dash. A "--" already
    // consumed as an option's value does not get here.
    if (argument == kEndOfOptions) {
      line.operands.insert(line.operands.end(),
                           arguments.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                           arguments.end());
      break;
    }
    if (argument == "-h") {
      line.help = true;
      break;
    }
    if (!argument.starts_with(kLongStart)) {
      // "-" alone names standard input or output; any other "-x" is an
      // option these tools do not have, not a value: a value that starts
      // with "-" goes after "--".
      if (argument.size() > 1 && argument[0] == '-') {
        line.error = "unknown option " + Quoted(argument);
        break;
      }
      line.operands.emplace_back(argument);
      continue;
    }
    std::string_view name = argument.substr(kLongStart.size());
    std::optional<std::string_view> value;
    // Only the first equals sign splits, so "--out=a=b" gives the name "out" and the value "a=b".
    if (std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const std::string dashed = "--" + std::string(name);
    if (name == "help" || name == "version") {
      if (value) {
        line.error = "option " + Quoted(dashed) + " takes no value";
        break;
      }
      (name == "help" ? line.help : line.version) = true;
      break;
    }
    const Option* option = OptionNamed(options, name);
    if (!option) {
      line.error = "unknown option " + Quoted(argument);
      break;
    }
    // An empty value text in the table marks an option that takes none; otherwise that text is the
    // placeholder shown in the error below.
    if (option->value.empty()) {
      if (value) {
        line.error = "option " + Quoted(dashed) + " takes no value";
        break;
      }
      line.given[std::string(name)] = "";
      continue;
    }
    // --name VALUE: the next argument is the value, whatever it looks
    // like, as getopt takes it.
    if (!value && next + 1 < arguments.size()) value = arguments[++next];
    // An empty value is refused in both forms, "--out=" and "--out" followed by an empty argument,
    // so a stored value is never empty for such an option.
    if (!value || value->empty()) {
      line.error = "option " + Quoted(dashed) + " needs a value: " + dashed +
                   "=" + std::string(option->value);
      break;
    }
    // Assignment replaces an earlier entry, so the last of several repeated options wins.
    line.given[std::string(name)] = std::string(*value);
  }
  return line;
}

std::optional<int> Answered(const CommandLine& line, std::string_view program,
                            std::string_view usage) {
  if (line.error) return Refused(program, usage, *line.error);
  if (line.help) {
    std::cout << usage << std::flush;
    return kExitDone;
  }
  if (line.version) {
    std::cout << program << ' ' << platform::VersionText() << '\n'
              << std::flush;
    return kExitDone;
  }
  return std::nullopt;
}

// An empty reason prints the usage alone, without the program's name.
int Refused(std::string_view program, std::string_view usage,
            std::string_view why) {
  if (!why.empty()) std::cerr << program << ": " << why << '\n';
  std::cerr << usage << std::flush;
  return kExitUsage;
}

}  // namespace tool_options
