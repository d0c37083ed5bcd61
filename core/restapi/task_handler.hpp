#pragma once
// restapi::TaskHandler, the task HTTP API under "/api/v1/tasks": a local
// program creates a task for one extension instance, uploads its input in
// numbered parts, seals the input and starts the task; the owning instance
// reads the parts back and uploads the result, naming itself on every call;
// the program reads the task and downloads the result.
//
// Every answer is JSON written by writeJSON (keys in alphabetical order, one
// newline after the object), every failure the body {code, detail, error}
// written by writeError, except the raw bytes of an input part or a result.
// The routes keep no state: the task manager and the two stores lock for
// themselves, one call at a time. Every call into a store runs on the task
// engine's file threads, never on the connection's I/O thread; what follows
// it, the answer included, runs back on the connection's executor. An input
// part or a result is sent from its file, opened once on the file threads
// when the answer is made and then read a chunk at a time on the
// connection's executor as the caller takes the bytes (platform::AnswerBody):
// a download holds what is in flight, not the file, and a file replaced or
// removed meanwhile is sent as it was when opened. An upload is still read
// whole into memory before its route runs (platform/http_read.hpp).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/http_server.hpp"
#include "types/error.hpp"

namespace task {
class Manager;
class DataStore;
class ResultStore;
class FileWork;
struct Task;
}  // namespace task

namespace websocket {
class Server;
}

namespace restapi {

using Exchange = std::shared_ptr<platform::HttpExchange>;

// One member of a task answer: a text, a flag or a number.
using TaskAnswerValue = std::variant<std::string, bool, double>;
// A task answer object; the map keeps its keys in alphabetical (byte) order.
using TaskAnswer = std::map<std::string, TaskAnswerValue, std::less<>>;

// Answers `status` with the object under "Content-Type: application/json":
// keys in alphabetical order, "<", ">" and "&" inside texts escaped, numbers
// in their shortest exact form, one newline after the object.
void writeJSON(const Exchange& exchange, unsigned status, const TaskAnswer& value);
// Answers `status` with the task error body {"code", "detail", "error"}, where
// `error` repeats `code`.
void writeError(const Exchange& exchange, unsigned status, std::string_view code, std::string_view detail);

class TaskHandler {
 public:
  TaskHandler(std::shared_ptr<websocket::Server> ws, std::shared_ptr<task::Manager> manager,
              std::shared_ptr<task::DataStore> dataStore, std::shared_ptr<task::ResultStore> resultStore,
              std::shared_ptr<task::FileWork> files);

  // "/api/v1/tasks": POST creates a task.
  void CreateTask(const Exchange& exchange);
  // Everything under "/api/v1/tasks/": picks the operation from the path's
  // pieces and the method; any other shape is 404 "Endpoint not implemented".
  void TaskDispatch(const Exchange& exchange);

  // The operations the dispatcher picks.
  void GetTask(const Exchange& exchange, const std::string& taskID);
  void WriteInputPart(const Exchange& exchange, const std::string& taskID, std::int64_t partIndex);
  void SealInput(const Exchange& exchange, const std::string& taskID);
  void StartTask(const Exchange& exchange, const std::string& taskID);
  void CancelTask(const Exchange& exchange, const std::string& taskID);
  void ReadInputPart(const Exchange& exchange, const std::string& taskID, std::int64_t partIndex);
  void UploadResult(const Exchange& exchange, const std::string& taskID);
  void GetResult(const Exchange& exchange, const std::string& taskID);

 private:
  // The presented owner (query `clientName`/`instanceId` when not empty,
  // else the "X-Client-Name"/"X-Instance-ID" headers, each on its own) must be
  // the task's owner exactly: else "owner mismatch for %v / %v".
  types::Status checkOwnerAuth(const platform::HttpRequest& request, const task::Task& task) const;
  // Queues "request.cancel_task" to the owner when the owner is connected;
  // the cancellation goes on whether or not the command could be queued.
  void sendCancelCommand(const task::Task& task);
  // Runs `work` (a store call) on the file threads, then `answer` with its
  // result on the exchange's connection. An exception thrown by either ends
  // the connection unanswered, as one thrown by a route does. Neither may
  // hold the handler itself: the file threads must never be the last to let
  // go of it.
  template <class Work, class Answer>
  void offload(const Exchange& exchange, Work work, Answer answer);

  std::shared_ptr<websocket::Server> ws;
  std::shared_ptr<task::Manager> manager;
  std::shared_ptr<task::DataStore> dataStore;
  std::shared_ptr<task::ResultStore> resultStore;
  std::shared_ptr<task::FileWork> files;
};

// One task handler over the given hub, task manager and stores; every
// multiplexer of one start gets its own over the same four.
std::shared_ptr<TaskHandler> NewTaskHandler(std::shared_ptr<websocket::Server> ws,
                                            std::shared_ptr<task::Manager> manager,
                                            std::shared_ptr<task::DataStore> dataStore,
                                            std::shared_ptr<task::ResultStore> resultStore,
                                            std::shared_ptr<task::FileWork> files);

}  // namespace restapi
