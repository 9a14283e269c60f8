#include "component/CLog.h"

#include <climits>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iostream>

// The one place the log's directory and file are named; literals, so that
// the texts below are built by the compiler.
#define FCHBA_LOG_DIRECTORY "/var/zelt"
#define FCHBA_LOG_PATH FCHBA_LOG_DIRECTORY "/Component.log"

const char* const kLogDirectory = FCHBA_LOG_DIRECTORY;
const char* const kLogPath = FCHBA_LOG_PATH;
const char* const kToolOutputToLog =
    "1>> " FCHBA_LOG_PATH " 2>> " FCHBA_LOG_PATH " 3>> " FCHBA_LOG_PATH;

const char* const kLogWriteError = "ERROR : Unable to write to log file";

namespace {

// The multibyte form of a wide text in the process's locale, for the console
// and the file alike. Conversion stops at the first character the locale
// cannot represent.
std::string ToMultibyte(const std::wstring& text) {
  std::string out;
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  for (wchar_t c : text) {
    size_t n = std::wcrtomb(buffer, c, &state);
    if (n == static_cast<size_t>(-1)) break;
    out.append(buffer, n);
  }
  return out;
}

// Echo of one item on the console. Wide items go through the narrow stream
// in multibyte form: once std::cout has been used, the byte-oriented stdout
// would drop whatever std::wcout writes.
void Echo(const std::string& text) { std::cout << text; }

// Appends one item. A file that cannot be opened, or a write that does not
// reach the file (a full file system), prints the error line: an item that
// is lost from the log is never lost silently.
template <typename Item>
void Append(const std::string& path, const Item& item) {
  std::ofstream file(path, std::ios::out | std::ios::app);
  if (file.is_open()) {
    file << item;
    file.close();
    if (!file.fail()) return;
  }
  std::cout << kLogWriteError << std::endl;
}

}  // namespace

CLog::CLog() : path(kLogPath), quiet(false) {
  // Results deliberately ignored: a failure shows on the first write.
  (void)std::system("mkdir -p " FCHBA_LOG_DIRECTORY);
  (void)std::system("touch " FCHBA_LOG_PATH);
}

void CLog::SetQuiet(bool value) { quiet = value; }

CLog& CLog::operator<<(const std::string& text) {
  if (!quiet) Echo(text);
  Append(path, text);
  return *this;
}

CLog& CLog::operator<<(const std::wstring& text) {
  // The file gets the very bytes of the echo. A wide file stream would
  // convert on its own, and a character its conversion cannot take makes
  // its close throw, which ends the process.
  const std::string bytes = ToMultibyte(text);
  if (!quiet) Echo(bytes);
  Append(path, bytes);
  return *this;
}

CLog& CLog::operator<<(int value) {
  if (!quiet) std::cout << value;
  Append(path, value);
  return *this;
}
