#pragma once
// printf-style formatting for log lines and error texts, with the verbs the
// core's messages use:
//   %s  a text (an error gives its message, a number its decimal form)
//   %d  a decimal integer
//   %q  a double-quoted text with backslash escapes (empty text gives "")
//   %v  the value's default text form (an error's message; a list as its
//       elements between square brackets, separated by blanks)
//   %w  the message of a wrapped underlying error
//   %%  a literal percent sign
// A verb without an argument is written as %!v(MISSING).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "types/error.hpp"

namespace types {

class FormatArg {
 public:
  FormatArg(std::string_view text) : value_(text) {}          // NOLINT: implicit by design
  FormatArg(const std::string& text) : value_(std::string_view(text)) {}  // NOLINT
  FormatArg(const char* text) : value_(std::string_view(text ? text : "")) {}  // NOLINT
  FormatArg(const Error& error) : value_(std::string_view(error.Message())) {}  // NOLINT
  FormatArg(bool flag) : value_(flag) {}                        // NOLINT
  FormatArg(double number) : value_(number) {}                  // NOLINT
  FormatArg(const std::vector<std::string>& list) : value_(&list) {}  // NOLINT
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                          !std::is_same_v<I, char>, int> = 0>
  FormatArg(I number) {  // NOLINT: implicit by design
    if constexpr (std::is_signed_v<I>) {
      value_ = static_cast<std::int64_t>(number);
    } else {
      value_ = static_cast<std::uint64_t>(number);
    }
  }

  // Appends the argument as the verb asks.
  void AppendTo(std::string& out, char verb) const;

 private:
  std::variant<std::string_view, std::int64_t, std::uint64_t, double, bool,
               const std::vector<std::string>*>
      value_;
};

std::string VFormat(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return VFormat(format, {FormatArg(args)...});
}

template <class... Args>
Error Errorf(std::string_view format, const Args&... args) {
  return Error(VFormat(format, {FormatArg(args)...}));
}

// The %q form of a text: double quotes, backslash escapes for quotes,
// backslashes and non-printable characters (the bidirectional embeddings,
// overrides and isolates among them), invalid UTF-8 bytes as \xNN.
std::string Quote(std::string_view text);

// The most bytes of one outside value (an id, a name, a path, a text a peer
// sent) that a log line carries.
inline constexpr std::size_t kLogValueLimit = 1024;

// An outside value as it goes into a log line: unchanged up to `limit` bytes;
// a longer one keeps its first `limit` bytes, cut back to the start of a
// UTF-8 character split there, followed by "…(N bytes)" with N its whole
// length, so a line's size follows the limit, not the peer.
std::string CutForLog(std::string_view text, std::size_t limit = kLogValueLimit);

}  // namespace types
