#include "restapi/task_handler.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/paths.hpp"
#include "platform/runtime.hpp"
#include "restapi/handler.hpp"
#include "task/datastore.hpp"
#include "task/filework.hpp"
#include "task/manager.hpp"
#include "task/resultstore.hpp"
#include "types/format.hpp"
#include "types/json.hpp"
#include "types/message.hpp"
#include "types/requests.hpp"
#include "websocket/server.hpp"

namespace restapi {
namespace {

constexpr std::string_view kTasksPrefix = "/api/v1/tasks/";
constexpr std::string_view kInputRefScheme = "task-store://";
constexpr std::string_view kStartCommandPrefix = "cmd-";
constexpr std::string_view kCancelCommandPrefix = "cmd-cancel-";
constexpr std::string_view kStartPhase = "start";
constexpr std::string_view kCancelPhase = "cancelled_by_user";
constexpr std::string_view kOctetStream = "application/octet-stream";

// Start parameters the owner gets unless the caller sent the key itself.
constexpr std::string_view kDefaultExecutionEnv = R"("content")";
constexpr std::string_view kDefaultDeliveryMode = R"("bg_session_to_content_session")";
constexpr std::int64_t kDefaultTransferChunkBytes = 30 * 1024 * 1024;

// One part write of a task, counted by Manager::MarkReceivingInput from Begin
// on: Finish says how it went, and a write that never gets that far (its
// work never ran, or threw) is finished as failed when the guard goes, so
// the count always comes down again.
class CountedPartWrite {
 public:
  CountedPartWrite(std::shared_ptr<task::Manager> tasks, std::string taskID)
      : tasks_(std::move(tasks)), taskID_(std::move(taskID)) {}
  CountedPartWrite(const CountedPartWrite&) = delete;
  CountedPartWrite& operator=(const CountedPartWrite&) = delete;
  ~CountedPartWrite() {
    try {
      Finish(false);
    } catch (...) {  // only memory running out; a destructor lets nothing through
    }
  }

  // Counts the write, or says why the task takes no part now.
  types::Status Begin() {
    if (types::Status refused = tasks_->MarkReceivingInput(taskID_)) return refused;
    counted_ = true;
    return std::nullopt;
  }

  void Finish(bool stored) {
    if (!std::exchange(counted_, false)) return;
    (void)tasks_->FinishInputPart(taskID_, stored);
  }

