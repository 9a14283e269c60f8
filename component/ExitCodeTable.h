#pragma once
// A vendor tool's exit codes as data: the component's result for each code
// and the messages logged for it, one row per code or range of codes.

#include <string>
#include <utility>
#include <vector>

// The result of a row (or of the codes no row lists) that passes the tool's
// own code on as the component's result.
constexpr int kToolCodeItself = -1;

struct ExitCodeRow {
  int first;  // the row covers the codes first to last, both included
  int last;
  int result;  // the component's result, or kToolCodeItself
  std::vector<std::string> messages;  // logged in this order
};

// What one exit code means.
struct ExitOutcome {
  std::vector<std::string> messages;
  int result;
};

class ExitCodeTable {
 public:
  // `otherwise` is the result for the codes that no row covers
  // (kToolCodeItself to pass them on); they log no message.
  ExitCodeTable(std::vector<ExitCodeRow> rows, int otherwise)
      : rows(std::move(rows)), otherwise(otherwise) {}

  // The first row that covers `code` decides.
  ExitOutcome Map(int code) const {
    for (const ExitCodeRow& row : rows) {
      if (code >= row.first && code <= row.last) {
        return {row.messages, row.result == kToolCodeItself ? code : row.result};
      }
    }
    return {{}, otherwise == kToolCodeItself ? code : otherwise};
  }

 private:
  std::vector<ExitCodeRow> rows;
  int otherwise;
};
