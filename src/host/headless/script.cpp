// Parsing of the input script into key words, clicks, waits and breaks.
#include "host/headless/script.h"

#include <charconv>

#include "platform/key_words.h"

namespace host {

namespace {

// Turns a script into a flat list of events: parse_script cuts the text at blanks, keeping quoted
// text whole, and hands each token to parse_event, which appends the events it stands for. Numbers
// inside a token go through parse_number, click cells through parse_cell. The first refused token
// stops the parse, with the events of earlier tokens still in the list.
bool parse_number(std::string_view text, int base, long* value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  // The whole text must be used up, so "12x" fails although 12 was read; a number too big for long
  // fails through ec.
  return ec == std::errc() && end == text.data() + text.size();
}

// "C,R" of a click.
bool parse_cell(std::string_view text, int* column, int* row) {
  size_t comma = text.find(',');
  long c = 0, r = 0;
  // Only the first comma splits, so "1,2,3" fails on the row "2,3".
  if (comma == std::string_view::npos || !parse_number(text.substr(0, comma), 10, &c) ||
      !parse_number(text.substr(comma + 1), 10, &r) || c < 0 || r < 0 || c > 255 || r > 255)
    return false;
  *column = static_cast<int>(c);
  *row = static_cast<int>(r);
  return true;
}

// An event stays a key unless a branch sets another kind. Quoted text appends one event per
// character, every other token exactly one.
bool parse_event(std::string_view token, std::vector<ScriptEvent>* events) {
  using platform::Modifier;
  ScriptEvent ev;
  if (token.size() >= 2 && token.front() == '\'' && token.back() == '\'') {
    std::string_view text = token.substr(1, token.size() - 2);
    if (text.empty()) return false;
    for (char ch : text) {
      auto word = platform::char_key_word(ch);
      if (!word) return false;
      events->push_back({ScriptEvent::Kind::key, *word});
    }
    return true;
  }
  if (token == "break") {
    ev.kind = ScriptEvent::Kind::interrupt;
  } else if (token == "close") {
    ev.kind = ScriptEvent::Kind::close;
  } else if (token == "wheelup" || token == "wheeldown") {
    ev.kind = ScriptEvent::Kind::wheel;
    ev.notch = token == "wheelup" ? -1 : 1;
  } else if (token.starts_with("wait:")) {
    long ms = 0;
    if (!parse_number(token.substr(5), 10, &ms) || ms < 0 || ms > 86'400'000) return false;
    ev.kind = ScriptEvent::Kind::wait;
    ev.wait_ms = static_cast<int>(ms);
  } else if (token.starts_with("click:") || token.starts_with("rclick:")) {
    bool right = token[0] == 'r';
    ev.kind = ScriptEvent::Kind::click;
    ev.buttons = right ? 2 : 1;
    if (!parse_cell(token.substr(right ? 7 : 6), &ev.column, &ev.row)) return false;
  } else if (token.starts_with("0x") || token.starts_with("0X")) {
    long word = 0;
    if (!parse_number(token.substr(2), 16, &word) || word < 0 || word > 0xFFFF) return false;
    ev.word = static_cast<uint16_t>(word);
  } else {
    Modifier modifier = Modifier::none;
    std::string_view name = token;
    // At most one modifier is taken off; what follows it, a second prefix included, is looked up
    // as the name.
    if (name.starts_with("Alt-")) {
      modifier = Modifier::alt;
      name.remove_prefix(4);
    } else if (name.starts_with("Ctrl-")) {
      modifier = Modifier::ctrl;
      name.remove_prefix(5);
    } else if (name.starts_with("Shift-")) {
      modifier = Modifier::shift;
      name.remove_prefix(6);
    }
    // A bare single character is not a key name: characters are quoted.
    if (name.empty() || (modifier == Modifier::none && name.size() == 1)) return false;
    if (modifier == Modifier::shift && name != "Tab") return false;
    auto word = platform::named_key_word(name, modifier);
    if (!word) return false;
    ev.word = *word;
  }
  events->push_back(ev);
  return true;
}

}  // namespace

bool parse_script(std::string_view text, std::vector<ScriptEvent>* events, ScriptError* error) {
  events->clear();
  size_t i = 0, position = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r') {
      ++i;
      continue;
    }
    size_t start = i;
    if (text[i] == '\'') {
      // A quoted text runs to its closing quote, blanks included.
      size_t close = text.find('\'', i + 1);
      i = close == std::string_view::npos ? text.size() : close + 1;
    }
    // Whatever touches the closing quote joins the token. That makes ''' a quoted quote: the
    // search closes at the second one, this loop takes the third, and the text between the outer
    // two is a single '.
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n' &&
           text[i] != '\r')
      ++i;
    // Counts tokens, not events: after 'abc' the next token is number 2, though three events are
    // in the list.
    ++position;
    std::string_view token = text.substr(start, i - start);
    if (!parse_event(token, events)) {
      if (error) *error = {std::string(token), position};
      return false;
    }
  }
  return true;
}

}  // namespace host