 private:
  const std::shared_ptr<task::Manager> tasks_;
  const std::string taskID_;
  bool counted_ = false;
};

// ---- request bodies ----------------------------------------------------------

// Reads the first JSON value of the body over the bound fields.
types::Status decodeBody(std::string_view body, const types::json::Fields& fields) {
  // The task routes read a body the way a streaming decoder does: the first
  // JSON value counts and whatever follows it is never looked at.
  types::Result<std::string_view> value = types::json::FirstValue(body);
  if (!value) return value.error();
  return types::json::Decode(*value, fields);
}

types::Status decodeCreateRequest(std::string_view body, task::CreateTaskRequest& request) {
  types::json::Fields fields;
  fields.Text("clientName", request.ClientName).Text("instanceId", request.InstanceID);
  fields.Text("taskKind", request.TaskKind).Text("inputMode", request.InputMode);
  fields.RawMap("params", request.Params);
  return decodeBody(body, fields);
}

struct SealRequest {
  std::int64_t TotalParts = 0;
  std::int64_t TotalBytes = 0;
  std::string ContentType;
};

types::Status decodeSealRequest(std::string_view body, SealRequest& request) {
  types::json::Fields fields;
  fields.Int("totalParts", request.TotalParts).Int("totalBytes", request.TotalBytes);
  fields.Text("contentType", request.ContentType);
  return decodeBody(body, fields);
}

// ---- the path ------------------------------------------------------------------

// The pieces after "/api/v1/tasks/", split at every "/" (empty pieces kept).
std::vector<std::string> pathPieces(std::string_view path) {
  const std::vector<std::string_view> pieces =
      platform::SplitAtSlashes(path.substr(std::min(path.size(), kTasksPrefix.size())));
  return {pieces.begin(), pieces.end()};
}

// A part index: an optional "+" or "-", then decimal digits only, within the
// 64-bit range.
std::optional<std::int64_t> parsePartIndex(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // from_chars takes the minus sign itself but not a plus sign.
  const std::string_view number = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// ---- owner credentials -----------------------------------------------------------

// A query parameter when it is not empty, else the header.
std::string credential(const platform::HttpRequest& request, std::string_view queryKey, std::string_view header) {
  if (std::string fromQuery = request.QueryValue(queryKey); !fromQuery.empty()) return fromQuery;
  return request.Header(header);
}

// ---- the start command -------------------------------------------------------------

types::json::RawValue jsonText(std::string_view text) {
  types::json::RawValue value;
  types::json::AppendString(value.text, text);
  return value;
}

types::json::RawValue jsonInteger(std::int64_t number) { return types::json::RawValue{std::to_string(number)}; }

// The task's params (an empty object when it has none) with the sealed input's
// totals and content type over the caller's keys, and the delivery defaults
// only where the caller sent nothing under the key (a null counts as sent).
std::map<std::string, types::json::RawValue> startParams(const task::Task& task,
                                                         const task::InputMetadata& metadata) {
  std::map<std::string, types::json::RawValue> params;
  if (task.Params) params = *task.Params;
  if (metadata.Sealed) {
    params["totalBytes"] = jsonInteger(metadata.TotalBytes);
    params["totalParts"] = jsonInteger(metadata.TotalParts);
    if (!metadata.ContentType.empty()) params["contentType"] = jsonText(metadata.ContentType);
  }
  params.try_emplace("executionEnv", types::json::RawValue{std::string(kDefaultExecutionEnv)});
  params.try_emplace("deliveryMode", types::json::RawValue{std::string(kDefaultDeliveryMode)});
  params.try_emplace("transferChunkBytes", jsonInteger(kDefaultTransferChunkBytes));
  return params;
}

types::Message<types::StartTaskRequest> startCommand(const task::Task& task, const task::InputMetadata& metadata) {
  types::StartTaskRequest payload{task.TaskID, task.TaskKind, task.InputRef, startParams(task, metadata)};
  return buildMsg(std::string(kStartCommandPrefix) + task.TaskID, types::TypeStartTask, task.OwnerClientName,
                  std::move(payload));
}

types::Message<types::CancelTaskRequest> cancelCommand(const task::Task& task) {
  return buildMsg(std::string(kCancelCommandPrefix) + task.TaskID, types::TypeCancelTask, task.OwnerClientName,
                  types::CancelTaskRequest{task.TaskID});
}

// Fails a task whose start went wrong, with phase "start"; the task manager's
// own refusal is of no interest to the caller's answer.
void failStart(task::Manager& manager, const std::string& taskID, std::string_view code, std::string_view message) {
  (void)manager.MarkFailed(taskID, kStartPhase, code, message);
}

// ---- answers -------------------------------------------------------------------------

void writeOK(const Exchange& exchange, TaskAnswer answer) {
  answer.emplace("ok", true);
  writeJSON(exchange, 200, answer);
}

// A stored file with its content type, sent from the file that was opened
// (platform::AnswerBody): the download holds what is in flight, not the file.
// The CORS layer's nosniff and sandbox keep a browser from running it with
// the API's origin (restapi/server.cpp).
void writeFile(const Exchange& exchange, std::string_view contentType, platform::FileContent file) {
  exchange->SetHeader("Content-Type", contentType);
  exchange->Respond(200, std::move(file));
}

}  // namespace

void writeJSON(const Exchange& exchange, unsigned status, const TaskAnswer& value) {
  types::json::Writer out;
  out.BeginObject();
  for (const auto& [key, member] : value) {
    out.Key(key);
    std::visit([&out](const auto& v) {
      using V = std::decay_t<decltype(v)>;
      if constexpr (std::is_same_v<V, std::string>) {
        out.String(v);
      } else if constexpr (std::is_same_v<V, bool>) {
        out.Bool(v);
      } else {
        out.Double(v);
      }
    }, member);
  }
  out.EndObject();
  exchange->SetHeader("Content-Type", "application/json");
  // A number that JSON cannot hold (not finite) fails the encoding: the
  // status still goes out, with an empty body.
  types::Result<std::string> text = std::move(out).Finish();
  exchange->Respond(status, text ? std::move(text).value() + "\n" : std::string());
}

void writeError(const Exchange& exchange, unsigned status, std::string_view code, std::string_view detail) {
  writeJSON(exchange, status,
            TaskAnswer{{"code", std::string(code)}, {"detail", std::string(detail)}, {"error", std::string(code)}});
}

// ---- TaskHandler ---------------------------------------------------------------------

TaskHandler::TaskHandler(std::shared_ptr<websocket::Server> hub, std::shared_ptr<task::Manager> tasks,
                         std::shared_ptr<task::DataStore> inputs, std::shared_ptr<task::ResultStore> results,
                         std::shared_ptr<task::FileWork> fileThreads)
    : ws(std::move(hub)),
      manager(std::move(tasks)),
      dataStore(std::move(inputs)),
      resultStore(std::move(results)),
      files(std::move(fileThreads)) {}

std::shared_ptr<TaskHandler> NewTaskHandler(std::shared_ptr<websocket::Server> ws,
                                            std::shared_ptr<task::Manager> manager,
                                            std::shared_ptr<task::DataStore> dataStore,
                                            std::shared_ptr<task::ResultStore> resultStore,
                                            std::shared_ptr<task::FileWork> files) {
  return std::make_shared<TaskHandler>(std::move(ws), std::move(manager), std::move(dataStore),
                                       std::move(resultStore), std::move(files));
}

template <class Work, class Answer>
void TaskHandler::offload(const Exchange& exchange, Work work, Answer answer) {
  const auto failed = [exchange] { exchange->Fail(platform::ExceptionText(std::current_exception())); };
  files->Post([exchange, work = std::move(work), answer = std::move(answer), failed]() mutable {
    try {
      boost::asio::post(exchange->executor(), [exchange, result = work(), answer = std::move(answer), failed]() mutable {
        try {
          answer(std::move(result));
        } catch (...) {
          failed();
        }
      });
    } catch (...) {
      failed();
    }
  });
}

void TaskHandler::CreateTask(const Exchange& exchange) {
  const platform::HttpRequest& request = exchange->request();
  if (request.method != "POST") return writeError(exchange, 405, "METHOD_NOT_ALLOWED", "");
  task::CreateTaskRequest create;
  if (types::Status invalid = decodeCreateRequest(request.body, create)) {
    return writeError(exchange, 400, "INVALID_JSON", invalid->Message());
  }
  types::Result<task::Task> created = manager->CreateTask(std::move(create));
  if (!created) return writeError(exchange, 500, "CREATE_FAILED", created.error().Message());
  writeJSON(exchange, 200,
            TaskAnswer{{"inputMode", created->InputMode},
                   {"state", std::string(task::ToString(created->State))},
                   {"taskId", created->TaskID}});
}

void TaskHandler::TaskDispatch(const Exchange& exchange) {
  const platform::HttpRequest& request = exchange->request();
  const std::string& method = request.method;
  const std::vector<std::string> pieces = pathPieces(request.path);
  const std::string& taskID = pieces.front();
  if (taskID.empty()) return writeError(exchange, 404, "NOT_FOUND", "");

  if (pieces.size() == 1 && method == "GET") return GetTask(exchange, taskID);
  if (pieces.size() == 2) {
    const std::string& action = pieces[1];
    if (action == "seal" && method == "POST") return SealInput(exchange, taskID);
    if (action == "start" && method == "POST") return StartTask(exchange, taskID);
    if (action == "cancel" && method == "POST") return CancelTask(exchange, taskID);
    if (action == "result" && method == "POST") return UploadResult(exchange, taskID);
    if (action == "result" && method == "GET") return GetResult(exchange, taskID);
  }
  if (pieces.size() == 3 && pieces[1] == "input") {
    const std::optional<std::int64_t> partIndex = parsePartIndex(pieces[2]);
    if (!partIndex) return writeError(exchange, 400, "INVALID_PART_INDEX", "partIndex must be an integer");
    if (method == "PUT") return WriteInputPart(exchange, taskID, *partIndex);
    if (method == "GET") return ReadInputPart(exchange, taskID, *partIndex);
  }
  writeError(exchange, 404, "NOT_FOUND", "Endpoint not implemented");
}

void TaskHandler::GetTask(const Exchange& exchange, const std::string& taskID) {
  types::Result<task::Task> found = manager->GetTask(taskID);
  if (!found) return writeError(exchange, 404, "NOT_FOUND", found.error().Message());
  const task::Task& t = *found;
  writeJSON(exchange, 200,
            TaskAnswer{{"errorCode", t.ErrorCode},
                   {"errorMessage", t.ErrorMessage},
                   {"phase", t.Phase},
                   {"progress", t.Progress},
                   {"resultRef", t.ResultRef},
                   {"state", std::string(task::ToString(t.State))},
                   {"taskId", t.TaskID},
                   {"taskKind", t.TaskKind}});
}

// The body was read whole by the HTTP server before the route ran, so there is
// no read error to answer with BAD_REQUEST here; the bytes go to the store
// without a copy. The manager hears how the write went: a task whose only
// part could not be stored holds no input and reads "created" again.
void TaskHandler::WriteInputPart(const Exchange& exchange, const std::string& taskID, std::int64_t partIndex) {
  auto counted = std::make_shared<CountedPartWrite>(manager, taskID);
  if (types::Status refused = counted->Begin()) {
    return writeError(exchange, 409, "INVALID_STATE", refused->Message());
  }
  offload(
      exchange,
      [store = dataStore, counted = std::move(counted), exchange, taskID, partIndex]() mutable {
        // Held here alone, so that a write that throws finishes it at once.
        const std::shared_ptr<CountedPartWrite> write = std::move(counted);
        types::Status failed = store->WriteInputPart(taskID, partIndex, exchange->request().body);
        write->Finish(!failed);
        return failed;
      },
      [exchange](const types::Status& failed) {
        if (failed) return writeError(exchange, 500, "WRITE_FAILED", failed->Message());
        writeOK(exchange, {});
      });
}

// The store seals before the task is looked at: an unknown id, a task without
// parts or an id that cannot name a folder all end in SEAL_FAILED here.
void TaskHandler::SealInput(const Exchange& exchange, const std::string& taskID) {
  SealRequest seal;
  if (types::Status invalid = decodeSealRequest(exchange->request().body, seal)) {
    return writeError(exchange, 400, "INVALID_JSON", invalid->Message());
  }
  offload(
      exchange,
      [store = dataStore, taskID, seal] {
        return store->SealInput(taskID, seal.TotalParts, seal.TotalBytes, seal.ContentType);
      },
      [exchange, tasks = manager, taskID](const types::Result<task::InputMetadata>& sealed) {
        if (!sealed) return writeError(exchange, 500, "SEAL_FAILED", sealed.error().Message());
        std::string inputRef = std::string(kInputRefScheme) + taskID;
        if (types::Status refused = tasks->MarkReady(taskID, inputRef)) {
          return writeError(exchange, 409, "INVALID_STATE", refused->Message());
        }
        writeOK(exchange, TaskAnswer{{"inputRef", std::move(inputRef)}, {"state", std::string("ready")}});
      });
}

// When the input metadata cannot be read, the task has already been moved to
// starting and no command has gone out. It is then failed like the other two
// failed starts (phase "start", code "START_FAILED", the store's text as its
// message): left starting, it would wait for an owner that never heard of it
// and the cleaner would never purge it. The caller's answer keeps the fixed
// detail "Failed to retrieve input metadata".
void TaskHandler::StartTask(const Exchange& exchange, const std::string& taskID) {
  types::Result<task::Task> found = manager->GetTask(taskID);
  if (!found) return writeError(exchange, 404, "TASK_NOT_FOUND", found.error().Message());
  if (types::Status refused = manager->MarkStarting(taskID)) {
    return writeError(exchange, 409, "INVALID_STATE", refused->Message());
  }
  offload(
      exchange, [store = dataStore, taskID] { return store->GetInputMetadata(taskID); },
      [exchange, hub = ws, tasks = manager, taskID,
       task = std::move(found).value()](const types::Result<task::InputMetadata>& metadata) {
        if (!metadata) {
          failStart(*tasks, taskID, "START_FAILED", metadata.error().Message());
          return writeError(exchange, 500, "START_FAILED", "Failed to retrieve input metadata");
        }
        const auto command = startCommand(task, *metadata);

        auto session = hub->ResolveConn(task.OwnerClientName, task.OwnerInstanceID);
        if (!session) {
          failStart(*tasks, taskID, "PLUGIN_OFFLINE", session.error().Message());
          return writeError(exchange, 503, "PLUGIN_OFFLINE", session.error().Message());
        }
        if (types::Status unsent = hub->SendJSON(*session, command)) {
          failStart(*tasks, taskID, "SEND_FAILED", unsent->Message());
          return writeError(exchange, 503, "SEND_FAILED", unsent->Message());
        }
        writeOK(exchange, TaskAnswer{{"state", std::string("starting")}});
      });
}

void TaskHandler::CancelTask(const Exchange& exchange, const std::string& taskID) {
  types::Result<task::Task> found = manager->GetTask(taskID);
  if (!found) return writeError(exchange, 404, "NOT_FOUND", found.error().Message());
  if (found->State == task::TaskState::Starting || found->State == task::TaskState::Running) {
    sendCancelCommand(*found);
  }
  if (types::Status refused = manager->MarkCancelled(taskID, kCancelPhase)) {
    return writeError(exchange, 409, "INVALID_STATE", refused->Message());
  }
  writeOK(exchange, TaskAnswer{{"state", std::string("cancelled")}});
}

void TaskHandler::ReadInputPart(const Exchange& exchange, const std::string& taskID, std::int64_t partIndex) {
  types::Result<task::Task> found = manager->GetTask(taskID);
  if (!found) return writeError(exchange, 404, "NOT_FOUND", found.error().Message());
  if (types::Status denied = checkOwnerAuth(exchange->request(), *found)) {
    return writeError(exchange, 403, "FORBIDDEN", denied->Message());
  }
  offload(
      exchange, [store = dataStore, taskID, partIndex] { return store->OpenInputPart(taskID, partIndex); },
      [exchange](types::Result<platform::FileContent> part) {
        if (!part) return writeError(exchange, 500, "READ_FAILED", part.error().Message());
        writeFile(exchange, kOctetStream, std::move(part).value());
      });
}

// As with input parts, the body is already whole in memory: no BAD_REQUEST.
void TaskHandler::UploadResult(const Exchange& exchange, const std::string& taskID) {
  const platform::HttpRequest& request = exchange->request();
  types::Result<task::Task> found = manager->GetTask(taskID);
  if (!found) return writeError(exchange, 404, "NOT_FOUND", found.error().Message());
  if (types::Status denied = checkOwnerAuth(request, *found)) {
    return writeError(exchange, 403, "FORBIDDEN", denied->Message());
  }
  std::string contentType = request.Header("Content-Type");
  if (contentType.empty()) contentType = kOctetStream;
  offload(
      exchange,
      [store = resultStore, exchange, taskID, contentType = std::move(contentType)] {
        return store->WriteResult(taskID, contentType, exchange->request().body);
      },
      [exchange, tasks = manager, taskID](types::Result<std::string> resultRef) {
        if (!resultRef) return writeError(exchange, 500, "WRITE_FAILED", resultRef.error().Message());
        if (types::Status refused = tasks->SetResultRef(taskID, *resultRef)) {
          return writeError(exchange, 409, "STATE_ERROR", refused->Message());
        }
        writeOK(exchange, TaskAnswer{{"resultRef", std::move(resultRef).value()}});
      });
}

void TaskHandler::GetResult(const Exchange& exchange, const std::string& taskID) {
  types::Result<task::Task> found = manager->GetTask(taskID);
  if (!found) return writeError(exchange, 404, "NOT_FOUND", found.error().Message());
  if (found->State != task::TaskState::Completed) {
    return writeError(exchange, 409, "NOT_COMPLETED", "Task is not completed yet");
  }
  offload(
      exchange, [store = resultStore, taskID, resultRef = found->ResultRef] {
        return store->OpenResult(taskID, resultRef);
      },
      [exchange](types::Result<task::ResultFile> result) {
        if (!result) return writeError(exchange, 500, "READ_FAILED", result.error().Message());
        writeFile(exchange, result->ContentType, std::move(result->Content));
      });
}

types::Status TaskHandler::checkOwnerAuth(const platform::HttpRequest& request, const task::Task& task) const {
  const std::string clientName = credential(request, "clientName", "X-Client-Name");
  const std::string instanceID = credential(request, "instanceId", "X-Instance-ID");
  if (clientName == task.OwnerClientName && instanceID == task.OwnerInstanceID) return std::nullopt;
  return types::Errorf("owner mismatch for %v / %v", clientName, instanceID);
}

void TaskHandler::sendCancelCommand(const task::Task& task) {
  auto session = ws->ResolveConn(task.OwnerClientName, task.OwnerInstanceID);
  if (!session) return;
  (void)ws->SendJSON(*session, cancelCommand(task));
}

}  // namespace restapi
