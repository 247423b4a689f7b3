// The table of terminal key sequences and the decoder of terminal input.
#include "host/tty/tty_keys.h"

#include <iterator>
#include <optional>

#include "platform/cp437.h"
#include "platform/key_words.h"

namespace host::tty {

namespace {

using platform::Modifier;

// A row pairs the bytes of one sequence with a key name and modifier, which decode_terminal_input
// looks up with named_key_word after a match. The longest match wins, so the order of the rows
// does not matter. The bytes have to begin with ESC, because other input is decoded before the
// table is searched.
struct KeySequence {
  std::string_view bytes;  // what the terminal sends
  std::string_view key;    // the key's name in the key-word table
  Modifier modifier;       // held with it
};

// sequence            key        modifier        (terminal)
constexpr KeySequence kSequences[] = {
    {"\x1b[A", "Up", Modifier::none},  // xterm, VT220
    {"\x1b[B", "Down", Modifier::none},
    {"\x1b[C", "Right", Modifier::none},
    {"\x1b[D", "Left", Modifier::none},
    {"\x1b[H", "Home", Modifier::none},  // xterm
    {"\x1b[F", "End", Modifier::none},
    {"\x1bOA", "Up", Modifier::none},  // application cursor mode
    {"\x1bOB", "Down", Modifier::none},
    {"\x1bOC", "Right", Modifier::none},
    {"\x1bOD", "Left", Modifier::none},
    {"\x1bOH", "Home", Modifier::none},
    {"\x1bOF", "End", Modifier::none},
    {"\x1b[1~", "Home", Modifier::none},  // VT220, Linux console
    {"\x1b[2~", "Ins", Modifier::none},
    {"\x1b[3~", "Del", Modifier::none},
    {"\x1b[4~", "End", Modifier::none},
    {"\x1b[5~", "PgUp", Modifier::none},
    {"\x1b[6~", "PgDn", Modifier::none},
    {"\x1b[7~", "Home", Modifier::none},  // rxvt
    {"\x1b[8~", "End", Modifier::none},
    {"\x1bOP", "F1", Modifier::none},  // xterm
    {"\x1bOQ", "F2", Modifier::none},
    {"\x1bOR", "F3", Modifier::none},
    {"\x1bOS", "F4", Modifier::none},
    {"\x1b[11~", "F1", Modifier::none},  // VT220
    {"\x1b[12~", "F2", Modifier::none},
    {"\x1b[13~", "F3", Modifier::none},
    {"\x1b[14~", "F4", Modifier::none},
    {"\x1b[15~", "F5", Modifier::none},
    {"\x1b[17~", "F6", Modifier::none},
    {"\x1b[18~", "F7", Modifier::none},
    {"\x1b[19~", "F8", Modifier::none},
    {"\x1b[20~", "F9", Modifier::none},
    {"\x1b[21~", "F10", Modifier::none},
    {"\x1b[23~", "F11", Modifier::none},
    {"\x1b[24~", "F12", Modifier::none},
    {"\x1b[[A", "F1", Modifier::none},  // Linux console
    {"\x1b[[B", "F2", Modifier::none},
    {"\x1b[[C", "F3", Modifier::none},
    {"\x1b[[D", "F4", Modifier::none},
    {"\x1b[[E", "F5", Modifier::none},
    {"\x1b[Z", "Tab", Modifier::shift},   // Shift-Tab
    {"\x1b[1;5A", "Up", Modifier::ctrl},  // xterm with modifiers
    {"\x1b[1;5B", "Down", Modifier::ctrl},
    {"\x1b[1;5C", "Right", Modifier::ctrl},
    {"\x1b[1;5D", "Left", Modifier::ctrl},
    {"\x1b[1;5H", "Home", Modifier::ctrl},
    {"\x1b[1;5F", "End", Modifier::ctrl},
    {"\x1b[5;5~", "PgUp", Modifier::ctrl},
    {"\x1b[6;5~", "PgDn", Modifier::ctrl},
    {"\x1b[3;5~", "Del", Modifier::ctrl},
    {"\x1b[2;5~", "Ins", Modifier::ctrl},
    {"\x1b[1;2A", "Up", Modifier::shift},
    {"\x1b[1;2B", "Down", Modifier::shift},
    {"\x1b[1;2C", "Right", Modifier::shift},
    {"\x1b[1;2D", "Left", Modifier::shift},
    {"\x1b[1;2H", "Home", Modifier::shift},
    {"\x1b[1;2F", "End", Modifier::shift},
    {"\x1b[1;3A", "Up", Modifier::alt},
    {"\x1b[1;3B", "Down", Modifier::alt},
    {"\x1b[1;3C", "Right", Modifier::alt},
    {"\x1b[1;3D", "Left", Modifier::alt},
    {"\x1b[5;3~", "PgUp", Modifier::alt},
    {"\x1b[6;3~", "PgDn", Modifier::alt},
    {"\x1b[1;2P", "F1", Modifier::shift},
    {"\x1b[1;5P", "F1", Modifier::ctrl},
    {"\x1b[1;3P", "F1", Modifier::alt},
    {"\x1b[1;2Q", "F2", Modifier::shift},
    {"\x1b[1;5Q", "F2", Modifier::ctrl},
    {"\x1b[1;3Q", "F2", Modifier::alt},
    {"\x1bOa", "Up", Modifier::ctrl},  // rxvt
    {"\x1bOb", "Down", Modifier::ctrl},
    {"\x1bOc", "Right", Modifier::ctrl},
    {"\x1bOd", "Left", Modifier::ctrl},
    {"\x1b[5^", "PgUp", Modifier::ctrl},
    {"\x1b[6^", "PgDn", Modifier::ctrl},
    {"\x1b[a", "Up", Modifier::shift},
    {"\x1b[b", "Down", Modifier::shift},
    {"\x1b[c", "Right", Modifier::shift},
    {"\x1b[d", "Left", Modifier::shift},
    {"\x1bOM", "Enter", Modifier::none},  // keypad Enter in application mode
    {"\x1b[3$", "Del", Modifier::shift},
    {"\x1b[2$", "Ins", Modifier::shift},
};
// Adding or removing a row means changing this number too.
static_assert(std::size(kSequences) == 83, "one row per sequence");

constexpr uint8_t kEsc = 0x1B;

TermInput key(uint16_t word, size_t length) {
  TermInput in;
  in.kind = TermInput::Kind::key;
  in.word = word;
  in.length = length;
  return in;
}

TermInput ignored(size_t length) {
  TermInput in;
  in.kind = TermInput::Kind::ignored;
  in.length = length;
  return in;
}

// A single byte that is not ESC.
std::optional<uint16_t> byte_word(uint8_t b) {
  // Enter, Ctrl-Enter, Tab and Backspace come first because codes 13, 10, 9 and 8 also lie in the
  // Ctrl-letter range below, where 13 would become Ctrl-M. A word holds the scan code in its high
  // byte and the character in its low byte: 0x1C0D is scan code 0x1C with character 0x0D.
  if (b == '\r') return 0x1C0D;
  if (b == '\n') return 0x1C0A;  // Ctrl-Enter
  if (b == '\t') return 0x0F09;
  if (b == 0x7F || b == 0x08) return 0x0E08;
  if (b == 0) return 0x0300;  // Ctrl-@ (Ctrl-2)
  // Byte 3 gives 'a' + 3 - 1 = 'c', so it is read as Ctrl-C.
  if (b >= 1 && b <= 26)
    return platform::modified_char_word(static_cast<char>('a' + b - 1), Modifier::ctrl);
  // Only 0x1C to 0x1F get this far, as the caller handles ESC itself; they keep their value with
  // scan code 0.
  if (b < 0x20) return static_cast<uint16_t>(b);
  if (b < 0x7F) return platform::char_key_word(static_cast<char>(b));
  return std::nullopt;
}

// "\x1b[<b;x;yM" or "...m": length of the report, 0 when incomplete, -1 when malformed.
int parse_sgr_mouse(std::string_view s, TermInput& in) {
  int values[3] = {0, 0, 0};
  int field = 0;
  // Tells whether the current field has a digit yet, so that an empty field, as in "0;;5M", makes
  // the report malformed.
  bool digits = false;
  for (size_t i = 3; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      // A value stops growing once it reaches 100000, so it stays at or below 999999 and cannot
      // overflow; further digits are still consumed.
      if (values[field] < 100000) values[field] = values[field] * 10 + (c - '0');
      digits = true;
    } else if (c == ';' && field < 2 && digits) {
      ++field;
      digits = false;
    } else if ((c == 'M' || c == 'm') && field == 2 && digits) {
      // "\x1b[<0;10;5M" gives button 0, a press, column 9 and row 4, with length 10: the terminal
      // counts cells from 1, the event from 0.
      int code = values[0];
      in.kind = TermInput::Kind::mouse;
      in.length = i + 1;
      in.button = code & 3;
      in.motion = (code & 32) != 0;
      // Motion and wheel reports also end in 'M', so the final letter alone does not make a press.
      in.press = c == 'M' && !in.motion && (code & 64) == 0;
      in.column = values[1] - 1;
      in.row = values[2] - 1;
      if (code & 64) {
        // The wheel: buttons 64 (up) and 65 (down) on their press; the
        // others (sideways) and releases mean nothing here.
        const bool vertical = (code & 3) <= 1 && !in.motion && c == 'M';
        in.kind = vertical ? TermInput::Kind::wheel : TermInput::Kind::ignored;
        in.notch = (code & 1) ? 1 : -1;
      }
      return static_cast<int>(i + 1);
    } else {
      return -1;
    }
  }
  // Every byte so far fits a report but the final letter is not in yet.
  return 0;
}

// Length of a control sequence ("ESC [" parameters, intermediates, final),
// 0 when incomplete.
size_t csi_length(std::string_view s) {
  for (size_t i = 2; i < s.size(); ++i) {
    auto c = static_cast<uint8_t>(s[i]);
    // A second '[' right after "ESC [" would count as a final byte and cut a Linux console
    // function key short; passing over it makes an unlisted "\x1b[[F" four bytes long.
    if (c >= 0x40 && c <= 0x7E && !(i == 2 && c == '[')) return i + 1;
    // The offending byte is left out of the length, so an ESC that interrupts a sequence starts
    // the next event. The result is at least 2 and cannot be mistaken for 0, incomplete.
    if (c < 0x20 || c > 0x7E) return i;  // broken: drop what came before
  }
  return 0;
}

}  // namespace

