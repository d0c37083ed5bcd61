/*
 * Binds the core interface to the library linked into this program: one instance, created on first
 * use and shared thereafter, forwards each call directly to the matching Tarnlink C function.
 */
#include "host/tarnlink_core_interface.hpp"

#include "tarnlink.h"

#include <dlfcn.h>

namespace orvanta {
namespace {

class LinkedCore : public TarnlinkCoreInterface {
public:
  int start(int reserved1, int reserved2) override { return TarnlinkStart(reserved1, reserved2); }
  void stop() override { TarnlinkStop(); }
  char* getInstancesJSON() override { return TarnlinkGetInstancesJSON(); }
  char* getLogsJSON() override { return TarnlinkGetLogsJSON(); }
  void freeString(char* text) override { TarnlinkFreeString(text); }
  ClearLogsFunction lookUpClearLogs() override {
    // Resolved by name at run time, so nothing needs this symbol at link time; dlsym gives null
    // when no loaded image exports it.
    return reinterpret_cast<ClearLogsFunction>(::dlsym(RTLD_DEFAULT, "TarnlinkClearLogs"));
  }
};

}  // namespace

TarnlinkCoreInterface& TarnlinkCoreInterface::linked() {
  static LinkedCore core;
  return core;
}

}  // namespace orvanta
