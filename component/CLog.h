#pragma once
// The component log: one append-only text file whose every item is also
// echoed on the console unless the component runs silently.
//
// Each write opens the file for appending, writes one item and closes it, so
// that the vendor flash tools, which append to the same file through shell
// redirection while the component waits for them, interleave in time order.
// The log adds nothing to what it is given: callers put their own severity
// prefix and "\n" into their text, and one line may be built from several
// writes.

#include <string>

class CLog {
 public:
  // Prepares the directory and the file through the shell; the results are
  // not examined (the first write finds out).
  CLog();
  ~CLog() = default;

  void SetQuiet(bool quiet);

  CLog& operator<<(const std::string& text);
  CLog& operator<<(const std::wstring& text);
  CLog& operator<<(int value);

  // Overloads for literals, so that `log << "text"` does not pick the int or
  // the wide overload by conversion.
  CLog& operator<<(const char* text) { return *this << std::string(text); }
  CLog& operator<<(const wchar_t* text) { return *this << std::wstring(text); }

 private:
  std::string path;
  bool quiet;
};

// Where the log lives; fixed, the component takes no configuration for it.
extern const char* const kLogDirectory;
extern const char* const kLogPath;
// The console line for an item that could not reach the log file.
extern const char* const kLogWriteError;
// Shell redirections that append a vendor tool's output streams 1, 2 and 3
// to the log while the component waits for the tool.
extern const char* const kToolOutputToLog;
