// Fuzz target: the bytes as a UI-driver script file. A script that parses holds only steps the
// driver knows, each on one line of its own, and every section gives its own steps back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <win/uidriver.h>

namespace {

bool KnownVerb(const std::string& verb) {
  static constexpr std::string_view kVerbs[] = {
      "expect", "type",   "insert", "click", "check",    "uncheck", "choose", "tab",      "spin",
      "scroll", "tick",   "untick", "activate", "column", "answer", "pick",   "close",    "move",
      "hover",  "drag",   "wheel",  "wait",  "wait end", "save"};
  for (std::string_view known : kVerbs)
    if (verb == known) return true;
  return false;
}

void CheckSteps(const std::vector<winlayer::ui::Step>& steps) {
  for (const winlayer::ui::Step& step : steps) {
    if (!KnownVerb(step.verb)) __builtin_trap();
    if (step.path.size() > 16) __builtin_trap();
    if (step.text.find(u'\n') != std::u16string::npos) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<winlayer::ui::Script> script = winlayer::ui::Script::Parse(text, error);
  if (!script) {
    if (error.rfind("line ", 0) != 0) __builtin_trap();  // every refusal names its line
    return 0;
  }
  if (!script->sections.empty() && !script->steps.empty()) __builtin_trap();
  CheckSteps(script->steps);
  for (const auto& section : script->sections) {
    CheckSteps(section.steps);
    if (script->StepsOf(section.program).size() != section.steps.size()) __builtin_trap();
  }
  CheckSteps(script->StepsOf(u"qvprint.exe"));
  return 0;
}
