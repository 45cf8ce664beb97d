// Names: sequences of components, each an id and a kind.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace wex::names {

struct NameComponent {
  const char* id;
  const char* kind;
};

// The components of a Name from one of them to the last. It does not outlive the Name.
class NameView {
 public:
  NameView(std::string_view texts, uint32_t size) : texts_(texts), size_(size) {}

  std::string_view texts() const { return texts_; }
  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // These two need a component.
  NameComponent front() const { return {texts_.data(), After(texts_.data())}; }
  NameView rest() const { return {texts_.substr(After(front().kind) - texts_.data()), size_ - 1}; }

 private:
  static const char* After(const char* text) { return text + std::strlen(text) + 1; }

  std::string_view texts_;
  uint32_t size_;
};

// All the texts lie in one block, so that a name never takes more memory than it took on the wire.
class Name {
 public:
  Name() = default;
  // `texts` holds the id and then the kind of `size` components, each ended by a NUL.
  Name(std::string texts, uint32_t size) : texts_(std::move(texts)), size_(size) {}
  explicit Name(NameView view) : texts_(view.texts()), size_(view.size()) {}

  operator NameView() const { return {texts_, size_}; }

 private:
  std::string texts_;
  uint32_t size_ = 0;
};

}  // namespace wex::names
