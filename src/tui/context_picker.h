// The table of configured contexts the user picks one from, and the rows it
// shows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "tui/command.h"
#include "tui/message.h"
#include "tui/table.h"

namespace tui {

// Enter in the picker: switch to that context.
struct contextSelectedMsg {
  std::string name;
};

struct contextEntry {
  std::string name;
  std::string apiURL;  // without a leading "https://", then "http://"
  std::string user;
  bool active = false;  // the configuration's current context as loaded
};

// One entry per context, in the order of the file.
std::vector<contextEntry> contextEntries(const config::Config& config);

class ContextPicker {
 public:
  ContextPicker(const config::Config& config, int width, int height);

  void loadFromConfig(const config::Config& config);
  void SetSize(int width, int height);
  // Enter yields contextSelectedMsg with the selected row's name; other keys
  // move the selection.
  Cmd Update(const Msg& msg);
  std::string View() const { return table_.View(); }
  int ItemCount() const { return static_cast<int>(entries_.size()); }

  const Table& table() const { return table_; }

 private:
  void rebuildRows();
  void recalcColumnWidths();

  Table table_;
  std::vector<contextEntry> entries_;
  int width_ = 0;
  int height_ = 0;
};

std::shared_ptr<ContextPicker> NewContextPicker(const config::Config& config, int width, int height);

}  // namespace tui
