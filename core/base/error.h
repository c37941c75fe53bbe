#pragma once
// CoreError: the failure value of every picture, watermark and model operation, and of the mask
// decodes (the mask editor's store and jobs fail with their display text, a std::string). Files,
// updates and JSON have error types of their own (IoError, UpdateErrorKind, ReadError), all held
// in the same Result.
// Failures are values, never exceptions: operations return Result<T>, which holds either the value
// or a CoreError (an English sentence shown to the user as it is, plus its kind).
// Result is a small stand-in for std::expected (C++23), which GCC 12 lacks.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumeto {

// The order is the kind's number; the names are the JSON and report spellings.
enum class CoreErrorKind : uint8_t { io, unsupported, corrupt, tooLarge, invalidOptions, cancelled, internal };

std::string_view core_error_kind_name(CoreErrorKind kind);

struct CoreError {
  std::string message;
  CoreErrorKind kind = CoreErrorKind::internal;

  bool operator==(const CoreError&) const = default;
};

inline CoreError core_error(CoreErrorKind kind, std::string message) { return CoreError{std::move(message), kind}; }

// An error on its way into a Result; needed where the value and error types are the same
// (Result<std::string, std::string>), harmless elsewhere: `return fail(text);`.
template <class E>
struct Fail {
  E error;
};
template <class E>
Fail<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}

// Either a T or an error E. Accessing the wrong side is a programming error (std::get throws).
// A plain E converts to the error side only when T and E differ.
template <class T, class E = CoreError>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class U = E, std::enable_if_t<!std::is_same_v<T, U>, int> = 0>
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
  template <class U, std::enable_if_t<std::is_convertible_v<U, E>, int> = 0>
  Result(Fail<U> f) : v_(std::in_place_index<1>, E(std::move(f.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Result<void>: success or an error.
struct Ok {};
template <class E = CoreError>
using Status = Result<Ok, E>;

// The failure value of an exception caught where a piece of work ends (a band, a picture):
// std::bad_alloc is "Not enough memory to process this picture" (tooLarge), anything else
// "Internal error while processing" (internal).
CoreError core_error_from_exception(const std::exception_ptr& e);

// f() (a Result or Status with CoreError), or the failure value of whatever f throws.
template <class F>
auto catch_as_error(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    return core_error_from_exception(std::current_exception());
  }
}

}  // namespace lumeto
