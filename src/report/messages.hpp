// Messages of t1xlfd-scale: one line each on standard error, "t1xlfd-scale: PATH: text".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace t1xlfd {

// What begins every line the program writes on standard error.
inline constexpr std::string_view kMessagePrefix = "t1xlfd-scale: ";

struct Message {
    std::string path;  // the folder joined with the file name, or the folder
    std::string text;
};

// text with every control byte and the backslash written as an escape (\n, \r, \t, \\,
// or \ooo in octal), so that a file name can neither break a message line nor fake one,
// nor act on the terminal. The control bytes are 0x00-0x1F, 0x7F and the C1 controls
// 0x80-0x9F; where the output is UTF-8 (utf8Output), a well-formed UTF-8 character from
// U+00A0 on is kept whole, bytes 0x80-0x9F in it included.
std::string escapeControlBytes(std::string_view text, bool utf8Output);

// Whether the locale of the environment (LC_ALL, LC_CTYPE, LANG) is a UTF-8 one.
bool outputIsUtf8();

// escapeControlBytes for this run's output, outputIsUtf8().
std::string escapeControlBytes(std::string_view text);

// "t1xlfd-scale: PATH: text\n", escaped.
std::string messageLine(std::string_view path, std::string_view text);

// Writes messageLine(path, text) to standard error.
void complain(std::string_view path, std::string_view text);

// Writes "t1xlfd-scale: text\n": for what concerns no path, such as the command line.
void complain(std::string_view text);

// The names of known nearest to word, for "did you mean": those at the fewest edits from it
// (a letter added, left out, changed, or two swapped; letter case ignored) when that is at
// most kMostEditsToNear and fewer than word's letters (koi8r: koi8-r), else those that end
// in '-' and word (cp1251: microsoft-cp1251). In the order of known, at most kMostNearNames.
// Bounded work for any word: a name whose length differs from word's by more than
// kMostEditsToNear is not compared, another costs some five steps per letter.
inline constexpr std::size_t kMostEditsToNear = 2;
inline constexpr std::size_t kMostNearNames = 4;
std::vector<std::string> nearestNames(std::string_view word, const std::vector<std::string>& known);

// " or "-joined names, in quotes: "'koi8-r'", "'koi8-r' or 'koi8-u'", "'a', 'b' or 'c'".
std::string alternatives(const std::vector<std::string>& names);

// Writes "t1xlfd-scale: PATH: out of memory" (without PATH when it is empty), allocating
// nothing: for when memory has run out.
void complainOutOfMemory(std::string_view path) noexcept;

}  // namespace t1xlfd
