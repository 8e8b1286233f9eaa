// One line of the process's log, written to standard output with a single write
// when the LogLine goes away. The scan thread, the timer, the workers and the
// engine log while the JavaScript thread does: built piece by piece on the
// stream itself, their lines would interleave inside each other.
//   LogLine() << "procFs start=" << offset << std::endl;
// std::endl and std::flush flush the stream after the write, as they would have.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class LogLine {
 public:
  LogLine() = default;
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  ~LogLine() {
    const std::string text = m_text.str();
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (m_flush) std::cout.flush();
  }

  template <typename T>
  LogLine& operator<<(const T& value) {
    m_text << value;
    return *this;
  }

  using Manipulator = std::ostream& (*)(std::ostream&);
  LogLine& operator<<(Manipulator manipulator) {
    if (manipulator == static_cast<Manipulator>(std::endl<char, std::char_traits<char>>)) {
      m_text << '\n';
      m_flush = true;
    } else if (manipulator == static_cast<Manipulator>(std::flush<char, std::char_traits<char>>)) {
      m_flush = true;
    } else {
      m_text << manipulator;
    }
    return *this;
  }

 private:
  std::ostringstream m_text;
  bool m_flush = false;
};
