#pragma once

// Small helpers the fake's parts share (defined in FakeClaude/main.cpp).

#include <string>
#include <vector>

namespace FakeShared {

void writeAll(int fd, const std::string& data);
void writeFile(const std::string& path, const std::string& data);
bool readFile(const std::string& path, std::string& out);
/// Appends one line to <dir>/log.
void appendLog(const std::string& dir, const std::string& line);
/// \n \r \t \\ \xHH undone.
std::string unescape(const std::string& s);
/// The value after option `name`; empty when absent.
std::string optionValue(const std::vector<std::string>& args, const std::string& name);
bool hasOption(const std::vector<std::string>& args, const std::string& name);

} // namespace FakeShared
