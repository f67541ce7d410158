#include "base/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/hex.h"

namespace songentry {
namespace {

const char* program_name = nullptr;

bool printable(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

void append_hex(unsigned char byte, std::string* text) {
  *text += "\\x";
  append_hex_byte(byte, text);
}

}  // namespace

void set_program_name(const char* name) { program_name = name; }

void report_error(std::string_view message) {
  std::string line;
  if (program_name != nullptr) {
    line = program_name;
    line += ": ";
  }
  for (char c : message) {
    if (printable(static_cast<unsigned char>(c))) {
      line.push_back(c);
    } else {
      append_hex(static_cast<unsigned char>(c), &line);
    }
  }
  line.push_back('\n');
  // Where standard error cannot be written there is no one left to tell.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

bool print_text(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return true;
  report_error(std::string("cannot write standard output: ") +
               std::strerror(errno));
  return false;
}

std::string escape_bytes(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      text.push_back('\\');
      text.push_back(c);
    } else if (printable(byte)) {
      text.push_back(c);
    } else {
      append_hex(byte, &text);
    }
  }
  return text;
}

std::string shown_path(std::string_view path) {
  return path.empty() ? "''" : escape_bytes(path);
}

std::string shown_operand(std::string_view path) {
  return path == kStandardInput ? "standard input" : shown_path(path);
}

}  // namespace songentry
