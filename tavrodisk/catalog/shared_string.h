// An immutable text shared between copies. Every file of a folder carries the
// same folder path: copies share one buffer instead of each owning its bytes. It still behaves as a value:
// nothing can change the text in place, so a change to one copy (assigning a new
// text) never shows in another. Copies may live on different threads.
#pragma once

#include <memory>
#include <string>

class SharedString {
 public:
  SharedString() = default;
  SharedString(std::string text)  // NOLINT: implicit, a text is a shared text
      : m_text(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
  SharedString(const char* text) : SharedString(std::string(text)) {}  // NOLINT

  const std::string& str() const { return m_text ? *m_text : Empty(); }
  size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }

  friend bool operator==(const SharedString& a, const SharedString& b) { return a.str() == b.str(); }
  friend bool operator!=(const SharedString& a, const SharedString& b) { return !(a == b); }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> m_text;
};
