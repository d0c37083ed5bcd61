#pragma once
// The service core's C interface as the service manager uses it, behind a
// seam so that tests can stand in for the core.

namespace orvanta {

class TarnlinkCoreInterface {
public:
  using ClearLogsFunction = void (*)();

  virtual ~TarnlinkCoreInterface() = default;

  // TarnlinkStart: 0 when the service was started.
  virtual int start(int reserved1, int reserved2) = 0;
  // TarnlinkStop: returns when the service has stopped.
  virtual void stop() = 0;
  // TarnlinkGetInstancesJSON and TarnlinkGetLogsJSON: strings owned by the
  // caller, released with freeString.
  virtual char* getInstancesJSON() = 0;
  virtual char* getLogsJSON() = 0;
  virtual void freeString(char* text) = 0;
  // The optional "TarnlinkClearLogs", looked up by name among the symbols of
  // the running process; null when nothing provides it.
  virtual ClearLogsFunction lookUpClearLogs() = 0;

  // The core linked into this program (libtarnlink).
  static TarnlinkCoreInterface& linked();
};

}  // namespace orvanta
