#pragma once
// Errors as values: every fallible operation of the core returns a types::Error
// (a fixed English sentence with its placeholders filled in), a types::Status
// (no value means success) or a types::Result<T>. Nothing is thrown across
// package edges.

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace types {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  bool operator==(const Error&) const = default;

 private:
  std::string message_;
};

// Success is an empty optional.
using Status = std::optional<Error>;

template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { assert(!ok()); return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace types
