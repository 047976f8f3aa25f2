// SPDX-License-Identifier: MIT
// ShortText<N>: a text of at most N bytes (code page 437) held in place, without heap.
// Assigning or appending beyond N cuts the text without notice, as every field of
// the program is defined to do. PathText holds a host path whole: callers that take
// a path from outside check it against kPathLength and report a longer one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace gleanor {

template <std::size_t N>
class ShortText {
  static_assert(N >= 1 && N <= 65535, "a ShortText holds at most 65535 bytes");
  // The short fields keep their one-byte length; only path texts need more.
  using Length = std::conditional_t<(N <= 255), std::uint8_t, std::uint16_t>;

 public:
  static constexpr std::size_t capacity = N;

  ShortText() = default;
  ShortText(std::string_view text) { assign(text); }               // NOLINT: implicit on purpose
  ShortText(const char* text) { assign(std::string_view(text)); }  // NOLINT
  template <std::size_t M>
  ShortText(const ShortText<M>& other) {  // NOLINT: cuts like any assignment
    assign(other.view());
  }

  ShortText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  ShortText& operator=(const char* text) {
    assign(std::string_view(text));
    return *this;
  }
  template <std::size_t M>
  ShortText& operator=(const ShortText<M>& other) {
    assign(other.view());
    return *this;
  }

  void assign(std::string_view text) {
    length_ = static_cast<Length>(text.size() < N ? text.size() : N);
    if (length_ != 0) std::memmove(data_, text.data(), length_);
  }
  void assign(const char* text, std::size_t size) { assign(std::string_view(text, size)); }

  // Appends as much of `text` as fits.
  ShortText& append(std::string_view text) {
    std::size_t room = N - length_;
    std::size_t take = text.size() < room ? text.size() : room;
    if (take != 0) std::memmove(data_ + length_, text.data(), take);
    length_ = static_cast<Length>(length_ + take);
    return *this;
  }
  ShortText& append(char c) { return append(std::string_view(&c, 1)); }
  ShortText& operator+=(std::string_view text) { return append(text); }
  ShortText& operator+=(char c) { return append(c); }
  template <std::size_t M>
  ShortText& operator+=(const ShortText<M>& other) {
    return append(other.view());
  }

  void clear() { length_ = 0; }
  // Shortens to `size` bytes (no effect when already shorter).
  void truncate(std::size_t size) {
    if (size < length_) length_ = static_cast<Length>(size);
  }
  // Removes `count` bytes from the front.
  void eraseFront(std::size_t count) {
    if (count >= length_) {
      length_ = 0;
      return;
    }
    std::memmove(data_, data_ + count, length_ - count);
    length_ = static_cast<Length>(length_ - count);
  }

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* data() const { return data_; }
  char* data() { return data_; }
  char operator[](std::size_t i) const { return data_[i]; }
  char& operator[](std::size_t i) { return data_[i]; }
  char front() const { return data_[0]; }
  char back() const { return data_[length_ - 1]; }
  std::string_view view() const { return std::string_view(data_, length_); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(data_, length_); }

  // Sets the length directly after writing into data(); `size` must not exceed N.
  void setSize(std::size_t size) { length_ = static_cast<Length>(size <= N ? size : N); }

  friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }

 private:
  Length length_ = 0;
  char data_[N];
};

// The longest host path a field holds (the host's PATH_MAX less its NUL).
inline constexpr std::size_t kPathLength = 4095;
using PathText = ShortText<kPathLength>;

// Folds the letters a-z to A-Z; every other byte (umlauts included) stays.
inline char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

template <std::size_t N>
void upperCaseInPlace(ShortText<N>& text) {
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = upperAscii(text[i]);
}

inline bool equalsNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

}  // namespace gleanor
