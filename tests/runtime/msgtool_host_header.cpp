// msgtool_host_header.cpp: what a host writes against the message tool's header, compiled by
// the header check of msgtool_headers.cmake with every warning a host may switch on: the
// library's swallowing controller, a controller of the host's own, and one deleted through
// the base class.
#include "C_MessageTool.h"

#include <memory>

namespace {

class HostCtrl : public Kvelo::C_MessageStreamCtrl {
 public:
  int AppHandleMessage(const std::string&, Kvelo::MessageToolEnums::E_MessageType_enum,
                       Kvelo::MessageToolEnums::E_MessageStream_enum, FILE*) override {
    return 0;
  }
  int AppOpenProgress() override { return 0; }
  int AppSetProgress(const std::string&, int, Kvelo::MessageToolEnums::E_MessageStream_enum) override { return 0; }
  int AppCloseProgress() override { return 0; }
};

}  // namespace

int HostUsesControllers(Kvelo::C_MessageTool* tool) {
  static Kvelo::C_DevNullCtrl quiet;
  tool->setMessageStreamCtrl(quiet, Kvelo::MessageToolEnums::STREAM_SCREEN);
  std::unique_ptr<Kvelo::C_MessageStreamCtrl> own(new HostCtrl());
  tool->setMessageStreamCtrl(*own, Kvelo::MessageToolEnums::STREAM_LOG);
  tool->ResetMessageStreamCtrl(Kvelo::MessageToolEnums::STREAM_ALL);
  return 0;
}