// An incomplete result has length 0 and takes nothing, so the same bytes must be passed again with
// more appended, or with no_more_soon set. With that flag set, every path yields a key, a mouse
// event or an ignored length.
TermInput decode_terminal_input(std::string_view s, bool no_more_soon) {
  auto first = static_cast<uint8_t>(s[0]);
  if (first != kEsc) {
    if (auto word = byte_word(first)) return key(*word, 1);
    // UTF-8 text: the code page 437 character when there is one.
    size_t length = first >= 0xC2 && first < 0xE0   ? 2
                    : first >= 0xE0 && first < 0xF0 ? 3
                    : first >= 0xF0 && first < 0xF5 ? 4
                                                    : 0;
    if (length == 0) return ignored(1);  // not the start of a UTF-8 character
    if (s.size() < length) return no_more_soon ? ignored(s.size()) : TermInput{};
    std::string cp = platform::host_text_to_cp437(s.substr(0, length));
    // A '?' result counts as no equivalent; a typed question mark is ASCII and was already taken
    // by byte_word. The cast to uint8_t keeps characters above 0x7F from sign-extending into the
    // scan code: 0x82 becomes 0x0082.
    if (cp.size() == 1 && cp[0] != '?') return key(static_cast<uint8_t>(cp[0]), length);
    return ignored(length);
  }
  // Known sequences, longest first by construction of the test below.
  bool prefix_of_known = false;
  // Length of the longest match so far, with 0 for none; a row whose key has no word leaves it
  // unchanged.
  size_t best = 0;
  uint16_t best_word = 0;
  for (const KeySequence& seq : kSequences) {
    if (s.size() >= seq.bytes.size() && s.substr(0, seq.bytes.size()) == seq.bytes) {
      if (seq.bytes.size() > best) {
        auto word = platform::named_key_word(seq.key, seq.modifier);
        if (word) {
          best = seq.bytes.size();
          best_word = *word;
        }
      }
    } else if (seq.bytes.size() > s.size() && seq.bytes.substr(0, s.size()) == s) {
      // The input ends inside this row's sequence, so more bytes could still complete it.
      prefix_of_known = true;
    }
  }
  // A complete match is returned at once, even if the input could also grow into a longer
  // sequence.
  if (best) return key(best_word, best);
  // This has to precede the general "ESC [" case, where csi_length would accept a mouse report as
  // an unknown sequence and drop it.
  if (s.size() >= 3 && s[1] == '[' && s[2] == '<') {
    TermInput in;
    int n = parse_sgr_mouse(s, in);
    if (n > 0) return in;
    // Only "ESC [ <" is dropped; the bytes after it are decoded afresh.
    if (n < 0) return ignored(3);
    return no_more_soon ? ignored(s.size()) : TermInput{};
  }
  // After the wait, ESC takes just one byte, and whatever followed it is left for the next call.
  if (s.size() == 1 || prefix_of_known) return no_more_soon ? key(0x011B, 1) : TermInput{};
  if (s[1] == '[') {
    size_t n = csi_length(s);
    // An unknown sequence goes as a whole, so that its parameters are not read as typed
    // characters: "\x1b[99z" drops 5 bytes.
    if (n) return ignored(n);
    return no_more_soon ? ignored(s.size()) : TermInput{};
  }
  // Alt as an ESC prefix.
  auto second = static_cast<uint8_t>(s[1]);
  // The second ESC may begin a sequence of its own: "\x1b\x1b[A" is the ESC key, then Up.
  if (second == kEsc) return key(0x011B, 1);
  if (second < 0x80) {
    char ch = static_cast<char>(second);
    if (auto word = platform::modified_char_word(ch, Modifier::alt)) return key(*word, 2);
    // These three lookups are dereferenced untested, so the key-word table must keep an Alt word
    // for Enter, Backspace and Tab.
    if (second == '\r') return key(*platform::named_key_word("Enter", Modifier::alt), 2);
    if (second == 0x7F) return key(*platform::named_key_word("Backspace", Modifier::alt), 2);
    if (second == '\t') return key(*platform::named_key_word("Tab", Modifier::alt), 2);
  }
  // Nothing known: the ESC key, and the rest is read on its own.
  return key(0x011B, 1);
}

}  // namespace host::tty
