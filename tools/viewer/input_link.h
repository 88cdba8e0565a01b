#pragma once
// The viewer's end of the panel's input socket: connects when the panel
// listens, sends records, and connects again after the panel went away.

#include <string>

#include "host/gui/viewer_protocol.h"

namespace viewer {

class InputLink {
public:
  explicit InputLink(std::string path) : path_(std::move(path)) {}
  ~InputLink();
  InputLink(const InputLink &) = delete;
  InputLink &operator=(const InputLink &) = delete;

  // Tries to connect when not connected; true when connected.
  bool Connect();
  // Sends one record, connecting again once when the connection broke; a
  // record that still cannot be sent is dropped.
  bool Send(const host::gui::ViewerInputRecord &record);

private:
  void Close();

  std::string path_;
  int fd_ = -1;
};

} // namespace viewer
